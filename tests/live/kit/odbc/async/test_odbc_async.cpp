// Asynchronous execution through the driver manager against the live
// server: a slow query polled to completion while the application keeps
// working, an asynchronous fetch loop, a catalog call, two statements of one
// connection at once, a cancel during a poll, a server error arriving through
// a poll, and no thread of the driver left once the environment is freed.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"
#include "support/ProcessThreads.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using tavlor_test::DiagText;
using tavlor_test::SqlText;

namespace {

using tavlor_test::ThreadsOfProcess;
using tavlor_test::ThreadsOfProcessSettlingAt;

// The setup fills ASYNC_N with 1..kRows, and the expected results follow from it. With 200 rows,
// the three-way cross join counts 200 × 200 × 200 = 8,000,000 combinations. The fetch loop expects
// 5 × 200 = 1000 rows, and the sum of 1..200 is 20100, so changing kRows changes every one of
// these.
const int kRows = 200; // the slow query counts kRows^3 combinations

// Polls `call` until it answers something other than SQL_STILL_EXECUTING
// (gives up after 120 s); `work` runs between the polls, `polls` counts them.
SQLRETURN Poll(const std::function<SQLRETURN()>& call, int* polls = nullptr,
               const std::function<void()>& work = nullptr)
{
    // The deadline is taken once, so the 120 s bounds all the polls together. When it passes, the
    // loop stops and returns SQL_STILL_EXECUTING, which the callers' SQL_SUCCESS expectations then
    // report as a failure.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    SQLRETURN rc;
    // Each poll re-issues the same function with the same arguments, which is how ODBC
    // asynchronous mode asks whether a started call has finished. The condition calls first and
    // checks the clock second, so at least one call is always made.
    while ((rc = call()) == SQL_STILL_EXECUTING && std::chrono::steady_clock::now() < end) {
        // Only answers of SQL_STILL_EXECUTING are counted. A call that completes on its first
        // invocation leaves the count at 0, so the tests' `polls >= 1` checks prove the call
        // really ran asynchronously.
        if (polls)
            ++*polls;
        if (work)
            work();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return rc;
}

// Each test gets a connection, its own table ASYNC_N holding 1..kRows, and `stmt` with
// asynchronous execution on. `statements` collects every statement handle so TearDown can free
// them even after a failed assertion.
class OdbcAsync : public tavlor_test::OdbcHandlesTest {
protected:
    void SetUp() override
    {
        OdbcHandlesTest::SetUp();
        // When the base skipped the test (no live server) or failed fatally, there is no
        // connection to build on.
        if (IsSkipped() || HasFatalFailure())
            return;
        Connect();
        if (HasFatalFailure())
            return;
        // `stmt` starts synchronous so the DROP, CREATE and INSERT below each finish in one call.
        // Asynchronous mode is switched on only after them.
        stmt = NewStatement(false);
        // A table of this test's own: the numbers 1..kRows.
        SQLExecDirect(stmt, SqlText("DROP TABLE ASYNC_N"), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, SqlText("CREATE TABLE ASYNC_N (N INT NOT NULL)"), SQL_NTS)))
            << DiagText(SQL_HANDLE_STMT, stmt);
        // All rows go into one multi-row INSERT, built as "VALUES (1),(2),...,(200)" for kRows =
        // 200, so the setup costs one round trip.
        std::string insert = "INSERT INTO ASYNC_N VALUES (1)";
        for (int i = 2; i <= kRows; ++i)
            insert += ",(" + std::to_string(i) + ")";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, SqlText(insert.c_str()), SQL_NTS)))
            << DiagText(SQL_HANDLE_STMT, stmt);
        // From here on, every call on `stmt` returns SQL_STILL_EXECUTING until it is polled to its
        // end.
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    }
    void TearDown() override
    {
        // The test statements are freed before the table is dropped, so none of them still holds a
        // result over ASYNC_N.
        for (SQLHSTMT s : statements)
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        if (connected) {
            // The drop runs on a fresh statement. It sets the attribute to OFF explicitly because
            // statements inherit the connection's setting, and one test turns that setting on.
            // Without this, the DROP would only start and never be polled.
            SQLHSTMT s = SQL_NULL_HSTMT;
            if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s))) {
                SQLSetStmtAttr(s, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_OFF, 0);
                SQLExecDirect(s, SqlText("DROP TABLE ASYNC_N"), SQL_NTS);
                SQLFreeHandle(SQL_HANDLE_STMT, s);
            }
            EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc))) << DiagText(SQL_HANDLE_DBC, dbc);
            connected = false;
        }
        OdbcHandlesTest::TearDown();
    }

    // The handle is recorded before anything else can fail, so TearDown frees it. `async` only
    // decides whether the statement's own attribute is set; the connection's setting still applies
    // otherwise.
    SQLHSTMT NewStatement(bool async)
    {
        SQLHSTMT s = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)));
        statements.push_back(s);
        if (async) {
            EXPECT_EQ(SQL_SUCCESS, SQLSetStmtAttr(s, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
        }
        return s;
    }

    // The single BIGINT/INTEGER of the current result's next row, fetched and read asynchronously.
    long long FetchNumber(SQLHSTMT s)
    {
        // Fetch and read are both polled and must answer exactly SQL_SUCCESS. SQL_C_SBIGINT holds
        // both a BIGINT count and an INTEGER maximum. If SQLGetData fails, the -1 start value
        // comes back.
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(s); })) << DiagText(SQL_HANDLE_STMT, s);
        SQLBIGINT v = -1;
        SQLLEN ind = 0;
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(s, 1, SQL_C_SBIGINT, &v, 0, &ind); }))
            << DiagText(SQL_HANDLE_STMT, s);
        return v;
    }

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<SQLHSTMT> statements;
};

