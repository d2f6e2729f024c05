// Descriptors of the real driver through the driver manager against the
// live server: the IRD after SQLPrepare, an ARD built field by field with
// SQLSetDescField and fetched into, that ARD copied into an explicitly
// allocated descriptor serving another statement, and the automatically
// populated IPD against SQLDescribeParam.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using tavlor_test::DiagText;
using tavlor_test::SqlText;

namespace {

// Fixture whose SetUp gives each test its own two-row table plus the query over it, and whose
// TearDown drops that table; Descriptor hands the tests a statement's descriptor handles to read
// or set fields on.
class OdbcDescriptors : public tavlor_test::OdbcStatementTest {
protected:
    void SetUp() override
    {
        OdbcStatementTest::SetUp();
        // When the base fixture skipped or failed, nothing is created and `table` stays empty,
        // which TearDown uses to skip the drop.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A table of each test's own: the tests may run side by side.
        table = std::string("OD_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The select list order fixes the record numbers 1 to 4 that RowBuffers and the expected
        // tables rely on; ORDER BY ID makes row 7 arrive before row 8, as FetchAndCheck expects.
        query = "SELECT ID, NAME, AMOUNT, DAY FROM " + table + " ORDER BY ID";
        // The result is ignored: the table normally does not exist, and this only clears one left
        // by an earlier run that did not reach TearDown.
        SQLExecDirect(stmt, SqlText(("DROP TABLE " + table).c_str()), SQL_NTS);
        // Row 7 fills every column and row 8 leaves the three nullable columns NULL, so both the
        // value and the null paths of each binding get exercised.
        for (const std::string& sql :
             {"CREATE TABLE " + table + " (ID INT NOT NULL, NAME VARCHAR(20), AMOUNT DECIMAL(7,2), DAY DATE)",
              "INSERT INTO " + table + " VALUES (7, 'seven', 12345.67, DATE('2026-12-12')), (8, NULL, NULL, NULL)"}) {
            OK_STMT(SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS), stmt);
        }
    }
    void TearDown() override
    {
        if (stmt) {
            // A cursor a test left open on the table is closed first, so it cannot hold locks that
            // keep the DROP from running.
            SQLFreeStmt(stmt, SQL_CLOSE);
            if (!table.empty())
                SQLExecDirect(stmt, SqlText(("DROP TABLE " + table).c_str()), SQL_NTS);
        }
        OdbcStatementTest::TearDown();
    }

    // Reads the handle stored in statement attribute `which` (an implicit descriptor or an
    // explicit one set on the statement); a failed call records a non-fatal failure and returns
    // SQL_NULL_HDESC, so later calls on it fail visibly instead of the test stopping here.
    SQLHDESC Descriptor(SQLHSTMT s, SQLINTEGER which)
    {
        SQLHDESC d = SQL_NULL_HDESC;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(s, which, &d, 0, nullptr))) << DiagText(SQL_HANDLE_STMT, s);
        return d;
    }

    std::string table; // holds (7, 'seven', 12345.67, 2026-12-12) and (8, NULL, NULL, NULL)
    std::string query; // its four columns, ordered by ID
};

// Buffers of one row of the fixture's query, bound through an ARD.
struct RowBuffers {
    SQLINTEGER id = 0;
    char name[32] = {0};
    // Filled as a SQL_NUMERIC_STRUCT whose precision and scale come from the ARD record, not from
    // the column.
    SQL_NUMERIC_STRUCT amount{};
    SQL_DATE_STRUCT day{};
    // The length and indicator of NAME are separate buffers, which is what makes the driver report
    // them apart.
    SQLLEN nameLen = 0, nameInd = 0, amountInd = 0, dayInd = 0;

    // Zeroing every buffer means a value found after the next fetch was written by that fetch and
    // not left from the previous one.
    void clear() { *this = RowBuffers(); }
};

