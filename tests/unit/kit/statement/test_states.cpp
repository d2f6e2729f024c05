// The statement state machine, the data engine's life, and statement attributes.
#include "StmtToy.h"

#include <cstring>
#include <functional>

using namespace StmtToy;

namespace {

// Each test starts from three scripted texts: a query with one INTEGER column A and the rows 1 and
// 2, an update with no columns and a count of 3, and an insert with one INTEGER parameter and a
// count of 1. Tests add further texts, such as "bad", through On themselves.
class KitStmt : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Script& q = On("select a");
        // The result has exactly one column, so describing column 2 is past the end (07009) and a
        // fetch after execution has two rows to return.
        q.results.push_back(Result{{Column{"A", SQL_INTEGER}}, {{I32(1)}, {I32(2)}}});
        Script& u = On("update t");
        // The result has no columns, so executing the update opens no cursor. That is why SQLFetch
        // and SQLCloseCursor after it answer 24000 in the sequence table.
        u.results.push_back(Result{{}, {}, 3});
        Script& p = On("insert ?");
        // This declared parameter is why executing "insert ?" with nothing bound fails with 07002.
        // Its count of 1 is what SQLRowCount reads back after a successful insert.
        p.params.push_back(Param{SQL_INTEGER});
        p.results.push_back(Result{{}, {}, 1});
    }
};

TEST_F(KitStmt, TheEngineIsKeptAcrossPreparesAndTheOldExecutorGoesBeforeTheNextPrepare)
{
    ASSERT_EQ(SQL_SUCCESS, Prep("select a"));
    ASSERT_EQ(SQL_SUCCESS, Prep("update t"));
    // Only one CreateDataEngine appears for the two texts. The first text's ~Executor comes after
    // its PopulateParameters and before the second SetDirectExecute. The log records the text
    // upper-cased, so entries must be written as "Prepare:SELECT A".
    const std::vector<std::string> expected = {"CreateDataEngine",          "SetDirectExecute:prepared",
                                               "Prepare:SELECT A",          "PopulateParameters",
                                               "~Executor",                 "SetDirectExecute:prepared",
                                               "Prepare:UPDATE T",          "PopulateParameters"};
    EXPECT_EQ(expected, TheLog().calls);

    // A failed prepare drops the engine; the next text gets a new one.
    On("bad").prepareError = "42X01";
    // Clearing the log makes the next sequence start at the failed prepare instead of repeating
    // the two successful ones.
    TheLog().calls.clear();
    EXPECT_EQ(SQL_ERROR, Prep("bad"));
    ASSERT_EQ(SQL_SUCCESS, Prep("select a"));
    // After a failure the engine is destroyed (~Engine) right after Prepare:BAD. The following
    // good text therefore logs a fresh CreateDataEngine before its own SetDirectExecute.
    const std::vector<std::string> afterFailure = {"~Executor",        "SetDirectExecute:prepared",
                                                   "Prepare:BAD",      "~Engine",
                                                   "CreateDataEngine", "SetDirectExecute:prepared",
                                                   "Prepare:SELECT A", "PopulateParameters"};
    EXPECT_EQ(afterFailure, TheLog().calls);

    // Direct execution: SetDirectExecute before Prepare, parameters described all the same.
    TheLog().calls.clear();
    SQLINTEGER v = 7;
    // The insert's one parameter must be bound, here to v = 7, or ExecDirect would stop with 07002
    // before any of the logged steps below.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, Exec("insert ?"));
    // IndexOf answers -1 for an absent entry, so direct execution must never log the prepared
    // mode.
    EXPECT_EQ(-1, TheLog().IndexOf("SetDirectExecute:prepared"));
    const int direct = TheLog().IndexOf("SetDirectExecute:direct");
    ASSERT_GE(direct, 0);
    // The comparisons chain the order: direct mode is set first, then Prepare, then the parameter
    // description, then Execute.
    EXPECT_LT(direct, TheLog().IndexOf("Prepare:INSERT ?"));
    EXPECT_LT(TheLog().IndexOf("Prepare:INSERT ?"), TheLog().IndexOf("PopulateParameters"));
    EXPECT_LT(TheLog().IndexOf("PopulateParameters"), TheLog().IndexOf("Execute"));
    // The handle was only prepared before this call and never executed, so there was no cursor to
    // close.
    EXPECT_EQ(-1, TheLog().IndexOf("CloseCursor"));
}

