// A whole session over a socket pair: the server end sends the input (the server's bytes of a session, as
// captured from the local Derby server after its attribute exchange) and drops what the client sends; the
// client logs in, prepares and describes a query with a parameter, executes it as the end of its chain so
// that the statement's reader thread fetches the remaining blocks, fetches every row, closes the statement
// and commits. Checks: only DRDAException escapes (and none from the session's own calls), no hang (the
// fuzzer's timeout), the fetch loop ends within as many rows as the frames the client receives have bytes,
// and the trace log, written at LOG_TRACE throughout, never shows the password (unless the server's bytes
// hold it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "support/RecordingLogger.h"

using namespace tavlor_fuzz;

namespace {

const char* const PASSWORD = "Fz-Secret#Pw7";

const SessionPlan& plan()
{
    static const SessionPlan p{"tavlor", PASSWORD, "SELECT * FROM FUZZ_ROWS WHERE ID > ?"};
    return p;
}

// Whether `needle` appears in the bytes a dump shows (masked bytes match nothing).
bool shows(const Dump& d, const std::string& needle)
{
    if (needle.empty() || d.shown.size() < needle.size())
        return false;
    for (size_t i = 0; i + needle.size() <= d.shown.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && d.shown[i + k] == static_cast<unsigned char>(needle[k]))
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every row reads at least one byte of the frames the client receives (decompressed, they may be
    // larger than the input).
    size_t frameBytes = 0;
    for (const Bytes& f : wellFormedFrames(data, size))
        frameBytes += f.size();
    tavlor_test::RecordingLogger log(Simba::Support::LOG_TRACE);
    {
        ScriptedPeer peer(data, size);
        drda::DRDA_Interface di(&log);
        di.network().adopt(drda::net::newSocketBIO(peer.clientFd(), true), nullptr);
        try {
            size_t rows = runSession(di, plan(), frameBytes);
            if (std::getenv("TAVLOR_FUZZ_VERBOSE"))
                std::fprintf(stderr, "session: %zu rows\n", rows);
        } catch (const std::exception& e) {
            fail("an exception left the session: %s", e.what());
        }
        di.disconnect();
    }
    // A server that sends the password's bytes itself may see them again in the log (a message token, a
    // name the client sends back): only inputs without them are judged.
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find(PASSWORD) != std::string::npos)
        return 0;
    const std::vector<std::string> messages = log.messages();
    for (const std::string& m : messages)
        FUZZ_CHECK(m.find(PASSWORD) == std::string::npos, "the trace log shows the password: %s", m.c_str());
    for (const Dump& d : readDumps(messages))
        FUZZ_CHECK(!shows(d, PASSWORD), "a %s dump of %zu bytes shows the password", d.rw.c_str(), d.size);
    return 0;
}
