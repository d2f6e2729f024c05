// Asynchronous execution (SQL_ATTR_ASYNC_ENABLE, polling): the state table of
// a statement with a call in flight, completion with each return code, cancel
// and free while a call runs, output arguments, and the pool's threads.
#include "StmtToy.h"

#include "kit/odbc/AsyncPool.h"
#include "support/OdbcTestUtil.h"
#include "support/ProcessThreads.h"


#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace StmtToy;

namespace {

using tavlor_test::ThreadsOfProcess;
using tavlor_test::ThreadsOfProcessSettlingAt;

// Calls `call` until it answers something other than SQL_STILL_EXECUTING;
// gives up (SQL_STILL_EXECUTING) after 10 s. `polls` counts the
// SQL_STILL_EXECUTING answers.
SQLRETURN Poll(const std::function<SQLRETURN()>& call, int* polls = nullptr)
{
    // The deadline counts from the first call.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SQLRETURN rc;
    // Every SQL_STILL_EXECUTING answer is counted, the last one before a timeout included. On
    // timeout the function returns SQL_STILL_EXECUTING, so the caller's expectation fails instead
    // of the test hanging.
    while ((rc = call()) == SQL_STILL_EXECUTING) {
        if (polls)
            ++*polls;
        if (std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return rc;
}

std::string State(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
{
    return tavlor_test::DiagRecord(type, h, rec).state;
}

// Spins until Log::executing is set, which only a gate or blockUntilCancel wait in Execute does;
// for a script without either it times out after 10 s. ASSERT_TRUE in a void helper returns from
// the helper only, not from the test.
void WaitUntilExecuting()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!TheLog().executing && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(TheLog().executing) << "the work never reached the driver's Execute";
}

// Every fixture statement is asynchronous. "select a" gives two integer rows, 1 and 2; "slow"
// waits at the gate until OpenGate or a cancel.
class KitAsync : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
        On("select a").results.push_back(Result{{Column{"A", SQL_INTEGER}}, {{I32(1)}, {I32(2)}}});
        On("slow").gate = true;
    }
    // The gate is opened first so an execution still waiting there finishes before the handles are
    // freed.
    void TearDown() override
    {
        TheLog().OpenGate();
        Fixture::TearDown();
    }
    // The first Exec starts the call, and each repeat with the same statement counts as a poll of
    // it.
    SQLRETURN PollExec(const std::string& sql, int* polls = nullptr)
    {
        return Poll([&] { return Exec(sql); }, polls);
    }
};

TEST_F(KitAsync, WhileACallRunsOnlyItsPollsCancelAndDiagnosticsAreAnswered)
{
    // The IRD handle is taken before the call starts, since SQLGetStmtAttr is refused while the
    // call runs.
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    WaitUntilExecuting();
    // Another text still counts as a poll of the running call, because any SQLExecDirect on this
    // statement polls.
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("another text: the arguments of a poll are not looked at"));

