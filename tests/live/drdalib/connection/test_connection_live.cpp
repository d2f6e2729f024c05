// The DRDA connection against the live Derby servers of scripts/test-server.sh:
// login with the product-id retry, refused logins, commit and rollback, TLS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drdalib/dcommand.h"
#include "drdalib/dconnection.h"
#include "drdalib/dobjects.h"
#include "drdalib/dreply.h"
#include "support/LastError.h"
#include "support/RecordingLogger.h"

using drda::DRDA_Interface;
using drda::net::SSL_Config;
using tavlor_test::RecordingLogger;
using tavlor_test::LastState;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Builds "host:port", evaluating the default host from TAVLOR_TEST_HOST on each call; with host
// "localhost" and the port variable set to 1527 it gives "localhost:1527", and an unset port
// variable gives "localhost:".
std::string target(const char* portVar, const std::string& host = env("TAVLOR_TEST_HOST"))
{
    return host + ":" + env(portVar);
}

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the enclosing
// function, so the macro only skips a test when it is used directly in the test body.
#define REQUIRE_SERVER()                                                            \
    do {                                                                            \
        if (env("TAVLOR_TEST_HOST").empty())                                        \
            GTEST_SKIP() << "no test server (source the scripts/test-server.sh env)"; \
    } while (0)

// The driver's connect: at most two attempts, the second when the server
// refused the client's own product id.
bool connectAndLogin(DRDA_Interface& di, const std::string& where, SSL_Config& cfg, const std::string& uid,
                     const std::string& pwd, int* attempts = nullptr)
{
    // The attempt number is stored before connect, so the caller also sees which attempt failed. A
    // failed connect returns at once without a retry. A failed login disconnects first and then
    // asks shouldRetry whether a second round is worth it.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempts)
            *attempts = attempt;
        if (!di.connect(where.c_str(), cfg))
            return false;
        if (di.login(uid.c_str(), pwd.c_str(), false, "", false))
            return true;
        di.disconnect();
        if (!di.shouldRetry())
            return false;
    }
    // Reached only when both logins failed and shouldRetry still answered true after the second
    // one.
    return false;
}

// Runs one SQL statement with execute-immediate on the connection's socket.
bool executeImmediate(DRDA_Interface& di, const std::string& sql, std::string& sqlState)
{
    // Whatever exchange() returns is held until the function ends, so the request and all its
    // reply frames form one exchange on the socket.
    auto& net = di.network();
    auto lock = net.exchange();
    drda::types::buffer buf, obj;
    // The command and the statement text are built into separate buffers and sent in that order.
    drda::DRDA_EXCSQLIMM cmd(0x51, 1, di.nextSection());
    cmd.build(buf);
    drda::DRDA_SQLSTT stt(0x03, 1, sql);
    stt.build(obj);
    net.send(buf); // one frame per send
    net.send(obj);
    bool ok = true;
    // Reads reply frames until one whose format is 0. Only an SQLCARD sets sqlState and ok, and a
    // later card overwrites an earlier one. Without any card, ok stays true and sqlState is left
    // untouched.
    do {
        if (!net.receive(buf))
            return false;
        if (drda::DSS_Peek::codePoint(buf) == drda::reply_cp::SQLCARD) {
            drda::DRDA_SQLCARD card(buf, 3);
            sqlState = card.sqlState();
            // Only a negative SQLCODE counts as failure, so warnings with a positive code still
            // succeed.
            ok = card.sqlCode() >= 0;
        }
    } while (drda::DSS_Peek::format(buf) != 0);
    return ok;
}

} // namespace

// Expects two attempts on the first login and one on every later login. The accepted identity
// outlives both the connection and the object, so this test must be the first login to that server
// in the process.
TEST(LiveConnection, LoginRetriesWithDerbysProductIdAndEndsUnitsOfWork)
{
    REQUIRE_SERVER();
    // LOG_TRACE is needed for the frame dump checked at the end of the test.
    RecordingLogger log(Simba::Support::LOG_TRACE);
    DRDA_Interface di(&log);
    SSL_Config cfg;
    int attempts = 0;
    ASSERT_TRUE(connectAndLogin(di, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD"),
                                &attempts));
    EXPECT_EQ(attempts, 2) << "Derby refuses the client's own product id";
    // shouldRetry stays true after the successful second attempt, because it records the first
    // refusal.
    EXPECT_TRUE(di.shouldRetry());
    EXPECT_EQ(LastState(di), "") << "the refused first attempt stays no error of the connection that logged in";

    EXPECT_TRUE(di.commit());
    std::string state = LastState(di);
    // Either state is accepted after a commit: five blanks or "00000".
    EXPECT_TRUE(state == "     " || state == "00000") << '"' << state << '"';
    EXPECT_TRUE(di.rollback());

    // The connection object remembers the accepted identity: one attempt now.
    di.disconnect();
    ASSERT_TRUE(connectAndLogin(di, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD"),
                                &attempts));
    EXPECT_EQ(attempts, 1);
    di.disconnect();
    // So does the process, for that server: a new connection object logs in
    // at the first attempt too.
    {
        // A null logger is accepted here, and this object shares no state with di except what the
        // process keeps per server.
        DRDA_Interface fresh(nullptr);
        ASSERT_TRUE(connectAndLogin(fresh, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"),
                                    env("TAVLOR_TEST_PWD"), &attempts));
        EXPECT_EQ(attempts, 1);
        fresh.disconnect();
    }

    std::string logText = log.text();
    EXPECT_NE(logText.find("Network_WRITE"), std::string::npos) << "frames are dumped at LOG_TRACE";
    // Requires a non-empty password, since searching for an empty string returns 0 and would fail
    // this check.
    EXPECT_EQ(logText.find(env("TAVLOR_TEST_PWD")), std::string::npos) << "the password reached the log";
}

