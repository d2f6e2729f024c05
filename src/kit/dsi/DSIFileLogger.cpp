/*
 * Formats log and trace records into single lines and appends them to one file, opening it on
 * first use, masking password values and rotating it by size. LogMessage, WriteTraceRecord and
 * LogHeader each build a tag and location and end in Write, which stamps, masks and indents the
 * text before taking m_lock. OpenLocked and RotateLocked run only with that lock held. A failed
 * open is remembered in m_openFailed, so later records are dropped at once until SetLogLevel
 * clears it.
 */
#include "kit/dsi/DSIFileLogger.h"

#include "kit/support/SimbaSettingReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>

namespace Simba {
namespace DSI {

using Simba::Support::LogLevel;
using Simba::Support::SimbaSettingReader;

namespace {

// Tags are padded to five characters so the columns after them line up.
const char* LevelTag(LogLevel level)
{
    switch (level) {
    case Simba::Support::LOG_FATAL: return "FATAL";
    case Simba::Support::LOG_ERROR: return "ERROR";
    case Simba::Support::LOG_WARNING: return "WARN ";
    case Simba::Support::LOG_INFO: return "INFO ";
    case Simba::Support::LOG_DEBUG: return "DEBUG";
    case Simba::Support::LOG_TRACE: return "TRACE";
    default: return "?    ";
    }
}

long ThreadId()
{
    // The id is cached per thread, and 0 means it has not been looked up yet, which saves a
    // syscall per record.
    static thread_local long tid = 0;
    if (tid == 0)
        tid = static_cast<long>(::syscall(SYS_gettid));
    return tid;
}

// "2026-12-12T13:40:01.123456Z 12345 "
void AppendStamp(std::string& out)
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    ::gmtime_r(&ts.tv_sec, &tm);
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ %ld ", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000, ThreadId());
    // snprintf returns the length it wanted, so a longer result is cut to what fits in buf without
    // the terminator.
    if (n > 0)
        out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// `word` must be upper case, because only the characters of s are folded; false when s ends first.
bool MatchNoCase(const std::string& s, size_t at, const char* word)
{
    size_t n = std::strlen(word);
    if (at + n > s.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[at + i])) != word[i])
            return false;
    return true;
}

} // namespace

DSIFileLogger::DSIFileLogger(const std::string& fileName)
    : m_level(SimbaSettingReader::GetLogLevel()),
      m_maxBytes(SimbaSettingReader::GetLogFileSize()),
      m_keepFiles(SimbaSettingReader::GetLogFileCount())
{
    // A name with a '/' is taken as a full path; otherwise it is joined to LogPath, leaving out
    // the separator when LogPath is the root so the path does not start with two slashes.
    if (fileName.find('/') != std::string::npos)
        m_path = fileName;
    else
        m_path = SimbaSettingReader::GetLogPath() + (SimbaSettingReader::GetLogPath() == "/" ? "" : "/") + fileName;
    // This logger sets the trace mode, and later removes itself, only when the trace sink is
    // accepted.
    if (Simba::Support::InstallTraceSink(this)) {
        m_isTraceSink = true;
        simba_trace_mode.store(SimbaSettingReader::GetTraceMode());
    }
}