// Binds `b` through SQLSetDescField on `ard`: type first, then the fields
// that go with it, the data pointer last (changing a record's type unbinds
// it).
void BindThroughArd(SQLHDESC ard, RowBuffers& b)
{
    // EXPECT rather than ASSERT lets every field be tried; each failure names its record and
    // field. The buffer length argument is 0 because every value here is an integer or a pointer.
    auto set = [&](SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value) {
        SQLRETURN rc = SQLSetDescField(ard, rec, field, value, 0);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "record " << rec << " field " << field << ": "
                                       << DiagText(SQL_HANDLE_DESC, ard);
    };
    set(1, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_SLONG);
    set(1, SQL_DESC_DATA_PTR, &b.id);

    set(2, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_CHAR);
    set(2, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)(SQLLEN)sizeof b.name);
    set(2, SQL_DESC_OCTET_LENGTH_PTR, &b.nameLen);
    set(2, SQL_DESC_INDICATOR_PTR, &b.nameInd);
    set(2, SQL_DESC_DATA_PTR, b.name);

    // SQL_C_NUMERIC takes its precision and scale from the descriptor only.
    set(3, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_NUMERIC);
    set(3, SQL_DESC_PRECISION, (SQLPOINTER)7);
    set(3, SQL_DESC_SCALE, (SQLPOINTER)2);
    set(3, SQL_DESC_INDICATOR_PTR, &b.amountInd);
    set(3, SQL_DESC_DATA_PTR, &b.amount);

    // A datetime type by its concise code (sets TYPE and the subcode).
    set(4, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_TYPE_DATE);
    set(4, SQL_DESC_INDICATOR_PTR, &b.dayInd);
    set(4, SQL_DESC_DATA_PTR, &b.day);
}

// Fetches both rows of the fixture's query into `b` and checks them.
void FetchAndCheck(SQLHSTMT s, RowBuffers& b)
{
    // ASSERT here returns from this helper only, so the buffers of a row that failed to fetch are
    // never checked.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(s)) << DiagText(SQL_HANDLE_STMT, s);
    EXPECT_EQ(7, b.id);
    EXPECT_STREQ("seven", b.name);
    // With separate length and indicator buffers the indicator only tells
    // null (SQL_NULL_DATA) from not null (0).
    EXPECT_EQ(5, b.nameLen);
    EXPECT_EQ(0, b.nameInd);
    EXPECT_NE(SQL_NULL_DATA, b.amountInd);
    EXPECT_EQ(2, b.amount.scale);
    // A sign of 1 means positive.
    EXPECT_EQ(1, b.amount.sign);
    // val holds the unscaled value little-endian, so the loop starts at the most significant byte:
    // 1234567 is 0x12D687, stored as val[0]=0x87, val[1]=0xD6, val[2]=0x12 with the rest zero.
    unsigned long long mantissa = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
        mantissa = mantissa << 8 | b.amount.val[i];
    EXPECT_EQ(1234567u, mantissa);
    EXPECT_EQ(2026, b.day.year);
    EXPECT_EQ(12, b.day.month);
    EXPECT_EQ(12, b.day.day);

    // For the all-NULL row only the indicators are checked, since a NULL column gives no data to
    // its buffer.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(s)) << DiagText(SQL_HANDLE_STMT, s);
    EXPECT_EQ(8, b.id);
    EXPECT_EQ(SQL_NULL_DATA, b.nameInd);
    EXPECT_EQ(SQL_NULL_DATA, b.amountInd);
    EXPECT_EQ(SQL_NULL_DATA, b.dayInd);
    // Exactly two rows: a third fetch reports the end.
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(s));
}

} // namespace

