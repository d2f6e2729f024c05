// The test utilities themselves: frame builders in their wire form, and the scripted fake server recording
// what a client sent and playing its script back, over TCP and TLS.
#include <gtest/gtest.h>
#include <snappy.h>

#include "support/DssClient.h"
#include "support/DssFrames.h"
#include "support/FakeDrdaServer.h"
#include "support/TestCerts.h"

using namespace tavlor_test;
using frames::cat;
using frames::ddm;
using frames::dss;

namespace {

// Code points used by the scripts; EXCSATRD and ACCSECRD appear only in frames the server sends.
const uint16_t EXCSAT = 0x1041, EXCSATRD = 0x1443, ACCSEC = 0x106D, ACCSECRD = 0x14AC;

// One DSS frame holding a DDM object for codePoint that carries one nested DDM, 0x115E, with the
// text "client". The defaults make it a plain request with correlator 1.
Bytes request(uint16_t codePoint, uint8_t format = frames::FMT_REQUEST, uint16_t correlator = 1) {
  return dss(format, correlator, ddm(codePoint, ddm(0x115E, frames::text("client"))));
}

// A frame of exactly `size` bytes: header, a DDM header, and filler.
Bytes frameOfSize(size_t size) {
  // dss adds a 6-byte header, so the frame's data is exactly size bytes; continuation headers come
  // on top when size exceeds 32767.
  Bytes body(size - 6);
  // The filler varies from byte to byte, so a misplaced byte changes the comparison.
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
  body[0] = 0x80;  // 0x8004: the object runs to the end of the frame
  body[1] = 0x04;
  // Code point 0x241B, which the segmentation test reads back through codePoint().
  body[2] = 0x24;
  body[3] = 0x1B;
  return dss(frames::FMT_REPLY, 1, body);
}

}  // namespace

// Frames up to 32767 bytes go as one segment. Longer ones start with 0xFFFF, the high bit flagging
// a continuation, and each continuation header counts its own 2 bytes. For 40000, 7233 bytes
// remain after 32767, plus 2 is 7235, 0x1C43. For 70000 the next 0xFFFF segment carries 32765
// bytes, leaving 4468, plus 2 is 4470, 0x1176.
TEST(DssFrames, SegmentsFramesAbove32767Bytes) {
  struct Case {
    size_t frame;
    size_t wire;
    Bytes firstHeader;
    std::vector<size_t> segmentHeaders;  // continuation headers, in order
  } cases[] = {
      {10, 10, {0x00, 0x0A}, {}},
      {32767, 32767, {0x7F, 0xFF}, {}},
      {32768, 32770, {0xFF, 0xFF}, {0x0003}},
      {40000, 40002, {0xFF, 0xFF}, {0x1C43}},
      {70000, 70004, {0xFF, 0xFF}, {0xFFFF, 0x1176}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    Bytes wire = frameOfSize(c.frame);
    ASSERT_EQ(wire.size(), c.wire);
    EXPECT_EQ(frames::wireSize(c.frame), c.wire);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 2), c.firstHeader);
    // The first segment ends after 32767 bytes, or at the end of a shorter frame.
    size_t at = std::min<size_t>(wire.size(), 32767);
    for (size_t h : c.segmentHeaders) {
      ASSERT_LT(at + 1, wire.size());
      EXPECT_EQ(size_t(wire[at] << 8 | wire[at + 1]), h);
      // Masking off the continuation bit leaves the segment length, header included, which is the
      // step to the next header.
      at += h & 0x7FFF;
    }
    EXPECT_EQ(at, wire.size()) << "the last segment ends the frame";

    // Reading the wire form back gives the frame with its continuation headers removed.
    size_t pos = 0;
    frames::Frame f;
    std::string error;
    // Feeds readFrame from the wire bytes; a read past the end returns false, as a closed stream
    // would.
    auto reader = [&](uint8_t* d, size_t n) {
      if (pos + n > wire.size()) return false;
      std::copy(wire.begin() + long(pos), wire.begin() + long(pos + n), d);
      pos += n;
      return true;
    };
    ASSERT_EQ(frames::readFrame(reader, f, error), frames::ReadResult::Frame) << error;
    // The recorded wire form keeps the continuation headers, while data has the frame's own size.
    EXPECT_EQ(f.wire, wire);
    EXPECT_EQ(f.data.size(), c.frame);
    EXPECT_EQ(f.codePoint(), 0x241B);
  }
}

