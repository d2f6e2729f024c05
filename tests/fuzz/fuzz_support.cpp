/*
 * Shared helpers for the fuzz targets. fail() aborts so libFuzzer keeps the input. splitFrames and
 * wellFormedFrames cut raw bytes into frames; wellFormedFrames also joins continued segments and
 * decompresses 0xD1 frames with snappy. readDumps parses logged trace dumps back into bytes,
 * secretOracle marks the password and token bytes of a frame, and checkDump dumps one frame
 * through the library's logger and compares the result with both. ScriptedPeer runs two threads on
 * the server end of a socket pair. runSession drives the client through login, prepare, execute,
 * fetchAll and decodeRow, close and commit, and tolerate() decides which exceptions count as
 * findings.
 */
#include "fuzz_support.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <snappy.h>

#include "driver/DataEngine/ValueDecoding.h"
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/support/ErrorException.h"
#include "kit/support/simba_wstring.h"
#include "support/RecordingLogger.h"
#include "driver/SQL/SqlLexer.h"

namespace tavlor_fuzz {

void fail(const char* format, ...)
{
    std::fprintf(stderr, "\nFUZZ FINDING: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    // abort() rather than exit() makes libFuzzer treat this as a crash and save the input; stderr
    // is flushed first because abort does not flush stdio buffers.
    std::abort();
}

std::vector<Bytes> splitFrames(const uint8_t* data, size_t size)
{
    std::vector<Bytes> out;
    size_t pos = 0;
    while (pos < size) {
        size_t rest = size - pos;
        // With fewer than two bytes left there is no length field, so the remainder is the last
        // frame. Example: 5 bytes left whose first two read 0x0008 give len 8 > rest, so all 5
        // bytes form the last frame.
        size_t len = rest >= 2 ? be16(data + pos) : rest;
        // Falling back to the rest for lengths under 10 also covers a length of 0, which would
        // otherwise never advance pos.
        if (len < 10 || len > rest)
            len = rest;
        out.emplace_back(data + pos, data + pos + len);
        pos += len;
    }
    return out;
}

std::vector<Bytes> wellFormedFrames(const uint8_t* data, size_t n)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    for (;;) {
        Bytes frame;
        bool more = true;
        bool first = true;
        while (more) {
            // Fewer than two bytes cannot hold a segment length; a partly joined frame is dropped
            // here, not pushed.
            if (n - pos < 2)
                return frames;
            uint16_t h = be16(data + pos);
            // The high bit is the continuation flag and the low 15 bits the segment length, so
            // 0x8010 is a 16-byte segment followed by another.
            size_t len = h & 0x7FFF;
            more = (h & 0x8000) != 0;
            // A first segment holds at least the DSS header and 0xD0 or 0xD1 at byte 2; anything else is no
            // DRDA reply.
            if (first && (len < 6 || n - pos < 3 || (data[pos + 2] != 0xD0 && data[pos + 2] != 0xD1)))
                return frames;
            // A continuation must hold at least its own 2-byte length, and every segment must lie
            // wholly inside the input; otherwise the walk stops with the frames complete so far.
            if (len < 2 || n - pos < len)
                return frames;
            // Continuations add only their payload. Example: a 10-byte first segment plus a 6-byte
            // continuation join into a 14-byte frame.
            if (first)
                frame.insert(frame.end(), data + pos, data + pos + len); // the first header stays
            else
                frame.insert(frame.end(), data + pos + 2, data + pos + len);
            pos += len;
            first = false;
        }
        if (frame.size() < 6)
            return frames;
        // The compressed object starts after the 6-byte header. Its announced length is checked
        // against MAX_FRAME_SIZE - 6 so the rebuilt frame stays within a frame's maximum, and the
        // buffer is validated before Uncompress sees it.
        if (frame[2] == 0xD1) {
            const char* block = reinterpret_cast<const char*>(frame.data()) + 6;
            size_t announced = 0;
            if (!snappy::GetUncompressedLength(block, frame.size() - 6, &announced) ||
                announced > drda::net::MAX_FRAME_SIZE - 6 || !snappy::IsValidCompressedBuffer(block, frame.size() - 6))
                return frames;
            std::string plain;
            if (!snappy::Uncompress(block, frame.size() - 6, &plain))
                return frames;
            // The received header is kept as it came, including 0xD1 at byte 2, and only the
            // object behind it is replaced by the plain bytes.
            frame.resize(6);
            frame.insert(frame.end(), plain.begin(), plain.end());
        }
        // The outer loop leaves only through the returns above, at the first malformed frame or
        // the end of the input.
        frames.push_back(std::move(frame));
    }
}

// ---------------------------------------------------------------------------
// Trace dumps

namespace {

const uint16_t CP_SECCHK = 0x106E;
const uint16_t CP_SECCHKRM = 0x1219;
const uint16_t CP_PASSWORD = 0x11A1;
const uint16_t CP_SECTKN = 0x11DC;

// Only lowercase hex digits are accepted, so a dump line written in uppercase does not parse.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The hex column of one dump line: two blanks, then "xx " or "** " per byte; the character column follows
// after at least three blanks.
bool readHexLine(const std::string& line, std::vector<int>& shown)
{
    // A hex line needs the two-blank indent and room for at least one "xx " group.
    if (line.size() < 5 || line.compare(0, 2, "  ") != 0)
        return false;
    size_t p = 2;
    size_t count = 0;
    // Reading stops at the first blank in a group position, where the gap before the character
    // column begins; p + 3 <= size keeps line[p + 2] in range.
    while (p + 3 <= line.size() && line[p] != ' ') {
        // A masked byte is kept as -1 so that positions still line up with the frame in checkDump.
        if (line[p] == '*' && line[p + 1] == '*') {
            shown.push_back(-1);
        } else {
            int hi = hexDigit(line[p]), lo = hexDigit(line[p + 1]);
            if (hi < 0 || lo < 0 || line[p + 2] != ' ')
                return false;
            shown.push_back(hi * 16 + lo);
        }
        p += 3;
        ++count;
    }
    // The result only reports whether the line had 1 to 16 groups; bytes read before a false
    // return remain in shown.
    return count > 0 && count <= 16;
}

} // namespace

std::vector<bool> secretOracle(const uint8_t* data, size_t n)
{
    std::vector<bool> secret(n, false);
    // Frames shorter than 10 bytes cannot carry a command code point at bytes 8-9, and only frames
    // marked 0xD0 or 0xD1 are examined.
    if (n < 10 || (data[2] != 0xD0 && data[2] != 0xD1))
        return secret;
    uint16_t cp = be16(data + 8);
    if (cp != CP_SECCHK && cp != CP_SECCHKRM)
        return secret;
    size_t pos = 10;
    // Each parameter is a 2-byte length covering its whole item, then a 2-byte code point.
    // Example: at pos 10, length 12 with code point 0x11A1 marks bytes 14-21 secret, then pos
    // becomes 22.
    while (pos + 4 <= n) {
        size_t len = be16(data + pos);
        // A length under 4 could not pass its own header (0 would loop forever), and one past the
        // frame's end stops the walk.
        if (len < 4 || len > n - pos)
            break;
        uint16_t pcp = be16(data + pos + 2);
        if (pcp == CP_PASSWORD || pcp == CP_SECTKN)
            for (size_t i = pos + 4; i < pos + len; ++i)
                secret[i] = true;
        pos += len;
    }
    return secret;
}

std::vector<Dump> readDumps(const std::vector<std::string>& messages)
{
    std::vector<Dump> dumps;
    for (const std::string& m : messages) {
        unsigned long long size = 0;
        char rw[16] = {0};
        // sscanf returns 2 only when both the direction letters (at most 15, to fit rw) and the
        // byte count parse; such a header starts a new dump.
        if (std::sscanf(m.c_str(), "Network_%15[A-Z](%llu bytes)...", rw, &size) == 2) {
            dumps.emplace_back();
            dumps.back().rw = rw;
            dumps.back().size = static_cast<size_t>(size);
            continue;
        }
        // Lines before the first header, and empty lines, belong to no dump; any other line
        // belongs to the latest dump until the next header.
        if (dumps.empty() || m.empty())
            continue;
        Dump& d = dumps.back();
        if (m == "...skipping...")
            d.skipped = true;
        else if (m == "...suppressed...")
            d.suppressed = true;
        else
            readHexLine(m, d.shown);
    }
    return dumps;
}

// A logger of its own keeps the records to this one dump; the limit is set before dumpBuf so the
// dump is written under it.
void checkDump(const Bytes& frame, const std::vector<bool>& secret, int limit)
{
    tavlor_test::RecordingLogger log(Simba::Support::LOG_TRACE);
    drda::logger::Logger logger(&log);
    logger.setLogLimit(limit);
    drda::types::buffer buf(frame.data(), frame.size());
    logger.dumpBuf("fuzz", __FILE__, __LINE__, "READ", buf);
    std::vector<Dump> dumps = readDumps(log.messages());
    FUZZ_CHECK(dumps.size() == 1, "dump of one frame: %zu dump headers", dumps.size());
    const Dump& d = dumps[0];
    const size_t n = frame.size();
    FUZZ_CHECK(d.size == n, "dump header names %zu bytes for a frame of %zu", d.size, n);

    // The places of the shown bytes in the frame.
    std::vector<size_t> places;
    // Above the limit the dump shows the first and last limit/2 bytes. Example: limit 9 and a
    // frame of 30 bytes give half 4 and places 0-3 and 26-29, eight bytes in all.
    if (limit > 0 && n > static_cast<size_t>(limit)) {
        size_t half = static_cast<size_t>(limit) / 2;
        FUZZ_CHECK(d.skipped, "a dump above its limit does not say it skips");
        for (size_t i = 0; i < half; ++i)
            places.push_back(i);
        for (size_t i = n - half; i < n; ++i)
            places.push_back(i);
    } else if (limit != 0) {
        for (size_t i = 0; i < n; ++i)
            places.push_back(i);
    }
    FUZZ_CHECK(d.shown.size() == places.size(), "dump shows %zu bytes where %zu were expected", d.shown.size(),
               places.size());
    for (size_t k = 0; k < places.size(); ++k) {
        size_t i = places[k];
        // Masked bytes are exempt from both checks; every shown byte must be outside the secret
        // and equal to the frame's byte at that place.
        if (d.shown[k] < 0)
            continue; // masked
        FUZZ_CHECK(!secret[i], "byte %zu of a frame of %zu bytes is a secret and the dump shows it", i, n);
        FUZZ_CHECK(d.shown[k] == frame[i], "dump shows %02x at byte %zu, the frame holds %02x", d.shown[k], i,
                   frame[i]);
    }
}

// ---------------------------------------------------------------------------
// The server end of a socket pair

ScriptedPeer::ScriptedPeer(const uint8_t* script, size_t size)
    : __client(-1), __server(-1), __script(script, script + size), __received(0)
{
    int sv[2];
    // SOCK_CLOEXEC keeps both descriptors out of any child process.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        fail("socketpair: %s", std::strerror(errno));
    // sv[0] goes to the client through clientFd(); the peer keeps sv[1] for its two threads.
    __client = sv[0];
    __server = sv[1];
    // The writer resends after EINTR and after partial sends until the whole script is out;
    // MSG_NOSIGNAL turns a send to a closed client into an error instead of SIGPIPE, and the final
    // SHUT_WR lets the client see the end of the stream.
    __writer = std::thread([this] {
        size_t done = 0;
        while (done < __script.size()) {
            ssize_t n = ::send(__server, __script.data() + done, __script.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the client went away
            done += static_cast<size_t>(n);
        }
        ::shutdown(__server, SHUT_WR);
    });
    // The reader drains and counts whatever the client sends, so the client's writes do not stay
    // blocked on a full socket buffer.
    __reader = std::thread([this] {
        char sink[4096];
        for (;;) {
            ssize_t n = ::recv(__server, sink, sizeof sink, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            __received += static_cast<size_t>(n);
        }
    });
}

// Shutting down both directions makes the reader's recv and a pending send return, so both joins
// can finish; the descriptor is closed only after both threads are done with it.
ScriptedPeer::~ScriptedPeer()
{
    ::shutdown(__server, SHUT_RDWR);
    __writer.join();
    __reader.join();
    ::close(__server);
}

// ---------------------------------------------------------------------------
// Results

namespace {

// Kit errors are the decoders' answer to a value that does not fit its type; anything else is a finding.
template <typename F> void decodeTolerantly(const char* what, F&& f)
{
    try {
        f();
    } catch (const Simba::Support::ErrorException&) {
    } catch (const std::exception& e) {
        fail("%s: unexpected exception from a value decoder: %s", what, e.what());
    }
}

} // namespace

void decodeRow(drda::DRDA_ResultSet& rs)
{
    using Tavlor::ValueKind;
    const int n = rs.getNumColumns();
    for (int i = 0; i < n; ++i) {
        drda::iresult::IResult* value = rs.getColumnResult(i);
        if (!value || value->isNull())
            continue;
        const drda::DRDA_Column& c = rs.getColumn(i);
        const void* raw = value->getBuffer();
        // A present value with no buffer is decoded as zero bytes from a one-byte empty array, so
        // the decoders always get a non-null pointer.
        const size_t length = raw ? value->getLength() : 0;
        static const char empty[1] = {0};
        const char* bytes = raw ? static_cast<const char*>(raw) : empty;
        // The column's server type, CCSID and length choose the decoding path and the SqlData type
        // used below.
        const Tavlor::ColumnShape shape = Tavlor::ShapeOfServerType(c.__type, c.__ccsid, c.__length);
        decodeTolerantly("value", [&] {
            Simba::Support::SqlData data(shape.sqlType, shape.isUnsigned);
            // Text goes through the kit's varchar output and a UTF-8 wide-string conversion,
            // binary and unmapped types through the varbinary output, every other kind through
            // DecodeFixedCell with the column's precision and scale.
            switch (shape.kind) {
            case ValueKind::Text: {
                Simba::DSI::DSITypeUtilities::OutputVarCharStringData(bytes, static_cast<simba_signed_native>(length),
                                                                     &data, 0, -1);
                Simba::Support::simba_wstring wide(bytes, static_cast<simba_int32>(length),
                                                   Simba::Support::ENC_UTF8);
                (void)wide.GetAsUTF8();
                break;
            }
            case ValueKind::Binary:
            case ValueKind::Unmapped:
                Simba::DSI::DSITypeUtilities::OutputVarBinaryData(bytes, static_cast<simba_signed_native>(length),
                                                                 &data, 0, -1);
                break;
            default:
                Tavlor::DecodeFixedCell(shape.kind, reinterpret_cast<const unsigned char*>(bytes), length,
                                        c.__precision, c.__scale, &data);
                break;
            }
        });
        // The decimal-to-text conversion is tried only when the value is at least as long as the
        // packed size for the column's precision.
        if (shape.kind == ValueKind::Decimal && length >= Tavlor::PackedDecimalSize(c.__precision)) {
            tolerate("decimal text", [&] {
                (void)drda::util::DRDAUtil::ConvertDecimalToString(bytes, c.__precision, c.__scale);
            });
        }
    }
}

size_t fetchAll(drda::DRDA_ResultSet& rs, size_t maxRows)
{
    size_t rows = 0;
    for (;;) {
        bool row = false;
        // A DRDAException from fetch ends the result: the rows counted so far are returned and the
        // check after the end is skipped.
        if (!tolerate("fetch", [&] { row = rs.fetch(); }))
            return rows;
        if (!row)
            break;
        ++rows;
        // maxRows is the byte count the session target passes in, so with 120 bytes of frames row
        // 121 fails the run.
        FUZZ_CHECK(rows <= maxRows, "rows without end: row %zu of a result whose input holds %zu bytes", rows,
                   maxRows);
        decodeRow(rs);
    }
    // One more fetch after the end must report no row; an exception from it is tolerated.
    bool again = false;
    tolerate("fetch after the end", [&] { again = rs.fetch(); });
    FUZZ_CHECK(!again, "a fetch after the end of the data reported a row");
    return rows;
}

// ---------------------------------------------------------------------------
// The session

namespace {

// A value for a parameter of DB2 type `type` in the form the driver pushes it (numbers in host order,
// decimals, dates and times as text); empty for a type nothing is pushed for (sent as null).
std::string parameterValue(const drda::DRDA_Column& p)
{
    auto raw = [](const void* v, size_t n) { return std::string(static_cast<const char*>(v), n); };
    // The low bit of the type code is cleared, so each case covers an even code and the odd code
    // right above it.
    switch (p.__type & ~1u) {
    case 496: { int32_t v = 1; return raw(&v, sizeof v); }
    case 500: { int16_t v = 1; return raw(&v, sizeof v); }
    case 492: { int64_t v = 1; return raw(&v, sizeof v); }
    case 480:
        // A length of 4 selects a float; any other length selects a double.
        if (p.__length == 4) {
            float v = 1.5f;
            return raw(&v, sizeof v);
        } else {
            double v = 1.5;
            return raw(&v, sizeof v);
        }
    case 484:
    case 504: return "1";
    case 384: return "2024-01-02";
    case 388: return "12:34:56";
    case 392: return "2024-01-02-12.34.56.000000000";
    case 448:
    case 452:
    case 456:
    case 404:
    case 408: return "A";
    case 2436: return std::string(1, '\1');
    // An empty string here makes runSession push nothing for that parameter.
    default: return std::string();
    }
}

} // namespace

size_t runSession(drda::DRDA_Interface& di, const SessionPlan& plan, size_t maxRows)
{
    // A failed login returns 0 at once, without allocating a statement or disconnecting.
    if (!di.login(plan.user.c_str(), plan.password.c_str(), false, std::string(), false))
        return 0;
    drda::DRDA_Statement& stmt = di.allocStatement();
    size_t rows = 0;
    // Prepare through fetch run under one tolerate, so the first DRDAException or false result
    // skips the remaining statement steps while close, commit and disconnect still run.
    tolerate("statement", [&] {
        std::string sql = plan.sql;
        if (!stmt.prepare(sql, Tavlor::DescribeStatement(sql), false, false))
            return;
        for (int i = 0; i < stmt.getNumParams(); ++i) {
            std::string v = parameterValue(stmt.getParam(i));
            if (!v.empty())
                stmt.pushParamData(i, v.data(), static_cast<unsigned>(v.size()));
        }
        if (!stmt.execute(true))
            return;
        rows = fetchAll(stmt.getResultSet(), maxRows);
    });
    // close() and disconnect() are not wrapped in tolerate; an exception from either reaches the
    // caller.
    stmt.close();
    tolerate("commit", [&] { di.commit(); });
    di.disconnect();
    return rows;
}

} // namespace tavlor_fuzz