// One table row: setup brings a fresh handle into a state, call makes the single call under test,
// and rc and state are the expected return code and first diagnostic SQLSTATE.
struct SequenceCase {
    const char* name;
    // The fixture reference is passed so setups can reach it, though every setup below ignores it.
    std::function<void(SQLHSTMT, KitStmt&)> setup;
    std::function<SQLRETURN(SQLHSTMT)> call;
    SQLRETURN rc;
    const char* state;
};

TEST_F(KitStmt, CallsOutOfSequenceGetTheirSqlStates)
{
    // The four starting states: none is a newly allocated handle, prepared has "select a"
    // prepared, cursor has it executed directly (cursor open), and counted has executed the update
    // (row count, no cursor).
    auto none = [](SQLHSTMT, KitStmt&) {};
    auto prepared = [](SQLHSTMT s, KitStmt&) { ASSERT_EQ(SQL_SUCCESS, SQLPrepare(s, (SQLCHAR*)"select a", SQL_NTS)); };
    auto cursor = [](SQLHSTMT s, KitStmt&) { ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(s, (SQLCHAR*)"select a", SQL_NTS)); };
    auto counted = [](SQLHSTMT s, KitStmt&) { ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(s, (SQLCHAR*)"update t", SQL_NTS)); };
    // buf and ind are captured by reference only by the "get data before fetch" row. They live in
    // the test's scope, so they outlive the loop.
    SQLCHAR buf[8];
    SQLLEN ind;
    const SequenceCase cases[] = {
        {"execute unprepared", none, [](SQLHSTMT s) { return SQLExecute(s); }, SQL_ERROR, "HY010"},
        {"fetch unexecuted", prepared, [](SQLHSTMT s) { return SQLFetch(s); }, SQL_ERROR, "HY010"},
        {"fetch a row count", counted, [](SQLHSTMT s) { return SQLFetch(s); }, SQL_ERROR, "24000"},
        {"prepare over a cursor", cursor, [](SQLHSTMT s) { return SQLPrepare(s, (SQLCHAR*)"select a", SQL_NTS); },
         SQL_ERROR, "24000"},
        {"execute over a cursor", cursor, [](SQLHSTMT s) { return SQLExecDirect(s, (SQLCHAR*)"select a", SQL_NTS); },
         SQL_ERROR, "24000"},
        {"put data unasked", prepared, [](SQLHSTMT s) { return SQLPutData(s, (SQLPOINTER) "x", 1); }, SQL_ERROR,
         "HY010"},
        {"param data unasked", prepared, [](SQLHSTMT s) { SQLPOINTER t; return SQLParamData(s, &t); }, SQL_ERROR,
         "HY010"},
        {"close without cursor", counted, [](SQLHSTMT s) { return SQLCloseCursor(s); }, SQL_ERROR, "24000"},
        {"scroll backwards", cursor, [](SQLHSTMT s) { return SQLFetchScroll(s, SQL_FETCH_PRIOR, 0); }, SQL_ERROR,
         "HY106"},
        {"describe column 0", cursor,
         [](SQLHSTMT s) { SQLSMALLINT t; return SQLDescribeCol(s, 0, nullptr, 0, nullptr, &t, nullptr, nullptr, nullptr); },
         SQL_ERROR, "07009"},
        {"describe past the end", cursor,
         [](SQLHSTMT s) { SQLSMALLINT t; return SQLDescribeCol(s, 2, nullptr, 0, nullptr, &t, nullptr, nullptr, nullptr); },
         SQL_ERROR, "07009"},
        {"get data before fetch", cursor,
         [&](SQLHSTMT s) { return SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind); }, SQL_ERROR, "24000"},
        {"row count unexecuted", prepared, [](SQLHSTMT s) { SQLLEN n; return SQLRowCount(s, &n); }, SQL_ERROR, "HY010"},
        {"columns unprepared", none, [](SQLHSTMT s) { SQLSMALLINT n; return SQLNumResultCols(s, &n); }, SQL_ERROR,
         "HY010"},
        {"params unprepared", none, [](SQLHSTMT s) { SQLSMALLINT n; return SQLNumParams(s, &n); }, SQL_ERROR, "HY010"},
        {"unbound parameter", none, [](SQLHSTMT s) { return SQLExecDirect(s, (SQLCHAR*)"insert ?", SQL_NTS); },
         SQL_ERROR, "07002"},
        {"async notification", none, [](SQLHSTMT s) { return SQLSetStmtAttr(s, SQL_ATTR_ASYNC_STMT_EVENT, (SQLPOINTER)1, 0); },
         SQL_ERROR, "HYC00"},
        {"static cursor", none,
         [](SQLHSTMT s) { return SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0); },
         SQL_SUCCESS_WITH_INFO, "01S02"},
        {"rowset of 0", none, [](SQLHSTMT s) { return SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)0, 0); },
         SQL_ERROR, "HY024"},
        {"unknown free option", none, [](SQLHSTMT s) { return SQLFreeStmt(s, 77); }, SQL_ERROR, "HY092"},
        {"bind column 40000", none, [](SQLHSTMT s) { SQLINTEGER v; return SQLBindCol(s, 40000, SQL_C_SLONG, &v, 0, nullptr); },
         SQL_ERROR, "07009"},
        {"bind parameter 40000", none,
         [](SQLHSTMT s) { SQLINTEGER v; return SQLBindParameter(s, 40000, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr); },
         SQL_ERROR, "07009"},
        {"negative buffer", none, [](SQLHSTMT s) { char b[4]; SQLLEN i; return SQLBindCol(s, 1, SQL_C_CHAR, b, -1, &i); },
         SQL_ERROR, "HY090"},
        {"system cursor name", none, [](SQLHSTMT s) { return SQLSetCursorName(s, (SQLCHAR*)"SQL_CURx", SQL_NTS); },
         SQL_ERROR, "34000"},
    };
    // Every row gets its own handle that is freed at the end, so no state from one row leaks into
    // the next.
    for (const SequenceCase& c : cases) {
        SQLHSTMT s;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s));
        // A failing ASSERT inside a setup lambda returns only from that lambda, so the call under
        // test still runs and its mismatch is reported as well.
        c.setup(s, *this);
        // Streaming the row name makes a failure say which case broke.
        EXPECT_EQ(c.rc, c.call(s)) << c.name;
        // Six bytes hold a five-character SQLSTATE plus its terminator. Zero-filling means a call
        // that posts no record compares as "" instead of stale bytes.
        SQLCHAR state[6] = {0};
        SQLINTEGER native;
        SQLSMALLINT len;
        // The message buffer is null with length 0 because only the state is compared. The return
        // code is not checked, since a missing record already shows as "".
        SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, nullptr, 0, &len);
        EXPECT_STREQ(c.state, reinterpret_cast<char*>(state)) << c.name;
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, s));
    }
}