    SQLINTEGER count = 0;
    SQLSMALLINT n = 0;
    char name[32];
    struct Case {
        const char* what;
        std::function<SQLRETURN()> call;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
    };
    // Each case is a function other than the one running, so each must be refused with HY010 on
    // its own handle; the IRD case shows the statement's descriptor is refused too. The refused
    // SQLSetStmtAttr leaves asynchronous mode on.
    const Case cases[] = {
        {"SQLFetch", [&] { return SQLFetch(stmt); }, SQL_HANDLE_STMT, stmt},
        {"SQLPrepare", [&] { return Prep("select a"); }, SQL_HANDLE_STMT, stmt},
        {"SQLExecute", [&] { return SQLExecute(stmt); }, SQL_HANDLE_STMT, stmt},
        {"SQLNumResultCols", [&] { return SQLNumResultCols(stmt, &n); }, SQL_HANDLE_STMT, stmt},
        {"SQLDescribeCol",
         [&] { return SQLDescribeCol(stmt, 1, (SQLCHAR*)name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr); },
         SQL_HANDLE_STMT, stmt},
        {"SQLTables", [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, SQL_HANDLE_STMT,
         stmt},
        {"SQLGetStmtAttr", [&] { return SQLGetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, &count, 0, nullptr); },
         SQL_HANDLE_STMT, stmt},
        {"SQLSetStmtAttr",
         [&] { return SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_OFF, 0); },
         SQL_HANDLE_STMT, stmt},
        {"SQLBindCol", [&] { return SQLBindCol(stmt, 1, SQL_C_SLONG, &count, 0, nullptr); }, SQL_HANDLE_STMT, stmt},
        {"SQLFreeStmt(SQL_UNBIND)", [&] { return SQLFreeStmt(stmt, SQL_UNBIND); }, SQL_HANDLE_STMT, stmt},
        {"SQLCloseCursor", [&] { return SQLCloseCursor(stmt); }, SQL_HANDLE_STMT, stmt},
        {"SQLGetDescField(IRD)", [&] { return SQLGetDescField(ird, 0, SQL_DESC_COUNT, &n, 0, nullptr); },
         SQL_HANDLE_DESC, ird},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQL_ERROR, c.call()) << c.what;
        EXPECT_EQ("HY010", State(c.handleType, c.handle)) << c.what;
    }

    // The diagnostics of the last call on the statement are read without waiting for the work.
    ASSERT_EQ(SQL_ERROR, SQLFetch(stmt));
    // After the refused SQLFetch the statement holds exactly one record, its HY010.
    SQLINTEGER records = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &records, 0, nullptr));
    EXPECT_EQ(1, records);
    // A poll replaces the diagnostics: the return code reads SQL_STILL_EXECUTING, and there is no
    // record 1 (SQL_NO_DATA).
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    SQLRETURN last = SQL_SUCCESS;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &last, 0, nullptr));
    EXPECT_EQ(SQL_STILL_EXECUTING, last);
    EXPECT_EQ(SQL_NO_DATA, SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, nullptr, nullptr, nullptr, 0, nullptr));

    // Calls on the connection wait for the connection while the work talks to the server, and
    // answer HY010 as long as the call has not been collected.
    TheLog().OpenGate();
    // Even with the gate open and the work able to finish, the connection refuses both calls with
    // HY010 until the statement's call is collected.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
    EXPECT_EQ("HY010", State(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(SQL_ERROR, SQLDisconnect(dbc));
    EXPECT_EQ("HY010", State(SQL_HANDLE_DBC, dbc));

    // Polling collects the gated call's result.
    EXPECT_EQ(SQL_SUCCESS, PollExec("slow"));
    // Collected: the statement takes every call again.
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
    // Still on, because the SQLSetStmtAttr case above was refused.
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, &count, 0, nullptr));
    EXPECT_EQ(static_cast<SQLINTEGER>(SQL_ASYNC_ENABLE_ON), count);
}