// The triple cross join is slow enough that its first call answers SQL_STILL_EXECUTING. Several
// tests assert exactly that before they poll.
const char* kSlow = "SELECT COUNT(*) FROM ASYNC_N A, ASYNC_N B, ASYNC_N C";
const long long kSlowCount = static_cast<long long>(kRows) * kRows * kRows;

TEST_F(OdbcAsync, ASlowQueryIsPolledWhileTheApplicationWorksThenFetchedAsynchronously)
{
    SQLUINTEGER mode = SQL_AM_NONE;
    // SQL_AM_STATEMENT means asynchrony is chosen per statement, which is what the per-statement
    // attribute in SetUp relies on.
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_ASYNC_MODE, &mode, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AM_STATEMENT), mode);

    int polls = 0;
    long long work = 0;
    // The `work` callback does some computation and sleeps 1 ms between polls. The checks on
    // `polls` and `work` then prove the application ran its own code while the query was still
    // executing.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS); }, &polls,
                                [&] {
                                    for (int i = 0; i < 1000; ++i)
                                        work += i;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }))
        << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_GE(polls, 1);
    EXPECT_GT(work, 0);
    EXPECT_EQ(kSlowCount, FetchNumber(stmt));
    EXPECT_EQ(SQL_NO_DATA, Poll([&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }));

    // A fetch loop: every row arrives through polls, with bound columns and SQLGetData. The loop
    // uses SQLFetchScroll: unixODBC (2.3.11 to 2.3.14) leaves a statement whose asynchronous SQLFetch
    // ended with SQL_NO_DATA in its asynchronous state, refusing every other call with HY010.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    // The query yields 5 A values × kRows B values = 1000 rows, ordered by A and then B.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] {
                  return SQLExecDirect(stmt, SqlText("SELECT A.N, B.N FROM ASYNC_N A, ASYNC_N B WHERE A.N <= 5 ORDER BY 1, 2"),
                                       SQL_NTS);
              }))
        << DiagText(SQL_HANDLE_STMT, stmt);
    SQLINTEGER a = 0;
    SQLLEN aInd = 0;
    // Column 1 arrives through a binding and column 2 through SQLGetData. This tests both delivery
    // paths, and ODBC allows SQLGetData on column 2 because it lies after the last bound column.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, &aInd));
    long long rows = 0;
    bool ordered = true;
    SQLRETURN rc;
    int fetchPolls = 0;
    while ((rc = Poll([&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }, &fetchPolls)) == SQL_SUCCESS) {
        SQLINTEGER b = 0;
        SQLLEN bInd = 0;
        ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(stmt, 2, SQL_C_SLONG, &b, 0, &bInd); }));
        // Row index r must hold a = r / kRows + 1 and b = r % kRows + 1. For example, r = 201
        // gives a = 2 and b = 2. This holds only because of ORDER BY 1, 2 and because B covers
        // every N.
        ordered = ordered && a == static_cast<SQLINTEGER>(rows / kRows + 1) && b == static_cast<SQLINTEGER>(rows % kRows + 1);
        ++rows;
    }
    // The loop stops at the first answer other than SQL_SUCCESS. This check makes sure that answer
    // was the end of data, not an error or a timeout.
    EXPECT_EQ(SQL_NO_DATA, rc) << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(5LL * kRows, rows);
    EXPECT_TRUE(ordered);
    EXPECT_GE(fetchPolls, 1);
}