TEST_F(KitStmt, ClosingReturnsToTheStateBeforeExecution)
{
    // Prepared: after closing, the same text executes again and keeps its description.
    ASSERT_EQ(SQL_SUCCESS, Prep("select a"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // Closing keeps the prepared text and its description, so SQLNumResultCols still answers 1 and
    // SQLExecute runs again without a new prepare.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &n));
    EXPECT_EQ(1, n);
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    // The first SQL_CLOSE closes the cursor that the second SQLExecute opened.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE)); // closing twice is harmless

    // Executed directly: afterwards there is nothing to execute.
    ASSERT_EQ(SQL_SUCCESS, Exec("select a"));
    // A direct execution leaves no prepared text behind, so once its cursor is closed SQLExecute
    // is out of sequence (HY010).
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("HY010", StmtState());
}

TEST_F(KitStmt, AFailedExecutionLeavesNoRowCountBehind)
{
    // The driver reads the bound buffer at each execute, so the strcpy below changes what the
    // second SQLExecute sends. Eight bytes hold "abc" and its terminator.
    char value[8] = "1";
    // SQL_NTS tells the driver to read value up to its terminator instead of a fixed length.
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, value,
                                            sizeof value, &ind));
    ASSERT_EQ(SQL_SUCCESS, Prep("insert ?"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    SQLLEN n = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLRowCount(stmt, &n));
    EXPECT_EQ(1, n);
    // "abc" cannot be converted to the INTEGER parameter, so the second execute fails with 22018.
    std::strcpy(value, "abc");
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("22018", StmtState());
    // The count of 1 from the earlier success must be gone. SQLRowCount answers HY010, as it would
    // on a statement that was never executed.
    EXPECT_EQ(SQL_ERROR, SQLRowCount(stmt, &n));
    EXPECT_EQ("HY010", StmtState());
}

TEST_F(KitStmt, EndingATransactionClosesCursorsAndKeepsPreparedTexts)
{
    // With autocommit off, the commit and rollback below each end a real transaction.
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
    ASSERT_EQ(SQL_SUCCESS, Prep("select a"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
    // The commit closed the one open cursor, so CloseCursor appears exactly once in the log.
    EXPECT_EQ(1, TheLog().Count("CloseCursor"));
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(stmt)); // prepared still, no cursor in the way
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // The rollback closes the second cursor too. The next fetch then finds a prepared statement
    // with nothing executed and answers HY010, not 24000.
    ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK));
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("HY010", StmtState());
}