TEST_F(OdbcDescriptors, ImplementationRowDescriptorAfterPrepare)
{
    // Only prepared, never executed: the IRD must already be filled from the prepare's
    // description.
    OK_STMT(SQLPrepare(stmt, SqlText(query.c_str()), SQL_NTS), stmt);
    SQLSMALLINT cols = 0;
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    ASSERT_EQ(4, cols);
    SQLHDESC ird = Descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT count = 0;
    OK_DESC(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), ird);
    EXPECT_EQ(cols, count);

    // Nullability is the server's: the NOT NULL column is not nullable.
    struct Expected {
        const char* name;
        SQLSMALLINT type, subType, concise;
        SQLULEN size; // SQLDescribeCol's column size: characters or digits
        SQLSMALLINT scale;
        SQLSMALLINT nullable;
    };
    // ID's size is the 10 digits of INT; DAY's is the 10 characters of yyyy-mm-dd. Only DAY has a
    // subtype, its datetime code, because its verbose type is SQL_DATETIME.
    const Expected expected[] = {
        {"ID", SQL_INTEGER, 0, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {"NAME", SQL_VARCHAR, 0, SQL_VARCHAR, 20, 0, SQL_NULLABLE},
        {"AMOUNT", SQL_DECIMAL, 0, SQL_DECIMAL, 7, 2, SQL_NULLABLE},
        {"DAY", SQL_DATETIME, SQL_CODE_DATE, SQL_TYPE_DATE, 10, 0, SQL_NULLABLE},
    };
    // Records count from 1; record 0 would be the bookmark column.
    for (SQLSMALLINT rec = 1; rec <= 4; ++rec) {
        const Expected& e = expected[rec - 1];
        SCOPED_TRACE(e.name);
        SQLCHAR name[64] = {0};
        // subType and nullable start at -1, so a zero or a value read back proves the driver wrote
        // it.
        SQLSMALLINT nameLen = 0, type = 0, subType = -1, precision = 0, scale = 0, nullable = -1;
        SQLLEN octets = 0;
        OK_DESC(SQLGetDescRec(ird, rec, name, sizeof name, &nameLen, &type, &subType, &octets, &precision, &scale,
                              &nullable),
                ird);
        EXPECT_STREQ(e.name, reinterpret_cast<char*>(name));
        EXPECT_EQ(static_cast<SQLSMALLINT>(std::strlen(e.name)), nameLen);
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.subType, subType);
        EXPECT_EQ(e.nullable, nullable);
        EXPECT_EQ(e.scale, scale);

        // The single fields agree with the record and with SQLDescribeCol.
        SQLSMALLINT concise = 0, fieldNullable = -1;
        SQLLEN fieldOctets = 0;
        SQLULEN length = 0;
        char fieldName[64] = {0};
        SQLINTEGER fieldNameLen = 0;
        OK_DESC(SQLGetDescField(ird, rec, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), ird);
        OK_DESC(SQLGetDescField(ird, rec, SQL_DESC_NULLABLE, &fieldNullable, 0, nullptr), ird);
        OK_DESC(SQLGetDescField(ird, rec, SQL_DESC_OCTET_LENGTH, &fieldOctets, 0, nullptr), ird);
        OK_DESC(SQLGetDescField(ird, rec, SQL_DESC_LENGTH, &length, 0, nullptr), ird);
        // SQL_DESC_NAME is read as a string field whose length comes back as SQLINTEGER, unlike
        // SQLGetDescRec's SQLSMALLINT.
        OK_DESC(SQLGetDescField(ird, rec, SQL_DESC_NAME, fieldName, sizeof fieldName, &fieldNameLen), ird);
        EXPECT_EQ(e.concise, concise);
        EXPECT_EQ(nullable, fieldNullable);
        EXPECT_EQ(octets, fieldOctets);
        EXPECT_STREQ(e.name, fieldName);

        SQLCHAR colName[64] = {0};
        SQLSMALLINT colNameLen = 0, colType = 0, colDigits = -1, colNullable = -1;
        SQLULEN colSize = 0;
        OK_STMT(SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(rec), colName, sizeof colName, &colNameLen, &colType,
                               &colSize, &colDigits, &colNullable),
                stmt);
        // SQLDescribeCol reports the concise type, which for DAY is SQL_TYPE_DATE while the
        // record's type is SQL_DATETIME.
        EXPECT_EQ(concise, colType);
        EXPECT_EQ(e.size, colSize);
        // Decimal digits match the record's scale: 2 for AMOUNT, 0 for the rest.
        EXPECT_EQ(scale, colDigits);
        EXPECT_EQ(nullable, colNullable);
        // For VARCHAR(20), LENGTH counts characters and equals the column size 20, while
        // OCTET_LENGTH counts bytes and may exceed it when a character takes several bytes.
        if (e.type == SQL_VARCHAR) {
            EXPECT_EQ(colSize, length); // characters
            EXPECT_GE(static_cast<SQLULEN>(octets), length);
        }
        // For DECIMAL(7,2) the column size is the precision, 7.
        if (e.type == SQL_DECIMAL) {
            EXPECT_EQ(colSize, static_cast<SQLULEN>(precision));
        }
    }
    // The IRD is read-only; records past the count are no data.
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ird, 1, SQL_DESC_NAME, SqlText("X"), SQL_NTS));
    SQLSMALLINT type = 0;
    // Record 5 is past the count of 4, so it answers SQL_NO_DATA rather than an error.
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescRec(ird, 5, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr,
                                         nullptr));
}