// Both refusals log to one logger, so the final check covers the wrong password in either case.
TEST(LiveConnection, RefusedLoginsKeepTheReason)
{
    REQUIRE_SERVER();
    RecordingLogger log(Simba::Support::LOG_TRACE);
    {
        DRDA_Interface di(&log);
        SSL_Config cfg;
        int attempts = 0;
        EXPECT_FALSE(connectAndLogin(di, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"), "wrong-password",
                                     &attempts));
        // One attempt means shouldRetry answered false after the wrong password.
        EXPECT_EQ(attempts, 1) << "a wrong password is not retried";
        std::vector<std::string> tokens;
        // Passing a vector makes LastState fill it with the message tokens; the last token must
        // name the SECCHKCD.
        EXPECT_EQ(LastState(di, &tokens), "28000") << "the server refused the user id or password";
        ASSERT_FALSE(tokens.empty());
        EXPECT_NE(tokens.back().find("SECCHKCD"), std::string::npos) << tokens.back();
    }
    {
        // A server without the database refuses at database access, with its own SQLCA.
        DRDA_Interface di(&log);
        SSL_Config cfg;
        // No attempt count is taken here; only the refusal and its SQLCA are checked.
        EXPECT_FALSE(
            connectAndLogin(di, target("TAVLOR_TEST_NODB_PORT"), cfg, env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD")));
        std::vector<std::string> tokens;
        std::string state = LastState(di, &tokens);
        EXPECT_EQ(state, "XJ004") << "database not found";
        bool named = false;
        // Any token containing the database name is enough.
        for (const std::string& t : tokens)
            named = named || t.find("tavlordb") != std::string::npos;
        EXPECT_TRUE(named) << "the server's message tokens are kept";
    }
    EXPECT_EQ(log.text().find("wrong-password"), std::string::npos);
}

// Settings that connect refuses must fail before any socket opens.
TEST(LiveConnection, RefusedSettingsOpenNothing)
{
    REQUIRE_SERVER();
    RecordingLogger log(Simba::Support::LOG_DEBUG);
    DRDA_Interface di(&log);
    SSL_Config cfg;
    // connect itself refuses a query block size of 100 with HY024, and the network stays
    // unconnected.
    di.setQryBlkSz(100);
    EXPECT_FALSE(di.connect(target("TAVLOR_TEST_PORT").c_str(), cfg));
    EXPECT_EQ(LastState(di), "HY024");
    EXPECT_FALSE(di.network().connected());

    // Restoring the default makes the second refusal depend only on the method name.
    di.setQryBlkSz(drda::QRYBLKSZ_DEFAULT);
    // "ssl" is not one of the method names the Tls test uses ("Basic", "peerAuthentication"). The
    // refusal gives 08001, and the value appears quoted in the debug log.
    cfg.setMethod("ssl");
    EXPECT_FALSE(di.connect(target("TAVLOR_TEST_SSL_BASIC_PORT").c_str(), cfg));
    EXPECT_EQ(LastState(di), "08001");
    EXPECT_NE(log.text().find("\"ssl\""), std::string::npos) << "the refused value is logged";
}

TEST(LiveConnection, FailedCommitIsReported)
{
    REQUIRE_SERVER();
    DRDA_Interface di(nullptr);
    SSL_Config cfg;
    ASSERT_TRUE(connectAndLogin(di, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD")));
    std::string state;
    // The process id keeps table names apart when several test processes share one server.
    std::string table = "DEFER_" + std::to_string(::getpid());
    // The deferred primary key is checked only at commit, so the duplicate insert succeeds and the
    // commit fails with class 23.
    ASSERT_TRUE(executeImmediate(di,
                                 "CREATE TABLE " + table +
                                     " (ID INT NOT NULL, CONSTRAINT PK_" + table +
                                     " PRIMARY KEY (ID) INITIALLY DEFERRED)",
                                 state))
        << state;
    // Committing the DDL first keeps the table when the failing commit rolls back the insert.
    ASSERT_TRUE(di.commit());
    ASSERT_TRUE(executeImmediate(di, "INSERT INTO " + table + " VALUES (1), (1)", state)) << state;
    EXPECT_FALSE(di.commit()) << "the server rolled the transaction back";
    std::vector<std::string> tokens;
    EXPECT_EQ(LastState(di, &tokens).substr(0, 2), "23");
    // The drop after the failed commit shows the connection is still usable.
    EXPECT_TRUE(executeImmediate(di, "DROP TABLE " + table, state)) << state;
    EXPECT_TRUE(di.commit());
    di.disconnect();
}

TEST(LiveConnection, StatementTextAboveOneSegment)
{
    REQUIRE_SERVER();
    DRDA_Interface di(nullptr);
    SSL_Config cfg;
    ASSERT_TRUE(connectAndLogin(di, target("TAVLOR_TEST_PORT"), cfg, env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD")));
    std::string table = "LONGTEXT_" + std::to_string(::getpid());
    std::string state;
    // 40000 bytes of text travel as two DSS segments.
    std::string sql = "CREATE TABLE " + table + " (C INT)" + std::string(40000, ' ');
    EXPECT_TRUE(executeImmediate(di, sql, state)) << state;
    EXPECT_TRUE(executeImmediate(di, "DROP TABLE " + table, state)) << state;
    // Ends the unit of work opened by the two statements.
    EXPECT_TRUE(di.rollback());
    di.disconnect();
}

TEST(LiveConnection, Tls)
{
    REQUIRE_SERVER();
    const std::string uid = env("TAVLOR_TEST_UID"), pwd = env("TAVLOR_TEST_PWD");
    {
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        // "Basic" is TLS without a client certificate, against the basic TLS listener.
        cfg.setMethod("Basic");
        EXPECT_TRUE(connectAndLogin(di, target("TAVLOR_TEST_SSL_BASIC_PORT"), cfg, uid, pwd));
        EXPECT_TRUE(di.commit());
        di.disconnect();
    }
    {
        // Plain TCP against the TLS listener fails and does not hang.
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        // A default SSL_Config talks plain TCP, so the login must fail, and it must fail by
        // returning.
        EXPECT_FALSE(connectAndLogin(di, target("TAVLOR_TEST_SSL_BASIC_PORT"), cfg, uid, pwd));
        di.disconnect();
    }

    // host goes into the target, trust into setTrust, cert and key are file paths, and ok is the
    // expected login result.
    struct Case {
        const char* name;
        std::string host;
        bool trust;
        std::string cert, key;
        bool ok;
    };
    // "vm" is the only host expected to be absent from the server certificate. The encrypted key
    // has no passphrase given, so loading it must fail rather than wait for input.
    const Case cases[] = {
        {"client certificate, trust on", "127.0.0.1", true, env("TAVLOR_TEST_CLIENT_CERT"),
         env("TAVLOR_TEST_CLIENT_KEY"), true},
        {"trust off, host in the certificate", "localhost", false, env("TAVLOR_TEST_CLIENT_CERT"),
         env("TAVLOR_TEST_CLIENT_KEY"), true},
        {"trust off, address in the certificate", "127.0.0.1", false, env("TAVLOR_TEST_CLIENT_CERT"),
         env("TAVLOR_TEST_CLIENT_KEY"), true},
        {"trust off, host not in the certificate", "vm", false, env("TAVLOR_TEST_CLIENT_CERT"),
         env("TAVLOR_TEST_CLIENT_KEY"), false},
        {"refused client certificate", "127.0.0.1", true, env("TAVLOR_TEST_UNTRUSTED_CERT"),
         env("TAVLOR_TEST_UNTRUSTED_KEY"), false},
        {"encrypted key, never prompts", "127.0.0.1", true, env("TAVLOR_TEST_CLIENT_CERT"),
         env("TAVLOR_TEST_CLIENT_KEY_ENCRYPTED"), false},
    };
    // The servers' self-signed certificate stands in for the system CA store.
    ::setenv("SSL_CERT_FILE", env("TAVLOR_TEST_CA_FILE").c_str(), 1);
    // SSL_CERT_FILE is set only around this loop and is unset afterwards.
    for (const Case& c : cases) {
        // Failures inside the loop are tagged with the case name.
        SCOPED_TRACE(c.name);
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        cfg.setMethod("peerAuthentication");
        cfg.setTrust(c.trust);
        cfg.setCertificate(c.cert);
        cfg.setPrivateKey(c.key);
        // Compares the login outcome with the expected one, so a login that should fail must
        // really fail.
        EXPECT_EQ(connectAndLogin(di, target("TAVLOR_TEST_SSL_PEER_PORT", c.host), cfg, uid, pwd), c.ok);
        if (c.ok) {
            EXPECT_TRUE(di.rollback());
        }
        // Every case disconnects, including those whose login failed.
        di.disconnect();
    }
    ::unsetenv("SSL_CERT_FILE");
}
