// The kit's logging interface. The driver and the DRDA library write through it;
// the file logger (DSIFileLogger) is the implementation the driver installs.
#pragma once

#include <cstdarg>
#include <string>

namespace Simba {
namespace Support {

enum LogLevel {
    LOG_OFF = 0,
    LOG_FATAL = 1,
    LOG_ERROR = 2,
    LOG_WARNING = 3,
    LOG_INFO = 4,
    LOG_DEBUG = 5,
    LOG_TRACE = 6
};

#if defined(__GNUC__)
#define SIMBA_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define SIMBA_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

class ILogger {
public:
    virtual ~ILogger() = default;

    virtual LogLevel GetLogLevel() const = 0;
    virtual void SetLogLevel(LogLevel level) = 0;

    // Writes one record whose message is already formatted. Implementations drop
    // records above their level and must be safe to call from several threads.
    virtual void LogMessage(LogLevel level,
                            const std::string& ns,
                            const std::string& cls,
                            const std::string& fn,
                            const std::string& message) = 0;

    bool IsEnabled(LogLevel level) const { return level != LOG_OFF && level <= GetLogLevel(); }

    // Records "Entering function" at LOG_TRACE.
    void LogFunctionEntrance(const std::string& ns, const std::string& cls, const std::string& fn);

    void LogFatal(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);
    void LogError(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);
    void LogWarning(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);
    void LogInfo(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);
    void LogDebug(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);
    void LogTrace(const std::string& ns, const std::string& cls, const std::string& fn, const char* fmt, ...)
        SIMBA_PRINTF_FORMAT(5, 6);

    // The va_list form the variadic ones forward to; formats only when the level is enabled.
    void LogV(LogLevel level, const std::string& ns, const std::string& cls, const std::string& fn,
              const char* fmt, va_list args);
};

} // namespace Support
} // namespace Simba
