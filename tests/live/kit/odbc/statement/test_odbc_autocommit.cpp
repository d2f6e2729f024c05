// Direct and prepared executions in auto-commit mode, as an application sees
// them through the driver manager: what the statement reports (columns, row
// counts, the server's errors), and what a second connection sees right
// after the call returns (the change committed, the locks of a closed query
// released). The second connection waits at most a few seconds (its query
// timeout), so a commit that did not happen fails the test instead of
// hanging it.
#include <string>
#include <vector>

#include "support/OdbcTestUtil.h"

using namespace tavlor_test;

namespace {

const SQLULEN kOtherWaitSeconds = 5;

class OdbcAutoCommit : public OdbcStatementTest {
protected:
    void SetUp() override
    {
        OdbcStatementTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &other)));
        OK_DBC(DriverConnect(other, odbc->dsnLessLogin()), other);
        otherConnected = true;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other, &otherStmt)));
        OK_STMT(SQLSetStmtAttr(otherStmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)kOtherWaitSeconds, 0), otherStmt);
        Drop("AC_T");
        Run("CREATE TABLE AC_T (ID INT PRIMARY KEY, NAME VARCHAR(20))");
    }
    void TearDown() override
    {
        if (otherStmt)
            SQLFreeHandle(SQL_HANDLE_STMT, otherStmt);
        if (otherConnected)
            SQLDisconnect(other);
        if (other)
            SQLFreeHandle(SQL_HANDLE_DBC, other);
        OdbcStatementTest::TearDown();
    }

    void Drop(const char* table)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLExecDirect(stmt, SqlText((std::string("DROP TABLE ") + table).c_str()), SQL_NTS);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    void Run(const char* sql)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_STMT(SQLExecDirect(stmt, SqlText(sql), SQL_NTS), stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // COUNT(*) of AC_T as the second connection sees it; -1 when it could
    // not read (its wait for a lock ran out).
    SQLINTEGER OtherCount()
    {
        SQLFreeStmt(otherStmt, SQL_CLOSE);
        SQLINTEGER n = -1;
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLExecDirect(otherStmt, SqlText("SELECT COUNT(*) FROM AC_T"), SQL_NTS)) ||
            SQLFetch(otherStmt) != SQL_SUCCESS)
            return -1;
        SQLGetData(otherStmt, 1, SQL_C_SLONG, &n, 0, &ind);
        SQLFreeStmt(otherStmt, SQL_CLOSE);
        return n;
    }
    // Whether the second connection, in a unit of work of its own, gets
    // the table exclusively: no lock of the first one is left on it.
    bool OtherLocksTable()
    {
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
        SQLFreeStmt(otherStmt, SQL_CLOSE);
        const bool locked =
            SQL_SUCCEEDED(SQLExecDirect(otherStmt, SqlText("LOCK TABLE AC_T IN EXCLUSIVE MODE"), SQL_NTS));
        const std::string diag = locked ? "" : DiagText(SQL_HANDLE_STMT, otherStmt);
        SQLEndTran(SQL_HANDLE_DBC, other, SQL_ROLLBACK);
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
        EXPECT_TRUE(locked) << diag;
        return locked;
    }

    SQLHDBC other = SQL_NULL_HDBC;
    SQLHSTMT otherStmt = SQL_NULL_HSTMT;
    bool otherConnected = false;
};

TEST_F(OdbcAutoCommit, AChangeIsCommittedWhenItsCallReturns)
{
    // Run directly, and prepared then executed twice.
    OK_STMT(SQLExecDirect(stmt, SqlText("INSERT INTO AC_T VALUES (1, 'one')"), SQL_NTS), stmt);
    SQLLEN count = 0;
    OK_STMT(SQLRowCount(stmt, &count), stmt);
    EXPECT_EQ(1, count);
    EXPECT_EQ(1, OtherCount());

    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO AC_T VALUES (?, 'more')"), SQL_NTS), stmt);
    SQLINTEGER id = 0;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), stmt);
    for (SQLINTEGER next : {2, 3}) {
        id = next;
        OK_STMT(SQLExecute(stmt), stmt);
        OK_STMT(SQLRowCount(stmt, &count), stmt);
        EXPECT_EQ(1, count);
        EXPECT_EQ(next, OtherCount());
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    // A searched change that changes no row: SQL_NO_DATA, and nothing waits.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQL_NO_DATA, SQLExecDirect(stmt, SqlText("DELETE FROM AC_T WHERE ID > 100"), SQL_NTS));
    EXPECT_EQ(3, OtherCount());
}