// Only an empty stream is a clean end. Other cases give a header length of 5, under the 6-byte
// header, or a stream ending inside the frame. Others give a continuation length of 1, shorter
// than its own 2 bytes, or a continuation bit with no header after it.
TEST(DssFrames, ReadFrameRejectsBrokenInput) {
  struct Case {
    const char* name;
    Bytes wire;
    frames::ReadResult result;
  } cases[] = {
      {"empty stream", {}, frames::ReadResult::EndOfStream},
      {"one byte", {0x00}, frames::ReadResult::Malformed},
      {"length below 6", {0x00, 0x05, 0xD0, 0x02, 0x00}, frames::ReadResult::Malformed},
      {"ends inside the frame", {0x00, 0x0A, 0xD0, 0x02, 0x00, 0x01}, frames::ReadResult::Malformed},
      {"continuation length 1", cat({{0x80, 0x06, 0xD0, 0x02, 0x00, 0x01}, {0x00, 0x01}}),
       frames::ReadResult::Malformed},
      {"no continuation header", {0x80, 0x06, 0xD0, 0x02, 0x00, 0x01}, frames::ReadResult::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t pos = 0;
    auto reader = [&](uint8_t* d, size_t n) {
      if (pos + n > c.wire.size()) return false;
      std::copy(c.wire.begin() + long(pos), c.wire.begin() + long(pos + n), d);
      pos += n;
      return true;
    };
    frames::Frame f;
    std::string error;
    EXPECT_EQ(frames::readFrame(reader, f, error), c.result);
  }
}

// The first two bytes hold the frame length and the next four are fixed by the test. The rest must
// be a Snappy block that uncompresses to the object unchanged.
TEST(DssFrames, CompressedFrameCarriesASnappyBlockOfTheObject) {
  Bytes object = ddm(0x241B, Bytes(5000, 0x41));
  Bytes frame = frames::compressedDss(0x02, 7, object);
  ASSERT_GT(frame.size(), 6u);
  EXPECT_EQ(size_t(frame[0] << 8 | frame[1]), frame.size());
  EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 6), (Bytes{0xD1, 0x02, 0x00, 0x07}));
  std::string out;
  ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(frame.data() + 6), frame.size() - 6, &out));
  EXPECT_EQ(Bytes(out.begin(), out.end()), object);
}

// A DDM header is a 2-byte length counting itself, then the code point. ddmExtended sets the high
// bit with length 8 and adds a 4-byte payload length, 1 here. ddmToEnd writes 0x8004 with no
// length. The length tops out at 32767, so 32763 payload bytes fit and 32764 throw.
TEST(DssFrames, DdmHeaders) {
  EXPECT_EQ(ddm(0x1041), (Bytes{0x00, 0x04, 0x10, 0x41}));
  EXPECT_EQ(ddm(0x2110, {1, 2}), (Bytes{0x00, 0x06, 0x21, 0x10, 1, 2}));
  EXPECT_EQ(frames::ddmExtended(0x2408, {9}), (Bytes{0x80, 0x08, 0x24, 0x08, 0, 0, 0, 1, 9}));
  EXPECT_EQ(frames::ddmToEnd(0x146C, {9}), (Bytes{0x80, 0x04, 0x14, 0x6C, 9}));
  EXPECT_THROW(ddm(0x2414, Bytes(32764)), std::length_error);
  EXPECT_NO_THROW(ddm(0x2414, Bytes(32763)));
}