TEST_F(OdbcAsync, ACatalogCallRunsAsynchronously)
{
    int polls = 0;
    ASSERT_EQ(SQL_SUCCESS, Poll([&] {
                  // "%" is the schema pattern. Column 3 of the SQLTables result (index 3 in
                  // SQLGetData) is TABLE_NAME, and the final SQL_NO_DATA shows exactly one table
                  // matched.
                  return SQLTables(stmt, nullptr, 0, SqlText("%"), SQL_NTS, SqlText("ASYNC_N"), SQL_NTS, nullptr, 0);
              },
                                &polls))
        << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_GE(polls, 1);
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); })) << DiagText(SQL_HANDLE_STMT, stmt);
    char name[64] = {0};
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind); }));
    EXPECT_STREQ("ASYNC_N", name);
    EXPECT_EQ(SQL_NO_DATA, Poll([&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }));
}

TEST_F(OdbcAsync, TwoStatementsOfOneConnectionRunAtOnce)
{
    SQLHSTMT other = NewStatement(true);
    // Both statements must have started before either completes. Each is then polled by repeating
    // its own SQL text.
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS));
    ASSERT_EQ(SQL_STILL_EXECUTING,
              SQLExecDirect(other, SqlText("SELECT SUM(CAST(N AS BIGINT)) FROM ASYNC_N"), SQL_NTS));
    // Both are polled in turns until each has its result.
    SQLRETURN first = SQL_STILL_EXECUTING, second = SQL_STILL_EXECUTING;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // This is a hand-written poll loop because Poll follows only one call; it alternates the two
    // statements under one deadline.
    while ((first == SQL_STILL_EXECUTING || second == SQL_STILL_EXECUTING) && std::chrono::steady_clock::now() < end) {
        if (first == SQL_STILL_EXECUTING)
            first = SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS);
        if (second == SQL_STILL_EXECUTING)
            second = SQLExecDirect(other, SqlText("SELECT SUM(CAST(N AS BIGINT)) FROM ASYNC_N"), SQL_NTS);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(SQL_SUCCESS, first) << DiagText(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQL_SUCCESS, second) << DiagText(SQL_HANDLE_STMT, other);
    // The sum of 1..kRows is 200 × 201 / 2 = 20100. The small query is read first, although both
    // statements have finished by now.
    EXPECT_EQ(static_cast<long long>(kRows) * (kRows + 1) / 2, FetchNumber(other));
    EXPECT_EQ(kSlowCount, FetchNumber(stmt));
}

TEST_F(OdbcAsync, ACancelDuringThePollsEndsTheCallWithHY008)
{
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS));
    // After 100 ms, a second poll that still answers SQL_STILL_EXECUTING confirms that the cancel
    // below lands in the middle of the query.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
    // After SQLCancel, the next poll of the same call ends it with SQL_ERROR instead of a result.
    EXPECT_EQ(SQL_ERROR, Poll([&] { return SQLExecDirect(stmt, SqlText(kSlow), SQL_NTS); }));
    EXPECT_EQ("HY008", tavlor_test::FirstDiag(SQL_HANDLE_STMT, stmt).state);

    // The statement and its connection go on.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(stmt, SqlText("SELECT MAX(N) FROM ASYNC_N"), SQL_NTS); }))
        << DiagText(SQL_HANDLE_STMT, stmt);
    // MAX(N) is kRows, so a correct 200 shows the statement runs queries again after the cancel.
    EXPECT_EQ(kRows, FetchNumber(stmt));
}

