// The DRDA side of the live Kerberos tests: reply frames of a server that
// offers Kerberos, a GSS-API acceptor that answers the security check with
// the service key of the local realm, and the test fixture that starts and
// stops that realm once per test suite.
#pragma once

#include <gssapi/gssapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "LocalKdc.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"
#include "support/FakeDrdaServer.h"

namespace tavlor_test {
namespace krbtest {

using frames::excsatrd;
// ACCSECRD accepting mechanism 11 and naming `principal` as plain ASCII.
Bytes accsecrd(const std::string& principal);
Bytes secchkrm(uint16_t svrcod, uint8_t secchkcd, const Bytes& token);
// ACCRDBRM chained to a PBSD, for ACCRDB correlator 2.
Bytes accessGranted();

// `n` bytes from `from` as a frame dump writes them ("%02x " each).
std::string hex(const Bytes& b, size_t from, size_t n);

// The server side of the security check: accepts the client's token with the
// service key from KRB5_KTNAME and answers with its own.
class Acceptor {
public:
    enum class Mode { Accept, Refuse, CorruptReply };
    explicit Acceptor(Mode m) : mode(m) {}
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // The SECCHKRM for one SECCHK chain.
    Bytes answer(const Chain& chain);
    // A script step that answers the next SECCHK.
    Script::Responder responder()
    {
        return [this](const Chain& c) { return answer(c); };
    }

    const Mode mode;
    std::mutex m;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    OM_uint32 major = GSS_S_FAILURE;
    OM_uint32 flags = 0;
    std::string client;
    Bytes clientToken, serverToken;
};

// Starts the realm before a suite's first test and removes it after its
// last. Without the KDC tools a test is skipped, or fails when
// TAVLOR_TEST_REQUIRE_LIVE=1.
class KdcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::string service() { return std::string(LocalKdc::SERVICE) + "@" + LocalKdc::REALM; }

    static LocalKdc* s_kdc;
    static std::string s_error;
};

} // namespace krbtest
} // namespace tavlor_test
