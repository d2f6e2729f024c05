// Describing results, bound rowsets, SQLGetData in pieces, several results.
#include "StmtToy.h"

#include <cstring>
#include <functional>

using namespace StmtToy;

namespace {

class KitFetch : public Fixture {
protected:
    // Scripts the text "select rows" with one result of an INTEGER ID and a VARCHAR(20) NAME,
    // holding IDs 1 to 5 named one to five, except that the fourth row (ID 4) has a NULL NAME; the
    // rowset test below relies on that NULL landing in the second rowset.
    void FiveRows()
    {
        Result r;
        r.columns = {Column{"ID", SQL_INTEGER}, Column{"NAME", SQL_VARCHAR, 20}};
        const char* names[] = {"one", "two", "three", "four", "five"};
        for (int i = 0; i < 5; ++i)
            r.rows.push_back({I32(i + 1), i == 3 ? Null() : Text(names[i])});
        // Results are appended to the script, so calling FiveRows twice in one test would leave
        // two results behind the same text.
        On("select rows").results.push_back(r);
    }
};

TEST_F(KitFetch, DescriptionsComeFromTheTypes)
{
    FiveRows();
    ASSERT_EQ(SQL_SUCCESS, Prep("select rows")); // described before execution
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &count));
    EXPECT_EQ(2, count);
    // NAME's narrow display size is 80, that is 20 characters times four UTF-8 bytes, while the
    // wide call reports the 20 characters; ID reports 11 both ways.
    struct Expect {
        SQLUSMALLINT col;
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLLEN octets;
        SQLLEN narrowDisplay; // what a narrow application sizes its buffer from: UTF-8 bytes
        SQLLEN wideDisplay;   // characters
    } const expect[] = {{1, "ID", SQL_INTEGER, 10, 4, 11, 11}, {2, "NAME", SQL_VARCHAR, 20, 0, 80, 20}};
    for (const Expect& e : expect) {
        SQLCHAR name[32];
        SQLSMALLINT nameLen, type, digits, nullable;
        SQLULEN size;
        ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(stmt, e.col, name, sizeof name, &nameLen, &type, &size, &digits, &nullable));
        EXPECT_STREQ(e.name, reinterpret_cast<char*>(name));
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.size, size) << e.name;
        EXPECT_EQ(SQL_NULLABLE, nullable);
        SQLLEN n = 0;
        // SQL_DESC_LENGTH is expected to equal the column size of SQLDescribeCol for both columns.
        ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(stmt, e.col, SQL_DESC_LENGTH, nullptr, 0, nullptr, &n));
        EXPECT_EQ(static_cast<SQLLEN>(e.size), n) << e.name;
        if (e.octets) {
            ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(stmt, e.col, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &n));
            EXPECT_EQ(e.octets, n);
        }
        ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(stmt, e.col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n));
        EXPECT_EQ(e.narrowDisplay, n) << e.name;
        // The same attribute through the wide entry point answers characters rather than UTF-8
        // bytes.
        ASSERT_EQ(SQL_SUCCESS, SQLColAttributeW(stmt, e.col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n));
        EXPECT_EQ(e.wideDisplay, n) << e.name;
        SQLWCHAR wname[32];
        SQLSMALLINT bytes = 0;
        // The wide name's length comes back in bytes, two per UTF-16 unit, so "NAME" gives 8.
        ASSERT_EQ(SQL_SUCCESS, SQLColAttributeW(stmt, e.col, SQL_DESC_NAME, wname, sizeof wname, &bytes, nullptr));
        EXPECT_EQ(static_cast<SQLSMALLINT>(2 * std::strlen(e.name)), bytes);
    }
    // A short name buffer cuts the name and says so.
    SQLCHAR shortName[3];
    SQLSMALLINT len = 0;
    // Three bytes hold two characters and the terminator, so "NAME" is cut to "NA"; len still
    // reports the full 4 and the call warns with 01004.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLDescribeCol(stmt, 2, shortName, sizeof shortName, &len, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4, len);
    EXPECT_EQ("01004", StmtState());
}

// rowWise picks row-wise binding over column-wise; offset counts how many Row slots the bind
// offset shifts the row-wise buffer by.
struct RowsetCase {
    const char* name;
    bool rowWise;
    SQLLEN offset;
};

