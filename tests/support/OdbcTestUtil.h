// Small helpers for the tests that go through the unixODBC driver manager:
// reading a handle's first diagnostic record, passing literal SQL text, and
// a fixture holding the handles. Header-only on purpose: those tests link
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

// The first diagnostic record of a handle; `found` is false (and the texts
// empty) when it has none.
struct OdbcDiag {
    bool found = false;
    std::string state;
    std::string message;
    SQLINTEGER native = 0;
};

inline OdbcDiag FirstDiag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0};
    SQLCHAR msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    OdbcDiag d;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len))) {
        d.found = true;
        d.state = reinterpret_cast<char*>(state);
        d.message = reinterpret_cast<char*>(msg);
        d.native = native;
    }
    return d;
}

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

// A test against the live server through the driver manager: the private
// driver-manager configuration, an ODBC 3 environment and a connection
// handle, not yet connected. Skips when no server is set (fails when one is
// required). A subclass's SetUp calls this one first and returns when it
// skipped or failed.
class OdbcHandlesTest : public ::testing::Test {
protected:
    // The driver manager reads its ini paths once per process: the private
    // files must exist before the first handle is allocated.
    void SetUp() override
    {
        found = LiveServer::fromEnvironment();
        if (!found) {
            if (LiveServer::required())
                FAIL() << "TAVLOR_TEST_REQUIRE_LIVE=1 but no server set";
            GTEST_SKIP() << "no live server";
        }
        odbc.reset(new OdbcEnv(*found));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    }
    void TearDown() override
    {
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    std::optional<LiveServer> found;
    std::unique_ptr<OdbcEnv> odbc;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

} // namespace tavlor_test
