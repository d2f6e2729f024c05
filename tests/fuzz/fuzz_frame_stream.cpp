// The bytes of a socket through the network layer's receive(): segment joining, the frame limits (a first
// segment of at least 6 bytes with 0xD0 or 0xD1 at byte 2, at most MAX_FRAME_SIZE bytes in all) and snappy
// decompression. The server end of a socket pair sends the input; the client receives frames until receive()
// fails. Each frame is compared with the frame an independent reading of the same bytes gives (segments
// joined, continuation headers dropped, a 0xD1 frame's object decompressed behind its 6 received header
// bytes); once the stream holds no further good frame, receive() must fail, leave the buffer empty and keep
// failing. Every received frame is also dumped as the connection dumps it, with the secret-byte check.
#include <snappy.h>

#include "fuzz_support.h"

using namespace tavlor_fuzz;

namespace {

// The frames a correct receiver takes from `data`, up to the first that is not well formed.
std::vector<Bytes> expectedFrames(const uint8_t* data, size_t n)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    for (;;) {
        Bytes frame;
        bool more = true;
        bool first = true;
        while (more) {
            if (n - pos < 2)
                return frames;
            uint16_t h = be16(data + pos);
            size_t len = h & 0x7FFF;
            more = (h & 0x8000) != 0;
            // A first segment holds at least the DSS header and 0xD0 or 0xD1 at byte 2; anything else is no
            // DRDA reply.
            if (first && (len < 6 || n - pos < 3 || (data[pos + 2] != 0xD0 && data[pos + 2] != 0xD1)))
                return frames;
            if (len < 2 || n - pos < len)
                return frames;
            if (first)
                frame.insert(frame.end(), data + pos, data + pos + len); // the first header stays
            else
                frame.insert(frame.end(), data + pos + 2, data + pos + len);
            pos += len;
            first = false;
        }
        if (frame.size() < 6)
            return frames;
        if (frame[2] == 0xD1) {
            const char* block = reinterpret_cast<const char*>(frame.data()) + 6;
            size_t announced = 0;
            if (!snappy::GetUncompressedLength(block, frame.size() - 6, &announced) ||
                announced > drda::net::MAX_FRAME_SIZE - 6 || !snappy::IsValidCompressedBuffer(block, frame.size() - 6))
                return frames;
            std::string plain;
            if (!snappy::Uncompress(block, frame.size() - 6, &plain))
                return frames;
            frame.resize(6);
            frame.insert(frame.end(), plain.begin(), plain.end());
        }
        frames.push_back(std::move(frame));
    }
}

drda::logger::Logger& quietLogger()
{
    static drda::logger::Logger logger(nullptr);
    return logger;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<Bytes> expected = expectedFrames(data, size);
    ScriptedPeer peer(data, size);
    {
        drda::net::DRDA_Network net(quietLogger());
        net.adopt(drda::net::newSocketBIO(peer.clientFd(), true), nullptr);
        drda::types::buffer frame;
        for (size_t i = 0; i < expected.size(); ++i) {
            FUZZ_CHECK(net.receive(frame), "receive() refused frame %zu, a well-formed frame of %zu bytes", i,
                       expected[i].size());
            const Bytes& want = expected[i];
            FUZZ_CHECK(frame.size() == want.size() && std::equal(want.begin(), want.end(), frame.data()),
                       "frame %zu: receive() gives %zu bytes, %zu expected (or other bytes)", i, frame.size(),
                       want.size());
            FUZZ_CHECK(frame.seek() == 0, "a received frame's cursor is not 0");
            checkDump(want, secretOracle(want.data(), want.size()), -1);
        }
        FUZZ_CHECK(!net.receive(frame), "receive() gave a frame where the stream holds no further good one");
        FUZZ_CHECK(frame.size() == 0, "a failed receive() left %zu bytes in the frame", frame.size());
        FUZZ_CHECK(net.broken(), "a failed receive() did not mark the connection broken");
        FUZZ_CHECK(!net.receive(frame), "receive() succeeded after a failure");
        net.disconnect();
    }
    return 0;
}
