// Kerberos login against a real MIT KDC: a temporary realm, a user ticket in
// a credentials cache of its own, and a DRDA endpoint whose security check is
// a real GSS-API acceptor with the service's keytab. The driver loads GSS-API
// itself at run time; this executable links it for the acceptor only.
#include <gtest/gtest.h>

#include <gssapi/gssapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LocalKdc.h"
#include "drdalib/dconnection.h"
#include "support/DssFrames.h"
#include "support/FakeDrdaServer.h"
#include "support/LiveServer.h"
#include "support/RecordingLogger.h"

using drda::DRDA_Interface;
using drda::net::SSL_Config;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::LocalKdc;
using tavlor_test::RecordingLogger;
using tavlor_test::Script;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::cat;
using frames::ddm;
using frames::dss;

namespace {

// Canned answer to request 0x1041: one DSS of format 0x02 with correlator 1 that wraps 0x1443
// around a single fixed parameter.
Bytes excsatrd() { return dss(0x02, 1, ddm(0x1443, ddm(0x116D, {0xC4, 0x85, 0x99, 0x82, 0xA8}))); }
// Canned answer to request 0x106D: it offers be16(11) under 0x11A2, which UserWithTicketLogsIn
// expects the client to send back, and names the principal the client must get a ticket for.
Bytes accsecrd(const std::string& principal)
{
    return dss(0x02, 1, ddm(0x14AC, cat({ddm(0x11A2, be16(11)), ddm(0x1C02, frames::text(principal))})));
}
// Builds the security-check answer. The 0x11DC token parameter is added only when `token` is
// non-empty, so a refusal carries no server token.
Bytes secchkrm(uint16_t svrcod, uint8_t secchkcd, const Bytes& token)
{
    Bytes body = cat({ddm(0x1149, be16(svrcod)), ddm(0x11A4, {secchkcd})});
    if (!token.empty())
        body = cat({body, ddm(0x11DC, token)});
    return dss(0x02, 1, ddm(0x1219, body));
}
// Two DSSes, both with correlator 2, which is the correlator UserWithTicketLogsIn expects on the
// client's 0x2001 request.
Bytes accessGranted()
{
    return cat({dss(0x52, 2, ddm(0x2201, ddm(0x1149, be16(0)))), dss(0x02, 2, ddm(0xC000, ddm(0xC001, {0x02})))});
}

// Finds parameter `cp` in one frame and copies its value, without its 4-byte header, into `out`.
// It returns false when the parameter is absent or a length is malformed.
bool param(const frames::Frame& f, uint16_t cp, Bytes& out)
{
    // Parameters start after the 6-byte DSS header and the command's own 4-byte length and code
    // point. For example, bytes 00 06 11 A2 00 0B at offset 10 give out = {00, 0B} for cp 0x11A2.
    size_t i = 10;
    while (i + 4 <= f.data.size()) {
        size_t len = size_t(f.data[i]) << 8 | f.data[i + 1];
        uint16_t pcp = uint16_t(f.data[i + 2] << 8 | f.data[i + 3]);
        // A length below 4 would never advance `i`, and a length past the end would read outside
        // the frame, so both stop the search.
        if (len < 4 || i + len > f.data.size())
            return false;
        if (pcp == cp) {
            out.assign(f.data.begin() + i + 4, f.data.begin() + i + len);
            return true;
        }
        i += len;
    }
    return false;
}

// Formats up to `n` bytes starting at `from` as "xx " groups, with the trailing space kept. The
// loop also stops at the end of `b`, so an offset near the end gives a shorter string.
std::string hex(const Bytes& b, size_t from, size_t n)
{
    std::string s;
    char tmp[4];
    for (size_t i = from; i < from + n && i < b.size(); ++i) {
        // Each group needs two hex digits, a space and the terminator, so 4 chars.
        std::snprintf(tmp, sizeof tmp, "%02x ", b[i]);
        s += tmp;
    }
    return s;
}

// The server side of the security check: accepts the client's token with
// the service key from KRB5_KTNAME and answers with its own token.
struct Acceptor {
    // Refuse still runs the real acceptor but answers with a refusal. CorruptReply sends the
    // acceptor's token with its last byte flipped, so the client's check of the server's answer
    // must fail.
    enum class Mode { Accept, Refuse, CorruptReply };
    explicit Acceptor(Mode m) : mode(m) {}
    ~Acceptor()
    {
        OM_uint32 minor;
        if (ctx != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    }

    // Runs one acceptor step on the first frame of the security-check chain and turns the outcome
    // into a security-check reply. It records the client name, both tokens, the status and the
    // flags for the tests to inspect. The lock serializes calls and guards those fields.
    Bytes answer(const Chain& chain)
    {
        std::lock_guard<std::mutex> g(m);
        Bytes in;
        // With no chain or no token parameter, the reply is a refusal and the GSS-API state is
        // left untouched.
        if (chain.frames.empty() || !param(chain.frames[0], 0x11DC, in))
            return secchkrm(8, 0x19, {});
        clientToken = in;
        gss_buffer_desc input{in.size(), in.data()};
        gss_buffer_desc output{0, nullptr};
        gss_name_t source = GSS_C_NO_NAME;
        OM_uint32 minor = 0;
        // GSS_C_NO_CREDENTIAL makes the library use its default acceptor key, which the struct
        // comment ties to KRB5_KTNAME. `ctx` persists across calls, so a second call would
        // continue the same context.
        major = gss_accept_sec_context(&minor, &ctx, GSS_C_NO_CREDENTIAL, &input, GSS_C_NO_CHANNEL_BINDINGS,
                                       &source, nullptr, &output, &flags, nullptr, nullptr);
        if (source != GSS_C_NO_NAME) {
            gss_buffer_desc text{0, nullptr};
            if (gss_display_name(&minor, source, &text, nullptr) == GSS_S_COMPLETE)
                client.assign(static_cast<const char*>(text.value), text.length);
            gss_release_buffer(&minor, &text);
            gss_release_name(&minor, &source);
        }
        // The output token is copied and released before the status is checked, so `serverToken`
        // is also recorded when the step fails.
        Bytes reply(static_cast<uint8_t*>(output.value), static_cast<uint8_t*>(output.value) + output.length);
        gss_release_buffer(&minor, &output);
        serverToken = reply;
        if (major != GSS_S_COMPLETE || mode == Mode::Refuse)
            return secchkrm(8, 0x19, {});
        // The XOR with 0x5A changes the final byte of the token so that it no longer matches what
        // the client expects.
        if (mode == Mode::CorruptReply && !reply.empty())
            reply[reply.size() - 1] ^= 0x5A;
        return secchkrm(0, 0, reply);
    }

    Mode mode;
    std::mutex m;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    // Starts as a failure, so a test that reads it after no acceptor call sees a failure.
    OM_uint32 major = GSS_S_FAILURE;
    OM_uint32 flags = 0;
    std::string client;
    Bytes clientToken, serverToken;
};

// Keeps, in order, only the chains whose code point equals `cp`.
std::vector<Chain> requestsOfKind(const std::vector<Chain>& all, uint16_t cp)
{
    std::vector<Chain> out;
    for (const Chain& c : all)
        if (c.codePoint() == cp)
            out.push_back(c);
    return out;
}

// Only the state string is returned; the error tokens are dropped.
std::string lastState(DRDA_Interface& di)
{
    std::string state;
    std::vector<std::string> tokens;
    di.getLastError(state, tokens);
    return state;
}

} // namespace

class LiveKerberos : public ::testing::Test {
protected:
    // One KDC serves the whole suite. On any problem `s_kdc` stays null and `s_error` keeps the
    // reason for SetUp to report.
    static void SetUpTestSuite()
    {
        s_error.clear();
        if (!LocalKdc::toolsPresent()) {
            s_error = "the MIT KDC tools (krb5-kdc, krb5-admin-server, krb5-user) are not installed";
            return;
        }
        s_kdc = new LocalKdc();
        if (!s_kdc->start(s_error)) {
            delete s_kdc;
            s_kdc = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_kdc; // stops the KDC and removes the realm's folder
        s_kdc = nullptr;
    }

    void SetUp() override
    {
        if (s_kdc)
            return;
        // When the live servers are required, a missing KDC fails each test instead of skipping
        // it.
        if (tavlor_test::LiveServer::required())
            FAIL() << s_error;
        GTEST_SKIP() << s_error;
    }

    // One Kerberos login against an endpoint naming `principal`; the
    // acceptor answers the security check when one arrives.
    bool login(const std::string& principal, Acceptor* acceptor, bool granted)
    {
        // The endpoint answers 0x1041 and 0x106D in order. The security check is scripted only
        // when an acceptor is given, and 0x2001 only when access should be granted.
        Script script = Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(principal));
        if (acceptor)
            script.expect(0x106E).send([acceptor](const Chain& c) { return acceptor->answer(c); });
        if (granted)
            script.reply(0x2001, accessGranted());
        server.addConnection(script);
        SSL_Config cfg;
        // disconnect runs whether or not connect or login succeeded, so the scripted connection
        // always ends before it is checked.
        bool ok = di.connect(server.hostAndPort().c_str(), cfg) && di.login("", "", true, "", false);
        di.disconnect();
        EXPECT_TRUE(server.waitFinished(0));
        EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());
        return ok;
    }

