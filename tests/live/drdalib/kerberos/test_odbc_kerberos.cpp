// One ODBC connect with USE_KERBEROS=1 through the unixODBC driver manager and
// the built driver library, against the Kerberos endpoint of the local realm:
// no UID or PWD is needed, and the session's user name is empty.
//
// This executable holds the kit itself (it links the DRDA library), so the
// driver manager's entry points are looked up in libodbc at run time rather
// than linked, where the kit's would take their place.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>

#include "KrbEndpoint.h"

using tavlor_test::FakeDrdaServer;
using tavlor_test::LocalKdc;
using tavlor_test::Script;
using namespace tavlor_test::krbtest;

namespace {

// The unixODBC driver manager's functions used here.
struct DriverManager {
    // Opens the unixODBC library with RTLD_LOCAL, so its symbols stay out of the global scope. If
    // it cannot be opened, every function pointer stays null and ok() reports false.
    DriverManager()
    {
        handle = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // Each entry point is looked up by its exported name, and a name that is not found leaves
        // its pointer null for ok() to catch.
        allocHandle = reinterpret_cast<decltype(allocHandle)>(dlsym(handle, "SQLAllocHandle"));
        setEnvAttr = reinterpret_cast<decltype(setEnvAttr)>(dlsym(handle, "SQLSetEnvAttr"));
        driverConnect = reinterpret_cast<decltype(driverConnect)>(dlsym(handle, "SQLDriverConnect"));
        getInfo = reinterpret_cast<decltype(getInfo)>(dlsym(handle, "SQLGetInfo"));
        disconnect = reinterpret_cast<decltype(disconnect)>(dlsym(handle, "SQLDisconnect"));
        freeHandle = reinterpret_cast<decltype(freeHandle)>(dlsym(handle, "SQLFreeHandle"));
        getDiagRec = reinterpret_cast<decltype(getDiagRec)>(dlsym(handle, "SQLGetDiagRec"));
    }
    ~DriverManager()
    {
        if (handle)
            dlclose(handle);
    }
    bool ok() const
    {
        // True only when all seven entry points resolved. The test asserts this before it calls
        // any of them.
        return allocHandle && setEnvAttr && driverConnect && getInfo && disconnect && freeHandle && getDiagRec;
    }

    std::string diag(SQLSMALLINT type, SQLHANDLE h)
    {
        // Only the first diagnostic record is read. The state buffer holds a five-character
        // SQLSTATE and its terminator, and a failed read gives the fixed placeholder instead.
        SQLCHAR state[6] = {0};
        SQLCHAR msg[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(getDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
            return "(no diagnostic)";
        return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(msg);
    }

    void* handle = nullptr;
    // decltype of the header's declaration gives each pointer the exact prototype, and nothing
    // calls the kit's own linked definition.
    decltype(&::SQLAllocHandle) allocHandle = nullptr;
    decltype(&::SQLSetEnvAttr) setEnvAttr = nullptr;
    decltype(&::SQLDriverConnect) driverConnect = nullptr;
    decltype(&::SQLGetInfo) getInfo = nullptr;
    decltype(&::SQLDisconnect) disconnect = nullptr;
    decltype(&::SQLFreeHandle) freeHandle = nullptr;
    decltype(&::SQLGetDiagRec) getDiagRec = nullptr;
};

} // namespace

class OdbcKerberos : public KdcTest {};

TEST_F(OdbcKerberos, ConnectWithKerberosSettings)
{
#ifndef TAVLOR_DRIVER_LIBRARY
    // Without a built driver library, the driver manager has no driver to load.
    GTEST_SKIP() << "the driver library is not built";
#else
    DriverManager dm;
    ASSERT_TRUE(dm.ok()) << "libodbc.so.2 (unixODBC) could not be loaded";
    Acceptor acceptor(Acceptor::Mode::Accept);
    FakeDrdaServer server;
    // The endpoint expects the same exchange as a direct Kerberos login: server attributes, the
    // ACCSEC reply naming the service, the acceptor answering the security check, then access
    // granted.
    server.addConnection(Script()
                             .reply(0x1041, excsatrd())
                             .reply(0x106D, accsecrd(service()))
                             .expect(0x106E)
                             .send(acceptor.responder())
                             .reply(0x2001, accessGranted()));

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(dm.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // The ODBC version has to be set on the environment before a connection handle can be
    // allocated from it.
    ASSERT_TRUE(SQL_SUCCEEDED(dm.setEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(dm.allocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // The connection string carries no UID or PWD, only the loopback endpoint with its port and
    // the two Kerberos settings.
    std::string cs = std::string("DRIVER=") + TAVLOR_DRIVER_LIBRARY + ";URL=127.0.0.1;PORT=" +
                     std::to_string(server.port()) + ";USE_KERBEROS=1;KERBEROS_METHOD=MIT";
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = dm.driverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                    SQL_DRIVER_NOPROMPT);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << dm.diag(SQL_HANDLE_DBC, dbc);
    if (SQL_SUCCEEDED(rc)) {
        // The buffer is pre-filled with "x" and the length with -1, so the empty-name check fails
        // if the driver leaves them untouched.
        char user[64] = "x";
        SQLSMALLINT len = -1;
        EXPECT_TRUE(SQL_SUCCEEDED(dm.getInfo(dbc, SQL_USER_NAME, user, sizeof user, &len)));
        EXPECT_EQ(std::string(user), "");
        EXPECT_TRUE(SQL_SUCCEEDED(dm.disconnect(dbc)));
    }
    // Both handles are freed whether or not the connect succeeded, the connection before the
    // environment it came from.
    dm.freeHandle(SQL_HANDLE_DBC, dbc);
    dm.freeHandle(SQL_HANDLE_ENV, env);

    // The server is checked only after the handles are gone, so its script has run to the end. The
    // acceptor must then have seen the local realm's user.
    ASSERT_TRUE(server.waitFinished(0));
    EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());
    EXPECT_EQ(acceptor.client, std::string(LocalKdc::USER) + "@" + LocalKdc::REALM);
#endif
}
