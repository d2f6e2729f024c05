// Connecting through the unixODBC driver manager to the live server: DSNs and
// connection strings, TLS, the driver's answers to SQLGetInfo, clear
// diagnostics for every way a connect can fail, and no descriptor leaked by a
// failed attempt.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tavlor_test::FirstDiag;
using tavlor_test::LiveServer;
using tavlor_test::OdbcDiag;
using tavlor_test::OdbcEnv;

namespace {

// Runs connection tests on a GoogleTest fixture that inherits an environment handle env, a
// connection handle dbc, the matched server in found and the server's ODBC setup in odbc from
// OdbcHandlesTest. Each test connects through connect, which hands a whole connection string to
// SQLDriverConnect, then checks SQLGetInfo answers through infoText or infoNumber, connection
// attributes, or the first diagnostic read with FirstDiag. Connection strings are built by
// appending credentials to a DSN or driver settings. openDescriptors counts the process's open
// files so counts taken around failing connects can be compared. Tests disconnect after each
// successful connect so the next one can reuse dbc.
class Odbc : public tavlor_test::OdbcHandlesTest {
protected:
    // Sends the whole string with SQL_DRIVER_NOPROMPT and a null window, so the driver manager
    // never opens a dialog and missing settings fail instead; the completed connection string
    // written to out is discarded.
    SQLRETURN connect(const std::string& cs)
    {
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                SQL_DRIVER_NOPROMPT);
    }
    // Reads a string-valued info type; len is the byte count the driver reports, and since it
    // starts at 0 a failed call that writes nothing yields an empty string.
    std::string infoText(SQLUSMALLINT type)
    {
        char buf[256] = {0};
        SQLSMALLINT len = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, type, buf, sizeof buf, &len))) << type;
        return std::string(buf, static_cast<size_t>(len));
    }
    // T must have the size the info type returns, for example SQLUSMALLINT for
    // SQL_MAX_TABLE_NAME_LEN and SQLUINTEGER for SQL_MAX_ROW_SIZE, because only sizeof v bytes are
    // offered to the driver.
    template <class T>
    T infoNumber(SQLUSMALLINT type)
    {
        T v{};
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, type, &v, sizeof v, nullptr))) << type;
        return v;
    }
};

// Starts with a semicolon so it can follow a DSN or any last setting directly, giving for example
// "DSN=tavlor;UID=u;PWD=p".
std::string credentials(const LiveServer& s)
{
    return ";UID=" + s.uid + ";PWD=" + s.pwd;
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// itself holds; these add the same amount to every count, so only the difference between two calls
// means anything. Returns 0 when the directory cannot be opened.
size_t openDescriptors()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

} // namespace

TEST_F(Odbc, ConnectsByDsnAndConnectionStringAndAnswersInfo)
{
    const LiveServer& server = *found;
    // Three spellings of the same target: a configured DSN, the DSN-less string from the
    // environment helper, and one with lower-case keys.
    for (const std::string& cs : {"DSN=tavlor" + credentials(server), odbc->dsnLessPlain() + credentials(server),
                                  // setting names match in any case
                                  "DRIVER={Tavlor};url=" + server.host + ";Port=" + std::to_string(server.port) +
                                      ";uid=" + server.uid + ";pwd=" + server.pwd}) {
        SCOPED_TRACE(cs);
        SQLRETURN rc = connect(cs);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
        EXPECT_EQ("Corvane", infoText(SQL_DBMS_NAME));
        // The server name answer is the host and port of the connection settings joined by a
        // colon.
        EXPECT_EQ(server.host + ":" + std::to_string(server.port), infoText(SQL_SERVER_NAME));
        EXPECT_EQ(server.uid, infoText(SQL_USER_NAME));
        EXPECT_EQ("\"", infoText(SQL_IDENTIFIER_QUOTE_CHAR));
        EXPECT_EQ("\\", infoText(SQL_SEARCH_PATTERN_ESCAPE)) << "catalog patterns escape with a backslash";
        EXPECT_EQ("tavlordb", infoText(SQL_DATABASE_NAME));
        EXPECT_EQ(128, infoNumber<SQLUSMALLINT>(SQL_MAX_TABLE_NAME_LEN));
        EXPECT_EQ(32677u, infoNumber<SQLUINTEGER>(SQL_MAX_ROW_SIZE));
        EXPECT_EQ(32672u, infoNumber<SQLUINTEGER>(SQL_MAX_CHAR_LITERAL_LEN));
        EXPECT_EQ(32677, infoNumber<SQLUSMALLINT>(SQL_MAX_COLUMNS_IN_GROUP_BY));
        EXPECT_EQ(SQL_TC_ALL, infoNumber<SQLUSMALLINT>(SQL_TXN_CAPABLE));
        // Disconnecting frees dbc for the next connection string of the loop.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc)));
    }
}