    std::string service() const { return std::string(LocalKdc::SERVICE) + "@" + LocalKdc::REALM; }

    static LocalKdc* s_kdc;
    static std::string s_error;

    FakeDrdaServer server;
    RecordingLogger log;
    DRDA_Interface di{&log};
};

LocalKdc* LiveKerberos::s_kdc = nullptr;
std::string LiveKerberos::s_error;

TEST_F(LiveKerberos, UserWithTicketLogsIn)
{
    Acceptor acceptor(Acceptor::Mode::Accept);
    EXPECT_TRUE(login(service(), &acceptor, true)) << log.text();

    std::vector<Chain> all = server.requests(0);
    std::vector<Chain> secchk = requestsOfKind(all, 0x106E);
    ASSERT_EQ(secchk.size(), 1u);
    // Correlator 1 on the security check and 2 on the 0x2001 request match the canned replies
    // above.
    EXPECT_EQ(secchk[0].frames.at(0).correlator(), 1);
    Bytes secmec;
    ASSERT_TRUE(param(secchk[0].frames.at(0), 0x11A2, secmec));
    EXPECT_EQ(secmec, be16(11));
    std::vector<Chain> accrdb = requestsOfKind(all, 0x2001);
    ASSERT_EQ(accrdb.size(), 1u);
    EXPECT_EQ(accrdb[0].frames.at(0).correlator(), 2);

    // The acceptor saw the user, mutual authentication was asked for and the
    // client verified the server's answer (login checks the flag).
    EXPECT_EQ(acceptor.major, OM_uint32(GSS_S_COMPLETE));
    EXPECT_EQ(acceptor.client, std::string(LocalKdc::USER) + "@" + LocalKdc::REALM);
    EXPECT_NE(acceptor.flags & GSS_C_MUTUAL_FLAG, 0u);
    ASSERT_FALSE(acceptor.clientToken.empty());
    ASSERT_FALSE(acceptor.serverToken.empty());

    // Only the tokens' sizes reach the log.
    std::string text = log.text();
    char size[64];
    std::snprintf(size, sizeof size, "Sending init_sec_context token (size=%zu)", acceptor.clientToken.size());
    EXPECT_NE(text.find(size), std::string::npos);
    // Six-byte samples taken near the start, in the middle and near the end of each token must not
    // appear in the log as hex.
    for (const Bytes* t : {&acceptor.clientToken, &acceptor.serverToken})
        for (size_t at : {size_t(16), t->size() / 2, t->size() - 8})
            EXPECT_EQ(text.find(hex(*t, at, 6)), std::string::npos) << "token bytes in the log";
}