TEST_F(KitFetch, RowsetsFillRowWiseAndColumnWiseBuffersWithStatuses)
{
    FiveRows();
    // One element of the row-wise buffer; its size is passed as SQL_ATTR_ROW_BIND_TYPE, so the
    // driver steps from rows[0] by sizeof(Row) per row.
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[8];
        SQLLEN nameInd;
    };
    const RowsetCase cases[] = {{"column-wise", false, 0}, {"row-wise", true, 0}, {"row-wise with offset", true, 1}};
    for (const RowsetCase& c : cases) {
        Row rows[3 + 1] = {};         // row-wise (one spare for the offset)
        SQLINTEGER ids[3 + 1] = {};   // column-wise
        SQLLEN idInd[3 + 1] = {};
        char names[3 + 1][8] = {};
        SQLLEN nameInd[3 + 1] = {};
        // Three statuses, one per row of the rowset size set below.
        SQLUSMALLINT status[3];
        // Starts at 99 so each fetch visibly overwrites it, including the 0 written at the end.
        SQLULEN fetched = 99;
        // The offset is in bytes: one Row slot in the offset case, so the driver writes rows[1]
        // through rows[3].
        SQLLEN offset = c.offset * static_cast<SQLLEN>(sizeof(Row));
        // The previous iteration's buffers were loop locals that are now gone, so their bindings
        // must be cleared before new ones are made.
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_UNBIND));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
        // Only the offset case gives a pointer; it points at the local offset, which is why it is
        // reset to null at the end of each iteration.
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, c.offset ? &offset : nullptr, 0));
        if (c.rowWise) {
            ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0));
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd));
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameInd));
        } else {
            ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0));
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, idInd));
            // Column-wise, the buffer length of one name (8 bytes) is also the step between rows
            // of the names array.
            ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameInd));
        }
        ASSERT_EQ(SQL_SUCCESS, Exec("select rows")) << c.name;

        // These accessors read row i of the rowset from whichever layout the case bound, adding
        // the slot shift in the row-wise cases.
        auto id = [&](int i) { return c.rowWise ? rows[i + c.offset].id : ids[i]; };
        auto name = [&](int i) { return std::string(c.rowWise ? rows[i + c.offset].name : names[i]); };
        auto nameNull = [&](int i) { return (c.rowWise ? rows[i + c.offset].nameInd : nameInd[i]) == SQL_NULL_DATA; };

        // The first rowset holds IDs 1 to 3.
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << c.name;
        EXPECT_EQ(3u, fetched);
        EXPECT_EQ(1, id(0));
        EXPECT_EQ("two", name(1));
        EXPECT_EQ("three", name(2));
        EXPECT_EQ(SQL_ROW_SUCCESS, status[2]);

        // The second rowset holds only rows 4 and 5: two fetched, row 4's NAME is NULL and the
        // unused third slot is marked SQL_ROW_NOROW.
        ASSERT_EQ(SQL_SUCCESS, SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) << c.name;
        EXPECT_EQ(2u, fetched);
        EXPECT_EQ(4, id(0));
        EXPECT_TRUE(nameNull(0)) << c.name;
        EXPECT_EQ("five", name(1));
        EXPECT_EQ(SQL_ROW_SUCCESS, status[1]);
        EXPECT_EQ(SQL_ROW_NOROW, status[2]);

        // Past the end, the fetch answers SQL_NO_DATA and writes 0 rows fetched.
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
        EXPECT_EQ(0u, fetched);
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt)); // and the result is not moved again
        ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0));
    }
}

