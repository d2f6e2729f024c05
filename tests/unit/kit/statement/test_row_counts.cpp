// Executions that change rows: SQL_NO_DATA for a searched change of no row,
// the SQL_DIAG_ROW_COUNT header field, and warnings of a successful run.
#include "StmtToy.h"

using namespace StmtToy;

namespace {

class KitRowCounts : public Fixture {};

// A result with no columns that changed count rows; searched marks it as a searched change.
Result Change(simba_int64 count, bool searched)
{
    Result r;
    r.rowCount = count;
    r.searchedChange = searched;
    return r;
}

SQLLEN DiagRowCount(SQLHSTMT h)
{
    // Starts at -99 so a call that writes nothing is seen; a failing call is recorded but the
    // value is still returned.
    SQLLEN n = -99;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_ROW_COUNT, &n, 0, nullptr));
    return n;
}

// SQL_NO_DATA comes only when every result is a searched change of no row; the row count reported
// is always the first result's.
TEST_F(KitRowCounts, OnlySearchedChangesOfNoRowAnswerNoData)
{
    struct Case {
        const char* name;
        std::vector<Result> results;
        SQLRETURN rc;
        SQLLEN rowCount; // SQLRowCount and SQL_DIAG_ROW_COUNT: the first result's
    };
    Result query;
    query.columns = {{"A", SQL_INTEGER, 4}};
    const std::vector<Case> cases = {
        {"searched, no row", {Change(0, true)}, SQL_NO_DATA, 0},
        {"searched, rows", {Change(3, true)}, SQL_SUCCESS, 3},
        {"other change, no row", {Change(0, false)}, SQL_SUCCESS, 0},
        {"two searched, no row", {Change(0, true), Change(0, true)}, SQL_NO_DATA, 0},
        {"searched then other", {Change(0, true), Change(0, false)}, SQL_SUCCESS, 0},
        {"second changed rows", {Change(0, true), Change(2, true)}, SQL_SUCCESS, 0},
        {"searched then query", {Change(0, true), query}, SQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script's results are replaced for each case.
        On("change").results = c.results;
        EXPECT_EQ(c.rc, Exec("change"));
        EXPECT_EQ(c.rowCount, DiagRowCount(stmt));
        SQLLEN n = -99;
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &n));
        EXPECT_EQ(c.rowCount, n);
        // Prepared and executed: the same answer, and the statement stays usable.
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
        ASSERT_EQ(SQL_SUCCESS, Prep("change"));
        EXPECT_EQ(c.rc, SQLExecute(stmt));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    }
}

TEST_F(KitRowCounts, DiagRowCountIsTheLastExecutionsAndAnOdbc2ApplicationGetsSuccess)
{
    On("update t").results = {Change(4, true)};
    On("delete t").results = {Change(0, true)};
    ASSERT_EQ(SQL_SUCCESS, Exec("update t"));
    EXPECT_EQ(4, DiagRowCount(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    EXPECT_EQ(0, DiagRowCount(stmt)); // another call: no execution

    // A second environment declared ODBC 2, with its own connection and statement, for the
    // old-version answer.
    SQLHENV env2;
    SQLHDBC dbc2;
    SQLHSTMT s2;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2));
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc2, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &s2));
    // A searched change of no row gives an ODBC 2 application SQL_SUCCESS instead of SQL_NO_DATA,
    // with a row count of 0.
    EXPECT_EQ(SQL_SUCCESS, SQLExecDirect(s2, (SQLCHAR*)"delete t", SQL_NTS));
    SQLLEN n = -99;
    EXPECT_EQ(SQL_SUCCESS, SQLRowCount(s2, &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, s2));
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env2));
}

TEST_F(KitRowCounts, AWarningOfASuccessfulRunIsSuccessWithInfo)
{
    Script& s = On("update t");
    s.results = {Change(1, true)};
    // The warning is raised on a run that otherwise succeeds.
    s.warning = "01003";
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Exec("update t"));
    EXPECT_EQ("01003", StmtState());
    SQLLEN n = -99;
    // The warning leaves the row count of 1 in place.
    EXPECT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &n));
    EXPECT_EQ(1, n);
}

} // namespace