TEST_F(KitAsync, EachReturnCodeAndItsDiagnosticsArriveThroughThePoll)
{
    // "bad" fails in Prepare with 42X01. "warned" is a row count of 3 with warning 01003. "update
    // none" is a searched change with 0 rows, which answers SQL_NO_DATA. "insert ?" takes one
    // integer parameter.
    On("bad").prepareError = "42X01";
    On("warned").warning = "01003";
    On("warned").results.push_back(Result{{}, {}, 3});
    Result none;
    none.rowCount = 0;
    none.searchedChange = true;
    On("update none").results.push_back(none);
    On("insert ?").params.push_back(Param{SQL_INTEGER});

    // Parameter 1 is bound at execution with the pointer value 7 as its token, which SQLParamData
    // must hand back.
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, (SQLPOINTER)7, 0,
                                            &atExec));
    struct Case {
        const char* sql;
        SQLRETURN rc;
        const char* state; // of the first record after the poll that completes
        SQLLEN rowCount;   // SQL_DIAG_ROW_COUNT after it
    };
    // rowCount -1 for the query means no count; "warned" reports its scripted 3.
    const Case cases[] = {
        {"select a", SQL_SUCCESS, "", -1},
        {"warned", SQL_SUCCESS_WITH_INFO, "01003", 3},
        {"bad", SQL_ERROR, "42X01", 0},
        {"update none", SQL_NO_DATA, "", 0},
        {"insert ?", SQL_NEED_DATA, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Closing between cases makes each Exec start a new call. The need-data case comes last,
        // so the statement stays in that state for the sequence below.
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
        ASSERT_EQ(SQL_STILL_EXECUTING, Exec(c.sql));
        EXPECT_EQ(c.rc, PollExec(c.sql));
        EXPECT_EQ(c.state, StmtState());
        SQLLEN rows = -2;
        // Skipped for the need-data case, which the sequence below continues.
        if (c.rc != SQL_NEED_DATA) {
            ASSERT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr));
            EXPECT_EQ(c.rowCount, rows);
        }
    }

    // The data-at-execution sequence: SQLParamData runs on the pool and hands out its token;
    // SQLPutData only collects the piece and completes at once.
    SQLPOINTER token = nullptr;
    // SQLParamData is asynchronous too: it first answers SQL_STILL_EXECUTING, and the poll gives
    // SQL_NEED_DATA with the bound token.
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLParamData(stmt, &token));
    ASSERT_EQ(SQL_NEED_DATA, Poll([&] { return SQLParamData(stmt, &token); }));
    EXPECT_EQ((SQLPOINTER)7, token);
    // Answers SQL_SUCCESS at once, never SQL_STILL_EXECUTING.
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER) "41", 2));
    // The last SQLParamData runs Execute. The executed set shows the parameter as pushed, and
    // exactly one piece was logged.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLParamData(stmt, &token); }));
    ASSERT_FALSE(TheLog().executedSets.empty());
    EXPECT_TRUE(TheLog().executedSets.back().at(0).pushed);
    EXPECT_EQ(1u, TheLog().pushes.size());
}

TEST_F(KitAsync, RowsCatalogsAndMetadataRunThroughThePool)
{
    // SQLPrepare also runs through the pool: the first call answers SQL_STILL_EXECUTING.
    ASSERT_EQ(SQL_STILL_EXECUTING, Prep("select a"));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return Prep("select a"); }));
    // Described from the driver's description: answered on the first call.
    SQLSMALLINT cols = 0;
    // Answers at once after the prepare, with the one scripted column.
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
    EXPECT_EQ(1, cols);
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecute(stmt));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecute(stmt); }));

    SQLINTEGER bound = 0;
    // With column 1 bound as SQL_C_SLONG, fetches give 1, then 2, then SQL_NO_DATA; SQLMoreResults
    // answers SQL_NO_DATA since there is one result.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &bound, 0, nullptr));
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLFetch(stmt));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); }));
    EXPECT_EQ(1, bound);
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }));
    EXPECT_EQ(2, bound);
    ASSERT_EQ(SQL_NO_DATA, Poll([&] { return SQLFetch(stmt); }));
    ASSERT_EQ(SQL_NO_DATA, Poll([&] { return SQLMoreResults(stmt); }));

    // One catalog row that has only a table name; every other column reads as NULL.
    TheLog().catalogRows.push_back({{Simba::DSI::DSI_TABLE_NAME_COLUMN_TAG, Text("T1")}});
    int polls = 0;
    // Counting the polls shows SQLTables answered SQL_STILL_EXECUTING at least once, so it went
    // through the pool.
    ASSERT_EQ(SQL_SUCCESS,
              Poll([&] { return SQLTables(stmt, nullptr, 0, (SQLCHAR*)"APP", SQL_NTS, nullptr, 0, nullptr, 0); },
                   &polls));
    EXPECT_GE(polls, 1);
    // The schema argument "APP" reaches the driver as the schema restriction.
    EXPECT_EQ("APP", TheLog().lastRestrictions[Simba::DSI::DSI_SCHEMA_NAME_COLUMN_TAG]);
    // A null buffer unbinds column 1, so the fetch writes nothing and the name is read with
    // SQLGetData from column 3, the table name of an SQLTables result.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, nullptr, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); }));
    char table[8] = {0};
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(stmt, 3, SQL_C_CHAR, table, sizeof table, &ind); }));
    EXPECT_STREQ("T1", table);
    EXPECT_EQ(2, ind);
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    // SQLGetTypeInfo reaches the driver as the type-info metadata table.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetTypeInfo(stmt, SQL_ALL_TYPES); }));
    EXPECT_EQ(Simba::DSI::DSI_TYPE_INFO_METADATA, TheLog().lastTableId);

    // An argument the first call refuses never reaches the pool.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    // A null table name is refused with HY009 by the first call itself: SQL_ERROR instead of
    // SQL_STILL_EXECUTING. SQLExecDirect with null text is refused the same way.
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("HY009", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, nullptr, SQL_NTS));
    EXPECT_EQ("HY009", StmtState());
}