TEST_F(OdbcDescriptors, RowsThroughAnArdAndItsCopyOnAnotherStatement)
{
    RowBuffers b;
    // The statement's implicit ARD: setting its fields binds columns just as SQLBindCol would.
    SQLHDESC ard = Descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    BindThroughArd(ard, b);
    OK_STMT(SQLExecDirect(stmt, SqlText(query.c_str()), SQL_NTS), stmt);
    FetchAndCheck(stmt, b);
    // Closing the cursor ends this statement's use of the table before the second statement reads
    // it.
    OK_STMT(SQLFreeStmt(stmt, SQL_CLOSE), stmt);

    // The ARD copied into an explicit descriptor that serves a second
    // statement: the same buffers receive its rows.
    SQLHDESC copy = SQL_NULL_HDESC;
    // Allocated on the connection, so any statement of that connection can take it as its ARD.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &copy)));
    // SQLCopyDesc copies the data, length and indicator pointers too, so the copy points at the
    // same RowBuffers `b`.
    OK_DESC(SQLCopyDesc(ard, copy), copy);
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other)));
    OK_STMT(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, copy, 0), other);
    // Cleared so the values FetchAndCheck sees come from the second statement's rows.
    b.clear();
    OK_STMT(SQLExecDirect(other, SqlText(query.c_str()), SQL_NTS), other);
    FetchAndCheck(other, b);
    OK_STMT(SQLFreeStmt(other, SQL_CLOSE), other);

    // Freeing the explicit descriptor gives the statement its own ARD back,
    // with nothing bound.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DESC, copy)));
    // Freed, the explicit descriptor stops serving `other`, which falls back to an implicit ARD of
    // its own with a different handle.
    EXPECT_NE(copy, Descriptor(other, SQL_ATTR_APP_ROW_DESC));
    b.clear();
    OK_STMT(SQLExecDirect(other, SqlText(query.c_str()), SQL_NTS), other);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(other));
    // Nothing is bound on the fresh ARD, so the fetch leaves `b.id` at its cleared 0, while
    // SQLGetData still reads the column's 7.
    EXPECT_EQ(0, b.id);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    OK_STMT(SQLGetData(other, 1, SQL_C_SLONG, &id, 0, &ind), other);
    EXPECT_EQ(7, id);
    // Only the extra statement is freed; the fixture's `stmt` stays for TearDown.
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(OdbcDescriptors, AutomaticIpdMatchesDescribeParam)
{
    // Set before SQLPrepare, since the driver fills the automatic IPD when the statement is
    // prepared.
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ENABLE_AUTO_IPD, (SQLPOINTER)SQL_TRUE, 0), stmt);
    OK_STMT(SQLPrepare(stmt, SqlText(("INSERT INTO " + table + " VALUES (?, ?, ?, ?)").c_str()), SQL_NTS), stmt);
    SQLSMALLINT params = 0;
    OK_STMT(SQLNumParams(stmt, &params), stmt);
    ASSERT_EQ(4, params);
    SQLHDESC ipd = Descriptor(stmt, SQL_ATTR_IMP_PARAM_DESC);
    SQLSMALLINT count = 0;
    OK_DESC(SQLGetDescField(ipd, 0, SQL_DESC_COUNT, &count, 0, nullptr), ipd);
    // The IPD holds one record per parameter marker.
    EXPECT_EQ(params, count);

    const struct {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    } expected[] = {{SQL_INTEGER, 10, 0}, {SQL_VARCHAR, 20, 0}, {SQL_DECIMAL, 7, 2}, {SQL_TYPE_DATE, 10, 0}};
    for (SQLUSMALLINT p = 1; p <= 4; ++p) {
        SCOPED_TRACE(p);
        SQLSMALLINT type = 0, digits = 0, nullable = -1;
        SQLULEN size = 0;
        OK_STMT(SQLDescribeParam(stmt, p, &type, &size, &digits, &nullable), stmt);
        EXPECT_EQ(SQL_NULLABLE, nullable); // the server describes every parameter as nullable
        EXPECT_EQ(expected[p - 1].type, type);
        EXPECT_EQ(expected[p - 1].size, size);
        EXPECT_EQ(expected[p - 1].digits, digits);

        SQLSMALLINT concise = 0, ipdNullable = -1, direction = 0;
        // Each IPD field must agree with what SQLDescribeParam reported for the same parameter.
        OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), ipd);
        EXPECT_EQ(type, concise);
        OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_NULLABLE, &ipdNullable, 0, nullptr), ipd);
        EXPECT_EQ(nullable, ipdNullable);
        OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_PARAMETER_TYPE, &direction, 0, nullptr), ipd);
        EXPECT_EQ(SQL_PARAM_INPUT, direction);
        SQLSMALLINT rowver = -1;
        OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_ROWVER, &rowver, 0, nullptr), ipd);
        EXPECT_EQ(SQL_FALSE, rowver);
        // For the VARCHAR(20) parameter the IPD's LENGTH equals the described size 20; for
        // DECIMAL(7,2) precision and scale equal size 7 and digits 2.
        if (type == SQL_VARCHAR) {
            SQLULEN length = 0;
            OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_LENGTH, &length, 0, nullptr), ipd);
            EXPECT_EQ(size, length);
        }
        if (type == SQL_DECIMAL) {
            SQLSMALLINT precision = 0, scale = 0;
            OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_PRECISION, &precision, 0, nullptr), ipd);
            OK_DESC(SQLGetDescField(ipd, p, SQL_DESC_SCALE, &scale, 0, nullptr), ipd);
            EXPECT_EQ(size, static_cast<SQLULEN>(precision));
            EXPECT_EQ(digits, scale);
        }
    }
}