TEST_F(Odbc, ConnectsOverTls)
{
    const LiveServer& server = *found;
    // Each DSN comes from the driver manager's configuration; only the credentials are added here.
    for (const char* dsn : {"tavlor_ssl", "tavlor_peer"}) {
        SCOPED_TRACE(dsn);
        ASSERT_TRUE(SQL_SUCCEEDED(connect(std::string("DSN=") + dsn + credentials(server))))
            << FirstDiag(SQL_HANDLE_DBC, dbc).message;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc)));
    }
}

// peerAuthentication verifies the server against the CA file SSL_CA names (else the system's store, which
// does not hold the test servers' own certificate) and loads an encrypted key with SSL_PKEY_PASSWORD.
TEST_F(Odbc, PeerAuthenticationWithCaFileAndKeyPassphrase)
{
    const LiveServer& server = *found;
    const std::string peer = "DRIVER={Tavlor};URL=" + server.host + ";PORT=" + std::to_string(server.sslPeerPort) +
                             credentials(server) + ";SSL=peerAuthentication;SSL_CERT=" + server.clientCert;
    // Each case appends settings to the peer-authentication string, and failure is a substring the
    // diagnostic must contain.
    struct Case {
        std::string settings;
        const char* failure; // in the diagnostic (SQLSTATE 08001); null: connects
    } cases[] = {
        {";SSL_PKEY=" + server.clientKey + ";SSL_CA=" + server.caFile, nullptr},
        {";SSL_PKEY=" + server.clientKey, "certificate not trusted"}, // not in the system's store
        {";SSL_PKEY=" + server.clientKey + ";SSL_CA=" + server.clientCert, "certificate not trusted"},
        {";SSL_PKEY=" + server.clientKey + ";SSL_CA=/nonexistent/ca.pem", "CA file \"/nonexistent/ca.pem\""},
        {";SSL_PKEY=" + server.clientKeyEncrypted + ";SSL_CA=" + server.caFile + ";SSL_PKEY_PASSWORD=" +
             server.clientKeyPassphrase,
         nullptr},
        {";SSL_PKEY=" + server.clientKeyEncrypted + ";SSL_CA=" + server.caFile, "passphrase"},
        {";SSL_PKEY=" + server.clientKeyEncrypted + ";SSL_CA=" + server.caFile + ";SSL_PKEY_PASSWORD=wrong",
         "passphrase"},
        // basic encrypts without verifying: no CA needed.
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The one case with empty settings is sent to the basic-TLS port with SSL=basic instead of
        // to the peer string.
        std::string cs = c.settings.empty() ? "DRIVER={Tavlor};URL=" + server.host + ";PORT=" +
                                                  std::to_string(server.sslBasicPort) + credentials(server) +
                                                  ";SSL=basic"
                                            : peer + c.settings;
        SCOPED_TRACE(cs);
        SQLRETURN rc = connect(cs);
        if (!c.failure) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
            // The disconnect's result is not checked; it only frees dbc for the next case.
            SQLDisconnect(dbc);
        } else {
            ASSERT_EQ(SQL_ERROR, rc);
            const OdbcDiag d = FirstDiag(SQL_HANDLE_DBC, dbc);
            EXPECT_EQ("08001", d.state) << d.message;
            EXPECT_NE(std::string::npos, d.message.find(c.failure)) << d.message;
            // No message may echo the key passphrase, including when a wrong one was supplied.
            EXPECT_EQ(std::string::npos, d.message.find(server.clientKeyPassphrase)) << d.message;
        }
    }
}