TEST_F(KitAsync, OutputsReachTheBuffersOfTheCollectingCallOnly)
{
    // A driver manager may convert through a buffer of its own for one call:
    // the work must never write to the first call's buffers, which are gone
    // (AddressSanitizer reports a write to them).
    ASSERT_EQ(SQL_SUCCESS, PollExec("select a"));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); }));
    {
        // These buffers are freed at the end of the block, before the poll; a write to them by the
        // work would show under AddressSanitizer.
        auto first = std::make_unique<SQLINTEGER[]>(1);
        auto firstInd = std::make_unique<SQLLEN>(0);
        ASSERT_EQ(SQL_STILL_EXECUTING, SQLGetData(stmt, 1, SQL_C_SLONG, first.get(), 0, firstInd.get()));
    }
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    // The collecting call's buffers get the value 1 and the length 4, the size of an SQLINTEGER.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &ind); }));
    EXPECT_EQ(1, value);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof(SQLINTEGER)), ind);

    // The rowset is 2 rows, but SQLFetch already took row 1, so only row 2 is left: 1 row fetched,
    // the second status SQL_ROW_NOROW.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, (SQLPOINTER)2, 0));
    {
        auto count = std::make_unique<SQLULEN>(0);
        auto status = std::make_unique<SQLUSMALLINT[]>(2);
        ASSERT_EQ(SQL_STILL_EXECUTING, SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, count.get(), status.get()));
    }
    SQLULEN fetched = 0;
    SQLUSMALLINT status[2] = {99, 99};
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status); }));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(SQL_ROW_SUCCESS, status[0]);
    EXPECT_EQ(SQL_ROW_NOROW, status[1]);

    // Bytes the work does not write stay as the application left them.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    // A single VARCHAR(10) row holding "ab".
    On("select t").results.push_back(Result{{Column{"T", SQL_VARCHAR, 10}}, {{Text("ab")}}});
    ASSERT_EQ(SQL_SUCCESS, PollExec("select t"));
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); }));
    char text[6];
    // The buffer is filled with 'x' first. SQLGetData writes "ab" and its terminator, 3 bytes, and
    // the last 3 bytes must stay 'x'.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind); }));
    EXPECT_EQ(0, std::memcmp("ab\0xxx", text, sizeof text));
}

