/*
 * Implements the non-virtual logging helpers on top of the virtual LogMessage and IsEnabled. Each
 * level-specific variadic method checks its level, then forwards its arguments to LogV. LogV
 * formats them with vsnprintf and passes the finished string to LogMessage. Most messages fit a
 * 512-byte stack buffer; a longer one is formatted a second time into a heap buffer sized from the
 * first pass.
 */
#include "kit/support/ILogger.h"

#include <cstdio>
#include <vector>

namespace Simba {
namespace Support {

void ILogger::LogV(LogLevel level, const std::string& ns, const std::string& cls, const std::string& fn,
                   const char* fmt, va_list args)
{
    // LogV is public, so it repeats the level check for direct callers. A null format returns
    // before vsnprintf can read it.
    if (!IsEnabled(level) || fmt == nullptr)
        return;
    char small[512];
    va_list copy;
    // vsnprintf consumes the va_list it is given. The first pass therefore works on a copy, which
    // leaves args intact for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    // A formatting error still writes a record, with an empty message, so the call site remains
    // visible in the log.
    if (n < 0) {
        LogMessage(level, ns, cls, fn, std::string());
        return;
    }
    // n excludes the terminator: a 511-character message fits the stack buffer, while 512
    // characters take the heap path with n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        LogMessage(level, ns, cls, fn, std::string(small, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    LogMessage(level, ns, cls, fn, std::string(big.data(), static_cast<size_t>(n)));
}

void ILogger::LogFunctionEntrance(const std::string& ns, const std::string& cls, const std::string& fn)
{
    if (IsEnabled(LOG_TRACE))
        LogMessage(LOG_TRACE, ns, cls, fn, "Entering function");
}

// Each generated method checks the level before va_start, so a disabled level costs only one
// IsEnabled call and no argument handling.
#define TAVLOR_KIT_LOG_AT(name, level)                                                                     \
    void ILogger::name(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, \
                       ...)                                                                                  \
    {                                                                                                        \
        if (!IsEnabled(level))                                                                               \
            return;                                                                                          \
        va_list args;                                                                                        \
        va_start(args, fmt);                                                                                 \
        LogV(level, ns, cls, fn, fmt, args);                                                                 \
        va_end(args);                                                                                        \
    }

TAVLOR_KIT_LOG_AT(LogFatal, LOG_FATAL)
TAVLOR_KIT_LOG_AT(LogError, LOG_ERROR)
TAVLOR_KIT_LOG_AT(LogWarning, LOG_WARNING)
TAVLOR_KIT_LOG_AT(LogInfo, LOG_INFO)
TAVLOR_KIT_LOG_AT(LogDebug, LOG_DEBUG)
TAVLOR_KIT_LOG_AT(LogTrace, LOG_TRACE)

#undef TAVLOR_KIT_LOG_AT

} // namespace Support
} // namespace Simba
