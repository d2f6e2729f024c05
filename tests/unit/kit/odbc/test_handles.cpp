// Handle validation, handle states, environment attributes and the driver's lifetime.
#include "KitOdbcFixture.h"

#include "kit/odbc/KitRuntime.h"

#include <functional>

using namespace KitTest;

// Exercises the kit's handle checks and call-order rules through the plain ODBC entry points. It
// uses the fixture's env and dbc, which start allocated with an ODBC version set but not
// connected. Calls on a wrong kind of handle, a null handle or arbitrary memory must return
// SQL_INVALID_HANDLE. Valid calls made out of order return SQL_ERROR with their SQLSTATE on the
// handle they were made on. Further tests cover environment attributes, statements on a driver
// that cannot prepare, and the driver object's creation and unloading through the kit runtime,
// counted by the toy driver's control.
TEST_F(KitOdbc, WrongOrDeadHandlesAreRejected)
{
    // Nonzero bytes that no allocation produced must be recognised as not being a handle instead
    // of being read as one.
    unsigned char garbage[64] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::function<SQLRETURN()> call;
    } cases[] = {
        {"null connection", [&] { return SQLDisconnect(nullptr); }},
        {"environment as connection", [&] { return SQLDisconnect(env); }},
        {"connection as environment", [&] { return SQLSetEnvAttr(dbc, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)3, 0); }},
        {"memory that is no handle", [&] { return SQLGetInfo(garbage, SQL_DBMS_NAME, nullptr, 0, nullptr); }},
        {"free with the wrong type", [&] { return SQLFreeHandle(SQL_HANDLE_ENV, dbc); }},
        {"diagnostics with the wrong type", [&] { return SQLGetDiagRec(SQL_HANDLE_DBC, env, 1, nullptr, nullptr, nullptr, 0, nullptr); }},
        {"end transaction with the wrong type", [&] { return SQLEndTran(SQL_HANDLE_DBC, env, SQL_COMMIT); }},
        {"statement call on a connection", [&] { return SQLExecDirect(dbc, (SQLCHAR*)"x", SQL_NTS); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQL_INVALID_HANDLE, c.call()) << c.what;
}

TEST_F(KitOdbc, CallsOutOfSequenceGiveTheirStates)
{
    SQLHSTMT stmt;
    SQLCHAR buf[64];
    struct Case {
        const char* what;
        std::function<SQLRETURN()> call;
        SQLSMALLINT type;
        std::function<SQLHANDLE()> handle;
        const char* state;
    } cases[] = {
        {"disconnect before connect", [&] { return SQLDisconnect(dbc); }, SQL_HANDLE_DBC, [&] { return dbc; }, "08003"},
        {"info before connect", [&] { return SQLGetInfo(dbc, SQL_DBMS_NAME, buf, sizeof buf, nullptr); },
         SQL_HANDLE_DBC, [&] { return dbc; }, "08003"},
        {"statement before connect", [&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt); }, SQL_HANDLE_DBC,
         [&] { return dbc; }, "08003"},
        {"end transaction before connect", [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT); },
         SQL_HANDLE_DBC, [&] { return dbc; }, "08003"},
        {"free an environment that has a connection", [&] { return SQLFreeHandle(SQL_HANDLE_ENV, env); },
         SQL_HANDLE_ENV, [&] { return env; }, "HY010"},
        {"connect", [&] { return DriverConnect("URL=u;PWD=p"); }, SQL_HANDLE_DBC, [&] { return dbc; }, ""},
        {"connect twice", [&] { return DriverConnect("URL=u;PWD=p"); }, SQL_HANDLE_DBC, [&] { return dbc; }, "08002"},
        {"SQLConnect on an open connection",
         [&] { return SQLConnect(dbc, (SQLCHAR*)"x", SQL_NTS, nullptr, 0, nullptr, 0); }, SQL_HANDLE_DBC,
         [&] { return dbc; }, "08002"},
        {"free an open connection", [&] { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); }, SQL_HANDLE_DBC,
         [&] { return dbc; }, "HY010"},
        {"bad transaction code", [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc, 7); }, SQL_HANDLE_DBC,
         [&] { return dbc; }, "HY012"},
    };
    // The cases run in order and build on each other. The free-environment case comes while dbc is
    // still allocated, and the connect case opens dbc, so the cases after it see an open
    // connection.
    for (const Case& c : cases) {
        const SQLRETURN rc = c.call();
        // An empty state means the call must succeed; any other state means SQL_ERROR with that
        // state on the given handle.
        if (*c.state) {
            EXPECT_EQ(SQL_ERROR, rc) << c.what;
            EXPECT_EQ(c.state, State(c.type, c.handle())) << c.what;
        } else {
            EXPECT_EQ(SQL_SUCCESS, rc) << c.what << ": " << Message(c.type, c.handle());
        }
    }
}