TEST_F(KitAsync, CancelStopsTheCallAndTheNextPollAnswersHY008)
{
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    WaitUntilExecuting();
    // SQLCancel succeeds while the call waits at the gate. The next poll collects the cancelled
    // call as SQL_ERROR with HY008.
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
    EXPECT_EQ(SQL_ERROR, PollExec("slow"));
    EXPECT_EQ("HY008", StmtState());
    // The statement runs again afterwards.
    ASSERT_EQ(SQL_SUCCESS, PollExec("select a"));
    // The new call runs to completion, so the cancel did not stick to the statement.
    ASSERT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(stmt); }));

    // A call that finished before the cancel keeps its result.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    // The loop waits up to 10 s for Execute to return normally, so the cancel below arrives after
    // the work has finished and the poll still gets SQL_SUCCESS.
    const int before = TheLog().executionsDone;
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("select a"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TheLog().executionsDone == before && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
    EXPECT_EQ(SQL_SUCCESS, PollExec("select a"));
}

TEST_F(KitAsync, ACancelReachingAQueuedCallStopsItBeforeItsExecution)
{
    // A second statement of the connection holds the connection: this one's call waits its turn.
    SQLHSTMT other;
    // The other statement's gated call holds the connection while it waits.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(other, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(other, (SQLCHAR*)"slow", SQL_NTS));
    WaitUntilExecuting();
    // This call queues behind it and still answers SQL_STILL_EXECUTING after 20 ms.
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("select a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SQL_STILL_EXECUTING, Exec("select a")); // taking turns on the connection
    // This call is cancelled while still queued. Once the gate opens, the other statement
    // completes with SQL_SUCCESS and this one answers HY008.
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
    TheLog().OpenGate();
    EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(other, (SQLCHAR*)"slow", SQL_NTS); }));
    EXPECT_EQ(SQL_ERROR, PollExec("select a"));
    EXPECT_EQ("HY008", StmtState());
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, other));
}

TEST_F(KitAsync, TwoStatementsOfOneConnectionTakeTurns)
{
    SQLHSTMT other;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(other, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    WaitUntilExecuting();
    ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(other, (SQLCHAR*)"select a", SQL_NTS));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(other, (SQLCHAR*)"select a", SQL_NTS));
    // Only the gated call has reached Execute; the other statement's call waits for the
    // connection.
    EXPECT_EQ(1, TheLog().Count("Execute")); // the second waits for the connection
    // Opening the gate lets the gated call finish, then the queued one runs: 2 executions.
    TheLog().OpenGate();
    EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(other, (SQLCHAR*)"select a", SQL_NTS); }));
    EXPECT_EQ(SQL_SUCCESS, PollExec("slow"));
    EXPECT_EQ(2, TheLog().Count("Execute"));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, other));
}

TEST_F(KitAsync, FreeingOrClosingWhileACallRunsCancelsItAndWaits)
{
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    WaitUntilExecuting();
    // Returns only after the running call has stopped, so executing is already false.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    EXPECT_FALSE(TheLog().executing);
    // The dropped call left nothing to collect.
    ASSERT_EQ(SQL_SUCCESS, PollExec("select a"));

    // The same with SQLFreeHandle. stmt is set to null so TearDown does not free it again, and
    // liveResults at 0 shows the dropped call's results were destroyed.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    ASSERT_EQ(SQL_STILL_EXECUTING, Exec("slow"));
    WaitUntilExecuting();
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, stmt));
    stmt = SQL_NULL_HSTMT;
    EXPECT_FALSE(TheLog().executing);
    EXPECT_EQ(0, TheLog().liveResults);
}

