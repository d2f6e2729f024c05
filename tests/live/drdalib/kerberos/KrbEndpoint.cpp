/*
 * Builds the reply frames of a fake DRDA server that offers Kerberos, and runs the server half of
 * its security check. accsecrd, secchkrm and accessGranted assemble DSS frames from the
 * frames::dss, ddm and cat helpers. Acceptor::answer takes the token from the first frame of a
 * SECCHK chain and passes it to gss_accept_sec_context. It records the client name and both
 * tokens, then returns a SECCHKRM that grants or refuses according to the mode. KdcTest keeps one
 * LocalKdc in static members for a whole suite, and SetUp skips or fails each test when that realm
 * is missing.
 */
#include "KrbEndpoint.h"

#include <cstdio>

#include "support/LiveServer.h"

namespace tavlor_test {
namespace krbtest {

using frames::be16;
using frames::cat;
using frames::ddm;
using frames::dss;

Bytes accsecrd(const std::string& principal)
{
    return dss(0x02, 1, ddm(0x14AC, cat({ddm(0x11A2, be16(11)), ddm(0x1C02, frames::text(principal))})));
}

Bytes secchkrm(uint16_t svrcod, uint8_t secchkcd, const Bytes& token)
{
    // The token parameter is added only when non-empty, so refusals carry none.
    Bytes body = cat({ddm(0x1149, be16(svrcod)), ddm(0x11A4, {secchkcd})});
    if (!token.empty())
        body = cat({body, ddm(0x11DC, token)});
    return dss(0x02, 1, ddm(0x1219, body));
}

Bytes accessGranted()
{
    // Two DSS frames are concatenated into one reply.
    return cat({dss(0x52, 2, ddm(0x2201, ddm(0x1149, be16(0)))), dss(0x02, 2, ddm(0xC000, ddm(0xC001, {0x02})))});
}

// Stops at the end of b: for a 12-byte b, hex(b, 10, 4) gives two entries. tmp holds two digits, a
// space and the terminator.
std::string hex(const Bytes& b, size_t from, size_t n)
{
    std::string s;
    char tmp[4];
    for (size_t i = from; i < from + n && i < b.size(); ++i) {
        std::snprintf(tmp, sizeof tmp, "%02x ", b[i]);
        s += tmp;
    }
    return s;
}

Acceptor::~Acceptor()
{
    // Releases the GSS context only if answer created one.
    OM_uint32 minor;
    if (ctx != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
}

Bytes Acceptor::answer(const Chain& chain)
{
    // m is held for the whole answer, so the recorded fields always change together.
    std::lock_guard<std::mutex> g(m);
    Bytes in;
    // A missing chain or token refuses at once and leaves ctx and the recorded fields unchanged.
    if (chain.frames.empty() || !frames::requestParameter(chain.frames[0], 0x11DC, in))
        return secchkrm(8, 0x19, {});
    clientToken = in;
    gss_buffer_desc input{in.size(), in.data()};
    gss_buffer_desc output{0, nullptr};
    gss_name_t source = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    // ctx is kept across calls, so a second SECCHK continues the same context. major and flags
    // keep the result for the test.
    major = gss_accept_sec_context(&minor, &ctx, GSS_C_NO_CREDENTIAL, &input, GSS_C_NO_CHANNEL_BINDINGS, &source,
                                   nullptr, &output, &flags, nullptr, nullptr);
    if (source != GSS_C_NO_NAME) {
        gss_buffer_desc text{0, nullptr};
        if (gss_display_name(&minor, source, &text, nullptr) == GSS_S_COMPLETE)
            client.assign(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
        gss_release_name(&minor, &source);
    }
    // The output token is copied before it is released. serverToken keeps the unaltered token even
    // in CorruptReply mode.
    Bytes reply(static_cast<uint8_t*>(output.value), static_cast<uint8_t*>(output.value) + output.length);
    gss_release_buffer(&minor, &output);
    serverToken = reply;
    // Refuse mode still runs the accept, so client and the tokens are recorded before the refusal.
    if (major != GSS_S_COMPLETE || mode == Mode::Refuse)
        return secchkrm(8, 0x19, {});
    if (mode == Mode::CorruptReply && !reply.empty())
        reply[reply.size() - 1] ^= 0x5A;
    return secchkrm(0, 0, reply);
}

LocalKdc* KdcTest::s_kdc = nullptr;
std::string KdcTest::s_error;

// On any failure s_kdc stays null and s_error holds the reason SetUp reports.
void KdcTest::SetUpTestSuite()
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

void KdcTest::TearDownTestSuite()
{
    delete s_kdc; // stops the KDC and removes the realm's folder
    s_kdc = nullptr;
}

void KdcTest::SetUp()
{
    if (s_kdc)
        return;
    // Each test fails instead of skipping when LiveServer::required() says live servers are
    // mandatory.
    if (LiveServer::required())
        FAIL() << s_error;
    GTEST_SKIP() << s_error;
}

} // namespace krbtest
} // namespace tavlor_test
