/*
 * Formats the library's debug and trace records for the host log, and dumps network frames as hex
 * with their secrets masked. Each record's function name is split into namespace, class, and
 * function plus line. A dump takes a snapshot of the buffer and finds the login frames (SECCHK,
 * SECCHKRM) in it. It then masks the bodies of their password and token parameters and prints
 * sixteen bytes a line. The LogLimit setting, read from a key file beside the driver, caps how
 * many bytes of each dump are shown.
 */
#include "drdalib/dlogger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <glib.h>

namespace drda {
namespace logger {

using Simba::Support::LogLevel;
using Simba::Support::LOG_DEBUG;
using Simba::Support::LOG_TRACE;

// loadLogLimit appends this to the driver's directory; its leading '/' replaces the separator that
// the erase there removes.
const char* const KEYFILE = "/tavlor.odbcdriver.ini";
const char* const DRIVER_KEY = "Driver";
const char* const KEY_LOGLIMIT = "LogLimit";

namespace {

const USHORT CP_SECCHK = 0x106E;
const USHORT CP_SECCHKRM = 0x1219;
const USHORT CP_PASSWORD = 0x11A1;
const USHORT CP_SECTKN = 0x11DC;

const UCHAR DSS_MAGIC = 0xD0;
const size_t DSS_HEADER = 6;
const size_t DDM_HEADER = 4;
const size_t BYTES_PER_LINE = 16;

// Reads a big-endian 16-bit value, the byte order of every DSS and DDM length and code point.
USHORT be16(const UCHAR* p)
{
    return static_cast<USHORT>((p[0] << 8) | p[1]);
}

// Narrow text of a wide C string for record fields; "?" when it does not convert.
std::string narrow(const wchar_t* w)
{
    if (w == nullptr)
        return std::string();
    std::mbstate_t state{};
    const wchar_t* src = w;
    // Two passes of wcsrtombs: the first only measures (null destination), the second converts
    // into a string of exactly that size. A character the locale cannot encode makes the first
    // pass return -1.
    size_t n = std::wcsrtombs(nullptr, &src, 0, &state);
    if (n == static_cast<size_t>(-1))
        return "?";
    std::string out(n, '\0');
    state = std::mbstate_t{};
    src = w;
    std::wcsrtombs(&out[0], &src, n, &state);
    return out;
}

// Masks [from, to) of a frame's parameters.
void markRange(std::vector<bool>& mask, size_t n, size_t from, size_t to)
{
    // The mask stays empty until a first range is marked, so a dump with no secrets carries no
    // mask. Callers keep `to` at or below n.
    if (mask.empty())
        mask.assign(n, false);
    for (size_t i = from; i < to; ++i)
        mask[i] = true;
}

} // namespace

// A limit of -1 means no cap: outputAsHex shows every byte for any negative limit.
Logger::Logger(Simba::Support::ILogger* simbaLog) : __simbaLog(simbaLog), __payloadLimit(-1) {}

Logger::Logger(const Logger& other) : __simbaLog(other.__simbaLog), __payloadLimit(other.getLogLimit()) {}

Logger& Logger::operator=(const Logger& other)
{
    __simbaLog = other.__simbaLog;
    setLogLimit(other.getLogLimit());
    return *this;
}

Logger::~Logger() = default;

bool Logger::enabled(LogLevel logLevel) const
{
    // Only debug and trace records are ever emitted; any other level is dropped before the host
    // log is asked.
    return __simbaLog != nullptr && (logLevel == LOG_DEBUG || logLevel == LOG_TRACE) &&
           __simbaLog->IsEnabled(logLevel);
}

void Logger::makeRecord(Record& rec, const char* function, int line)
{
    std::string name = function ? std::string(function, strnlen(function, MAX_PIECE)) : std::string();
    size_t sep = name.find("::");
    if (sep != std::string::npos) {
        rec.ns = name.substr(0, sep);
        name.erase(0, sep + 2);
        sep = name.find("::");
        if (sep != std::string::npos) {
            rec.cls = name.substr(0, sep);
            name.erase(0, sep + 2);
        }
    }
    rec.fn = name + "(" + std::to_string(line) + ")";
}

void Logger::emit(LogLevel logLevel, const Record& rec, const std::string& message) const
{
    // The message always travels as the argument of "%s", so that a '%' in
    // logged data is never taken for a conversion.
    if (logLevel == LOG_DEBUG)
        __simbaLog->LogDebug(rec.ns, rec.cls, rec.fn, "%s", message.c_str());
    else if (logLevel == LOG_TRACE)
        __simbaLog->LogTrace(rec.ns, rec.cls, rec.fn, "%s", message.c_str());
}

void Logger::record(LogLevel logLevel, const char* function, int line, const char* format, va_list args,
                    bool withEmpty) const
{
    // vsnprintf cuts the message at MAX_PIECE bytes. On a formatting error the last byte is set to
    // NUL so the buffer is terminated, and a null format gives an empty message. With withEmpty an
    // empty record follows the message; only the variadic forms ask for it.
    Record rec;
    makeRecord(rec, function, line);
    char piece[MAX_PIECE + 1];
    piece[0] = '\0';
    if (format != nullptr && std::vsnprintf(piece, sizeof piece, format, args) < 0)
        piece[sizeof piece - 1] = '\0';
    emit(logLevel, rec, std::string(piece));
    if (withEmpty)
        emit(logLevel, rec, std::string());
}

void Logger::printLine(LogLevel logLevel, const char* function, const char* file, int line, const char* format,
                       va_list args)
{
    if (enabled(logLevel))
        record(logLevel, function, line, format, args, false);
}

void Logger::printLine(LogLevel logLevel, const char* function, const char* file, int line, const char* format,
                       ...)
{
    if (!enabled(logLevel))
        return;
    va_list args;
    va_start(args, format);
    record(logLevel, function, line, format, args, true);
    va_end(args);
}

void Logger::printLine(LogLevel logLevel, const wchar_t* wfunction, const wchar_t* wfile, int line,
                       const char* format, ...)
{
    if (!enabled(logLevel))
        return;
    // A function name the locale cannot narrow shows as "?".
    std::string function = narrow(wfunction);
    va_list args;
    va_start(args, format);
    record(logLevel, function.c_str(), line, format, args, true);
    va_end(args);
}

// Example with three bytes 41 00 7F: two spaces, "41 00 7f ", then 3*(17-3) = 42 spaces of
// padding, then "A.." (0x7F is past the printable range). The padding counts the missing bytes
// plus one separator, so the text column lines up on short lines. Masked bytes show as "**" and
// '*'.
std::string Logger::formatHexLine(const UCHAR* bytes, const bool* masked, size_t count)
{
    if (count > BYTES_PER_LINE)
        count = BYTES_PER_LINE;
    static const char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(2 + 3 * (BYTES_PER_LINE + 1) + BYTES_PER_LINE);
    line.append("  ");
    for (size_t i = 0; i < count; ++i) {
        if (masked && masked[i]) {
            line.append("** ");
        } else {
            line.push_back(digits[bytes[i] >> 4]);
            line.push_back(digits[bytes[i] & 0x0F]);
            line.push_back(' ');
        }
    }
    line.append(3 * (BYTES_PER_LINE + 1 - count), ' ');
    for (size_t i = 0; i < count; ++i) {
        if (masked && masked[i])
            line.push_back('*');
        else
            line.push_back(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.');
    }
    return line;
}

std::vector<bool> Logger::secretBytes(const UCHAR* data, size_t n)
{
    std::vector<bool> mask;
    size_t o = 0;
    while (o + DSS_HEADER + DDM_HEADER <= n) {
        const size_t dssLen = be16(data + o);
        // Masking with 0xFE accepts both 0xD0 and 0xD1 in the magic byte.
        if ((data[o + 2] & 0xFE) != DSS_MAGIC)
            break;  // not a frame: nothing further can be located
        // A frame that arrived compressed (0xD1) is dumped decompressed: its
        // length field is the compressed one, whatever that says (even less
        // than a header), and the frame runs to the end of the buffer. Its code
        // points are read like any other frame's. So does a frame joined from
        // segments, whose length field is its first segment's header (bit 15
        // set).
        const bool toBufferEnd = data[o + 2] != DSS_MAGIC || (dssLen & 0x8000) != 0;
        // A plain frame shorter than its own header would not advance the walk (a length of 0
        // would repeat forever), so the walk stops there.
        if (!toBufferEnd && dssLen < DSS_HEADER)
            break;
        // A frame claiming more bytes than remain is cut at the buffer's end.
        const size_t dssEnd = toBufferEnd ? n : std::min(o + dssLen, n);
        const size_t ddm = o + DSS_HEADER;
        if (ddm + DDM_HEADER <= dssEnd) {
            const USHORT cp = be16(data + ddm + 2);
            if (cp == CP_SECCHK || cp == CP_SECCHKRM) {
                // The reply readers take parameters up to the frame's end, whatever the DDM length says, so
                // the walk does too.
                const size_t objEnd = dssEnd;
                size_t q = ddm + DDM_HEADER;
                while (q < objEnd) {
                    // A parameter header that does not fit leaves plen at 0, which fails the check
                    // below.
                    const size_t plen = q + DDM_HEADER <= objEnd ? be16(data + q) : 0;
                    if (plen < DDM_HEADER || q + plen > objEnd) {
                        // The rest of a login frame does not parse: hide all of it.
                        markRange(mask, n, q, dssEnd);
                        break;
                    }
                    const USHORT pcp = be16(data + q + 2);
                    if (pcp == CP_PASSWORD || pcp == CP_SECTKN)
                        markRange(mask, n, q + DDM_HEADER, q + plen);
                    q += plen;
                }
            }
        }
        // o moves on by the frame's length; a frame that runs to the buffer's end ends the walk.
        o = toBufferEnd ? n : o + dssLen;
    }
    return mask;
}

void Logger::outputLines(const Record& rec, const UCHAR* data, const std::vector<bool>& mask, size_t from,
                         size_t to) const
{
    // Each line's slice of the mask is copied into a plain bool array, because vector<bool> gives
    // no bool pointer to pass to formatHexLine.
    bool maskLine[BYTES_PER_LINE];
    for (size_t i = from; i < to; i += BYTES_PER_LINE) {
        const size_t k = std::min(BYTES_PER_LINE, to - i);
        const bool* m = nullptr;
        if (!mask.empty()) {
            for (size_t j = 0; j < k; ++j)
                maskLine[j] = mask[i + j];
            m = maskLine;
        }
        emit(LOG_TRACE, rec, formatHexLine(data + i, m, k));
    }
}

// Example: with a limit of 100, a 300-byte frame shows bytes 0-49, the skipping marker, then bytes
// 250-299. An odd limit such as 101 also shows 50 + 50 bytes. The secret mask applies to both
// halves.
void Logger::outputAsHex(const Record& rec, const UCHAR* data, size_t n, const std::vector<bool>& mask) const
{
    const INT32 limit = getLogLimit();
    if (limit == 0) {
        emit(LOG_TRACE, rec, "...suppressed...");
        return;
    }
    if (limit > 0 && n > static_cast<size_t>(limit)) {
        const size_t half = static_cast<size_t>(limit) / 2;
        outputLines(rec, data, mask, 0, half);
        emit(LOG_TRACE, rec, "...skipping...");
        outputLines(rec, data, mask, n - half, n);
        return;
    }
    outputLines(rec, data, mask, 0, n);
}

void Logger::dumpBuf(const char* function, const char* file, int line, const char* rw, types::buffer& buffer)
{
    // The level is asked once, before anything is formatted.
    if (__simbaLog == nullptr || __simbaLog->GetLogLevel() <= LOG_DEBUG)
        return;
    // A snapshot taken under the buffer's lock: the dump never reads storage
    // that another thread is growing.
    types::buffer snap(buffer);
    const size_t n = snap.size();
    printLine(LOG_TRACE, function, file, line, "Network_%s(%zu bytes)...", rw ? rw : "", n);
    Record rec;
    makeRecord(rec, function, line);
    const UCHAR* data = snap.data();
    // An empty snapshot skips the mask walk.
    outputAsHex(rec, data, n, n ? secretBytes(data, n) : std::vector<bool>());
}

void Logger::dumpBuf(const wchar_t* wfunction, const wchar_t* wfile, int line, const wchar_t* wrw,
                     types::buffer& buffer)
{
    if (__simbaLog == nullptr || __simbaLog->GetLogLevel() <= LOG_DEBUG)
        return;
    std::string function = narrow(wfunction);
    std::string rw = narrow(wrw);
    dumpBuf(function.c_str(), nullptr, line, rw.c_str(), buffer);
}

// The driver path's last component is replaced by the key file's name, so "/a/b/lib.so" becomes
// "/a/b" + KEYFILE; a path without '/' is used as given. The length is checked both before and
// after the join.
void Logger::loadLogLimit(const std::string& settingsPath)
{
    if (settingsPath.size() > MAX_SETTINGS_PATH) {
        printLine(LOG_DEBUG, __FUNCTION__, __FILE__, __LINE__,
                  "Driver path of %zu bytes is too long; LogLimit not read", settingsPath.size());
        return;
    }
    std::string path = settingsPath;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        path.erase(slash);
        path.append(KEYFILE);
    }
    if (path.size() > MAX_SETTINGS_PATH) {
        printLine(LOG_DEBUG, __FUNCTION__, __FILE__, __LINE__,
                  "Settings path of %zu bytes is too long; LogLimit not read", path.size());
        return;
    }

    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
        printLine(LOG_DEBUG, __FUNCTION__, __FILE__, __LINE__, "LogLimit not read from %s: %s", path.c_str(),
                  error && error->message ? error->message : "unknown error");
        if (error)
            g_error_free(error);
        g_key_file_free(file);
        return;
    }
    // A missing group or key leaves the current limit unchanged.
    gchar* value = g_key_file_get_string(file, DRIVER_KEY, KEY_LOGLIMIT, &error);
    if (value == nullptr) {
        if (error)
            g_error_free(error);
        g_key_file_free(file);
        return;
    }
    // Only leading digits count: "64k" gives 64. Text with no number parses as 0, which suppresses
    // dumps, and a negative value removes the cap. Values outside the INT32 range end up at
    // INT32_MAX or INT32_MIN.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(value, &end, 10);
    if (end == value)
        printLine(LOG_DEBUG, __FUNCTION__, __FILE__, __LINE__, "LogLimit \"%s\" is not a number; dumps suppressed",
                  value);
    if (parsed > INT32_MAX)
        parsed = INT32_MAX;
    else if (parsed < INT32_MIN)
        parsed = INT32_MIN;
    setLogLimit(static_cast<INT32>(parsed));
    g_free(value);
    g_key_file_free(file);
}

} // namespace logger
} // namespace drda