TEST_F(KitAsync, AttributesAndInformation)
{
    SQLUINTEGER mode = 0;
    // SQL_AM_STATEMENT: asynchronous mode is set per statement.
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_ASYNC_MODE, &mode, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AM_STATEMENT), mode);

    // The connection's value is what statements allocated afterwards start with.
    SQLHSTMT before;
    // before is allocated before the connection attribute changes and keeps SQL_ASYNC_ENABLE_OFF,
    // while after starts with SQL_ASYNC_ENABLE_ON.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &before));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    SQLULEN value = 9;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
    EXPECT_EQ(SQL_ASYNC_ENABLE_ON, value);
    SQLHSTMT after;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &after));
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(after, SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
    EXPECT_EQ(SQL_ASYNC_ENABLE_ON, value);
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(before, SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
    EXPECT_EQ(SQL_ASYNC_ENABLE_OFF, value);
    EXPECT_EQ(SQL_SUCCESS, SQLExecDirect(before, (SQLCHAR*)"select a", SQL_NTS)); // synchronous as ever

    struct Refused {
        const char* what;
        std::function<SQLRETURN()> call;
        SQLSMALLINT type;
        SQLHANDLE handle;
        const char* state;
    };
    // 7 is neither enable value and is refused with HY024; asynchronous connection functions and
    // event notification are refused with HYC00.
    const Refused refused[] = {
        {"statement value out of range",
         [&] { return SQLSetStmtAttr(after, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)7, 0); }, SQL_HANDLE_STMT, after,
         "HY024"},
        {"connection value out of range",
         [&] { return SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)7, 0); }, SQL_HANDLE_DBC, dbc, "HY024"},
        {"connection functions",
         [&] {
             return SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, (SQLPOINTER)SQL_ASYNC_DBC_ENABLE_ON, 0);
         },
         SQL_HANDLE_DBC, dbc, "HYC00"},
        {"event notification", [&] { return SQLSetStmtAttr(after, SQL_ATTR_ASYNC_STMT_EVENT, (SQLPOINTER)1, 0); },
         SQL_HANDLE_STMT, after, "HYC00"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(SQL_ERROR, r.call()) << r.what;
        EXPECT_EQ(r.state, State(r.type, r.handle)) << r.what;
    }
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, before));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, after));
}

TEST(KitAsyncPool, ThreadsStartOnDemandAndEndWithTheLastEnvironment)
{
    // Not a fixture test: it installs the toy and makes its own handles so it controls when the
    // last environment is freed.
    Install();
    // The key is written upper-cased, as On would store it, since On belongs to the fixture.
    TheLog().scripts["SELECT A"].results.push_back(Result{{Column{"A", SQL_INTEGER}}, {{I32(1)}}});
    // A sanitizer's runtime starts a thread of its own once the process has a second thread.
    std::thread([] {}).join();
    // Taken after the throwaway thread, so a sanitizer's own thread is already in the baseline.
    const int baseline = ThreadsOfProcess();
    SQLHENV env;
    SQLHDBC dbc;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT));
    // Asynchronous mode is enabled and connected, but no pool thread exists until the first
    // asynchronous call.
    EXPECT_EQ(0u, Simba::ODBC::AsyncPool::Get().ThreadCount()); // none before the first asynchronous call

    // All four calls start before any is polled, so several may wait at once. The pool then runs
    // between 1 and kMaxThreads threads.
    SQLHSTMT stmts[4];
    for (SQLHSTMT& s : stmts) {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s));
        ASSERT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(s, (SQLCHAR*)"select a", SQL_NTS));
    }
    for (SQLHSTMT s : stmts) {
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLExecDirect(s, (SQLCHAR*)"select a", SQL_NTS); }));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLFetch(s); }));
    }
    const size_t running = Simba::ODBC::AsyncPool::Get().ThreadCount();
    EXPECT_GE(running, 1u);
    EXPECT_LE(running, Simba::ODBC::AsyncPool::kMaxThreads);

    for (SQLHSTMT s : stmts)
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, s));
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    // Freeing statements, connection and disconnecting leaves the threads running; only freeing
    // the last environment ends them, and the process's thread count returns to the baseline.
    EXPECT_EQ(running, Simba::ODBC::AsyncPool::Get().ThreadCount()); // kept while the environment lives
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env));
    EXPECT_EQ(0u, Simba::ODBC::AsyncPool::Get().ThreadCount());
    EXPECT_EQ(baseline, ThreadsOfProcessSettlingAt(baseline));
}

} // namespace
