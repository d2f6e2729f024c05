// A CALL of a Java procedure with two dynamic result sets through the
// driver manager (class TavlorProcs on the test servers' class path): the
// statement serves the first result set, SQLMoreResults then answers
// SQL_NO_DATA, the second query is closed on the server (its table can be
// dropped), and statement and connection stay usable. A prepared CALL of a
// system procedure whose result set takes another shape per option.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tavlor_test::DiagText;
using tavlor_test::SqlText;

namespace {

class OdbcCallResults : public tavlor_test::OdbcStatementTest {
protected:
    // Runs `sql` on the statement; `quiet` ignores a failure.
    void Exec(const char* sql, bool quiet = false)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLRETURN rc = SQLExecDirect(stmt, SqlText(sql), SQL_NTS);
        if (!quiet) {
            OK_STMT(rc, stmt);
        }
    }
};

// The current result is the procedure's first result set: one INTEGER
// column; its single row (1) is read when `fetch` is set.
void ExpectFirstResultSet(SQLHSTMT s, bool fetch)
{
    SQLSMALLINT cols = -1;
    OK_STMT(SQLNumResultCols(s, &cols), s);
    ASSERT_EQ(1, cols);
    SQLCHAR name[64];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    OK_STMT(SQLDescribeCol(s, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), s);
    EXPECT_EQ(SQL_INTEGER, type);
    if (!fetch)
        return;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(s)) << DiagText(SQL_HANDLE_STMT, s);
    OK_STMT(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &ind), s);
    EXPECT_EQ(1, v);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(s));
}

} // namespace

TEST_F(OdbcCallResults, FirstResultSetOnlyAndTheSecondQueryClosed)
{
    Exec("DROP PROCEDURE ODBC_TWO_RESULTS", true);
    Exec("CREATE PROCEDURE ODBC_TWO_RESULTS(IN Q VARCHAR(100)) DYNAMIC RESULT SETS 2 LANGUAGE JAVA "
         "PARAMETER STYLE JAVA READS SQL DATA EXTERNAL NAME 'TavlorProcs.twoResults'");

    struct Case {
        const char* name;
        const char* sql;
        bool prepared;
        bool fetch;      // read the first result set before moving on
        bool closeOnly;  // SQLCloseCursor instead of SQLMoreResults
    };
    const Case cases[] = {
        {"prepared, read, more results", "CALL ODBC_TWO_RESULTS('SELECT V FROM ODBC_CALL_ROWS')", true, true, false},
        {"escape, unread, more results", "{call ODBC_TWO_RESULTS('SELECT V FROM ODBC_CALL_ROWS')}", false, false,
         false},
        {"prepared, unread, close cursor", "CALL ODBC_TWO_RESULTS('SELECT V FROM ODBC_CALL_ROWS')", true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DROP TABLE ODBC_CALL_ROWS", true);
        Exec("CREATE TABLE ODBC_CALL_ROWS (V VARCHAR(10))");
        Exec("INSERT INTO ODBC_CALL_ROWS VALUES ('two'), ('three')");
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (c.prepared) {
            OK_STMT(SQLPrepare(stmt, SqlText(c.sql), SQL_NTS), stmt);
            // Asked before the call runs: its result set is not known yet,
            // and the answer must not stick once it is.
            SQLSMALLINT cols = -1;
            OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
            EXPECT_EQ(0, cols);
        }
        // Twice on the same handle: after the end of the results the
        // statement runs again.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            if (c.prepared) {
                OK_STMT(SQLExecute(stmt), stmt);
            } else {
                OK_STMT(SQLExecDirect(stmt, SqlText(c.sql), SQL_NTS), stmt);
            }
            ExpectFirstResultSet(stmt, c.fetch);
            if (c.closeOnly) {
                OK_STMT(SQLCloseCursor(stmt), stmt);
            } else {
                EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
                EXPECT_EQ(SQL_ERROR, SQLFetch(stmt)); // no result set any more
            }
        }
        // No cursor is left open on the table the second result set reads.
        Exec("DROP TABLE ODBC_CALL_ROWS");
    }

    // The statement handle goes on with other work.
    Exec("VALUES 'after'");
    char text[16] = {0};
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    OK_STMT(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), stmt);
    EXPECT_STREQ("after", text);
    Exec("DROP PROCEDURE ODBC_TWO_RESULTS");
}

// A prepared CALL describes no result until it runs; each execution then
// describes the result set it returned, here one of another shape per
// option, read through the same bound column.
TEST_F(OdbcCallResults, EachExecutionDescribesTheResultSetItReturned)
{
    SQLFreeStmt(stmt, SQL_CLOSE);
    OK_STMT(SQLPrepare(stmt, SqlText("CALL SYSIBM.SQLTABLES(NULL, 'SYS', 'SYSTABLES', NULL, ?)"), SQL_NTS), stmt);
    SQLSMALLINT cols = -1;
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    EXPECT_EQ(0, cols);
    char options[32] = {0};
    SQLLEN optionsInd = SQL_NTS;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, options, sizeof options,
                             &optionsInd),
            stmt);
    char first[129];
    SQLLEN firstInd = 0;
    OK_STMT(SQLBindCol(stmt, 1, SQL_C_CHAR, first, sizeof first, &firstInd), stmt);
    struct Step {
        const char* options;
        SQLSMALLINT columns;
        const char* firstName;  // of column 1
        const char* firstValue; // column 1 of the first row
    };
    const Step steps[] = {
        {"GETTABLETYPES=1", 1, "TABLE_TYPE", "SYNONYM"},
        {"", 10, "TABLE_CAT", ""},
        {"GETSCHEMAS=1", 2, "TABLE_SCHEM", "APP"},
        {"GETTABLETYPES=1", 1, "TABLE_TYPE", "SYNONYM"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("options '") + step.options + "'");
        std::strcpy(options, step.options);
        OK_STMT(SQLExecute(stmt), stmt);
        OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
        ASSERT_EQ(step.columns, cols);
        SQLCHAR name[64] = {0};
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        OK_STMT(SQLDescribeCol(stmt, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), stmt);
        EXPECT_STREQ(step.firstName, reinterpret_cast<char*>(name));
        EXPECT_EQ(SQL_VARCHAR, type);
        std::strcpy(first, "stale");
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
        EXPECT_STREQ(step.firstValue, first);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}