TEST_F(OdbcDescriptors, ColumnAttributesComeFromTheServersDescription)
{
    // A table of its own with the column types under test, dropped first if left over and dropped
    // again at the end.
    const std::string t = table + "_ATTR";
    SQLExecDirect(stmt, SqlText(("DROP TABLE " + t).c_str()), SQL_NTS);
    OK_STMT(SQLExecDirect(stmt,
                          SqlText(("CREATE TABLE " + t +
                                   " (ID INT GENERATED ALWAYS AS IDENTITY, V VARCHAR(10) NOT NULL, C CHAR(3), "
                                   "L LONG VARCHAR, CL CLOB(1M), BL BLOB(1M), FB VARCHAR(8) FOR BIT DATA, "
                                   "D DOUBLE, B BOOLEAN)")
                                      .c_str()),
                          SQL_NTS),
            stmt);
    // Prepared only: every attribute below comes from the description the prepare returned.
    OK_STMT(SQLPrepare(stmt, SqlText(("SELECT ID, V, C, L, CL, BL, FB, D, B FROM " + t).c_str()), SQL_NTS), stmt);
    SQLHDESC ird = Descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
    const struct {
        const char* typeName;
        SQLLEN nullable, caseSensitive, autoUnique;
        SQLLEN narrowDisplay, wideDisplay; // a narrow buffer holds the longest value in UTF-8
    } expected[] = {
        {"INTEGER", SQL_NO_NULLS, SQL_FALSE, SQL_TRUE, 11, 11},
        {"VARCHAR", SQL_NO_NULLS, SQL_TRUE, SQL_FALSE, 40, 10},
        {"CHAR", SQL_NULLABLE, SQL_TRUE, SQL_FALSE, 12, 3},
        {"LONG VARCHAR", SQL_NULLABLE, SQL_TRUE, SQL_FALSE, 4 * 32700, 32700},
        {"CLOB", SQL_NULLABLE, SQL_TRUE, SQL_FALSE, 4 * 1048576, 1048576},
        {"BLOB", SQL_NULLABLE, SQL_FALSE, SQL_FALSE, 2 * 1048576, 2 * 1048576},
        {"VARCHAR () FOR BIT DATA", SQL_NULLABLE, SQL_FALSE, SQL_FALSE, 16, 16},
        {"DOUBLE", SQL_NULLABLE, SQL_FALSE, SQL_FALSE, 24, 24},
        {"BOOLEAN", SQL_NULLABLE, SQL_FALSE, SQL_FALSE, 1, 1},
    };
    for (SQLUSMALLINT col = 1; col <= 9; ++col) {
        const auto& e = expected[col - 1];
        SCOPED_TRACE(e.typeName);
        char name[64] = {0};
        SQLSMALLINT len = 0;
        // String attributes come back through the character buffer, numeric ones through the last
        // argument.
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_TYPE_NAME, name, sizeof name, &len, nullptr), stmt);
        EXPECT_STREQ(e.typeName, name);
        SQLLEN n = -1;
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &n), stmt);
        EXPECT_EQ(e.nullable, n);
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &n), stmt);
        EXPECT_EQ(e.caseSensitive, n);
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &n), stmt);
        // Only the identity column ID is an auto-unique value.
        EXPECT_EQ(e.autoUnique, n);
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n), stmt);
        // The narrow display size is in bytes: VARCHAR(10) needs 4 bytes per character, 40; the
        // wide call counts characters, 10. Binary columns show two hex digits per byte, so
        // VARCHAR(8) FOR BIT DATA gives 16 either way.
        EXPECT_EQ(e.narrowDisplay, n);
        OK_STMT(SQLColAttributeW(stmt, col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n), stmt);
        EXPECT_EQ(e.wideDisplay, n);
        // No column is a row version, the identity column neither; the IRD's field says the same.
        n = -1;
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_ROWVER, nullptr, 0, nullptr, &n), stmt);
        EXPECT_EQ(SQL_FALSE, n);
        SQLSMALLINT rowver = -1;
        OK_DESC(SQLGetDescField(ird, col, SQL_DESC_ROWVER, &rowver, 0, nullptr), ird);
        EXPECT_EQ(SQL_FALSE, rowver);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLExecDirect(stmt, SqlText(("DROP TABLE " + t).c_str()), SQL_NTS);
}

