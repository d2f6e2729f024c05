// A kit logger for tests that keeps every record it accepts, in order.
// Records above its level are dropped, as the file logger drops them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kit/support/ILogger.h"

namespace tavlor_test {

struct LogRecord {
    Simba::Support::LogLevel level;
    std::string ns;
    std::string cls;
    std::string fn;
    std::string message;
};

class RecordingLogger : public Simba::Support::ILogger {
public:
    explicit RecordingLogger(Simba::Support::LogLevel level = Simba::Support::LOG_TRACE);

    Simba::Support::LogLevel GetLogLevel() const override;
    void SetLogLevel(Simba::Support::LogLevel level) override;
    void LogMessage(Simba::Support::LogLevel level, const std::string& ns, const std::string& cls,
                    const std::string& fn, const std::string& message) override;

    // A copy of the records so far.
    std::vector<LogRecord> records() const;
    // Just the messages, in order.
    std::vector<std::string> messages() const;
    // Every message joined with '\n' (for searching a whole log).
    std::string text() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    Simba::Support::LogLevel m_level;
    std::vector<LogRecord> m_records;
};

} // namespace tavlor_test