// The script replies to EXCSAT, then waits for an ACCSEC chain. It then sends a reply built from
// that chain (accsecrd only if the chain had two frames), then a 40000-byte segmented frame.
TEST(FakeDrdaServer, RecordsChainsAndPlaysRepliesBack) {
  FakeDrdaServer server;
  Bytes excsatrd = dss(frames::FMT_REPLY, 1, ddm(EXCSATRD));
  Bytes accsecrd = dss(frames::FMT_REPLY, 2, ddm(ACCSECRD, ddm(0x11A2, {0x00, 0x03})));
  Bytes big = frameOfSize(40000);
  server.addConnection(Script()
                           .reply(EXCSAT, excsatrd)
                           .expect(ACCSEC)
                           .send([&](const Chain& last) { return last.frames.size() == 2 ? accsecrd : Bytes{}; })
                           .send(big));

  auto client = DssClient::connect(server.host(), server.port());
  Bytes first = request(EXCSAT);
  ASSERT_TRUE(client->send(first));
  auto reply = client->readChain();
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].wire, excsatrd);

  // A chain of a request and an object that shares its correlator.
  Bytes chained = request(ACCSEC, frames::FMT_CHAINED | frames::FMT_SAME_CORRELATOR | frames::FMT_REQUEST, 2);
  Bytes object = request(0x2414, frames::FMT_OBJECT, 2);
  // Both frames go in one write; the server must still record them as one chain of two frames.
  ASSERT_TRUE(client->send(cat({chained, object})));
  reply = client->readChain();
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].wire, accsecrd);
  // The big frame arrives as a chain of its own after accsecrd.
  reply = client->readChain();
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].wire, big);

  client->close();
  // Connections are numbered in order of acceptance; 0 is this one.
  ASSERT_TRUE(server.waitFinished(0));
  auto chains = server.requests(0);
  ASSERT_EQ(chains.size(), 2u) << "nothing else was sent";
  ASSERT_EQ(chains[0].frames.size(), 1u);
  EXPECT_EQ(chains[0].frames[0].wire, first);
  ASSERT_EQ(chains[1].frames.size(), 2u);
  EXPECT_EQ(chains[1].frames[0].wire, chained);
  EXPECT_EQ(chains[1].frames[1].wire, object);
  EXPECT_EQ(chains[1].codePoint(), ACCSEC);
  EXPECT_TRUE(server.failures().empty());
}

TEST(FakeDrdaServer, ReassemblesSegmentedRequests) {
  FakeDrdaServer server;
  server.addConnection(Script().expect());
  // Sent with two continuation headers, 70004 bytes; the server records that wire size but
  // reassembles 70000 bytes of data.
  Bytes wire = frameOfSize(70000);
  auto client = DssClient::connect(server.host(), server.port());
  ASSERT_TRUE(client->send(wire));
  client->close();
  ASSERT_TRUE(server.waitFinished(0));
  auto chains = server.requests(0);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].wireSize(), 70004u);
  EXPECT_EQ(chains[0].frames[0].data.size(), 70000u);
  EXPECT_TRUE(server.failures().empty());
}

TEST(FakeDrdaServer, RecordsWhatGoesWrong) {
  FakeDrdaServer server;
  server.addConnection(Script().expect(EXCSAT));  // gets another code point
  server.addConnection(Script().expect());        // the client closes without a request
  server.addConnection(Script().expect());        // the client closes inside a frame
  server.addConnection(Script().reply(EXCSAT, dss(frames::FMT_REPLY, 1, ddm(EXCSATRD))));

  // The temporary client closes at the end of the statement, ending connection 0 after one
  // unexpected request.
  DssClient::connect(server.host(), server.port())->send(request(ACCSEC));
  ASSERT_TRUE(server.waitFinished(0));
  DssClient::connect(server.host(), server.port());
  ASSERT_TRUE(server.waitFinished(1));
  // The header claims 0x20 bytes, but only four are sent before the close.
  DssClient::connect(server.host(), server.port())->send({0x00, 0x20, 0xD0, 0x01});
  ASSERT_TRUE(server.waitFinished(2));
  {
    // A request after the end of the script is recorded and ends the connection.
    auto client = DssClient::connect(server.host(), server.port());
    ASSERT_TRUE(client->send(request(EXCSAT)));
    ASSERT_EQ(client->readChain().size(), 1u);
    ASSERT_TRUE(client->send(request(ACCSEC)));
    // The server ends the connection after the extra request, so no chain comes back.
    EXPECT_TRUE(client->readChain().empty());
    ASSERT_TRUE(server.waitFinished(3));
  }
  DssClient::connect(server.host(), server.port());  // no script left
  ASSERT_TRUE(server.waitFinished(4));

  // One failure per connection: wrong code point, close without a request, close inside a frame, a
  // request after the script, and no script at all.
  EXPECT_EQ(server.failures().size(), 5u);
  EXPECT_EQ(server.requests(0).size(), 1u) << "a chain with an unexpected code point is still recorded";
  auto late = server.requests(3);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[1].codePoint(), ACCSEC);
}