TEST_F(KitFetch, ACellThatDoesNotConvertFailsItsRowOnly)
{
    Result r;
    r.columns = {Column{"V", SQL_VARCHAR, 10}};
    // "abc" cannot become an SQL_C_SLONG, so only the middle row fails conversion.
    r.rows = {{Text("1")}, {Text("abc")}, {Text("3")}};
    On("select v").results.push_back(r);

    SQLINTEGER v[3];
    SQLLEN ind[3];
    SQLUSMALLINT status[3];
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, v, 0, ind));
    ASSERT_EQ(SQL_SUCCESS, Exec("select v"));
    // In a rowset, a failing cell only marks its own row SQL_ROW_ERROR; the call returns
    // SQL_SUCCESS_WITH_INFO and the rows around it are still filled (v[2] is 3).
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(stmt));
    EXPECT_EQ(SQL_ROW_SUCCESS, status[0]);
    EXPECT_EQ(SQL_ROW_ERROR, status[1]);
    EXPECT_EQ(SQL_ROW_SUCCESS, status[2]);
    EXPECT_EQ(3, v[2]);
    EXPECT_EQ("22018", StmtState());
    SQLLEN row = 0;
    // The diagnostic's row number is the failing row's 1-based place in the rowset: 2.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
    EXPECT_EQ(2, row);

    // One row at a time the same cell fails the call.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    // With one row per fetch only v[0] and ind[0] are written.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0));
    ASSERT_EQ(SQL_SUCCESS, Exec("select v"));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // Now the second row's bad cell makes the whole call SQL_ERROR, yet the next fetch goes on to
    // the third row and delivers 3.
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("22018", StmtState());
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(3, v[0]);
}

TEST_F(KitFetch, GetDataPiecesFillTheBufferAndCountWhatRemains)
{
    const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80 w\xC3\xB6rld"; // é, an astral emoji, ö
    // The expected wide form: the text's UTF-16 units taken as raw bytes, two per unit, in native
    // byte order.
    std::u16string units = Simba::Support::simba_wstring(text).GetUTF16();
    const std::string wide(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    Result r;
    r.columns = {Column{"T", SQL_VARCHAR, 40}};
    r.rows = {{Text(text)}};
    On("select t").results.push_back(r);

    // size is the BufferLength in bytes handed to each SQLGetData call.
    struct Case {
        SQLSMALLINT cType;
        SQLLEN size;
    } const cases[] = {{SQL_C_CHAR, 2}, {SQL_C_CHAR, 5}, {SQL_C_CHAR, 7}, {SQL_C_WCHAR, 4},
                       {SQL_C_WCHAR, 7}, {SQL_C_WCHAR, 8}, {SQL_C_BINARY, 1}, {SQL_C_BINARY, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cType) + "/" + std::to_string(c.size));
        // CHAR and BINARY deliver the UTF-8 bytes; WCHAR delivers the UTF-16 bytes.
        const std::string& expected = c.cType == SQL_C_WCHAR ? wide : text;
        // Bytes each piece gives up for a terminator: 1 for CHAR, 2 for WCHAR, none for BINARY.
        const SQLLEN terminator = c.cType == SQL_C_CHAR ? 1 : c.cType == SQL_C_WCHAR ? 2 : 0;
        // Bytes of data in each truncated piece. WCHAR keeps whole units after its terminator:
        // size 7 gives (7-2)/2*2 = 4, size 8 gives 6, size 4 gives 2. CHAR gives size 5 -> 4 and
        // size 2 -> 1, with no regard to UTF-8 character boundaries; BINARY fills all of size.
        const SQLLEN fill = c.cType == SQL_C_WCHAR ? (c.size - 2) / 2 * 2 : c.size - terminator;
        // Each case executes again because the previous case read the column to its end.
        ASSERT_EQ(SQL_SUCCESS, Exec("select t"));
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        // A zero-length call answers the length and delivers nothing.
        SQLLEN ind = 0;
        char probe[4];
        // A zero-length buffer returns SQL_SUCCESS_WITH_INFO and reports the whole length in bytes
        // of the target form without consuming any of it.
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(stmt, 1, c.cType, probe, 0, &ind));
        EXPECT_EQ(static_cast<SQLLEN>(expected.size()), ind);

        std::string joined;
        SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
        // Pieces are read until a call returns SQL_SUCCESS; the cap of 100 calls ends the loop if
        // that never happens.
        for (int calls = 0; rc == SQL_SUCCESS_WITH_INFO; ++calls) {
            ASSERT_LT(calls, 100);
            std::vector<char> buf(static_cast<size_t>(c.size) + 2, '\x7f');
            rc = SQLGetData(stmt, 1, c.cType, buf.data(), c.size, &ind);
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
            // Each call reports what remained before it: the total length less the bytes already
            // joined.
            EXPECT_EQ(static_cast<SQLLEN>(expected.size() - joined.size()), ind);
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ("01004", StmtState());
            }
            // The final piece holds exactly the ind remaining bytes; every truncated piece holds
            // fill bytes.
            joined.append(buf.data(), static_cast<size_t>(rc == SQL_SUCCESS ? ind : fill));
        }
        EXPECT_EQ(expected, joined);
        // Once the last piece is delivered the column answers SQL_NO_DATA.
        EXPECT_EQ(SQL_NO_DATA, SQLGetData(stmt, 1, c.cType, probe, sizeof probe, &ind));
        ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    }
}