TEST_F(OdbcAsync, AServerErrorArrivesThroughThePoll)
{
    // The malformed SQL still starts asynchronously, so the syntax error can only come back when
    // the call is polled.
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(stmt, SqlText("SELEC N FROM ASYNC_N"), SQL_NTS));
    EXPECT_EQ(SQL_ERROR, Poll([&] { return SQLExecDirect(stmt, SqlText("SELEC N FROM ASYNC_N"), SQL_NTS); }));
    const tavlor_test::OdbcDiag d = tavlor_test::FirstDiag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ("42X01", d.state);
    // The message must name the offending token, which shows the server's own text passes through
    // the poll.
    EXPECT_NE(std::string::npos, d.message.find("SELEC")) << d.message;
}

TEST_F(OdbcAsync, StatementsStartWithTheConnectionsSetting)
{
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    // The statement is made with `async` false, so the SQL_ASYNC_ENABLE_ON read below can only
    // have come from the connection attribute.
    SQLHSTMT s = NewStatement(false);
    SQLULEN value = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(s, SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
    EXPECT_EQ(SQL_ASYNC_ENABLE_ON, value);
    // Even a quick COUNT answers SQL_STILL_EXECUTING on its first call once asynchronous mode is
    // on.
    EXPECT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(s, SqlText("SELECT COUNT(*) FROM ASYNC_N"), SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(s, SqlText("SELECT COUNT(*) FROM ASYNC_N"), SQL_NTS); }));
    EXPECT_EQ(kRows, FetchNumber(s));
    // Connection functions stay synchronous: unixODBC does not poll them.
    EXPECT_EQ(SQL_ERROR, SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                           (SQLPOINTER)SQL_ASYNC_DBC_ENABLE_ON, 0));
    // HYC00 is the SQLSTATE for an optional feature that is not implemented.
    EXPECT_EQ("HYC00", tavlor_test::FirstDiag(SQL_HANDLE_DBC, dbc).state);
}

// This test builds its own environment outside the fixture, so that freeing the environment is a
// step the test itself can observe.
TEST(OdbcAsyncThreads, NoThreadOfTheDriverOutlivesTheEnvironment)
{
    TAVLOR_LIVE_SERVER(server);
    tavlor_test::OdbcEnv odbc(server);
    // The baseline is taken after the live-server setup but before any ODBC handle exists.
    const int baseline = ThreadsOfProcess();
    SQLHENV env;
    SQLHDBC dbc;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    OK_DBC(tavlor_test::DriverConnect(dbc, odbc.dsnLessLogin()), dbc);
    SQLHSTMT s[3];
    for (SQLHSTMT& h : s) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h)));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(h, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
        EXPECT_EQ(SQL_STILL_EXECUTING,
                  SQLExecDirect(h, SqlText("SELECT COUNT(*) FROM SYS.SYSTABLES A, SYS.SYSTABLES B"), SQL_NTS));
    }
    // Three asynchronous executions in flight must show up as extra threads in the process.
    EXPECT_GT(ThreadsOfProcess(), baseline);
    // Every statement is polled to completion before it is freed, so the thread check at the end
    // does not depend on an abandoned execution.
    for (SQLHSTMT h : s)
        EXPECT_EQ(SQL_SUCCESS,
                  Poll([&] { return SQLExecDirect(h, SqlText("SELECT COUNT(*) FROM SYS.SYSTABLES A, SYS.SYSTABLES B"), SQL_NTS); }))
            << DiagText(SQL_HANDLE_STMT, h);
    for (SQLHSTMT h : s)
        EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_STMT, h)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DBC, dbc)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, env)));
    // Given time to settle, the thread count must come back to the baseline once the environment
    // is freed.
    EXPECT_EQ(baseline, ThreadsOfProcessSettlingAt(baseline));
}

} // namespace