TEST_F(Odbc, FailedConnectsGiveClearDiagnosticsAndLeakNothing)
{
    const LiveServer& server = *found;
    const std::string plain = odbc->dsnLessPlain();
    const std::string noDatabasePort = std::to_string(server.noDatabasePort);
    // state is the expected SQLSTATE and inMessage a substring of the diagnostic; an empty
    // inMessage is found in any message, so that case is judged by its state and native code.
    struct Case {
        std::string connectionString;
        const char* state;
        const char* inMessage;
    };
    const std::string tlsPort = std::to_string(server.sslBasicPort);
    const std::string peerPort = std::to_string(server.sslPeerPort);
    const std::string at = "DRIVER={Tavlor};URL=" + server.host + ";PORT=";
    const std::string clientCert = ";SSL_CERT=" + server.clientCert + ";SSL_PKEY=" + server.clientKey;
    // The 256-character user id and password are expected to be rejected as too long, and block
    // sizes 100 and 20000000 as outside the accepted range.
    const std::vector<Case> cases = {
        // Only a refused user id or password is an authorization failure.
        {plain + ";UID=" + server.uid + ";PWD=wrong-password", "28000", "refused the user id or password"},
        {plain + ";UID=" + server.uid, "28000", "PWD"},
        {"DRIVER={Tavlor};PORT=" + std::to_string(server.port) + credentials(server), "28000", "URL"},
        // No connection: 08001 with the server and the reason in words.
        {"DRIVER={Tavlor};URL=127.0.0.1;PORT=1" + credentials(server), "08001", "127.0.0.1:1: connection refused"},
        {"DRIVER={Tavlor};URL=no-such-host.invalid;PORT=1527" + credentials(server), "08001", "not found"},
        {at + tlsPort + credentials(server), "08001", "not a DRDA server"},
        {plain + credentials(server) + ";SSL=basic", "08001", "TLS handshake failed"},
        {at + peerPort + credentials(server) + ";SSL=peerAuthentication" + clientCert, "08001",
         "TLS handshake failed: certificate not trusted"},
        {at + peerPort + credentials(server) + ";SSL=peerAuthentication;SSL_TRUST=1;SSL_PKEY=" + server.clientKey +
             ";SSL_CERT=/nonexistent/client-cert.pem",
         "08001", "\"/nonexistent/client-cert.pem\" cannot be read"},
        // Settings that cannot be used: HY024, nothing sent.
        {"DRIVER={Tavlor};URL=" + server.host + ";PORT=abc" + credentials(server), "HY024", "PORT"},
        {plain + ";UID=" + std::string(256, 'u') + ";PWD=" + server.pwd, "HY024", "UID"},
        {plain + ";UID=" + server.uid + ";PWD=" + std::string(256, 'p'), "HY024", "PWD"},
        {plain + credentials(server) + ";SSL=ssl", "HY024", "SSL"},
        {plain + credentials(server) + ";SSL=true", "HY024", "SSL"},
        {plain + credentials(server) + ";QRYBLKSZ=100", "HY024", "QRYBLKSZ"},
        {plain + credentials(server) + ";QRYBLKSZ=20000000", "HY024", "QRYBLKSZ"},
        // A server without the database rejects the access, with its own message.
        {"DRIVER={Tavlor};URL=" + server.host + ";PORT=" + noDatabasePort + credentials(server), "08004", ""},
    };
    // Warm up: the first connect loads the driver library and OpenSSL.
    ASSERT_TRUE(SQL_SUCCEEDED(connect(plain + credentials(server))));
    SQLDisconnect(dbc);
    // Counted after the warm-up connect, so descriptors that the first load keeps open are in the
    // baseline and any extra after the loop comes from a failed attempt.
    const size_t before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectionString);
        SQLRETURN rc = connect(c.connectionString);
        // ASSERT stops the test at the first case that unexpectedly connects, before that open
        // connection would affect later cases.
        ASSERT_EQ(SQL_ERROR, rc);
        const OdbcDiag d = FirstDiag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(c.state, d.state) << d.message;
        // Every diagnostic must carry the driver's bracketed vendor and component prefix.
        EXPECT_NE(std::string::npos, d.message.find("[Corvane][Tavlor]")) << d.message;
        EXPECT_NE(std::string::npos, d.message.find(c.inMessage)) << d.message;
        // The password never shows in a diagnostic.
        EXPECT_EQ(std::string::npos, d.message.find(server.pwd)) << d.message;
        // A failure without the server's SQLCA has no native error.
        if (std::string(c.state) != "08004") {
            EXPECT_EQ(0, d.native) << d.message;
        } else {
            // Only the case refused by the server carries a negative SQLCODE taken from the
            // server's reply.
            EXPECT_LT(d.native, 0) << "the server's SQLCODE: " << d.message;
        }
    }
    // Equal counts show that none of the failing attempts, TLS ones included, left a socket or
    // file open.
    EXPECT_EQ(before, openDescriptors());
    // The handle is still usable.
    EXPECT_TRUE(SQL_SUCCEEDED(connect(plain + credentials(server))));
    SQLDisconnect(dbc);
}

TEST_F(Odbc, ReconnectsOnTheSameHandleAndEndsTransactions)
{
    const LiveServer& server = *found;
    const std::string cs = "DSN=tavlor" + credentials(server);
    // Three rounds on one dbc show that a disconnected handle accepts another connect and that
    // each connect reports autocommit on.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SQL_SUCCEEDED(connect(cs))) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
        SQLUINTEGER ac = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr)));
        EXPECT_EQ(SQL_AUTOCOMMIT_ON, ac);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
        // With autocommit off and no statement run, commit and rollback both succeed on the
        // connection, and the environment-level commit reaches it through env.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT)));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK)));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc)));
    }
}

