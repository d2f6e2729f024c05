// The kit as a driver library under the real unixODBC driver manager: the toy
// driver library (built beside this test) registered in private ini files,
// the manager reached through dlopen so that its functions do not meet the
// kit's own, which this executable links.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Loads the unixODBC driver manager with dlopen and binds the nine ODBC entry points the test
// needs into function pointers. All calls then go through the manager, which loads the toy driver
// library from private ini files. Load must succeed before any pointer is used; it returns false
// if the library or any one symbol is missing. The test writes odbcinst.ini and odbc.ini into a
// temporary directory and points the manager at them through environment variables. It then runs
// connect, info, transaction and error checks twice, freeing every handle between rounds.
struct DriverManager {
    void* lib = nullptr;
    SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;
    SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN (*DriverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                               SQLUSMALLINT) = nullptr;
    SQLRETURN (*Disconnect)(SQLHDBC) = nullptr;
    SQLRETURN (*GetInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*SetConnectAttr)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN (*EndTran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) = nullptr;
    SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*) = nullptr;

    template <typename F>
    void Bind(F& f, const char* name)
    {
        // dlsym returns null for an absent symbol; Load checks every pointer together afterwards
        // rather than each one here.
        f = reinterpret_cast<F>(dlsym(lib, name));
    }

    bool Load()
    {
        // RTLD_NOW resolves all of the library's symbols at load time, so an incomplete
        // installation fails here instead of at a later call.
        lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        Bind(AllocHandle, "SQLAllocHandle");
        Bind(FreeHandle, "SQLFreeHandle");
        Bind(SetEnvAttr, "SQLSetEnvAttr");
        Bind(DriverConnect, "SQLDriverConnect");
        Bind(Disconnect, "SQLDisconnect");
        Bind(GetInfo, "SQLGetInfo");
        Bind(SetConnectAttr, "SQLSetConnectAttr");
        Bind(EndTran, "SQLEndTran");
        Bind(GetDiagRec, "SQLGetDiagRec");
        return AllocHandle && FreeHandle && SetEnvAttr && DriverConnect && Disconnect && GetInfo && SetConnectAttr &&
               EndTran && GetDiagRec;
    }

    std::string Diag(SQLSMALLINT type, SQLHANDLE h, std::string* state = nullptr)
    {
        SQLCHAR st[6] = {0};
        SQLCHAR msg[1024] = {0};
        SQLINTEGER native;
        SQLSMALLINT len;
        // The return code is ignored. If the call fails, the zero-filled buffers yield empty
        // strings, so Diag never reads uninitialised text.
        GetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len);
        if (state)
            *state = reinterpret_cast<char*>(st);
        return reinterpret_cast<char*>(msg);
    }
};

std::string ToyLibraryPath()
{
    char exe[PATH_MAX];
    // readlink does not terminate its output, so one byte is held back and the returned length n
    // builds the string. On failure the empty path makes the access check below skip the test.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    std::string dir(exe, static_cast<size_t>(n));
    // Cutting at the last slash leaves the executable's directory, where the toy library is built.
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/libtavlor_toy_odbc.so";
}

} // namespace

TEST(KitUnderDriverManager, ConnectInfoTransactionsAndReload)
{
    const std::string toy = ToyLibraryPath();
    if (access(toy.c_str(), R_OK) != 0)
        GTEST_SKIP() << "toy driver library not built: " << toy;
    DriverManager dm;
    if (!dm.Load())
        GTEST_SKIP() << "unixODBC driver manager not installed";

    char dirTemplate[] = "/tmp/kitodbc_dmXXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::ofstream(dir + "/odbcinst.ini") << "[ToyDriver]\nDriver = " << toy << "\n";
    std::ofstream(dir + "/odbc.ini") << "[dmdsn]\nDriver = ToyDriver\nURL = somewhere\n";
    // ODBCSYSINI names the directory that holds odbcinst.ini, and ODBCINI names the DSN file. Both
    // must be in place before the connects below so the manager reads these private files.
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);

    // Twice: the second round runs after the manager unloaded the library.
    for (int round = 0; round < 2; ++round) {
        SQLHENV env;
        SQLHDBC dbc, other;
        ASSERT_EQ(SQL_SUCCESS, dm.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
        // The manager needs the ODBC version on the environment before it allows connection
        // handles on it.
        ASSERT_EQ(SQL_SUCCESS, dm.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
        ASSERT_EQ(SQL_SUCCESS, dm.AllocHandle(SQL_HANDLE_DBC, env, &dbc));
        // A second connection handle takes the failing connect, so the successful one stays open
        // alongside it.
        ASSERT_EQ(SQL_SUCCESS, dm.AllocHandle(SQL_HANDLE_DBC, env, &other));

        SQLCHAR out[256];
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQL_SUCCESS, dm.DriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=dmdsn;UID=me;PWD=p", SQL_NTS, out,
                                                sizeof out, &len, SQL_DRIVER_NOPROMPT))
            << dm.Diag(SQL_HANDLE_DBC, dbc);
        // URL=somewhere appears only in the DSN entry, so finding it in the completed connection
        // string shows the DSN's settings reached the driver.
        EXPECT_NE(std::string::npos, std::string(reinterpret_cast<char*>(out)).find("URL=somewhere"));

        char text[64];
        ASSERT_EQ(SQL_SUCCESS, dm.GetInfo(dbc, SQL_DBMS_NAME, text, sizeof text, &len));
        EXPECT_STREQ("Corvane", text);
        ASSERT_EQ(SQL_SUCCESS, dm.GetInfo(dbc, SQL_DRIVER_NAME, text, sizeof text, &len));
        EXPECT_STREQ("libtavlor_toy_odbc.so", text);
        SQLUSMALLINT groupBy = 0;
        ASSERT_EQ(SQL_SUCCESS, dm.GetInfo(dbc, SQL_MAX_COLUMNS_IN_GROUP_BY, &groupBy, sizeof groupBy, &len));
        // The value must still arrive as a 2-byte SQLUSMALLINT after passing through the manager.
        EXPECT_EQ(32677, groupBy);

        EXPECT_EQ(SQL_SUCCESS, dm.SetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
        EXPECT_EQ(SQL_SUCCESS, dm.EndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK));

        // A driver error reaches the application with its state and the driver's prefix.
        EXPECT_EQ(SQL_ERROR, dm.DriverConnect(other, nullptr, (SQLCHAR*)"DSN=dmdsn;UID=me", SQL_NTS, nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT));
        std::string state;
        const std::string message = dm.Diag(SQL_HANDLE_DBC, other, &state);
        EXPECT_EQ("28000", state);
        // The manager passes the driver's record through unchanged in state and prefix.
        EXPECT_NE(std::string::npos, message.find("[Corvane][Tavlor]")) << message;

        EXPECT_EQ(SQL_SUCCESS, dm.Disconnect(dbc));
        EXPECT_EQ(SQL_SUCCESS, dm.FreeHandle(SQL_HANDLE_DBC, other));
        // Freeing every handle lets the manager release the driver library before the next round.
        EXPECT_EQ(SQL_SUCCESS, dm.FreeHandle(SQL_HANDLE_DBC, dbc));
        EXPECT_EQ(SQL_SUCCESS, dm.FreeHandle(SQL_HANDLE_ENV, env));
    }

    // The ini files are removed before the directory, because rmdir only removes an empty
    // directory.
    std::remove((dir + "/odbcinst.ini").c_str());
    std::remove((dir + "/odbc.ini").c_str());
    rmdir(dir.c_str());
}