// A column read from a table names its base column and table; a computed one
// has neither, whatever name the server gives it.
TEST_F(OdbcDescriptors, ComputedColumnsHaveNoBaseColumn)
{
    // One column read straight from the table and three computed ones: an arithmetic expression
    // with an alias, a literal, and a function call.
    OK_STMT(SQLPrepare(stmt, SqlText(("SELECT NAME, ID + 1 AS NEXT_ID, 'x', UPPER(NAME) FROM " + table).c_str()),
                       SQL_NTS),
            stmt);
    const struct {
        const char* base; // SQL_DESC_BASE_COLUMN_NAME
        bool fromTable;   // SQL_DESC_BASE_TABLE_NAME is the fixture's table, else empty
    } expected[] = {{"NAME", true}, {"", false}, {"", false}, {"", false}};
    // The unquoted table name is folded to upper case by the server, so the expected base table
    // name is the fixture's name in capitals.
    std::string upperTable = table; // the server's spelling of the unquoted name
    for (char& ch : upperTable)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (SQLUSMALLINT col = 1; col <= 4; ++col) {
        SCOPED_TRACE(col);
        const auto& e = expected[col - 1];
        char base[64] = {0}, baseTable[64] = {0};
        // Starting at -1 proves the driver writes the length, including 0 for the empty name of a
        // computed column.
        SQLSMALLINT len = -1;
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_BASE_COLUMN_NAME, base, sizeof base, &len, nullptr), stmt);
        EXPECT_STREQ(e.base, base);
        EXPECT_EQ(static_cast<SQLSMALLINT>(std::strlen(e.base)), len);
        OK_STMT(SQLColAttribute(stmt, col, SQL_DESC_BASE_TABLE_NAME, baseTable, sizeof baseTable, nullptr, nullptr),
                stmt);
        EXPECT_STREQ(e.fromTable ? upperTable.c_str() : "", baseTable);
    }
}
