// The DRDA connection against the scripted fake server: what Derby never
// sends (compressed and segmented replies, refusals in odd places, hostile
// frames, peers that vanish mid-exchange).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dreply.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"
#include "support/FakeDrdaServer.h"
#include "support/TestCerts.h"

using drda::DRDA_Interface;
using drda::net::SSL_Config;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::Script;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::be32;
using frames::cat;
using frames::ddm;
using frames::dss;
using frames::excsatrd;
using frames::sqlca;

namespace {

// A distinctive text, so the tests can search every byte a client sent for it.
const char* const PASSWORD = "s3cret-Pa55";

// The mechanism is carried as two big-endian bytes; accsecrd(3) grants mechanism 3, the one the
// client's ACCSEC asks for.
Bytes accsecrd(uint16_t secmec) { return dss(0x02, 1, ddm(0x14AC, ddm(0x11A2, be16(secmec)))); }
// (0, 0) grants the check. Per FailuresSayWhatFailed, severity 8 with code 0x13 or 0x0E yields
// 28000, and with code 0x01 yields 08004.
Bytes secchkrm(uint16_t svrcod, uint8_t code)
{
    return dss(0x02, 2, ddm(0x1219, cat({ddm(0x1149, be16(svrcod)), ddm(0x11A4, {code})})));
}
// The tests pass format 0x52 when another reply follows in the chain and 0x02 when this is the
// last one; a 0x52 reply with nothing after it fails the login.
Bytes accrdbrm(uint8_t format, uint16_t svrcod) { return dss(format, 3, ddm(0x2201, ddm(0x1149, be16(svrcod)))); }
// Correlation 3 matches that of accrdbrm, so both answer the same request.
Bytes pbsd() { return dss(0x02, 3, ddm(0xC000, ddm(0xC001, {0x02}))); }
// Severity 8 with code 0x0E; the client reports this as SQLSTATE 42X01 with the token "(SYNERRCD =
// 0e)".
Bytes syntaxrm(uint16_t corr) { return dss(0x02, corr, ddm(0x124C, cat({ddm(0x1149, be16(8)), ddm(0x114A, {0x0E})}))); }

Bytes sqlcard(uint8_t format, int32_t code, const std::string& state, const std::string& msg = "")
{
    return dss(format, 1, ddm(0x2408, sqlca(code, state, msg)));
}
Bytes enduowrm(uint8_t format, uint16_t svrcod)
{
    return dss(format, 1, ddm(0x220C, cat({ddm(0x1149, be16(svrcod)), ddm(0x2115, {0x01})})));
}

// Keeps the first n bytes; n = 12 cuts a reply frame partway through.
Bytes truncated(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// The script up to a granted security check.
Script upToSecchk()
{
    // Three request–reply steps in the client's order: 0x1041, then 0x106D, then 0x106E answered
    // with a granted check.
    return Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(3)).reply(0x106E, secchkrm(0, 0));
}

// Adds the access reply in the "granted, then PBSD" form that AccessReplies shows succeeds.
Script loggedIn() { return upToSecchk().reply(0x2001, cat({accrdbrm(0x52, 0), pbsd()})); }

bool contains(const Bytes& hay, const std::string& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Concatenates the wire bytes of every frame of every chain, so a text that spans two frames is
// also found.
Bytes allWire(const std::vector<Chain>& chains)
{
    Bytes all;
    for (const Chain& c : chains)
        for (const auto& f : c.frames)
            all.insert(all.end(), f.wire.begin(), f.wire.end());
    return all;
}

// Returns false at the first failing step; the connect uses a default SSL_Config.
bool login(DRDA_Interface& di, FakeDrdaServer& server)
{
    SSL_Config cfg;
    if (!di.connect(server.hostAndPort().c_str(), cfg))
        return false;
    return di.login("APP", PASSWORD, false, "", false);
}

} // namespace

TEST(FakeLogin, ProductIdRetryFlag)
{
    // Attempt 1 (own id) refused, attempt 2 (Derby's) refused for another
    // reason: the flag stays; attempt 3 (Derby's) refused by SYNTAXRM: the
    // flag flips back.
    FakeDrdaServer server;
    server.addConnection(upToSecchk().reply(0x2001, syntaxrm(3)));
    server.addConnection(upToSecchk().reply(0x2001, accrdbrm(0x02, 8)));
    server.addConnection(upToSecchk().reply(0x2001, syntaxrm(3)));
    // One interface for all three attempts, so the retry flag carries over from one attempt to the
    // next.
    DRDA_Interface di(nullptr);

    const std::pair<const char*, bool> expected[] = {{"QRV10090", true}, {"DNC10090", true}, {"DNC10090", false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(login(di, server));
        EXPECT_EQ(di.shouldRetry(), expected[i].second);
        // Disconnecting first lets the server finish connection i before its requests are read.
        di.disconnect();
        ASSERT_TRUE(server.waitFinished(i));
        std::vector<Chain> req = server.requests(i);
        // The three chains of upToSecchk plus the 0x2001 request.
        ASSERT_EQ(req.size(), 4u);
        // ACCSEC: RDBNAM "tavlordb" blank-padded to 18 in EBCDIC, mechanism 3.
        const Bytes accsec = cat({{0x00, 0x26, 0xD0, 0x01, 0x00, 0x01, 0x00, 0x20, 0x10, 0x6D, 0x00, 0x16, 0x21, 0x10},
                                  {0xA3, 0x81, 0xA5, 0x93, 0x96, 0x99, 0x84, 0x82},
                                  Bytes(10, 0x40),
                                  {0x00, 0x06, 0x11, 0xA2, 0x00, 0x03}});
        EXPECT_EQ(req[1].frames[0].wire, accsec);
        EXPECT_EQ(req[3].codePoint(), 0x2001);
        // The product id that attempt i is expected to send must appear in the data of its 0x2001
        // request.
        EXPECT_TRUE(contains(req[3].frames[0].data, expected[i].first));
    }
    // The last error comes from the third attempt's SYNTAXRM.
    std::string state;
    std::vector<std::string> tokens;
    di.getLastError(state, tokens);
    EXPECT_EQ(state, "42X01");
    EXPECT_EQ(tokens, std::vector<std::string>{"(SYNERRCD = 0e)"});
    // The client followed every script exactly.
    EXPECT_TRUE(server.failures().empty());
}

TEST(FakeLogin, AccessReplies)
{
    struct Case {
        const char* name;
        Bytes reply;
        bool ok;
    };
    const Case cases[] = {
        {"granted, then PBSD", cat({accrdbrm(0x52, 0), pbsd()}), true},
        {"granted alone", accrdbrm(0x02, 0), true},
        {"warning severity", accrdbrm(0x02, 4), true},
        {"error severity", accrdbrm(0x02, 8), false},
        {"granted, then something other than PBSD", cat({accrdbrm(0x52, 0), sqlcard(0x02, 0, "00000")}), false},
        {"granted, then the peer closes", accrdbrm(0x52, 0), false},
        {"database not found, with SQLCA", cat({dss(0x52, 3, ddm(0x2211, ddm(0x1149, be16(8)))),
                                                 sqlcard(0x02, -1, "XJ004", "XJ004.C")}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrdaServer server;
        Script s = upToSecchk().reply(0x2001, c.reply);
        // Only this case closes after the granted 0x52 reply, leaving the client waiting for the
        // rest of the chain.
        if (std::string(c.name).find("closes") != std::string::npos)
            s.close();
        server.addConnection(s);
        DRDA_Interface di(nullptr);
        EXPECT_EQ(login(di, server), c.ok);
        // Only this case carries an SQLCA, and its XJ004 becomes the last error.
        if (std::string(c.name).find("not found") != std::string::npos) {
            std::string state;
            std::vector<std::string> tokens;
            di.getLastError(state, tokens);
            EXPECT_EQ(state, "XJ004");
        }
        di.disconnect();
    }
}

TEST(FakeLogin, DeclinedMechanismSendsNoPassword)
{
    // In none of these does the ACCSEC reply grant mechanism 3 cleanly: another mechanism, a check
    // code beside it, or no mechanism at all.
    const std::pair<const char*, Bytes> cases[] = {
        {"other mechanism", accsecrd(9)},
        {"check code set", dss(0x02, 1, ddm(0x14AC, cat({ddm(0x11A2, be16(3)), ddm(0x11A4, {0x01})})))},
        {"no mechanism", dss(0x02, 1, ddm(0x14AC, {}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FakeDrdaServer server;
        server.addConnection(Script().reply(0x1041, excsatrd()).reply(0x106D, c.second));
        DRDA_Interface di(nullptr);
        EXPECT_FALSE(login(di, server));
        di.disconnect();
        ASSERT_TRUE(server.waitFinished(0));
        std::vector<Chain> req = server.requests(0);
        // Only two chains went out, EXCSAT and ACCSEC, so the client sent no security check.
        ASSERT_EQ(req.size(), 2u) << "nothing after ACCSEC";
        EXPECT_FALSE(contains(allWire(req), PASSWORD));
        std::string state;
        std::vector<std::string> tokens;
        di.getLastError(state, tokens);
        EXPECT_EQ(state, "08004");
    }
}

TEST(FakeLogin, CompressedAndSegmentedReplies)
{
    // Every reply of a login compressed; a PBSD large enough to be segmented.
    Bytes pbsdParams = cat({ddm(0xC002, Bytes(30000, 'S')), ddm(0xC002, Bytes(30000, 'T'))});
    // A reply message whose parameters exceed one segment: the DDM length
    // field is not consulted, the frame's end is.
    Bytes pbsdFrame = cat({frames::dssHeader(0, 0xD0, 0x02, 3), be16(4), be16(0xC000), pbsdParams});
    // toWire is expected to split the frame into segments; the assertion confirms the wire form
    // holds all 60000 parameter bytes and more.
    Bytes pbsdWire = frames::toWire(pbsdFrame);
    ASSERT_GT(pbsdWire.size(), 60000u);

    FakeDrdaServer server;
    // The commit's two replies are compressed too; 0x52 on the first keeps the chain open for the
    // SQLCARD.
    server.addConnection(Script()
                             .reply(0x1041, frames::compressedDss(0x02, 1, ddm(0x1443, {})))
                             .reply(0x106D, frames::compressedDss(0x02, 1, ddm(0x14AC, ddm(0x11A2, be16(3)))))
                             .reply(0x106E, secchkrm(0, 0))
                             .reply(0x2001, cat({accrdbrm(0x52, 0), pbsdWire}))
                             .reply(0x200E, cat({frames::compressedDss(0x52, 1, ddm(0x220C, ddm(0x1149, be16(0)))),
                                                 frames::compressedDss(0x02, 1, ddm(0x2408, sqlca(0, "00000", "")))})));
    DRDA_Interface di(nullptr);
    ASSERT_TRUE(login(di, server));
    EXPECT_TRUE(di.commit());
    std::string state;
    std::vector<std::string> tokens;
    di.getLastError(state, tokens);
    // A clean commit leaves state 00000 and no tokens.
    EXPECT_EQ(state, "00000");
    EXPECT_TRUE(tokens.empty());
    di.disconnect();
    EXPECT_TRUE(server.failures().empty());
}

TEST(FakeCommit, OutcomeOfTheReplyChain)
{
    const std::string tokenText = std::string("T1") + '\x14' + "23505";
    struct Case {
        const char* name;
        Bytes reply;
        bool ok;
        const char* state;
    };
    // State 58009 appears where severity 8 comes without an error SQLCA; 08006 appears where the
    // connection ends before the chain is complete.
    const Case cases[] = {
        {"confirmed", cat({enduowrm(0x52, 0), sqlcard(0x02, 0, "00000")}), true, "00000"},
        {"SQLCARD alone", sqlcard(0x02, 0, "00000"), true, "00000"},
        {"SQLCODE -1", cat({enduowrm(0x52, 4), sqlcard(0x02, -1, "40XC0")}), false, "40XC0"},
        {"SQLCODE -20001", cat({enduowrm(0x52, 4), sqlcard(0x02, -20001, "23505", tokenText)}), false, "23505"},
        {"severity 8, success SQLCA", cat({enduowrm(0x52, 8), sqlcard(0x02, 0, "00000")}), false, "58009"},
        {"SQLERRRM severity 8", cat({dss(0x52, 1, ddm(0x2213, ddm(0x1149, be16(8)))), sqlcard(0x02, -1, "XJ001")}),
         false, "XJ001"},
        {"other reply with severity 8", dss(0x02, 1, ddm(0x1254, ddm(0x1149, be16(8)))), false, "58009"},
        {"no reply", {}, false, "08006"},
        {"peer closes mid-frame", truncated(sqlcard(0x02, 0, "00000"), 12), false, "08006"},
        {"chain cut after ENDUOWRM", enduowrm(0x52, 0), false, "08006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrdaServer server;
        // After the commit request, the case's bytes are sent if there are any. Successful cases
        // then answer the rollback with a success SQLCARD, and failing ones close.
        Script s = loggedIn().expect(0x200E);
        if (!c.reply.empty())
            s.send(c.reply);
        if (c.ok)
            s.reply(0x200F, sqlcard(0x02, 0, "00000"));
        else
            s.close();
        server.addConnection(s);
        DRDA_Interface di(nullptr);
        ASSERT_TRUE(login(di, server));
        EXPECT_EQ(di.commit(), c.ok);
        std::string state;
        std::vector<std::string> tokens;
        di.getLastError(state, tokens);
        EXPECT_EQ(state, c.state);
        if (std::string(c.state) == "23505") {
            EXPECT_EQ(tokens, (std::vector<std::string>{"T1", "23505"}));
        }
        if (c.ok) {
            EXPECT_TRUE(di.rollback());
        } else {
            EXPECT_FALSE(di.rollback()) << "a broken or closed connection answers false at once";
        }
        di.disconnect();
    }
}

TEST(FakeCommit, HostileReplyThrowsAndBreaksTheConnection)
{
    // A parameter length of 0 would never advance a naive walk.
    Bytes hostile = cat({frames::dssHeader(14, 0xD0, 0x02, 1), be16(8), be16(0x220C), be16(0), be16(0x1149)});
    FakeDrdaServer server;
    server.addConnection(loggedIn().reply(0x200E, hostile));
    DRDA_Interface di(nullptr);
    ASSERT_TRUE(login(di, server));
    // A malformed reply throws instead of returning false and marks the network broken; the second
    // commit then fails without an exchange.
    EXPECT_THROW(di.commit(), drda::DRDAException);
    EXPECT_TRUE(di.network().broken());
    EXPECT_FALSE(di.commit());
    di.disconnect();
}

TEST(FakeConnect, RefusedOrLostAttributeExchange)
{
    {
        // The peer resets the connection: the write must not raise SIGPIPE.
        FakeDrdaServer server;
        // The server answers EXCSAT and then resets, so the connect itself succeeds.
        server.addConnection(Script().reply(0x1041, excsatrd()).reset());
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        ASSERT_TRUE(di.connect(server.hostAndPort().c_str(), cfg));
        // Waiting for the script to finish ensures the reset has already happened when login
        // writes.
        ASSERT_TRUE(server.waitFinished(0));
        EXPECT_FALSE(di.login("APP", PASSWORD, false, "", false));
        EXPECT_FALSE(di.commit());
        di.disconnect();
    }
    {
        // A foreign reply to EXCSAT fails the connect, and the socket is closed.
        FakeDrdaServer server;
        server.addConnection(Script().reply(0x1041, syntaxrm(1)));
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        EXPECT_FALSE(di.connect(server.hostAndPort().c_str(), cfg));
        EXPECT_FALSE(di.network().connected());
        EXPECT_TRUE(server.waitFinished(0)) << "the client closed its socket";
    }
    {
        FakeDrdaServer server;
        // The server reads EXCSAT and closes without replying, which gives SQLSTATE 08001.
        server.addConnection(Script().expect(0x1041).close());
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        EXPECT_FALSE(di.connect(server.hostAndPort().c_str(), cfg));
        EXPECT_FALSE(di.network().connected());
        std::string state;
        std::vector<std::string> tokens;
        di.getLastError(state, tokens);
        EXPECT_EQ(state, "08001");
    }
}

TEST(FakeConnect, TlsVerification)
{
    tavlor_test::TestCerts certs;
    // The server certificate is also its own CA file; otherCa has a different key for the same DNS
    // name, and client is the certificate the client presents.
    auto serverCert = certs.selfSigned("server", {"DNS:localhost", "IP:127.0.0.1"});
    auto otherCa = certs.selfSigned("other", {"DNS:localhost"});
    auto client = certs.selfSigned("client", {"DNS:client"});

    struct Case {
        const char* name;
        std::string host;
        std::string caFile;
        bool trust;
        bool ok;
    };
    // "vm" is not among the server's alternative names; with trust on, a CA that is not known is
    // still accepted.
    const Case cases[] = {
        {"verified host name", "localhost", serverCert.certFile, false, true},
        {"verified address", "127.0.0.1", serverCert.certFile, false, true},
        {"host name mismatch", "vm", serverCert.certFile, false, false},
        {"unknown CA", "localhost", otherCa.certFile, false, false},
        {"unknown CA, trust on", "localhost", otherCa.certFile, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrdaServer server(FakeDrdaServer::TlsOptions{serverCert.certFile, serverCert.keyFile});
        server.addConnection(Script().reply(0x1041, excsatrd()));
        ::setenv("SSL_CERT_FILE", c.caFile.c_str(), 1);
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        cfg.setMethod("peerAuthentication");
        cfg.setCertificate(client.certFile);
        cfg.setPrivateKey(client.keyFile);
        cfg.setTrust(c.trust);
        std::string where = c.host + ":" + std::to_string(server.port());
        EXPECT_EQ(di.connect(where.c_str(), cfg), c.ok);
        di.disconnect();
        ::unsetenv("SSL_CERT_FILE");
    }
}

TEST(FakeCommit, DisconnectWakesAnExchangeWaitingForTheServer)
{
    // The stall holds the server after it receives the commit request until the gate is released.
    auto gate = std::make_shared<tavlor_test::Gate>();
    FakeDrdaServer server;
    server.addConnection(loggedIn().expect(0x200E).stall(gate));
    DRDA_Interface di(nullptr);
    ASSERT_TRUE(login(di, server));
    bool committed = true;
    std::thread waiter([&] { committed = di.commit(); });
    // Disconnect is called only once the server is known to be stalled, so the commit is really
    // waiting.
    gate->waitReached();
    di.disconnect();
    waiter.join();
    EXPECT_FALSE(committed);
    EXPECT_FALSE(di.network().connected());
    // Releasing the gate lets the stalled server connection end.
    gate->release();
}

TEST(FakeLogin, KerberosRequestsStopBeforeAnySecurityCheck)
{
    // The server accepts mechanism 11 and names its principal; the method
    // decides what happens next, and no SECCHK goes out in this build.
    for (const char* method : {"Heimdal", "mit", "MIT", ""}) {
        SCOPED_TRACE(method);
        FakeDrdaServer server;
        server.addConnection(Script().reply(0x1041, excsatrd()).reply(
            0x106D, dss(0x02, 1, ddm(0x14AC, cat({ddm(0x11A2, be16(11)), ddm(0x1C02, frames::text("drda/host@R"))})))));
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        ASSERT_TRUE(di.connect(server.hostAndPort().c_str(), cfg));
        EXPECT_FALSE(di.login("", "", true, method, false));
        di.disconnect();
        ASSERT_TRUE(server.waitFinished(0));
        std::vector<Chain> req = server.requests(0);
        ASSERT_EQ(req.size(), 2u);
        // The mechanism is the last parameter of ACCSEC, so its final byte is 11.
        EXPECT_EQ(req[1].frames[0].data.back(), 11) << "ACCSEC asks for mechanism 11";
    }
}

namespace {

// Seconds since `start`.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Releases `gate` after a while, so that a client that does not bound its
// wait ends the test with a failure rather than a hang.
struct LateRelease {
    std::shared_ptr<tavlor_test::Gate> gate;
    std::thread thread;
    explicit LateRelease(std::shared_ptr<tavlor_test::Gate> g) : gate(std::move(g))
    {
        thread = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::seconds(20));
            gate->release();
        });
    }
    ~LateRelease()
    {
        // Releases at once when the case ends, so the stalled server does not wait out the 20
        // seconds.
        gate->release();
        thread.detach();
    }
};

} // namespace

TEST(FakeConnect, SilentOrForeignPeersEndTheConnectInTime)
{
    using drda::net::WaitLimits;
    struct Case {
        const char* name;
        Bytes reply;       // sent after EXCSAT arrives; empty: silence
        bool deadline;     // a 1 s deadline holds the connect
        int expiry;        // what takeExpired() tells afterwards
    };
    // Only silence needs a deadline and expires with DEADLINE. For the two malformed replies, the
    // client has to reject the bytes themselves, so no limit expires and the expiry reads NONE.
    const Case cases[] = {
        {"silent listener", {}, true, WaitLimits::DEADLINE},
        // "HT" announces 18516 bytes; byte 2 is no DDM identifier.
        {"foreign reply", frames::text("HTTP/1.1 400 Bad Request\r\n"), false, WaitLimits::NONE},
        {"length below a DSS header", {0x00, 0x05, 0xD0, 0x02, 0x00}, false, WaitLimits::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<tavlor_test::Gate>();
        LateRelease late(gate);
        FakeDrdaServer server;
        Script script = Script().expect(0x1041);
        if (!c.reply.empty())
            script.send(c.reply);
        server.addConnection(script.stall(gate));
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        if (c.deadline)
            di.network().setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(di.connect(server.hostAndPort().c_str(), cfg));
        // Ten seconds is well below LateRelease's twenty, so a client that waits without a bound
        // shows up as a failure.
        EXPECT_LT(secondsSince(start), 10.0);
        EXPECT_EQ(di.network().takeExpired(), c.expiry);
        EXPECT_FALSE(di.network().connected());
        di.network().clearDeadline();
    }
}

TEST(FakeCommit, ReplyTimeoutBreaksTheConnectionAndLaterCallsFailAtOnce)
{
    auto gate = std::make_shared<tavlor_test::Gate>();
    LateRelease late(gate);
    FakeDrdaServer server;
    server.addConnection(loggedIn().expect(0x200E).stall(gate));
    DRDA_Interface di(nullptr);
    ASSERT_TRUE(login(di, server));
    // The reply timeout is one second, hence the 0.9 s lower bound below.
    di.network().setReplyTimeout(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(di.commit());
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 10.0);
    EXPECT_EQ(di.network().takeExpired(), drda::net::WaitLimits::REPLY_TIMEOUT);
    EXPECT_TRUE(di.network().broken());
    start = std::chrono::steady_clock::now();
    // The broken connection fails at once, with no wait, so no limit expires this time.
    EXPECT_FALSE(di.commit());
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(di.network().takeExpired(), drda::net::WaitLimits::NONE);
}

TEST(FakeConnect, FailuresSayWhatFailed)
{
    // Where the connect or the login fails: the SQLSTATE, a word of the
    // reason, the number of request chains the server saw.
    std::string refusedPort;
    {
        // The port is taken while the server lives; after the block ends nothing listens there,
        // which gives the "connection refused" case.
        FakeDrdaServer gone;
        refusedPort = gone.hostAndPort();
    }
    struct Case {
        const char* name;
        Script script;
        const char* uid;
        const char* state;
        const char* reason;
        bool connects;
        size_t chains;
    };
    // 256 bytes, one more than the 255 allowed; it is rejected before anything is sent, so the
    // server sees only the EXCSAT chain.
    const std::string longUid(256, 'u');
    const Case cases[] = {
        {"a foreign reply to EXCSAT", Script().reply(0x1041, syntaxrm(1)), "APP", "08001", "not a DRDA server", false, 1},
        {"no reply to EXCSAT", Script().expect(0x1041).close(), "APP", "08001", "not a DRDA server", false, 1},
        {"the connection lost at ACCSEC", Script().reply(0x1041, excsatrd()).expect(0x106D).close(), "APP", "08006",
         "closed the connection", true, 2},
        {"the connection lost at SECCHK", Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(3)).expect().close(),
         "APP", "08006", "closed the connection", true, 3},
        {"user id or password invalid",
         Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(3)).reply(0x106E, secchkrm(8, 0x13)), "APP",
         "28000", "SECCHKCD 0x13", true, 3},
        {"password expired",
         Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(3)).reply(0x106E, secchkrm(8, 0x0E)), "APP",
         "28000", "password expired", true, 3},
        {"mechanism refused at the security check",
         Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(3)).reply(0x106E, secchkrm(8, 0x01)), "APP",
         "08004", "SECCHKCD 0x01", true, 3},
        {"a user id over 255 bytes", Script().reply(0x1041, excsatrd()), longUid.c_str(), "HY024", "255 bytes", true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrdaServer server;
        server.addConnection(c.script);
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        const bool connected = di.connect(server.hostAndPort().c_str(), cfg);
        EXPECT_EQ(connected, c.connects);
        if (connected) {
            EXPECT_FALSE(di.login(c.uid, PASSWORD, false, "", false));
        }
        std::string state;
        std::vector<std::string> tokens;
        di.getLastError(state, tokens);
        EXPECT_EQ(state, c.state);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_NE(tokens[0].find(c.reason), std::string::npos) << tokens[0];
        // None of these errors comes from a server SQLCA, so no SQLCODE is kept; compare
        // TheServersRefusalKeepsItsSqlcode.
        EXPECT_FALSE(di.lastErrorFromServer());
        EXPECT_EQ(di.lastSqlCode(), 0);
        if (std::string(c.state) == "HY024") {
            EXPECT_FALSE(di.network().broken()) << "nothing was sent: the connection stays usable";
        }
        di.disconnect();
        ASSERT_TRUE(server.waitFinished(0));
        // The count of request chains places each failure: for example, a loss at SECCHK leaves 3.
        EXPECT_EQ(server.requests(0).size(), c.chains);
    }

    // Failures before any byte reaches a server.
    struct Early {
        const char* name;
        std::string where;
        std::string method, cert;
        const char* reason;
    } early[] = {
        {"nothing listens", refusedPort, "none", "", "connection refused"},
        {"unknown host", "no-such-host.invalid:1527", "none", "", "not found"},
        {"a certificate file that is missing", refusedPort, "peerAuthentication", "/nonexistent/cert.pem",
         "\"/nonexistent/cert.pem\" cannot be read"},
    };
    for (const Early& e : early) {
        SCOPED_TRACE(e.name);
        DRDA_Interface di(nullptr);
        SSL_Config cfg;
        cfg.setMethod(e.method);
        cfg.setCertificate(e.cert);
        // Trust is on, so in the third case the missing certificate file is the failure being
        // checked.
        cfg.setTrust(true);
        EXPECT_FALSE(di.connect(e.where.c_str(), cfg));
        std::string state;
        std::vector<std::string> tokens;
        di.getLastError(state, tokens);
        EXPECT_EQ(state, "08001");
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_NE(tokens[0].find(e.reason), std::string::npos) << tokens[0];
    }
}

TEST(FakeLogin, TheServersRefusalKeepsItsSqlcode)
{
    FakeDrdaServer server;
    // The access refusal carries an SQLCARD, and its SQLCODE -40001 is what lastSqlCode must
    // report.
    server.addConnection(upToSecchk().reply(
        0x2001, cat({dss(0x52, 3, ddm(0x2211, ddm(0x1149, be16(8)))), sqlcard(0x02, -40001, "08004", "XJ004.C")})));
    DRDA_Interface di(nullptr);
    EXPECT_FALSE(login(di, server));
    EXPECT_TRUE(di.lastErrorFromServer());
    EXPECT_EQ(di.lastSqlCode(), -40001);
    di.disconnect();
}
