// Shared pieces of the fuzz targets: how a target reports a finding, which exceptions count as the library's
// proper answer to bad input, the trace-dump reader and its secret-byte oracle, a scripted server end of a
// socket pair, and the consumer side of a result (fetch to the end, decode every value as the driver does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/drda.h"

namespace tavlor_fuzz {

using Bytes = std::vector<uint8_t>;

// Stops the run with a message on stderr; libFuzzer keeps the input that got here.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(cond, ...)               \
    do {                                    \
        if (!(cond))                        \
            ::tavlor_fuzz::fail(__VA_ARGS__); \
    } while (0)

// Runs `f`. drda::DRDAException is the library's answer to malformed input (false is returned); any other
// exception leaving the library is a finding.
template <typename F> bool tolerate(const char* what, F&& f);

// Big-endian 16 bits at `p`.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Splits a fuzz input into frames: each frame's bytes 0-1 give its size (at least 10). A size that does not
// fit makes the rest of the input the last frame.
std::vector<Bytes> splitFrames(const uint8_t* data, size_t size);

// The frames a correct receiver takes from socket bytes, up to the first that is not well formed: segments
// joined (the first segment's header kept, continuation headers dropped; a first segment of at least 6
// bytes with 0xD0 or 0xD1 at byte 2, continuations of at least 2), a 0xD1 frame's object decompressed
// behind its 6 received header bytes.
std::vector<Bytes> wellFormedFrames(const uint8_t* data, size_t size);

// ---- trace dumps ----

// The bytes of one frame that the readers take as a secret: the payloads of the PASSWORD and SECTKN
// parameters of a SECCHK or SECCHKRM, found the way a reply reader walks parameters (from byte 10 to the
// end of the frame; a parameter that does not fit ends the walk). A frame as receive() hands it over may
// carry 0xD1 at byte 2 (it arrived compressed); its content is plain by then.
std::vector<bool> secretOracle(const uint8_t* data, size_t n);

// One frame dump read back from the log records: the size the header named and the bytes shown, in order
// (-1 for a masked byte); `skipped` when the dump said "...skipping...".
struct Dump {
    std::string rw;
    size_t size = 0;
    std::vector<int> shown;
    bool skipped = false;
    bool suppressed = false;
};
std::vector<Dump> readDumps(const std::vector<std::string>& messages);

// Dumps `frame` at LOG_TRACE with the dump limit `limit` and checks what the log shows: the header names the
// frame's size, every shown byte is the frame's own byte at its place (all bytes without a limit; the
// first and last limit/2 with a limit below the size) and no byte of `secret` is shown.
void checkDump(const Bytes& frame, const std::vector<bool>& secret, int limit);

// ---- the server end of a socket pair ----

// A connected AF_UNIX socket pair. The far end writes `script` (then closes its writing side) and reads and
// drops whatever the near end sends. Give clientFd() to drda::net::newSocketBIO(fd, true): the BIO owns it.
class ScriptedPeer {
public:
    ScriptedPeer(const uint8_t* script, size_t size);
    ~ScriptedPeer(); // the near end must be closed first (or the peer is shut down here)
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int clientFd() const { return __client; }
    // Bytes the near end sent.
    size_t received() const { return __received; }

private:
    int __client;
    int __server;
    Bytes __script;
    size_t __received;
    std::thread __writer;
    std::thread __reader;
};

// ---- results ----

// Decodes every present value of the current row the way the driver's result set does for its column's type
// (text, binary, integers, floats, decimals, dates, times, timestamps); the kit's ErrorException is the
// decoders' answer to a value that does not fit its type.
void decodeRow(drda::DRDA_ResultSet& rs);

// Fetches to the end (false or an exception), decoding each row; fails when a row comes after `maxRows`.
// Also checks that a fetch after the end does not report a row. Returns the number of rows.
size_t fetchAll(drda::DRDA_ResultSet& rs, size_t maxRows);

// ---- the session of the session target (and of the corpus capture) ----

struct SessionPlan {
    std::string user;
    std::string password;
    std::string sql; // a query; its parameters get values by their described type
};
// Login; allocate, prepare (with the description of its parameters), push parameter values, execute as the
// end of its chain so that the reader thread fetches the rest; fetch every row; close; commit. Stops at the
// first step that fails. `maxRows` bounds the rows as in fetchAll. Returns the number of rows fetched.
size_t runSession(drda::DRDA_Interface& di, const SessionPlan& plan, size_t maxRows);

// ---- template definitions ----

template <typename F> bool tolerate(const char* what, F&& f)
{
    try {
        f();
        return true;
    } catch (const drda::DRDAException&) {
        return false;
    } catch (const std::exception& e) {
        fail("%s: an exception other than DRDAException left the library: %s", what, e.what());
    } catch (...) {
        fail("%s: a non-standard exception left the library", what);
    }
}

} // namespace tavlor_fuzz
