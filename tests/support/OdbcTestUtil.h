// Small helpers for the tests that call ODBC functions (through the unixODBC
// driver manager, or the kit's own in its unit tests): reading a handle's
// diagnostic records, passing literal SQL text,
// asserting success with the diagnostic in the failure message, and the
// fixtures holding the handles. Header-only on purpose: those tests link
// libodbc and nothing of the kit.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/LiveServer.h"
#include "support/OdbcEnv.h"

namespace tavlor_test {

// Diagnostic record `rec` (the first: FirstDiag) of a handle; `found` is
// false (and the texts empty) when it has none.
struct OdbcDiag {
    bool found = false;
    std::string state;
    std::string message;
    SQLINTEGER native = 0;
};

inline OdbcDiag DiagRecord(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec)
{
    SQLCHAR state[6] = {0};
    SQLCHAR msg[2048] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    OdbcDiag d;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len))) {
        d.found = true;
        d.state = reinterpret_cast<char*>(state);
        d.message = reinterpret_cast<char*>(msg);
        d.native = native;
    }
    return d;
}

inline OdbcDiag FirstDiag(SQLSMALLINT type, SQLHANDLE h) { return DiagRecord(type, h, 1); }

// "SQLSTATE message" of the first record, for failure messages.
inline std::string DiagText(SQLSMALLINT type, SQLHANDLE h)
{
    const OdbcDiag d = FirstDiag(type, h);
    return d.state + " " + d.message;
}

// A literal SQL text as the narrow ODBC functions take it.
inline SQLCHAR* SqlText(const char* s)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// Asserts that an ODBC call succeeded; the handle's first diagnostic record
// is the failure message.
#define OK_STMT(rc, h) ASSERT_TRUE(SQL_SUCCEEDED(rc)) << ::tavlor_test::DiagText(SQL_HANDLE_STMT, h)
#define OK_DBC(rc, h) ASSERT_TRUE(SQL_SUCCEEDED(rc)) << ::tavlor_test::DiagText(SQL_HANDLE_DBC, h)
#define OK_DESC(rc, h) ASSERT_TRUE(SQL_SUCCEEDED(rc)) << ::tavlor_test::DiagText(SQL_HANDLE_DESC, h)

// SQLDriverConnect without prompting; the completed string is not asked for.
inline SQLRETURN DriverConnect(SQLHDBC h, const std::string& connectionString)
{
    SQLSMALLINT outLen = 0;
    return SQLDriverConnect(h, nullptr, SqlText(connectionString.c_str()), SQL_NTS, nullptr, 0, &outLen,
                            SQL_DRIVER_NOPROMPT);
}

// A test against the live server through the driver manager: the private
// driver-manager configuration, an ODBC 3 environment and a connection
// handle, not yet connected. Skips when no server is set (fails when one is
// required). A subclass's SetUp calls this one first and returns when it
// skipped or failed; its TearDown frees its statements, then calls this one.
class OdbcHandlesTest : public ::testing::Test {
protected:
    // The driver manager reads its ini paths once per process: the private
    // files must exist before the first handle is allocated.
    void SetUp() override
    {
        found = LiveServer::fromEnvironment();
        TAVLOR_SKIP_WITHOUT_SERVER(found);
        odbc.reset(new OdbcEnv(*found));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    }
    void TearDown() override
    {
        if (connected)
            SQLDisconnect(dbc);
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Connects `dbc` with `connectionString` (the server's DSN-less string
    // with its user and password when empty); TearDown disconnects it.
    void Connect(const std::string& connectionString = "")
    {
        const std::string cs = connectionString.empty() ? odbc->dsnLessLogin() : connectionString;
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(dbc, cs))) << DiagText(SQL_HANDLE_DBC, dbc);
        connected = true;
    }

    std::optional<LiveServer> found;
    std::unique_ptr<OdbcEnv> odbc;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
};

// A suite against the live server through the driver manager whose private
// configuration (`server`, `odbc`) is written once for the whole suite; each
// test allocates its own handles. Skips like OdbcHandlesTest. A subclass's
// SetUp calls this one first and returns when it skipped.
class OdbcSuiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = LiveServer::fromEnvironment();
        if (server)
            odbc = new OdbcEnv(*server);
    }
    static void TearDownTestSuite()
    {
        delete odbc;
        odbc = nullptr;
    }
    void SetUp() override { TAVLOR_SKIP_WITHOUT_SERVER(server); }

    static inline std::optional<LiveServer> server;
    static inline OdbcEnv* odbc = nullptr;
};

// OdbcHandlesTest with `dbc` connected (DSN-less, the server's user and
// password, then ConnectionSettings()) and one statement `stmt`.
class OdbcStatementTest : public OdbcHandlesTest {
protected:
    void SetUp() override
    {
        OdbcHandlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Connect(odbc->dsnLessLogin(ConnectionSettings()));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }
    void TearDown() override
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        OdbcHandlesTest::TearDown();
    }

    // Settings appended to the connection string (";NAME=value...").
    virtual std::string ConnectionSettings() const { return ""; }

    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

} // namespace tavlor_test