DSIFileLogger::~DSIFileLogger()
{
    // The sink is removed before the file is closed, so no trace record reaches a closed file.
    if (m_isTraceSink)
        Simba::Support::RemoveTraceSink(this);
    std::lock_guard<std::mutex> g(m_lock);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void DSIFileLogger::SetLogLevel(LogLevel level)
{
    m_level.store(level, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(m_lock);
    m_openFailed = false; // a new level is a new chance for a folder fixed meanwhile
}

void DSIFileLogger::SetRotation(simba_uint64 maxBytes, simba_uint32 keepFiles)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_maxBytes = maxBytes;
    m_keepFiles = keepFiles;
}

void DSIFileLogger::LogMessage(LogLevel level, const std::string& ns, const std::string& cls, const std::string& fn,
                               const std::string& message)
{
    if (!IsEnabled(level))
        return;
    try {
        std::string where;
        // Empty parts are skipped, so ns "", class "Driver" and function "Connect" give
        // "Driver.Connect".
        for (const std::string* part : {&ns, &cls, &fn}) {
            if (part->empty())
                continue;
            if (!where.empty())
                where += '.';
            where += *part;
        }
        Write(LevelTag(level), where, message);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void DSIFileLogger::WriteTraceRecord(int level, const char* fn, const char* file, int line, const std::string& text)
{
    try {
        char tag[16];
        std::snprintf(tag, sizeof tag, "TRC%d ", level);
        std::string where = std::string(file) + ":" + std::to_string(line) + " " + fn;
        Write(tag, where, text);
    } catch (...) {
    }
}

void DSIFileLogger::LogHeader(const std::string& message)
{
    if (GetLogLevel() == Simba::Support::LOG_OFF)
        return;
    try {
        Write("INFO ", "Log", message);
    } catch (...) {
    }
}

void DSIFileLogger::Write(const char* levelTag, const std::string& where, const std::string& message)
{
    std::string line;
    line.reserve(64 + where.size() + message.size());
    AppendStamp(line);
    line += levelTag;
    line += ' ';
    line += where;
    line += ": ";
    std::string text = MaskSecrets(message);
    // Trailing line breaks are cut, so the record's own '\n' is its only end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // A multi-line message (SQL text, server messages) stays one record: its
    // continuation lines start with a tab.
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 2))
        text.insert(nl + 1, 1, '\t');
    line += text;
    line += '\n';

    std::lock_guard<std::mutex> g(m_lock);
    // A file closed after a failed write is opened again here; a remembered failed open makes this
    // return at once and drop the record.
    if (!m_file && !OpenLocked())
        return;
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) {
        // Disk full or the file went away: drop this record, try a fresh open next time.
        std::fclose(m_file);
        m_file = nullptr;
        return;
    }
    std::fflush(m_file);
    m_size += line.size();
    // Rotation is checked after the write, so a file may pass the limit by one record: with 1000
    // bytes allowed and 990 written, a 50-byte record leaves 1040 bytes and then rotates.
    if (m_maxBytes != 0 && m_size >= m_maxBytes)
        RotateLocked();
}

bool DSIFileLogger::OpenLocked()
{
    if (m_openFailed)
        return false;
    // Owner-only: the log may hold SQL text and server messages.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_openFailed = true;
        return false;
    }
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
        ::close(fd);
        m_openFailed = true;
        return false;
    }
    struct stat st;
    // Starting from the file's current size makes an existing log count toward rotation; a failed
    // fstat counts the file as empty.
    m_size = ::fstat(fd, &st) == 0 ? static_cast<simba_uint64>(st.st_size) : 0;
    m_file = f;
    return true;
}

void DSIFileLogger::RotateLocked()
{
    std::fclose(m_file);
    m_file = nullptr;
    // With no files to keep, the full log is deleted and a new one begins in its place.
    if (m_keepFiles == 0) {
        ::unlink(m_path.c_str());
    } else {
        // Files shift from the oldest down: with 3 kept, .2 becomes .3 (replacing it), .1 becomes
        // .2, and then the live file becomes .1; with 1 kept the loop does not run.
        for (simba_uint32 i = m_keepFiles - 1; i >= 1; --i)
            ::rename((m_path + "." + std::to_string(i)).c_str(), (m_path + "." + std::to_string(i + 1)).c_str());
        ::rename(m_path.c_str(), (m_path + ".1").c_str());
    }
    OpenLocked();
}

std::string DSIFileLogger::MaskSecrets(const std::string& text)
{
    static const char* const kKeys[] = {"PWD", "PASSWORD"};
    std::string out;
    size_t i = 0, n = text.size();
    while (i < n) {
        bool masked = false;
        // A key matches only at the start of the text or after a character that is not a letter,
        // digit or '_', so "XPWD=" is left alone.
        bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        if (boundary) {
            for (const char* key : kKeys) {
                if (!MatchNoCase(text, i, key))
                    continue;
                size_t j = i + std::strlen(key);
                // Spaces between the key and '=' are allowed, and the text before the value, such
                // as "pwd =", is kept as written.
                while (j < n && text[j] == ' ')
                    ++j;
                if (j >= n || text[j] != '=')
                    continue;
                out.append(text, i, j + 1 - i);
                out += "****";
                ++j;
                // In "PWD={a}}b};x" the doubled '}}' is skipped and the value ends after "b}",
                // giving "PWD=****;x"; an unclosed brace masks to the end of the text.
                if (j < n && text[j] == '{') {
                    // Braced value: ends at a '}' that is not doubled.
                    ++j;
                    while (j < n) {
                        if (text[j] == '}') {
                            if (j + 1 < n && text[j + 1] == '}') {
                                j += 2;
                                continue;
                            }
                            ++j;
                            break;
                        }
                        ++j;
                    }
                } else {
                    // An unbraced value runs to the next ';', which is kept.
                    while (j < n && text[j] != ';')
                        ++j;
                }
                i = j;
                masked = true;
                break;
            }
        }
        if (!masked)
            out += text[i++];
    }
    return out;
}

} // namespace DSI
} // namespace Simba