TEST_F(OdbcAutoCommit, AClosedQueryLeavesNoLockBehind)
{
    Run("INSERT INTO AC_T VALUES (1, 'one')");
    Run("INSERT INTO AC_T VALUES (2, 'two')");
    struct Case {
        const char* name;
        bool prepared;
        bool readToEnd; // else one row, then SQLFreeStmt(SQL_CLOSE)
    } cases[] = {
        {"direct, closed after one row", false, false},
        {"direct, read to its end", false, true},
        {"prepared, closed after one row", true, false},
        {"prepared, read to its end", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLFreeStmt(stmt, SQL_CLOSE);
        const char* sql = "SELECT ID, NAME FROM AC_T ORDER BY ID";
        if (c.prepared) {
            OK_STMT(SQLPrepare(stmt, SqlText(sql), SQL_NTS), stmt);
            OK_STMT(SQLExecute(stmt), stmt);
        } else {
            OK_STMT(SQLExecDirect(stmt, SqlText(sql), SQL_NTS), stmt);
        }
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind);
        EXPECT_EQ(1, id);
        if (c.readToEnd) {
            EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
            EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(OtherLocksTable());
    }
}

TEST_F(OdbcAutoCommit, ADirectQueryIsDescribedByItsExecution)
{
    Run("INSERT INTO AC_T VALUES (7, 'seven')");
    OK_STMT(SQLExecDirect(stmt, SqlText("SELECT ID, NAME AS LABEL FROM AC_T"), SQL_NTS), stmt);
    SQLSMALLINT cols = 0;
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    ASSERT_EQ(2, cols);
    SQLCHAR name[64] = {0};
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    OK_STMT(SQLDescribeCol(stmt, 2, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), stmt);
    EXPECT_EQ(std::string("LABEL"), reinterpret_cast<char*>(name));
    EXPECT_EQ(SQL_VARCHAR, type);
    EXPECT_EQ(SQLULEN(20), size);
    EXPECT_EQ(SQL_NULLABLE, nullable);
    SQLLEN count = 0;
    OK_STMT(SQLRowCount(stmt, &count), stmt);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    SQLCHAR text[32] = {0};
    SQLLEN ind = 0;
    OK_STMT(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), stmt);
    EXPECT_EQ(std::string("seven"), reinterpret_cast<char*>(text));
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
}

TEST_F(OdbcAutoCommit, ErrorsOfDirectStatementsAndTheHandleAfterThem)
{
    Run("INSERT INTO AC_T VALUES (1, 'one')");
    // Each bad text fails at SQLExecDirect with the server's SQLSTATE and
    // code (Derby's SQLCODE for a statement error); the same handle then
    // runs a good query.
    struct Case {
        const char* sql;
        const char* state;
    } cases[] = {
        {"SELECT NOPE FROM AC_T", "42X04"},          // refused by the prepare
        {"SELECT * FROM AC_NO_SUCH_TABLE", "42X05"}, // refused by the prepare
        {"VALUES 1 / 0", "22012"},                   // fails in its first row
        {"INSERT INTO AC_T VALUES (1, 'again')", "23505"},
        {"UPDATE AC_T SET NOPE = 1", "42X14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText(c.sql), SQL_NTS));
        const OdbcDiag d = FirstDiag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(c.state, d.state);
        EXPECT_EQ(-20001, d.native);
        EXPECT_FALSE(d.message.empty());
        // Nothing of the failed statement is left open or uncommitted.
        EXPECT_EQ(1, OtherCount());

        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_STMT(SQLExecDirect(stmt, SqlText("SELECT NAME FROM AC_T WHERE ID = 1"), SQL_NTS), stmt);
        SQLCHAR text[32] = {0};
        SQLLEN ind = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        OK_STMT(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), stmt);
        EXPECT_EQ(std::string("one"), reinterpret_cast<char*>(text));
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
    }
}

} // namespace
