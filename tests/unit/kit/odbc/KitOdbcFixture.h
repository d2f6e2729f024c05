// A connection handle of the kit over the toy driver, called through the
// exported entry points as an application (or the driver manager) would.
#pragma once

#include "support/ToyDriver.h"
#include "kit/odbc/Handles.h"
#include "support/OdbcTestUtil.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace KitTest {

inline std::u16string U16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// SQLSTATE of record `rec` of a handle, "" when there is none.
inline std::string State(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
{
    return tavlor_test::DiagRecord(type, h, rec).state;
}

// Message text of record `rec`, "" when there is none; `native` receives its native error.
inline std::string Message(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1, SQLINTEGER* native = nullptr)
{
    const tavlor_test::OdbcDiag d = tavlor_test::DiagRecord(type, h, rec);
    if (d.found && native)
        *native = d.native;
    return d.message;
}

class KitOdbc : public ::testing::Test {
protected:
    void SetUp() override
    {
        Toy::ToyDriver::Install();
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
        ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    }

    void TearDown() override
    {
        if (dbc) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLDisconnect(dbc);
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc));
        }
        if (env) {
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env));
        }
    }

    SQLRETURN DriverConnect(const std::string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                            std::string* out = nullptr)
    {
        SQLCHAR buf[1024] = {0};
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, buf, sizeof buf, &len,
                                              completion);
        if (out)
            *out = reinterpret_cast<char*>(buf);
        return rc;
    }

    void Connect() { ASSERT_EQ(SQL_SUCCESS, DriverConnect("URL=u;UID=me;PWD=p")) << Message(SQL_HANDLE_DBC, dbc); }

    std::string DbcState() { return State(SQL_HANDLE_DBC, dbc); }

    Simba::ODBC::ODBCConnection& Kit() { return *Simba::ODBC::ODBCConnection::Validate(dbc); }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

} // namespace KitTest