TEST_F(KitStmt, AFailedPrepareLeavesNothingToExecute)
{
    On("bad").prepareError = "42X01";
    // A prepared text exists before the failing prepare, so the test shows that a failure discards
    // the earlier text as well.
    ASSERT_EQ(SQL_SUCCESS, Prep("select a"));
    EXPECT_EQ(SQL_ERROR, Prep("bad"));
    EXPECT_EQ("42X01", StmtState());
    // Nothing survives the failed prepare, not even "select a", so executing is out of sequence.
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("HY010", StmtState());
}

TEST_F(KitStmt, NarrowSqlTextThatIsNotUtf8IsRefusedWithItsBytePosition)
{
    // Recording the log size first lets the check below look only at entries added by the two
    // refused calls.
    const size_t before = TheLog().calls.size();
    // Both paths, direct execution through Exec and preparation through Prep, must refuse the text
    // the same way.
    for (bool direct : {true, false}) {
        const std::string text = "select 'caf\xE9'"; // Latin-1, not UTF-8
        EXPECT_EQ(SQL_ERROR, direct ? Exec(text) : Prep(text));
        EXPECT_EQ("22018", StmtState());
        SQLCHAR state[6], message[256];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &len));
        // The position counts from one: "select " is seven bytes, the quote is the eighth, "caf"
        // takes 9 to 11, and the offending byte is the twelfth.
        EXPECT_NE(std::string::npos, std::string(reinterpret_cast<char*>(message)).find("byte 12 (0xE9)")) << message;
    }
    // rfind with position 0 returns 0 only for an entry that starts with "Prepare", so no new
    // entry may start that way.
    for (size_t i = before; i < TheLog().calls.size(); ++i) // nothing reached the driver
        EXPECT_NE(0u, TheLog().calls[i].rfind("Prepare", 0)) << TheLog().calls[i];
    // With a two-byte sequence in the same place the text is accepted, so the refusal depends on
    // the bytes and not on the statement.
    ASSERT_EQ(SQL_SUCCESS, Exec("select 'caf\xC3\xA9'"));
}

TEST_F(KitStmt, AttributesReadBackAndForwardOnlyIsReported)
{
    SQLULEN fetched = 0;
    SQLUSMALLINT status[4];
    // A rowset of 4 matches the four entries of status, which is set as the row status array next.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)30, 0));
    SQLULEN v = 0;
    SQLPOINTER p = nullptr;
    // Cursor type, concurrency and paramset size are never set here, so their rows check the
    // defaults: forward-only, read-only and 1.
    const std::pair<SQLINTEGER, SQLULEN> values[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, 4},
        {SQL_ATTR_QUERY_TIMEOUT, 30},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_PARAMSET_SIZE, 1},
    };
    for (const auto& a : values) {
        // Each value is read into a SQLULEN with its size passed. The attribute is streamed on
        // failure to name the row.
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, a.first, &v, sizeof v, nullptr)) << a.first;
        EXPECT_EQ(a.second, v) << a.first;
    }
    // Pointer attributes must come back as the exact addresses that were stored, not copies of
    // what they point to.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &p, sizeof p, nullptr));
    EXPECT_EQ(static_cast<void*>(&fetched), p);
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, &p, sizeof p, nullptr));
    EXPECT_EQ(static_cast<void*>(status), p);
    // A keyset-driven cursor is not granted: the set answers SQL_SUCCESS_WITH_INFO and reading the
    // attribute back still gives forward-only.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &v, sizeof v, nullptr));
    EXPECT_EQ(static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY), v);
}

TEST_F(KitStmt, StatementsOpenAtDisconnectAreFreedWithTheirWork)
{
    // Two statements each have an open cursor at disconnect: the fixture's statement from Exec,
    // and second, which has also fetched a row.
    ASSERT_EQ(SQL_SUCCESS, Exec("select a"));
    SQLHSTMT second;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(second, (SQLCHAR*)"select a", SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(second));
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
    // Each statement's engine is destroyed, two in all, and liveResults at 0 shows no result
    // object outlived the disconnect.
    EXPECT_EQ(2, TheLog().Count("~Engine"));
    EXPECT_EQ(0, TheLog().liveResults);
    // The fixture's handle was freed with the connection, so it is set to the null handle.
    stmt = SQL_NULL_HSTMT;
    SQLCHAR out[256];
    SQLSMALLINT len;
    // Connecting again shows the connection handle is still usable after the disconnect freed its
    // statements.
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, out, sizeof out,
                                            &len, SQL_DRIVER_NOPROMPT));
}

} // namespace
