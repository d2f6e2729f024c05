// Bound rowsets against the live server, over a result that spans many small
// blocks: row-wise and column-wise binding, a row status array, the rows
// fetched, truncated and NULL cells, and a last rowset that is not full. And
// isql and iusql running statements whose text is not all ASCII.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tavlor_test::DiagText;
using tavlor_test::LiveServer;
using tavlor_test::OdbcEnv;
using tavlor_test::SqlText;

namespace {

// Fills a table of kRows rows through one parameter array and reads it back in rowsets of kRowset
// rows, over a connection whose query block size is set small so the result spans many blocks.
// FillTable derives each row's name and decimal from its id with NameOf and NameIsNull, and
// CheckRow recomputes the same values to judge each fetched row. The rowset test binds the same
// three columns row-wise and then column-wise, copies each fetched row into a Seen, and checks the
// status array and fetched count per rowset. A second test feeds a script through isql and iusql
// and searches their output for the non-ASCII text.
constexpr int kRows = 1000;
constexpr SQLULEN kRowset = 7;  // 1000 rows: 142 full rowsets, then one of 6
// Holds 7 characters and the terminator: names like "n998" fit, while each long name, such as
// "long name 3" with 11 characters, is cut to "long na".
constexpr SQLLEN kNameBuffer = 8;

// Row `id` (1-based) of the table: a NULL name every fifth row, names longer
// than the bound buffer every third.
std::string NameOf(int id)
{
    // Id 15 is a multiple of both 3 and 5; it is stored as NULL, and CheckRow tests NULL first.
    return id % 3 == 0 ? "long name " + std::to_string(id) : "n" + std::to_string(id);
}
bool NameIsNull(int id)
{
    return id % 5 == 0;
}

class AuditRowsets : public tavlor_test::OdbcStatementTest {
protected:
    // The smallest block the server accepts: the result spans many blocks and rows split across them.
    std::string ConnectionSettings() const override { return ";QRYBLKSZ=512"; }

    // Fills AUD_RS through one parameter array of kRows sets.
    void FillTable()
    {
        // The drop fails when the table does not exist, so its result is ignored and the cursor
        // closed before CREATE.
        SQLExecDirect(stmt, SqlText("DROP TABLE AUD_RS"), SQL_NTS);
        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_STMT(SQLExecDirect(stmt, SqlText("CREATE TABLE AUD_RS (ID INT, NAME VARCHAR(30), D DECIMAL(9,2))"),
                              SQL_NTS),
                stmt);
        std::vector<SQLINTEGER> ids(kRows);
        // 31 bytes per row: up to 30 characters of VARCHAR(30) plus the terminator, matching
        // buffer length 31 in the binding.
        std::vector<char> names(kRows * 31);
        std::vector<SQLLEN> nameInd(kRows);
        std::vector<SQLCHAR> decimals(kRows * 16);
        for (int i = 0; i < kRows; ++i) {
            const int id = i + 1;
            ids[i] = id;
            const std::string n = NameOf(id);
            std::memcpy(&names[i * 31], n.c_str(), n.size() + 1);
            nameInd[i] = NameIsNull(id) ? SQL_NULL_DATA : SQL_NTS;
            // The decimal is built from the id, e.g. id 123 gives "123.23" and id 1000 gives
            // "1000.00", both within DECIMAL(9,2).
            std::snprintf(reinterpret_cast<char*>(&decimals[i * 16]), 16, "%d.%02d", id, id % 100);
        }
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)kRows, 0), stmt);
        OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
                stmt);
        OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, names.data(), 31,
                                 nameInd.data()),
                stmt);
        std::vector<SQLLEN> decInd(kRows, SQL_NTS);
        OK_STMT(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 9, 2, decimals.data(), 16,
                                 decInd.data()),
                stmt);
        OK_STMT(SQLExecDirect(stmt, SqlText("INSERT INTO AUD_RS VALUES (?, ?, ?)"), SQL_NTS), stmt);
        SQLLEN count = 0;
        OK_STMT(SQLRowCount(stmt, &count), stmt);
        // With the parameter set size at kRows, the row count sums the inserts of all parameter
        // sets.
        EXPECT_EQ(kRows, count);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        // Resetting the parameters and the set size to 1 lets later statements on stmt run once
        // with no parameters.
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)1, 0), stmt);
    }
};

// One fetched row as the test compares it.
struct Seen {
    SQLINTEGER id;
    std::string name;
    SQLLEN nameInd;
    double d;
    SQLUSMALLINT status;
};

void CheckRow(const Seen& row, int id)
{
    SCOPED_TRACE("row " + std::to_string(id));
    EXPECT_EQ(id, row.id);
    // Recomputes the decimal as inserted: id 123 gives 123.23.
    EXPECT_DOUBLE_EQ(id + (id % 100) / 100.0, row.d);
    const std::string full = NameOf(id);
    if (NameIsNull(id)) {
        EXPECT_EQ(SQL_NULL_DATA, row.nameInd);
        EXPECT_EQ(SQL_ROW_SUCCESS, row.status);
    } else if (static_cast<SQLLEN>(full.size()) >= kNameBuffer) {
        EXPECT_EQ(static_cast<SQLLEN>(full.size()), row.nameInd);
        EXPECT_EQ(full.substr(0, kNameBuffer - 1), row.name);
        EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, row.status);
    } else {
        EXPECT_EQ(static_cast<SQLLEN>(full.size()), row.nameInd);
        EXPECT_EQ(full, row.name);
        EXPECT_EQ(SQL_ROW_SUCCESS, row.status);
    }
}

