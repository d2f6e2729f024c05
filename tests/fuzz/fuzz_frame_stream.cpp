// The bytes of a socket through the network layer's receive(): segment joining, the frame limits (a first
// segment of at least 6 bytes with 0xD0 or 0xD1 at byte 2, at most MAX_FRAME_SIZE bytes in all) and snappy
// decompression. The server end of a socket pair sends the input; the client receives frames until receive()
// fails. Each frame is compared with the frame an independent reading of the same bytes gives (segments
// joined, continuation headers dropped, a 0xD1 frame's object decompressed behind its 6 received header
// bytes); once the stream holds no further good frame, receive() must fail, leave the buffer empty and keep
// failing. Every received frame is also dumped as the connection dumps it, with the secret-byte check.
#include "fuzz_support.h"

using namespace tavlor_fuzz;

namespace {

drda::logger::Logger& quietLogger()
{
    static drda::logger::Logger logger(nullptr);
    return logger;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<Bytes> expected = wellFormedFrames(data, size);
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