TEST_F(KitFetch, GetDataOfNullsAndWholeValues)
{
    Result r;
    r.columns = {Column{"N", SQL_INTEGER}, Column{"S", SQL_VARCHAR, 5}};
    r.rows = {{I32(42), Null()}};
    On("select n").results.push_back(r);
    ASSERT_EQ(SQL_SUCCESS, Exec("select n"));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));

    char buf[16];
    SQLLEN ind = 0;
    // The integer 42 read as text becomes "42" with length 2.
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind));
    EXPECT_STREQ("42", buf);
    EXPECT_EQ(2, ind);
    // A column already read whole answers SQL_NO_DATA on a second call.
    EXPECT_EQ(SQL_NO_DATA, SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind));
    SQLINTEGER v = 0;
    // A NULL with no indicator pointer to report it in fails with 22002.
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 2, SQL_C_SLONG, &v, 0, nullptr));
    EXPECT_EQ("22002", StmtState());
    // With an indicator the same NULL succeeds and reports SQL_NULL_DATA.
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_SLONG, &v, 0, &ind));
    EXPECT_EQ(SQL_NULL_DATA, ind);
    // Column 3 lies past the result's two columns: 07009.
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 3, SQL_C_CHAR, buf, sizeof buf, &ind));
    EXPECT_EQ("07009", StmtState());
    // An INTEGER has no conversion to a date: 07006.
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 1, SQL_C_TYPE_DATE, buf, sizeof buf, &ind));
    EXPECT_EQ("07006", StmtState());
    // An unknown C type code fails with HY003.
    EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 1, 12345, buf, sizeof buf, &ind));
    EXPECT_EQ("HY003", StmtState());
}

TEST_F(KitFetch, MoreResultsWalksCountsAndRowsInOrder)
{
    Script& s = On("three");
    // A result with no columns and no rows stands for a change of 3 rows.
    s.results.push_back(Result{{}, {}, 3});
    s.results.push_back(Result{{Column{"X", SQL_INTEGER}}, {{I32(7)}, {I32(8)}}, -1});
    s.results.push_back(Result{{}, {}, -1}); // a count the driver does not know
    ASSERT_EQ(SQL_SUCCESS, Exec("three"));
    SQLLEN count = 0;
    SQLSMALLINT cols = -1;
    ASSERT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count));
    EXPECT_EQ(3, count);
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
    // A count result has no columns.
    EXPECT_EQ(0, cols);

    ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
    EXPECT_EQ(1, cols);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)); // the rest of the rows are dropped by the next call

    ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(stmt));
    // Moving on closed the unread rest of the row-returning result exactly once.
    EXPECT_EQ(1, TheLog().Count("CloseCursor"));
    ASSERT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &count));
    EXPECT_EQ(-1, count);
    // The third result has no columns, so there is no cursor to fetch from: 24000.
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("24000", StmtState());

    // After the third result there is nothing more.
    EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(stmt));
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt)); // executed directly: nothing left to execute
}

TEST_F(KitFetch, ColumnsKnownOnlyAfterExecutionAreReadThen)
{
    // The trailing true makes this result's columns known only once it has run, as the test name
    // says.
    Result r{{Column{"R", SQL_INTEGER}}, {{I32(11)}}, -1, true};
    On("call p()").results.push_back(r);
    ASSERT_EQ(SQL_SUCCESS, Prep("call p()"));
    SQLSMALLINT cols = -1;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols)); // asked before execution ...
    // Before execution no columns are reported.
    EXPECT_EQ(0, cols);
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols)); // ... does not hide the rows after it
    EXPECT_EQ(1, cols);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &v, 0, &ind));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(11, v);
}