TEST_F(AuditRowsets, RowWiseAndColumnWiseOverManyBlocks)
{
    FillTable();
    for (const bool rowWise : {true, false}) {
        SCOPED_TRACE(rowWise ? "row-wise" : "column-wise");
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);

        struct Row {
            SQLINTEGER id;
            SQLLEN idInd;
            char name[kNameBuffer];
            SQLLEN nameInd;
            double d;
            SQLLEN dInd;
        };
        std::vector<Row> rows(kRowset);
        std::vector<SQLINTEGER> ids(kRowset);
        std::vector<SQLLEN> idInd(kRowset), nameInd(kRowset), dInd(kRowset);
        std::vector<char> names(kRowset * kNameBuffer);
        std::vector<double> ds(kRowset);
        // Filled with 0xFFFF so an entry the driver never writes fails the checks.
        std::vector<SQLUSMALLINT> status(kRowset, 0xFFFF);
        SQLULEN fetched = 0;

        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), stmt);
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), stmt);
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), stmt);
        if (rowWise) {
            // The row size as bind type makes the driver place row i at the addresses bound for
            // row 0 plus i * sizeof(Row).
            OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), stmt);
            OK_STMT(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), stmt);
            OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, kNameBuffer, &rows[0].nameInd), stmt);
            OK_STMT(SQLBindCol(stmt, 3, SQL_C_DOUBLE, &rows[0].d, 0, &rows[0].dInd), stmt);
        } else {
            OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0), stmt);
            OK_STMT(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, idInd.data()), stmt);
            OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, names.data(), kNameBuffer, nameInd.data()), stmt);
            OK_STMT(SQLBindCol(stmt, 3, SQL_C_DOUBLE, ds.data(), 0, dInd.data()), stmt);
        }
        OK_STMT(SQLExecDirect(stmt, SqlText("SELECT ID, NAME, D FROM AUD_RS ORDER BY ID"), SQL_NTS), stmt);

        int next = 1;
        SQLRETURN rc;
        while ((rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, stmt);
            // Rows left from next; e.g. the last rowset starts at next 995 and expects min(7, 6) =
            // 6 rows.
            const SQLULEN expected = std::min<SQLULEN>(kRowset, kRows - next + 1);
            ASSERT_EQ(expected, fetched) << "rowset starting at row " << next;
            bool truncated = false;
            for (SQLULEN i = 0; i < fetched; ++i) {
                Seen s;
                if (rowWise) {
                    s = {rows[i].id, std::string(rows[i].name, strnlen(rows[i].name, kNameBuffer)),
                         rows[i].nameInd, rows[i].d, status[i]};
                } else {
                    const char* n = &names[i * kNameBuffer];
                    s = {ids[i], std::string(n, strnlen(n, kNameBuffer)), nameInd[i], ds[i], status[i]};
                }
                CheckRow(s, next);
                truncated = truncated || s.status == SQL_ROW_SUCCESS_WITH_INFO;
                ++next;
            }
            // Entries past the rows fetched in a short rowset must be marked as holding no row.
            for (SQLULEN i = fetched; i < kRowset; ++i)
                EXPECT_EQ(SQL_ROW_NOROW, status[i]);
            // A truncated cell makes the whole call answer with info (01004).
            EXPECT_EQ(truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, rc) << "rowset ending at row " << next - 1;
        }
        EXPECT_EQ(kRows + 1, next);
        // The call that returned SQL_NO_DATA set the fetched count to 0.
        EXPECT_EQ(0u, fetched);
        // The cursor stays at its end.
        EXPECT_EQ(SQL_NO_DATA, SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0));
        // The status vector and fetched counter go out of scope at the end of this iteration, so
        // the statement stops pointing at them.
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
}

// isql (ANSI calls) and iusql (wide calls) run DDL, DML and a query; text outside ASCII comes back as stored
// (the query's delimited output shows the inserted row).
TEST(AuditTools, IsqlAndIusqlRunStatements)
{
    TAVLOR_LIVE_SERVER(server);
    OdbcEnv odbc(server);
    const std::string text = "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";  // "grüße €"
    for (const char* tool : {"isql", "iusql"}) {
        SCOPED_TRACE(tool);
        const std::string table = std::string("AUD_") + tool;
        const std::string script = "DROP TABLE " + table + "\nCREATE TABLE " + table +
                                   " (ID INT, V VARCHAR(20))\nINSERT INTO " + table + " VALUES (41, '" + text +
                                   "')\nSELECT ID + 1, V FROM " + table + "\n";
        // The script reaches the tool through the AUD_SCRIPT environment variable and printf '%s',
        // so its quotes, newlines and non-ASCII bytes pass without shell quoting; -b runs in batch
        // mode, -d'|' separates output columns, and stderr is dropped so an error from DROP on a
        // missing table stays out of out.
        const std::string cmd = "printf '%s' \"$AUD_SCRIPT\" | LANG=C.UTF-8 " + std::string(tool) +
                                " -b -d'|' tavlor '" + server.uid + "' '" + server.pwd + "' 2>/dev/null";
        // Set before popen so the child shell inherits the variable.
        setenv("AUD_SCRIPT", script.c_str(), 1);
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(nullptr, p);
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
        // The query adds 1 to the inserted 41, so the row appears as 42, the delimiter and the
        // text as stored.
        EXPECT_NE(std::string::npos, out.find("42|" + text)) << out;
    }
    // Removed after both tools ran, since setenv changed the test process's own environment.
    unsetenv("AUD_SCRIPT");
}

} // namespace