TEST(FakeDrdaServer, ClosesAndStallsOnCue) {
  FakeDrdaServer server;
  auto gate = std::make_shared<Gate>();
  Bytes reply = dss(frames::FMT_REPLY, 1, ddm(EXCSATRD));
  // First connection: half a reply, then the connection ends.
  server.addConnection(Script().expect().send(Bytes(reply.begin(), reply.begin() + 5)).close());
  // Second: the reply waits at the gate.
  server.addConnection(Script().expect().stall(gate).send(reply));
  // Third: a reset after the request.
  server.addConnection(Script().expect().reset());

  auto c1 = DssClient::connect(server.host(), server.port());
  c1->send(request(EXCSAT));
  // Reading until the close yields exactly the five bytes sent.
  EXPECT_EQ(c1->readToEnd(), Bytes(reply.begin(), reply.begin() + 5));

  auto c2 = DssClient::connect(server.host(), server.port());
  c2->send(request(EXCSAT));
  // Waits until the script reaches the stall, so no reply can be in flight when inputPending is
  // checked.
  gate->waitReached();
  EXPECT_FALSE(c2->inputPending());
  gate->release();
  auto chain = c2->readChain();
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].wire, reply);

  auto c3 = DssClient::connect(server.host(), server.port());
  c3->send(request(EXCSAT));
  // An empty chain: the reset ends the connection without a reply.
  EXPECT_TRUE(c3->readChain().empty());
  ASSERT_TRUE(server.waitFinished(2));
  // Writing to a reset connection fails instead of raising SIGPIPE.
  bool sent = true;
  // Early writes may still land in socket buffers, so up to ten 4096-byte writes are tried before
  // one must fail.
  for (int i = 0; i < 10 && sent; ++i) sent = c3->send(Bytes(4096));
  EXPECT_FALSE(sent);
  // Scripted closes, stalls and resets do not count as failures.
  EXPECT_TRUE(server.failures().empty());
}

TEST(FakeDrdaServer, StopReleasesStalledScripts) {
  auto gate = std::make_shared<Gate>();
  auto server = std::make_unique<FakeDrdaServer>();
  server->addConnection(Script().stall(gate));
  auto client = DssClient::connect(server->host(), server->port());
  gate->waitReached();
  // Destroying the server while its script waits at the gate must end the stall and close the
  // connection.
  server.reset();  // must not hang
  // The client then reads end of stream with no bytes.
  EXPECT_TRUE(client->readToEnd().empty());
}

TEST(FakeDrdaServer, TlsServesMatchingNamesOnly) {
  TestCerts certs;
  // The server certificate names localhost and 127.0.0.1. `other` is a separate self-signed
  // certificate, trusted by the client in the last case instead of the server's.
  TestCertificate cert = certs.selfSigned("localhost", {"DNS:localhost", "IP:127.0.0.1"});
  TestCertificate other = certs.selfSigned("other-ca", {"DNS:localhost"});
  FakeDrdaServer server(FakeDrdaServer::TlsOptions{cert.certFile, cert.keyFile});
  Bytes reply = dss(frames::FMT_REPLY, 1, ddm(EXCSATRD));
  server.addConnection(Script().reply(EXCSAT, reply));
  server.addConnection(Script().reply(EXCSAT, reply));
  // Scripts 2 and 3 are used up by the two refused handshakes, in case order.
  server.addConnection(Script().expect());
  server.addConnection(Script().expect());

  struct Case {
    const char* name;
    DssClient::TlsOptions tls;
    bool connects;
  } cases[] = {
      {"host name in the SAN", {cert.certFile, "localhost", "", ""}, true},
      {"address in the SAN", {cert.certFile, "127.0.0.1", "", ""}, true},
      {"other host name", {cert.certFile, "db.example", "", ""}, false},
      {"unknown CA", {other.certFile, "localhost", "", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.connects) {
      EXPECT_THROW(DssClient::connectTls(server.host(), server.port(), c.tls), std::runtime_error);
      continue;
    }
    auto client = DssClient::connectTls(server.host(), server.port(), c.tls);
    ASSERT_TRUE(client->send(request(EXCSAT)));
    auto chain = client->readChain();
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].wire, reply);
  }
  // Connection 3 is the second refused handshake, the last connection made.
  ASSERT_TRUE(server.waitFinished(3));
  EXPECT_EQ(server.failures().size(), 2u) << "the two refused handshakes";
}

TEST(TestCerts, EncryptedKeyNeedsItsPassphrase) {
  TestCerts certs;
  TestCertificate cert = certs.selfSigned("client", {});
  std::string encrypted = certs.encryptedKey(cert, "secret");
  // The options carry the encrypted key without its passphrase, so construction must fail.
  EXPECT_THROW(FakeDrdaServer(FakeDrdaServer::TlsOptions{cert.certFile, encrypted}), std::runtime_error);
}
