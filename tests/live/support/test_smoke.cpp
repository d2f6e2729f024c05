// The live test servers answer DRDA: a built EXCSAT frame gets an EXCSATRD reply over plain TCP, TLS
// "basic" and TLS with peer authentication; a client certificate outside the server's truststore is refused.
#include <gtest/gtest.h>

#include "drdalib/dbuffer.h"
#include "drdalib/dcommand.h"
#include "support/DssClient.h"
#include "support/LiveServer.h"

using tavlor_test::Bytes;
using tavlor_test::DssClient;
namespace frames = tavlor_test::frames;

namespace {

const uint16_t EXCSATRD = 0x1443;

Bytes excsatFrame() {
  drda::types::buffer buf;
  drda::DRDA_EXCSAT(drda::DSSFMT_REQUEST, 1).build(buf);
  return Bytes(buf.data(), buf.data() + buf.size());
}

// Sends EXCSAT and checks that one well-formed EXCSATRD frame comes back.
void expectExcsatReply(DssClient& client) {
  ASSERT_TRUE(client.send(excsatFrame()));
  std::vector<frames::Frame> chain = client.readChain();
  ASSERT_EQ(chain.size(), 1u) << "no complete reply chain";
  const frames::Frame& reply = chain[0];
  ASSERT_GE(reply.data.size(), 10u);
  EXPECT_EQ(size_t(reply.data[0] << 8 | reply.data[1]), reply.data.size()) << "DSS length";
  EXPECT_EQ(reply.id(), frames::DDM_ID);
  EXPECT_EQ(reply.format() & 0x0F, frames::FMT_REPLY);
  EXPECT_EQ(reply.correlator(), 1);
  EXPECT_EQ(size_t(reply.data[6] << 8 | reply.data[7]), reply.data.size() - 6) << "DDM length";
  EXPECT_EQ(reply.codePoint(), EXCSATRD);
}

}  // namespace

TEST(Smoke, PlainServerAnswersExcsat) {
  TAVLOR_LIVE_SERVER(server);
  auto client = DssClient::connect(server.host, server.port);
  expectExcsatReply(*client);
}

TEST(Smoke, TlsServersAnswerExcsat) {
  TAVLOR_LIVE_SERVER(server);
  struct Case {
    const char* name;
    uint16_t port;
    DssClient::TlsOptions tls;
  } cases[] = {
      {"basic, unverified", server.sslBasicPort, {}},
      {"basic, verified for localhost", server.sslBasicPort, {server.caFile, "localhost", "", ""}},
      {"peer, verified for 127.0.0.1", server.sslPeerPort,
       {server.caFile, "127.0.0.1", server.clientCert, server.clientKey}},
      {"peer, verified for localhost", server.sslPeerPort,
       {server.caFile, "localhost", server.clientCert, server.clientKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.port, 0);
    auto client = DssClient::connectTls(server.host, c.port, c.tls);
    expectExcsatReply(*client);
  }
}

TEST(Smoke, ServerCertificateMatchesOnlyItsNames) {
  TAVLOR_LIVE_SERVER(server);
  DssClient::TlsOptions tls{server.caFile, "other.example", "", ""};
  EXPECT_THROW(DssClient::connectTls(server.host, server.sslBasicPort, tls), std::runtime_error);
}

TEST(Smoke, PeerServerRefusesUnknownClientCertificate) {
  TAVLOR_LIVE_SERVER(server);
  struct Case {
    const char* name;
    std::string cert, key;
  } cases[] = {
      {"untrusted certificate", server.untrustedCert, server.untrustedKey},
      {"no certificate", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under TLS 1.3 the refusal arrives after the client's handshake has completed: at the first read.
    std::unique_ptr<DssClient> client;
    try {
      client = DssClient::connectTls(server.host, server.sslPeerPort, {server.caFile, "localhost", c.cert, c.key});
    } catch (const std::runtime_error&) {
      continue;  // refused during the handshake
    }
    client->send(excsatFrame());
    EXPECT_TRUE(client->readChain().empty()) << "the server answered a client it should refuse";
  }
}
