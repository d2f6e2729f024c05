// The network layer without a server: framing through an in-memory BIO that
// hands over a few bytes per call and reports "retry" in between, a socket
// pair for round trips and a closed peer, and the TLS settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <snappy.h>

#include "drdalib/dlogger.h"
#include "drdalib/dnet.h"
#include "support/DssFrames.h"
#include "support/TestCerts.h"

using drda::net::DRDA_Network;
using drda::net::SSL_Config;
using drda::types::buffer;
using tavlor_test::Bytes;
namespace frames = tavlor_test::frames;

namespace {

// ---- an in-memory BIO: reads from `input`, writes to `output`, at most
// `chunk` bytes per call, every other call answering "retry" ----

struct MemState {
    // A cursor into input: bytes before pos have already been read.
    Bytes input;
    size_t pos = 0;
    Bytes output;
    size_t chunk = 7;
    // Shared by reads and writes, so the "retry" answers alternate across both directions, not
    // separately for each.
    unsigned calls = 0;
};

// Odd calls accept at most chunk bytes; even calls raise retry-write and return -1. With chunk 7,
// a 10-byte frame takes 7 bytes, then a retry, then 3 bytes, so send must loop over partial writes
// and retries.
int memWrite(BIO* b, const char* in, int inl)
{
    MemState* st = static_cast<MemState*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (++st->calls % 2 == 0) {
        BIO_set_retry_write(b);
        return -1;
    }
    size_t n = std::min<size_t>(st->chunk, static_cast<size_t>(inl));
    st->output.insert(st->output.end(), in, in + n);
    return static_cast<int>(n);
}

// Same alternation for reads. End of stream (0) is reported only on an odd call once input is
// exhausted, so a reader sees a retry before every real answer, including the end.
int memRead(BIO* b, char* out, int outl)
{
    MemState* st = static_cast<MemState*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (++st->calls % 2 == 0) {
        BIO_set_retry_read(b);
        return -1;
    }
    size_t left = st->input.size() - st->pos;
    if (left == 0)
        return 0; // end of stream
    size_t n = std::min({st->chunk, left, static_cast<size_t>(outl)});
    std::memcpy(out, st->input.data() + st->pos, n);
    st->pos += n;
    return static_cast<int>(n);
}

// Only BIO_CTRL_FLUSH reports success; every other control command answers 0.
long memCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// The method is built once and shared by every BIO in this file. The create callback marks each
// BIO initialised; no destroy callback is set, so freeing a BIO leaves the MemState alone, which
// belongs to the fixture or the test.
BIO_METHOD* memMethod()
{
    static BIO_METHOD* m = [] {
        BIO_METHOD* mm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test memory");
        BIO_meth_set_write(mm, memWrite);
        BIO_meth_set_read(mm, memRead);
        BIO_meth_set_ctrl(mm, memCtrl);
        BIO_meth_set_create(mm, [](BIO* b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return mm;
    }();
    return m;
}

class NetFixture : public ::testing::Test {
protected:
    NetFixture() : log(nullptr), net(log)
    {
        BIO* b = BIO_new(memMethod());
        BIO_set_data(b, &mem);
        net.adopt(b, nullptr);
    }
    ~NetFixture() override { net.disconnect(); }

    // Copies the whole buffer, from data() for size() bytes, whatever its cursor.
    Bytes frameBytes(buffer& b) { return Bytes(b.data(), b.data() + b.size()); }

    MemState mem;
    // Members are built in declaration order, so log exists before net receives it in the
    // constructor; mem is declared first and so outlives the BIO that points to it.
    drda::logger::Logger log;
    DRDA_Network net;
};

// A frame of `size` bytes as a builder leaves it: a length field (here
// deliberately wrong), 0xD0, format 1, correlator 1, then a counting pattern.
buffer builtFrame(size_t size)
{
    Bytes f(size);
    f[0] = 0xAB;
    f[1] = 0xCD;
    if (size > 2)
        f[2] = 0xD0;
    if (size > 3)
        f[3] = 0x01;
    // Fills the rest with the counting pattern: byte i is (i * 7 + 3) mod 256.
    for (size_t i = 4; i < size; ++i)
        f[i] = static_cast<uint8_t>(i * 7 + 3);
    return buffer(f.data(), f.size());
}

Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    // Mixing the seed in by a multiply makes each seed give its own deterministic stream; each
    // byte is the top 8 bits of the generator state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

} // namespace

// A segment header holds its length including itself, with 0x8000 marking that more follows. For
// 32768 bytes: the builder's 2-byte length is replaced, the first segment carries 32765 bytes
// under 0xFFFF, and the last byte follows under 0x0003. That gives 32770 bytes on the wire with
// the second header at offset 32767.
TEST_F(NetFixture, SendCutsFramesIntoSegments)
{
    struct Case {
        size_t size;
        size_t wire;
        std::vector<std::pair<size_t, uint16_t>> headers; // offset on the wire, header value
    };
    const Case cases[] = {
        {10, 10, {{0, 0x000A}}},
        {32767, 32767, {{0, 0x7FFF}}},
        {32768, 32770, {{0, 0xFFFF}, {32767, 0x0003}}},
        {40000, 40002, {{0, 0xFFFF}, {32767, 0x1C43}}},
        {70000, 70004, {{0, 0xFFFF}, {32767, 0xFFFF}, {65534, 0x1176}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        mem.output.clear();
        buffer f = builtFrame(c.size);
        // The cursor is moved first to show that send neither uses nor moves it, and that the 0xAB
        // length byte in the caller's buffer is not rewritten.
        f.seek(5);
        ASSERT_TRUE(net.send(f));
        EXPECT_EQ(f.seek(), 5u) << "the caller's frame is untouched";
        EXPECT_EQ(f.data()[0], 0xAB);
        ASSERT_EQ(mem.output.size(), c.wire);
        Bytes data;
        size_t at = 0;
        for (size_t i = 0; i < c.headers.size(); ++i) {
            ASSERT_EQ(at, c.headers[i].first);
            uint16_t h = static_cast<uint16_t>(mem.output[at] << 8 | mem.output[at + 1]);
            EXPECT_EQ(h, c.headers[i].second);
            // Strips the continuation bit and the 2 header bytes: 0xFFFF gives 32765 data bytes.
            size_t len = (h & 0x7FFF) - 2;
            data.insert(data.end(), mem.output.begin() + at + 2, mem.output.begin() + at + 2 + len);
            at += 2 + len;
        }
        EXPECT_EQ(at, c.wire);
        // The payload is everything after the builder's two length bytes, in order, with the
        // segment headers removed.
        EXPECT_EQ(data, Bytes(f.data() + 2, f.data() + c.size));
    }
}

TEST_F(NetFixture, SendRefusesAFrameWithoutContent)
{
    // A 2-byte frame is only a length field; it is refused before any byte is written.
    buffer f = builtFrame(2);
    EXPECT_FALSE(net.send(f));
    EXPECT_TRUE(mem.output.empty());
}

TEST_F(NetFixture, ReceiveJoinsSegmentsAndDecompresses)
{
    Bytes object = frames::ddm(0x241B, pattern(200, 1));
    Bytes big = frames::ddmExtended(0x241B, pattern(40000, 2)); // incompressible: stays segmented
    Bytes text(70000, 'x');
    Bytes large = frames::ddmExtended(0x241B, text);

    struct Case {
        const char* name;
        Bytes wire;
        Bytes expected;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", frames::dss(0x02, 1, object), frames::dss(0x02, 1, object)});
    {
        // A DSS begins with its DDM identifier, D0, after the length.
        Bytes seg = frames::cat({{0xFF, 0xFF, 0xD0}, pattern(32764, 3), {0x00, 0x05}, {1, 2, 3}});
        Bytes joined = frames::cat({{0xFF, 0xFF}, Bytes(seg.begin() + 2, seg.begin() + 32767), {1, 2, 3}});
        cases.push_back({"segmented", seg, joined});
    }
    // Expected result: the first 6 bytes of the frame as received, then the object uncompressed.
    // For a wire longer than one segment, those 6 bytes are taken from the frame joined by
    // readFrame.
    for (const Bytes* obj : {&object, &big, &large}) {
        Bytes wire = frames::compressedDss(0x52, 3, *obj);
        Bytes frame = wire;
        if (wire.size() > 32767) { // joined first header bytes as received
            frames::Frame parsed;
            std::string err;
            size_t pos = 0;
            frames::readFrame(
                [&](uint8_t* dst, size_t n) {
                    std::memcpy(dst, wire.data() + pos, n);
                    pos += n;
                    return true;
                },
                parsed, err);
            frame = parsed.data;
        }
        Bytes expected;
        expected.reserve(6 + obj->size());
        expected.assign(frame.begin(), frame.begin() + 6);
        expected.insert(expected.end(), obj->begin(), obj->end());
        cases.push_back({"compressed", wire, expected});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem.input = c.wire;
        mem.pos = 0;
        buffer in;
        // The buffer starts with content so the test shows that receive replaces it and leaves the
        // cursor at 0.
        in.append("junk", 4);
        ASSERT_TRUE(net.receive(in));
        EXPECT_EQ(in.seek(), 0u);
        EXPECT_EQ(frameBytes(in), c.expected);
    }
}

TEST_F(NetFixture, MalformedOrTruncatedFramesLeaveAnEmptyFrameAndBreakTheConnection)
{
    Bytes good = frames::dss(0x02, 1, frames::ddm(0x1443));
    // Announces 10 bytes, then copies from 5 bytes before an empty output.
    const Bytes corrupt = {0x0A, 0x01, 0x05};
    Bytes hugeU = {0xF0, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x01, 0x02};

    struct Case {
        const char* name;
        Bytes wire;
    };
    // Segment lengths 0 and 1 cannot even cover their own 2-byte header. The continuation case
    // follows a full first segment of 2 + 32765 bytes with a header announcing 1.
    const Case cases[] = {
        {"end of stream at the header", {0x00}},
        {"end of stream in the body", Bytes(good.begin(), good.end() - 3)},
        {"segment length 0", {0x00, 0x00, 0xD0, 0x02}},
        {"segment length 1", {0x00, 0x01, 0xD0, 0x02}},
        {"continuation segment length 1", frames::cat({{0xFF, 0xFF}, pattern(32765, 4), {0x00, 0x01}})},
        {"end of stream before a continuation", frames::cat({{0xFF, 0xFF}, pattern(32765, 4)})},
        {"frame shorter than a DSS header", {0x00, 0x05, 0xD1, 0x02, 0x00}},
        {"compressed length beyond any frame", frames::cat({{0x00, 14, 0xD1, 0x02, 0x00, 0x01}, hugeU})},
        {"corrupt compressed block",
         frames::cat({frames::be16(static_cast<uint16_t>(6 + corrupt.size())), {0xD1, 0x02, 0x00, 0x01},
                      Bytes(corrupt.begin(), corrupt.end())})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own state and BIO; adopt replaces the BIO from the previous case.
        MemState fresh;
        fresh.input = c.wire;
        BIO* b = BIO_new(memMethod());
        BIO_set_data(b, &fresh);
        net.adopt(b, nullptr);

        buffer in;
        // A failed receive must empty the buffer, not leave stale or partial bytes in it.
        in.append("stale", 5);
        EXPECT_FALSE(net.receive(in));
        EXPECT_EQ(in.size(), 0u);
        EXPECT_TRUE(net.broken());

        // A good frame behind the failure is never taken as a reply.
        fresh.input.insert(fresh.input.end(), good.begin(), good.end());
        EXPECT_FALSE(net.receive(in));
        EXPECT_EQ(in.size(), 0u);
        buffer out = builtFrame(10);
        EXPECT_FALSE(net.send(out));
        net.disconnect();
    }
}

TEST(NetSocket, RoundTripThroughASocketPairAndCopiesShareTheChannel)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    drda::logger::Logger log(nullptr);
    DRDA_Network a(log), b(log);
    a.adopt(drda::net::newSocketBIO(sv[0], true), nullptr);
    b.adopt(drda::net::newSocketBIO(sv[1], true), nullptr);
    // The copy shares a's channel: data sent through it arrives at b, and a.disconnect() leaves it
    // unconnected.
    DRDA_Network copyOfA(a);

    for (size_t size : {size_t(10), size_t(32768), size_t(200000)}) {
        SCOPED_TRACE(size);
        buffer out = builtFrame(size);
        // The sender runs on its own thread while this thread receives, so neither side waits on
        // the other when a frame exceeds what the socket pair buffers.
        std::thread writer([&] { EXPECT_TRUE(copyOfA.send(out)); });
        buffer in;
        ASSERT_TRUE(b.receive(in));
        writer.join();
        ASSERT_EQ(in.size(), size);
        EXPECT_EQ(std::memcmp(in.data() + 2, out.data() + 2, size - 2), 0);
        uint16_t h = static_cast<uint16_t>(in.data()[0] << 8 | in.data()[1]);
        // The receiver keeps the first header as received: 0xFFFF for a segmented frame, otherwise
        // the frame's own size.
        EXPECT_EQ(h, size > 32767 ? 0xFFFF : size);
    }

    a.disconnect();
    EXPECT_FALSE(copyOfA.connected());
    buffer out = builtFrame(10);
    EXPECT_FALSE(copyOfA.send(out));
    buffer in;
    EXPECT_FALSE(b.receive(in)) << "the peer sees the close";
    b.disconnect();
}

TEST(NetSocket, WritingToAClosedPeerFailsWithoutSigpipe)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    drda::logger::Logger log(nullptr);
    DRDA_Network a(log);
    a.adopt(drda::net::newSocketBIO(sv[0], true), nullptr);
    ::close(sv[1]);
    // The default SIGPIPE action would end this process here.
    buffer out = builtFrame(300000);
    // The frame is large enough that writing runs into the closed peer; the send must report
    // failure and mark the connection broken.
    EXPECT_FALSE(a.send(out));
    EXPECT_TRUE(a.broken());
    a.disconnect();
}

TEST(SslConfig, MethodNamesAreMatchedWithoutCaseAndUnknownOnesRefused)
{
    struct Case {
        const char* text;
        SSL_Config::Method method;
    };
    // Names match without regard to case but otherwise exactly: a trailing space or the prefix
    // "peer" is invalid, while an empty text means none, the same as the default.
    const Case cases[] = {
        {"", SSL_Config::METHOD_NONE},
        {"none", SSL_Config::METHOD_NONE},
        {"None", SSL_Config::METHOD_NONE},
        {"basic", SSL_Config::METHOD_BASIC},
        {"Basic", SSL_Config::METHOD_BASIC},
        {"BASIC", SSL_Config::METHOD_BASIC},
        {"peerAuthentication", SSL_Config::METHOD_PEER_AUTHENTICATION},
        {"PEERAUTHENTICATION", SSL_Config::METHOD_PEER_AUTHENTICATION},
        {"SSL", SSL_Config::METHOD_INVALID},
        {"true", SSL_Config::METHOD_INVALID},
        {"basic ", SSL_Config::METHOD_INVALID},
        {"peer", SSL_Config::METHOD_INVALID},
    };
    EXPECT_EQ(SSL_Config().method(), SSL_Config::METHOD_NONE);
    for (const Case& c : cases) {
        SSL_Config cfg;
        cfg.setMethod(c.text);
        EXPECT_EQ(cfg.method(), c.method) << '"' << c.text << '"';
    }
}

TEST(SslConfig, TrustText)
{
    // Only "true" in any case, or exactly "1", counts as true; "01", "yes" and "truee" do not.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", true}, {"TRUE", true}, {"1", true},   {"yes", false},
        {"01", false},  {"", false},    {"0", false},   {"false", false}, {"truee", false},
    };
    for (const auto& c : cases) {
        SSL_Config cfg;
        // The opposite value is set first, so each case shows that the text overrides an earlier
        // setting in both directions.
        cfg.setTrust(!c.second);
        cfg.setTrust(std::string(c.first));
        EXPECT_EQ(cfg.trust(), c.second) << '"' << c.first << '"';
    }
}

TEST(SslConfig, RefusedSettingsFailBeforeAnySocketIsOpened)
{
    // The listener is non-blocking, so accept returns at once with an error when no client ever
    // connected, which proves that each refused setting stopped before any socket connection was
    // attempted.
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    socklen_t len = sizeof(sa);
    // Binding to port 0 lets the system choose a free port; getsockname reads back which one.
    getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));

    tavlor_test::TestCerts certs;
    auto cert = certs.selfSigned("client", {"DNS:localhost"});
    std::string encrypted = certs.encryptedKey(cert, "secret");

    struct Case {
        const char* name;
        const char* method;
        std::string certFile;
        std::string keyFile;
    };
    const Case cases[] = {
        {"unknown method", "ssl", "", ""},
        {"missing certificate", "peerAuthentication", certs.dir() + "/none.pem", cert.keyFile},
        {"encrypted key, no prompt", "peerAuthentication", cert.certFile, encrypted},
        {"missing key", "peerAuthentication", cert.certFile, ""},
    };
    drda::logger::Logger log(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SSL_Config cfg;
        cfg.setMethod(c.method);
        cfg.setCertificate(c.certFile);
        cfg.setPrivateKey(c.keyFile);
        DRDA_Network net(log);
        EXPECT_FALSE(net.connect(target.c_str(), cfg));
        EXPECT_FALSE(net.connected());
        int conn = accept(lfd, nullptr, nullptr);
        EXPECT_LT(conn, 0) << "a connection reached the server";
        if (conn >= 0)
            close(conn);
    }
    close(lfd);
}

TEST(SslConfig, MalformedTargetsAreRefused)
{
    drda::logger::Logger log(nullptr);
    SSL_Config cfg;
    // Each target is refused: no port, an empty port, an empty host, a non-numeric port, a port
    // above 65535, and an unclosed bracket.
    for (const char* target : {"localhost", "localhost:", ":1527", "localhost:port", "localhost:70000", "[::1"}) {
        DRDA_Network net(log);
        EXPECT_FALSE(net.connect(target, cfg)) << target;
    }
}
