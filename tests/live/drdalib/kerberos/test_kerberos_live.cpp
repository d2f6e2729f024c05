// Kerberos login against a real MIT KDC: a temporary realm, a user ticket in
// a credentials cache of its own, and a DRDA endpoint whose security check is
// a real GSS-API acceptor with the service's keytab. The driver loads GSS-API
// itself at run time; this executable links it for the acceptor only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KrbEndpoint.h"
#include "drdalib/dconnection.h"
#include "support/LastError.h"
#include "support/RecordingLogger.h"

using drda::DRDA_Interface;
using drda::net::SSL_Config;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::LocalKdc;
using tavlor_test::RecordingLogger;
using tavlor_test::Script;
using namespace tavlor_test::krbtest;
namespace frames = tavlor_test::frames;
using frames::be16;
using tavlor_test::LastState;

namespace {

} // namespace

class LiveKerberos : public KdcTest {
protected:
    // One Kerberos login against an endpoint naming `principal`; the
    // acceptor answers the security check when one arrives.
    bool login(const std::string& principal, Acceptor* acceptor, bool granted)
    {
        Script script = Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(principal));
        if (acceptor)
            script.expect(0x106E).send(acceptor->responder());
        if (granted)
            script.reply(0x2001, accessGranted());
        server.addConnection(script);
        SSL_Config cfg;
        bool ok = di.connect(server.hostAndPort().c_str(), cfg) && di.login("", "", true, "", false);
        di.disconnect();
        EXPECT_TRUE(server.waitFinished(0));
        EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());
        return ok;
    }

    FakeDrdaServer server;
    RecordingLogger log;
    DRDA_Interface di{&log};
};

TEST_F(LiveKerberos, UserWithTicketLogsIn)
{
    Acceptor acceptor(Acceptor::Mode::Accept);
    EXPECT_TRUE(login(service(), &acceptor, true)) << log.text();

    std::vector<Chain> all = server.requests(0);
    std::vector<Chain> secchk = requestsOfKind(all, 0x106E);
    ASSERT_EQ(secchk.size(), 1u);
    EXPECT_EQ(secchk[0].frames.at(0).correlator(), 1);
    Bytes secmec;
    ASSERT_TRUE(frames::requestParameter(secchk[0].frames.at(0), 0x11A2, secmec));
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
    for (const Bytes* t : {&acceptor.clientToken, &acceptor.serverToken})
        for (size_t at : {size_t(16), t->size() / 2, t->size() - 8})
            EXPECT_EQ(text.find(hex(*t, at, 6)), std::string::npos) << "token bytes in the log";
}

TEST_F(LiveKerberos, Refusals)
{
    // A ticket that has run out by the time it is used.
    std::string error;
    std::string expired = s_kdc->ticketInNewCache("1s", error);
    ASSERT_FALSE(expired.empty()) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    struct Case {
        const char* name;
        std::string principal;
        std::string cache; // replaces the user's cache when set
        std::unique_ptr<Acceptor> acceptor; // null: no security check reaches the server
        const char* logged;
    };
    Case cases[] = {
        {"no ticket", service(), s_kdc->emptyCache(), nullptr, "could not create gss context"},
        {"expired ticket", service(), expired, nullptr, "could not create gss context"},
        {"service unknown to the KDC", std::string("nosuch/localhost@") + LocalKdc::REALM, "", nullptr,
         "could not create gss context"},
        {"server refuses the token", service(), "", std::make_unique<Acceptor>(Acceptor::Mode::Refuse), "SVRCOD 8"},
        {"corrupted server token", service(), "", std::make_unique<Acceptor>(Acceptor::Mode::CorruptReply),
         "GSS-API error initializing context"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cache = std::getenv("KRB5CCNAME");
        if (!c.cache.empty())
            setenv("KRB5CCNAME", c.cache.c_str(), 1);
        FakeDrdaServer endpoint;
        RecordingLogger caseLog;
        {
            DRDA_Interface conn(&caseLog);
            Script script = Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(c.principal));
            Acceptor* acceptor = c.acceptor.get();
            if (acceptor)
                script.expect(0x106E).send(acceptor->responder());
            endpoint.addConnection(script);
            SSL_Config cfg;
            ASSERT_TRUE(conn.connect(endpoint.hostAndPort().c_str(), cfg));
            EXPECT_FALSE(conn.login("", "", true, "MIT", false));
            EXPECT_EQ(LastState(conn).substr(0, 2), "08");
            conn.disconnect();
        }
        setenv("KRB5CCNAME", cache.c_str(), 1);
        ASSERT_TRUE(endpoint.waitFinished(0));
        EXPECT_TRUE(endpoint.failures().empty()) << ::testing::PrintToString(endpoint.failures());
        EXPECT_EQ(requestsOfKind(endpoint.requests(0), 0x2001).size(), 0u) << "no ACCRDB after a refusal";
        EXPECT_NE(caseLog.text().find(c.logged), std::string::npos) << caseLog.text().substr(0, 6000);
        if (c.acceptor) {
            EXPECT_EQ(c.acceptor->major, OM_uint32(GSS_S_COMPLETE)) << "the client's token was sound";
        }
    }
}