TEST_F(KitFetch, AnUnreadableCellFailsItsRowAndAFailedMoveFailsTheCursor)
{
    Result r{{Column{"N", SQL_INTEGER}}, {{I32(1)}, {I32(2)}, {I32(3)}, {I32(4)}}};
    // The cell of row index 1 (the second row) fails to read.
    r.failCellAt = 1;
    On("bad cell").results.push_back(r);
    // r is copied into each script, so this second script has no failing cell and instead fails
    // its move at index 2, the third fetch.
    r.failCellAt = -1;
    r.failMoveAt = 2;
    On("bad move").results.push_back(r);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &v, 0, &ind));

    ASSERT_EQ(SQL_SUCCESS, Exec("bad cell"));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    // The unreadable cell fails only the second fetch with 22007.
    EXPECT_EQ("22007", StmtState());
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt)); // the cursor goes on
    EXPECT_EQ(3, v);
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));

    ASSERT_EQ(SQL_SUCCESS, Exec("bad move"));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // Moves are counted from here, so only the failing fetch and its repeat are measured.
    TheLog().moves = 0;
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("08S01", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt)); // still failed, never "no more rows"
    EXPECT_EQ("08S01", StmtState());
    // The failed move was attempted once; the repeat reports the stored failure without moving
    // again.
    EXPECT_EQ(1, TheLog().moves);
}

TEST_F(KitFetch, MaxRowsStopsTheCursorWithoutReadingFurther)
{
    FiveRows();
    // At most two rows, so the third fetch answers SQL_NO_DATA.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)2, 0));
    ASSERT_EQ(SQL_SUCCESS, Exec("select rows"));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
}

TEST_F(KitFetch, ExtendedFetchUsesTheRowsetSizeAndItsOwnArrays)
{
    FiveRows();
    SQLINTEGER ids[4];
    SQLLEN ind[4];
    SQLULEN n = 0;
    SQLUSMALLINT status[4];
    // SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE, while the bound arrays hold
    // four rows for the row array size too.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, (SQLPOINTER)4, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, ind));
    ASSERT_EQ(SQL_SUCCESS, Exec("select rows"));
    // The first rowset is IDs 1 to 4, filling ids[3] with 4.
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &n, status));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(4, ids[3]);
    // Only row 5 is left: one fetched, and the second status slot is SQL_ROW_NOROW.
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &n, status));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(SQL_ROW_NOROW, status[1]);
    // Fetching the first rowset again is refused with HY106.
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(stmt, SQL_FETCH_FIRST, 0, &n, status));
    EXPECT_EQ("HY106", StmtState());
}

// A column bound past the result's last one fails every kind of fetch
// (07009) before the cursor moves, an indicator alone binds it too; a record
// that points nowhere binds nothing, and once the column is unbound the
// cursor goes on from where it was.
TEST_F(KitFetch, AColumnBoundPastTheResultFailsTheFetchBeforeTheCursorMoves)
{
    FiveRows();
    SQLINTEGER id = 0;
    SQLLEN idInd = 0, extraInd = 0;
    char extra[8];
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idInd));
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr));
    // Record 4 gets a type but no data or indicator pointer, so although it lies past the two
    // columns the fetch below still succeeds.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 4, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_CHAR, 0));
    ASSERT_EQ(SQL_SUCCESS, Exec("select rows"));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(1, id);

    SQLULEN n = 0;
    SQLUSMALLINT status[1];
    struct Call {
        const char* name;
        std::function<SQLRETURN()> fetch;
    } const calls[] = {
        {"SQLFetch", [&] { return SQLFetch(stmt); }},
        {"SQLFetchScroll", [&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }},
        {"SQLExtendedFetch", [&] { return SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &n, status); }},
    };
    // One pass binds column 3 with a data pointer, the other with only the indicator.
    for (SQLPOINTER value : {static_cast<SQLPOINTER>(extra), static_cast<SQLPOINTER>(nullptr)}) {
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 3, SQL_C_CHAR, value, sizeof extra, &extraInd));
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.name) + (value ? "" : ", indicator only"));
            // Every kind of fetch fails with 07009, and the cursor does not move, which the final
            // fetch shows by delivering row 2.
            EXPECT_EQ(SQL_ERROR, c.fetch());
            EXPECT_EQ("07009", StmtState());
        }
    }
    // Null data and indicator pointers unbind column 3, and the next fetch goes on from where it
    // was.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 3, SQL_C_CHAR, nullptr, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(2, id);
}

} // namespace
