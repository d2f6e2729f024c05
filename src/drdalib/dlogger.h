// The DRDA library's log front end over the kit's logger: formatted debug and
// trace records, and hex dumps of the frames sent and received, shortened by
// the LogLimit setting. Passwords and security tokens in login frames are
// always masked in dumps.
//
// Each record is built in locals of the call that writes it, so one logger may
// be used by several threads at once.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dtypes.h"
#include "kit/support/ILogger.h"

namespace drda {
namespace logger {

// The settings file name, appended to the folder of the driver library.
extern const char* const KEYFILE;      // "/tavlor.odbcdriver.ini"
extern const char* const DRIVER_KEY;   // "Driver" (the group)
extern const char* const KEY_LOGLIMIT; // "LogLimit"

// Longest settings file path read (bytes, without the terminating 0).
const size_t MAX_SETTINGS_PATH = 4095;
// Longest formatted piece of a record and longest function name kept.
const size_t MAX_PIECE = 511;

class Logger {
public:
    explicit Logger(Simba::Support::ILogger* simbaLog);
    ~Logger();

    // A copy writes to the same kit logger with the same limit.
    Logger(const Logger& other);
    Logger& operator=(const Logger& other);

    Simba::Support::ILogger* getSimbaLog() const { return __simbaLog; }

    // Byte limit of hex dumps: -1 (default) dumps whole frames, 0 suppresses
    // the bytes, n > 0 shows n/2 bytes from each end of a longer frame.
    INT32 getLogLimit() const { return __payloadLimit.load(std::memory_order_relaxed); }
    void setLogLimit(INT32 limit) { __payloadLimit.store(limit, std::memory_order_relaxed); }

    // Reads LogLimit from the group "Driver" of "tavlor.odbcdriver.ini" in the
    // folder of `settingsPath` (the driver library's path); a path without
    // '/' is itself the settings file. A missing file, group or key leaves the
    // limit as it was; so does a path longer than MAX_SETTINGS_PATH. Problems
    // are recorded at LOG_DEBUG.
    void loadLogLimit(const std::string& settingsPath);

    // One record at `logLevel` (LOG_DEBUG or LOG_TRACE; other levels write
    // nothing) followed by an empty record of the same level and names. The
    // function name is split at "::" into namespace, class and name, and the
    // line number is appended to the name in parentheses; `file` is unused.
    // The message is cut to MAX_PIECE characters.
    void printLine(Simba::Support::LogLevel logLevel, const char* function, const char* file, int line,
                   const char* format, ...) SIMBA_PRINTF_FORMAT(6, 7);
    // The message record alone (no empty companion), from an argument list.
    void printLine(Simba::Support::LogLevel logLevel, const char* function, const char* file, int line,
                   const char* format, va_list args);
    void printLine(Simba::Support::LogLevel logLevel, const wchar_t* wfunction, const wchar_t* wfile, int line,
                   const char* format, ...) SIMBA_PRINTF_FORMAT(6, 7);

    // At LOG_TRACE only: the record "Network_<rw>(<n> bytes)..." and the hex
    // dump of every byte of `buffer` (its cursor is ignored), shortened by
    // LogLimit. PASSWORD and SECTKN payloads of SECCHK and SECCHKRM frames are
    // shown as "**".
    void dumpBuf(const char* function, const char* file, int line, const char* rw, types::buffer& buffer);
    void dumpBuf(const wchar_t* wfunction, const wchar_t* wfile, int line, const wchar_t* wrw,
                 types::buffer& buffer);

    // One dump line of 1 to 16 bytes: two blanks, "%02x " per byte ("** " for
    // a masked byte), blanks up to the character column, then each byte as
    // itself when printable (0x20-0x7E), '*' when masked, else '.'.
    // `masked` may be null (nothing masked).
    static std::string formatHexLine(const UCHAR* bytes, const bool* masked, size_t count);

    // Marks the bytes of `data` that a dump must not show: the payloads of
    // PASSWORD (0x11A1) and SECTKN (0x11DC) inside SECCHK (0x106E) and
    // SECCHKRM (0x1219) frames, whatever their format byte (a frame that
    // arrived compressed keeps 0xD1 and runs to the end of `data`), walked up
    // to the frame's end as the reply readers take them. Empty when nothing
    // needs masking. Where such a frame's parameters do not parse, everything
    // after the last good parameter of the frame is masked.
    static std::vector<bool> secretBytes(const UCHAR* data, size_t n);

private:
    struct Record {
        std::string ns;
        std::string cls;
        std::string fn;
    };

    bool enabled(Simba::Support::LogLevel logLevel) const;
    static void makeRecord(Record& rec, const char* function, int line);
    void emit(Simba::Support::LogLevel logLevel, const Record& rec, const std::string& message) const;
    // Builds and writes one record, and its empty companion when asked.
    void record(Simba::Support::LogLevel logLevel, const char* function, int line, const char* format,
                va_list args, bool withEmpty) const;
    void outputAsHex(const Record& rec, const UCHAR* data, size_t n, const std::vector<bool>& mask) const;
    void outputLines(const Record& rec, const UCHAR* data, const std::vector<bool>& mask, size_t from,
                     size_t to) const;

    Simba::Support::ILogger* __simbaLog;
    std::atomic<INT32> __payloadLimit;
};

} // namespace logger
} // namespace drda

// Records from inside the library, named after the calling function.
#define DRDA_LOG_DEBUG(logger, ...) \
    (logger).printLine(Simba::Support::LOG_DEBUG, __FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define DRDA_LOG_TRACE(logger, ...) \
    (logger).printLine(Simba::Support::LOG_TRACE, __FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define DRDA_LOG_DUMP(logger, rw, buf) (logger).dumpBuf(__FUNCTION__, __FILE__, __LINE__, (rw), (buf))
