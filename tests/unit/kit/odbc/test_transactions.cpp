// The transaction manager as a state table: each row is a sequence of steps on
// one connection, the driver calls the toy recorded, and the last step's result.
#include "KitOdbcFixture.h"

using namespace KitTest;

namespace {

// Each value maps to one call in the switch below. Work calls BeginTransactionIfNeeded directly,
// standing for any statement work, instead of going through an entry point.
enum Step { Reconnect, Disconnect, ManualMode, AutoMode, Work, Commit, Rollback };

} // namespace

TEST_F(KitOdbc, TransactionManager)
{
    // calls lists only what the toy records after the initial Connect, because the log is cleared
    // once connected. A non-empty lastState also means the last step must return SQL_ERROR.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls; // after the initial Connect
        const char* lastState;          // SQLSTATE of the last step, "" for success
    } cases[] = {
        {"auto-commit: work opens nothing, end does nothing", {Work, Commit, Rollback}, {}, ""},
        {"manual: work opens one transaction", {ManualMode, Work, Work}, {"BeginTransaction"}, ""},
        {"manual: commit ends it, a second commit does nothing",
         {ManualMode, Work, Commit, Commit}, {"BeginTransaction", "Commit"}, ""},
        {"manual: rollback with nothing open does nothing", {ManualMode, Rollback}, {}, ""},
        {"manual: each transaction begins anew after its end",
         {ManualMode, Work, Rollback, Work, Commit}, {"BeginTransaction", "Rollback", "BeginTransaction", "Commit"}, ""},
        {"switching auto-commit on commits the open transaction",
         {ManualMode, Work, AutoMode, Work}, {"BeginTransaction", "Commit"}, ""},
        {"disconnect with an open manual transaction is refused",
         {ManualMode, Work, Disconnect}, {"BeginTransaction"}, "25000"},
        {"after rollback the disconnect goes through",
         {ManualMode, Work, Rollback, Disconnect}, {"BeginTransaction", "Rollback", "Disconnect"}, ""},
        {"a reconnect starts without a transaction",
         {ManualMode, Work, Rollback, Disconnect, Reconnect, Work},
         {"BeginTransaction", "Rollback", "Disconnect", "Connect", "BeginTransaction"}, ""},
    };
    // Every case starts alike: auto-commit is switched on before Connect, so the manual mode of a
    // previous case does not carry over.
    for (const Case& c : cases) {
        Toy::ToyControl& toy = Toy::Control();
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        Connect();
        // Clearing after Connect keeps that call out of the expected lists; only the reconnect
        // case expects a "Connect", from its own DriverConnect.
        toy.calls.clear();
        // rc keeps only the last step's code. An earlier refusal shows only through the recorded
        // calls.
        SQLRETURN rc = SQL_SUCCESS;
        for (Step s : c.steps) {
            switch (s) {
            case Reconnect: rc = DriverConnect("URL=u;PWD=p"); break;
            case Disconnect: rc = SQLDisconnect(dbc); break;
            case ManualMode: rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0); break;
            case AutoMode: rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0); break;
            // Work has no return code of its own, so rc is reset and an earlier step's error
            // cannot reach the checks.
            case Work: Kit().BeginTransactionIfNeeded(); rc = SQL_SUCCESS; break;
            case Commit: rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT); break;
            case Rollback: rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK); break;
            }
        }
        EXPECT_EQ(c.calls, toy.calls) << c.what;
        // The "disconnect with an open manual transaction" row has lastState "25000", so rc must
        // be SQL_ERROR; every other row expects SQL_SUCCESS.
        EXPECT_EQ(*c.lastState ? SQL_ERROR : SQL_SUCCESS, rc) << c.what;
        EXPECT_EQ(c.lastState, DbcState()) << c.what;
        // The rollback comes first because a disconnect with a transaction open is refused (the
        // 25000 row). Results are ignored, since a case may already have disconnected.
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLDisconnect(dbc);
    }
}

TEST_F(KitOdbc, FailedCommitIsReportedAndEndsTheTransaction)
{
    Connect();
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
    Kit().BeginTransactionIfNeeded();
    // The error carries SQLSTATE 23505, and its native code is set to -1; the test checks that
    // both reach the connection's diagnostics.
    Simba::Support::ErrorException refused(Simba::Support::SQLState("23505"), 101,
                                           Simba::Support::simba_wstring("23505"));
    refused.SetNativeErrorCode(-1);
    // Arms the toy to fail the commit with a copy of this error.
    Toy::Control().commitError.reset(new Simba::Support::ErrorException(refused));
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
    SQLINTEGER native = 0;
    // Reads record 1 and fills native from it, so the checks below see the failed commit's
    // diagnostics.
    Message(SQL_HANDLE_DBC, dbc, 1, &native);
    EXPECT_EQ("23505", DbcState());
    EXPECT_EQ(-1, native);

    // The server rolled back: the next work opens a new transaction.
    Toy::Control().commitError.reset();
    // Clearing the log leaves only what the next work does. A single BeginTransaction shows that
    // the failed commit left no transaction open.
    Toy::Control().calls.clear();
    Kit().BeginTransactionIfNeeded();
    EXPECT_EQ(std::vector<std::string>{"BeginTransaction"}, Toy::Control().calls);
}

TEST_F(KitOdbc, EndTranOnTheEnvironmentEndsEveryConnection)
{
    SQLHDBC second;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &second));
    Connect();
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(second, nullptr, (SQLCHAR*)"URL=u;PWD=p", SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT));
    // Both connections are put in manual mode with a transaction open, so the environment-level
    // commit has two to end.
    for (SQLHDBC h : {dbc, second}) {
        ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
        Simba::ODBC::ODBCConnection::Validate(h)->BeginTransactionIfNeeded();
    }
    Toy::Control().calls.clear();
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT));
    // One Commit per connection gives 2.
    EXPECT_EQ(2, Toy::Control().Count("Commit"));
    EXPECT_FALSE(Simba::ODBC::ODBCConnection::Validate(second)->IsTransactionOpen());
    // Succeeds only because the commit closed the second connection's transaction; with one open,
    // the disconnect would be refused.
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(second));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, second));
}

TEST_F(KitOdbc, FailedDisconnectStillDisconnects)
{
    Connect();
    Toy::Control().disconnectError.reset(new Simba::Support::ErrorException(
        Simba::Support::DIAG_COMM_LINK_FAILURE, 101, Simba::Support::simba_wstring("LinkLost")));
    // The toy's failure becomes a warning: SQL_SUCCESS_WITH_INFO with 01002 and the toy's message
    // text.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDisconnect(dbc));
    EXPECT_EQ("01002", DbcState());
    EXPECT_NE(std::string::npos, Message(SQL_HANDLE_DBC, dbc).find("LinkLost"));
    Toy::Control().disconnectError.reset();
    // 08003 on the second disconnect shows the first one did disconnect despite the error.
    EXPECT_EQ(SQL_ERROR, SQLDisconnect(dbc));
    EXPECT_EQ("08003", DbcState());
}
