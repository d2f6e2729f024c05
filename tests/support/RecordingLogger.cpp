/*
 * Keeps log messages in memory for tests. Every member takes one mutex, so other threads can log
 * while the test reads. LogMessage filters by the current level, and the readers return copies.
 */
#include "support/RecordingLogger.h"

namespace tavlor_test {

using Simba::Support::LogLevel;

RecordingLogger::RecordingLogger(LogLevel level) : m_level(level) {}

LogLevel RecordingLogger::GetLogLevel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_level;
}

void RecordingLogger::SetLogLevel(LogLevel level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = level;
}

void RecordingLogger::LogMessage(LogLevel level, const std::string& ns, const std::string& cls,
                                 const std::string& fn, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A message is kept only when its level is not LOG_OFF and not above the threshold. The check
    // runs under the lock, so a concurrent SetLogLevel takes effect from one message to the next.
    if (level == Simba::Support::LOG_OFF || level > m_level)
        return;
    m_records.push_back(LogRecord{level, ns, cls, fn, message});
}

std::vector<LogRecord> RecordingLogger::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can look at it while logging goes on.
    return m_records;
}

std::vector<std::string> RecordingLogger::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_records.size());
    for (const LogRecord& r : m_records)
        out.push_back(r.message);
    return out;
}

std::string RecordingLogger::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    // Each message ends with a newline, so an empty log gives an empty string.
    for (const LogRecord& r : m_records) {
        out += r.message;
        out += '\n';
    }
    return out;
}

void RecordingLogger::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

} // namespace tavlor_test
