// Row counts and warnings through the unixODBC driver manager against the live
// server: SQL_NO_DATA for a searched change of no row, SQL_DIAG_ROW_COUNT, and
// a warning of a successful statement.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tavlor_test::DiagText;
using tavlor_test::FirstDiag;
using tavlor_test::LiveServer;
using tavlor_test::OdbcEnv;
using tavlor_test::SqlText;

namespace {

// Fixture for row-count and warning tests; each test calls Open once before using the handles, and
// TearDown frees the statement, then the connection, then the environment, since a child handle
// must be freed before its parent.
class OdbcRowCounts : public tavlor_test::OdbcSuiteTest {
protected:
    void TearDown() override
    {
        // Every handle starts null, so when a test fails inside Open, only the handles already
        // allocated are freed.
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // The version must be set on the environment before a connection handle can be allocated from
    // it; it also decides whether a searched change that matches no row answers SQL_NO_DATA (ODBC
    // 3) or SQL_SUCCESS (ODBC 2).
    void Open(SQLULEN version)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)version, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
        OK_DBC(tavlor_test::DriverConnect(dbc, odbc->dsnLessLogin()), dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    // Runs `sql` directly and answers its return code; the cursor is closed first.
    SQLRETURN Run(const std::string& sql)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS);
    }

    SQLLEN RowCount()
    {
        // -99 is a sentinel: if the call fails and leaves n unwritten, the count check fails too,
        // not only the return-code check.
        SQLLEN n = -99;
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &n));
        return n;
    }

    SQLLEN DiagRowCount()
    {
        SQLLEN n = -99;
        // Record 0 is the diagnostic header, where SQL_DIAG_ROW_COUNT lives; it must be read
        // before another call on stmt replaces the diagnostics.
        EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &n, 0, nullptr));
        return n;
    }

    // A fresh table `name` with the rows A = 1, 2, 3.
    void Table(const std::string& name)
    {
        // The drop's result is ignored, so a run where the table does not exist yet still goes on.
        Run("DROP TABLE " + name);
        ASSERT_EQ(SQL_SUCCESS, Run("CREATE TABLE " + name + " (A INT, B INT)")) << DiagText(SQL_HANDLE_STMT, stmt);
        // A > 1 matches two of these rows, and the NULLs in B make SUM(B) raise the warning
        // checked below.
        ASSERT_EQ(SQL_SUCCESS, Run("INSERT INTO " + name + " VALUES (1, NULL), (2, NULL), (3, 7)"))
            << DiagText(SQL_HANDLE_STMT, stmt);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(OdbcRowCounts, SearchedChangeOfNoRowIsNoDataWithCountZero)
{
    Open(SQL_OV_ODBC3);
    Table("ODBC3_RC");
    struct Case {
        const char* sql;
        SQLRETURN rc;
        SQLLEN count;
    };
    // A = 99 and A > 50 match none of 1, 2 and 3, giving SQL_NO_DATA with count 0; A > 1 changes
    // rows 2 and 3; an INSERT from an empty SELECT is expected to stay SQL_SUCCESS with count 0.
    const Case cases[] = {
        {"UPDATE ODBC3_RC SET B = 1 WHERE A = 99", SQL_NO_DATA, 0},
        {"delete from ODBC3_RC where A > 50", SQL_NO_DATA, 0},
        {"UPDATE ODBC3_RC SET B = B WHERE A > 1", SQL_SUCCESS, 2},
        {"INSERT INTO ODBC3_RC SELECT * FROM ODBC3_RC WHERE A = 99", SQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(c.rc, Run(c.sql)) << DiagText(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(c.count, DiagRowCount());
        EXPECT_EQ(c.count, RowCount());
    }

    // Prepared, with a parameter array: no data only when no set changed a row.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(stmt, SqlText("DELETE FROM ODBC3_RC WHERE A = ?"), SQL_NTS));
    SQLINTEGER keys[2] = {98, 99};
    SQLUSMALLINT statuses[2] = {};
    // Two parameter sets: keys 98 and 99 delete nothing, so the whole execution is SQL_NO_DATA;
    // after keys[1] becomes 3, one set deletes the row A = 3 and the count is 1.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr));
    EXPECT_EQ(SQL_NO_DATA, SQLExecute(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(0, RowCount());
    keys[1] = 3;
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(1, DiagRowCount());
    EXPECT_EQ(1, RowCount());
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // Back to one set and no status array, so the DROP run next executes once and writes into no
    // array.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0));
    Run("DROP TABLE ODBC3_RC");
}

TEST_F(OdbcRowCounts, AnOdbc2ApplicationKeepsSuccess)
{
    Open(SQL_OV_ODBC2);
    Table("ODBC3_RC2");
    // An ODBC 2 application gets SQL_SUCCESS for the same no-row DELETE, with the count still 0.
    EXPECT_EQ(SQL_SUCCESS, Run("DELETE FROM ODBC3_RC2 WHERE A = 99")) << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(0, RowCount());
    Run("DROP TABLE ODBC3_RC2");
}

TEST_F(OdbcRowCounts, AServerWarningIsSuccessWithInfo)
{
    Open(SQL_OV_ODBC3);
    Table("ODBC3_W");
    Run("DROP TABLE ODBC3_W2");
    ASSERT_EQ(SQL_SUCCESS, Run("CREATE TABLE ODBC3_W2 (S INT)")) << DiagText(SQL_HANDLE_STMT, stmt);
    // SUM over a column with NULLs: the server warns that they were left out.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Run("INSERT INTO ODBC3_W2 SELECT SUM(B) FROM ODBC3_W"))
        << DiagText(SQL_HANDLE_STMT, stmt);
    const tavlor_test::OdbcDiag warning = FirstDiag(SQL_HANDLE_STMT, stmt);
    // 01003 is the SQLSTATE for NULLs left out of a set function; the statement still succeeds and
    // inserts the single SUM row, so the count is 1.
    EXPECT_EQ("01003", warning.state);
    EXPECT_NE(std::string::npos, warning.message.find("eliminated")) << warning.message;
    EXPECT_EQ(1, RowCount());
    Run("DROP TABLE ODBC3_W2");
    Run("DROP TABLE ODBC3_W");
}

} // namespace