TEST_F(LiveKerberos, Refusals)
{
    struct Case {
        const char* name;
        std::string principal;
        bool noTicket;
        // Without an acceptor the script expects no 0x106E, so the client has to fail before
        // sending a security check.
        std::unique_ptr<Acceptor> acceptor; // null: no security check reaches the server
        const char* logged;
    };
    Case cases[] = {
        {"no ticket", service(), true, nullptr, "could not create gss context"},
        {"service unknown to the KDC", std::string("nosuch/localhost@") + LocalKdc::REALM, false, nullptr,
         "could not create gss context"},
        {"server refuses the token", service(), false, std::make_unique<Acceptor>(Acceptor::Mode::Refuse),
         "SVRCOD 8"},
        {"corrupted server token", service(), false, std::make_unique<Acceptor>(Acceptor::Mode::CorruptReply),
         "GSS-API error initializing context"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's cache is saved here and restored after the connection's scope, so later cases
        // and tests get their ticket back.
        std::string cache = std::getenv("KRB5CCNAME");
        if (c.noTicket)
            setenv("KRB5CCNAME", s_kdc->emptyCache().c_str(), 1);
        FakeDrdaServer endpoint;
        RecordingLogger caseLog;
        {
            // The inner scope destroys the connection before KRB5CCNAME is restored and the
            // endpoint is checked.
            DRDA_Interface conn(&caseLog);
            Script script = Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(c.principal));
            Acceptor* acceptor = c.acceptor.get();
            if (acceptor)
                script.expect(0x106E).send([acceptor](const Chain& ch) { return acceptor->answer(ch); });
            endpoint.addConnection(script);
            SSL_Config cfg;
            ASSERT_TRUE(conn.connect(endpoint.hostAndPort().c_str(), cfg));
            EXPECT_FALSE(conn.login("", "", true, "MIT", false));
            // Every refusal must leave a state beginning with "08", whichever side refused.
            EXPECT_EQ(lastState(conn).substr(0, 2), "08");
            conn.disconnect();
        }
        setenv("KRB5CCNAME", cache.c_str(), 1);
        ASSERT_TRUE(endpoint.waitFinished(0));
        EXPECT_TRUE(endpoint.failures().empty()) << ::testing::PrintToString(endpoint.failures());
        EXPECT_EQ(requestsOfKind(endpoint.requests(0), 0x2001).size(), 0u) << "no ACCRDB after a refusal";
        EXPECT_NE(caseLog.text().find(c.logged), std::string::npos) << caseLog.text().substr(0, 6000);
        if (c.acceptor) {
            // A complete acceptor status shows that the failure came from the server's answer, not
            // from the client's token.
            EXPECT_EQ(c.acceptor->major, OM_uint32(GSS_S_COMPLETE)) << "the client's token was sound";
        }
    }
}