TEST(OdbcTools, IsqlAndIusqlConnect)
{
    TAVLOR_LIVE_SERVER(server);
    OdbcEnv odbc(server);
    for (const char* tool : {"isql", "iusql"}) {
        SCOPED_TRACE(tool);
        // quit on stdin ends the session right after connecting; -v makes the tool print errors,
        // 2>&1 brings them into out, and single quotes keep the shell from splitting or expanding
        // the credentials.
        std::string cmd = std::string("echo quit | ") + tool + " -v tavlor '" + server.uid + "' '" + server.pwd + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(nullptr, p);
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        // pclose returns the tool's wait status, which is 0 only when it exited normally with code
        // 0.
        int rc = pclose(p);
        EXPECT_EQ(0, rc) << out;
        EXPECT_NE(std::string::npos, out.find("Connected!")) << out;
    }
}

TEST_F(Odbc, TransactionIsolationIsTheServers)
{
    const LiveServer& server = *found;
    // Reads the level as the driver reports it at this moment; each change below is checked
    // through it.
    auto level = [&] {
        SQLUINTEGER v = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr)))
            << FirstDiag(SQL_HANDLE_DBC, dbc).message;
        return v;
    };
    // The level travels by value in the pointer argument, as ODBC passes integer attributes.
    auto setLevel = [&](SQLULEN v) { return SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)v, 0); };
    // Runs one statement on a fresh statement handle and frees it, leaving any transaction it
    // opened on dbc.
    auto exec = [&](const char* sql) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, st).message;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    };

    // Set before the connect: it holds from the first statement on.
    ASSERT_TRUE(SQL_SUCCEEDED(setLevel(SQL_TXN_SERIALIZABLE)));
    ASSERT_TRUE(SQL_SUCCEEDED(connect(odbc->dsnLessPlain() + credentials(server))))
        << FirstDiag(SQL_HANDLE_DBC, dbc).message;
    // The level set on the unconnected handle was applied when the connection opened.
    EXPECT_EQ(SQL_TXN_SERIALIZABLE, level());
    // All four level bits are reported as supported.
    EXPECT_EQ(SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE,
              infoNumber<SQLUINTEGER>(SQL_TXN_ISOLATION_OPTION));

    // Every level the server has, set and read back from the server.
    for (SQLUINTEGER v : {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_REPEATABLE_READ, SQL_TXN_READ_COMMITTED,
                          SQL_TXN_SERIALIZABLE}) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(SQL_SUCCEEDED(setLevel(v))) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
        EXPECT_EQ(v, level());
    }
    // A level set in SQL shows too.
    exec("SET ISOLATION = UR");
    EXPECT_EQ(SQL_TXN_READ_UNCOMMITTED, level());
    exec("SET CURRENT ISOLATION = CS");
    EXPECT_EQ(SQL_TXN_READ_COMMITTED, level());

    // Not a level: HY024; inside an open transaction: HY011, the level kept.
    EXPECT_EQ(SQL_ERROR, setLevel(3));
    // The rejected set leaves its diagnostic on the connection handle, so it is read from dbc.
    EXPECT_EQ("HY024", FirstDiag(SQL_HANDLE_DBC, dbc).state);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    exec("VALUES 1");
    EXPECT_EQ(SQL_ERROR, setLevel(SQL_TXN_SERIALIZABLE));
    EXPECT_EQ("HY011", FirstDiag(SQL_HANDLE_DBC, dbc).state);
    // Trace: the loop ended at serializable, SET ISOLATION = UR and then SET CURRENT ISOLATION =
    // CS left read committed, and the rejected change kept it.
    EXPECT_EQ(SQL_TXN_READ_COMMITTED, level()) << "read inside the transaction";
    // Committing closes the transaction opened by VALUES 1, after which the same kind of change
    // succeeds.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT)));
    EXPECT_TRUE(SQL_SUCCEEDED(setLevel(SQL_TXN_REPEATABLE_READ))) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
    EXPECT_EQ(SQL_TXN_REPEATABLE_READ, level());
    // Autocommit is restored before the access-mode check.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));

    // Read-only access: the server has no such sessions, so the value is
    // changed back, as ODBC answers an unsupported value.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0));
    // 01S02 signals that the driver substituted another value for the one requested.
    EXPECT_EQ("01S02", FirstDiag(SQL_HANDLE_DBC, dbc).state);
    SQLUINTEGER mode = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr)));
    EXPECT_EQ(SQL_MODE_READ_WRITE, mode);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDisconnect(dbc)));
}