TEST_F(KitOdbc, ConnectionNeedsTheOdbcVersion)
{
    SQLHENV fresh;
    SQLHDBC conn;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fresh));
    // A fresh environment has no ODBC version, so allocating a connection on it is a sequence
    // error recorded on the environment.
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(SQL_HANDLE_DBC, fresh, &conn));
    EXPECT_EQ("HY010", State(SQL_HANDLE_ENV, fresh));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, fresh));
}

TEST_F(KitOdbc, EnvironmentAttributes)
{
    SQLHENV fresh;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fresh));
    // Each version is read back as a 32-bit value equal to the one passed in.
    for (SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3, SQL_OV_ODBC3_80}) {
        EXPECT_EQ(SQL_SUCCESS, SQLSetEnvAttr(fresh, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)version, 0));
        SQLUINTEGER got = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetEnvAttr(fresh, SQL_ATTR_ODBC_VERSION, &got, 0, nullptr));
        EXPECT_EQ(version, got);
    }
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        const char* state;
    } cases[] = {
        {SQL_ATTR_ODBC_VERSION, 4, "HY024"},
        {SQL_ATTR_OUTPUT_NTS, SQL_FALSE, "HYC00"},
        {SQL_ATTR_OUTPUT_NTS, SQL_TRUE, ""},
        {12345, 1, "HY092"},
    };
    for (const Case& c : cases) {
        const SQLRETURN rc = SQLSetEnvAttr(fresh, c.attribute, (SQLPOINTER)c.value, 0);
        EXPECT_EQ(*c.state ? SQL_ERROR : SQL_SUCCESS, rc) << c.attribute;
        // The state is checked for successful cases too: an empty state shows the previous case's
        // record was cleared.
        EXPECT_EQ(c.state, State(SQL_HANDLE_ENV, fresh)) << c.attribute;
    }
    // The version cannot change under an allocated connection.
    EXPECT_EQ(SQL_ERROR, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0));
    // The fixture's env already has dbc allocated, so its version is locked and the change is
    // refused with HY010.
    EXPECT_EQ("HY010", State(SQL_HANDLE_ENV, env));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, fresh));
}

TEST_F(KitOdbc, StatementsOfADriverThatCannotPrepareSayHYC00)
{
    Connect();
    SQLHSTMT stmt;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, (SQLCHAR*)"VALUES 1", SQL_NTS));
    EXPECT_EQ("HYC00", State(SQL_HANDLE_STMT, stmt));
    EXPECT_NE(std::string::npos, Message(SQL_HANDLE_STMT, stmt).find("not yet supported"));
    // SQL_CLOSE succeeds even though the failed execution opened no cursor, and SQL_DROP then
    // frees the statement.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_DROP));

    // Statements still allocated at disconnect are freed with the connection
    // (the sanitizer builds catch a leak or a double free).
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
}

TEST_F(KitOdbc, DriverIsCreatedOnceAndAgainAfterUnload)
{
    SQLHENV second;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &second));
    // A second environment reuses the existing driver object: the factory has still run only once,
    // and GetInstanceID reports the expected value.
    EXPECT_EQ(1, Toy::Control().factoryRuns);
    EXPECT_EQ(4242u, Simba::ODBC::KitRuntime::GetDriver().GetInstanceID());
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, second));

    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env));
    // Both handles must be freed before Unload; they are set to null because they no longer refer
    // to live handles.
    dbc = env = nullptr;
    Simba::ODBC::KitRuntime::Unload();
    // Unload destroys the driver object, so no toy driver is alive until the next environment
    // allocation runs the factory a second time.
    EXPECT_EQ(0, Toy::Control().driversAlive);

    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    EXPECT_EQ(2, Toy::Control().factoryRuns);
    EXPECT_EQ(1, Toy::Control().driversAlive);
}
