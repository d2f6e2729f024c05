// The kit's file logger: an ILogger writing one file in the configured log
// folder at the configured level (settings LogPath, LogLevel, LogFileSize,
// LogFileCount of the kit's settings file).
//
// One record per line:
//   2026-12-12T13:40:01.123456Z 12345 TRACE Tavlor.Driver.CreateEnvironment: Entering function
// (UTC time, kernel thread id, level, ns.class.function, message; further
// lines of a multi-line message start with a tab). Values
// given as PWD=... in a record are masked. The file is opened on the first
// record; a folder that cannot be written drops records and never fails the
// caller. When the file reaches LogFileSize it is renamed to <name>.1 (older
// ones shift up to <name>.<LogFileCount>) and a new one starts. Safe for any
// number of concurrent writers.
//
// The first DSIFileLogger created in the process also becomes the sink of the
// kit's low-level trace (simba_trace) and sets simba_trace_mode from the
// TraceMode setting.
#pragma once

#include "kit/support/ILogger.h"
#include "kit/support/SimbaTrace.h"
#include "kit/support/TypeDefs.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace Simba {
namespace DSI {

class DSIFileLogger : public Simba::Support::ILogger, public Simba::Support::ITraceSink {
public:
    // `fileName` is placed in the LogPath folder unless it holds a '/'.
    explicit DSIFileLogger(const std::string& fileName);
    ~DSIFileLogger() override;

    DSIFileLogger(const DSIFileLogger&) = delete;
    DSIFileLogger& operator=(const DSIFileLogger&) = delete;

    Simba::Support::LogLevel GetLogLevel() const override { return m_level.load(std::memory_order_relaxed); }
    void SetLogLevel(Simba::Support::LogLevel level) override;
    void LogMessage(Simba::Support::LogLevel level, const std::string& ns, const std::string& cls,
                    const std::string& fn, const std::string& message) override;

    void WriteTraceRecord(int level, const char* fn, const char* file, int line, const std::string& text) override;

    // Writes `message` as an INFO record whatever the level, unless logging
    // is off: the record that opens the driver's log.
    void LogHeader(const std::string& message);

    // The full path written to.
    const std::string& GetFilePath() const { return m_path; }

    // Rotation limits (the settings give the defaults); 0 bytes: never rotate.
    void SetRotation(simba_uint64 maxBytes, simba_uint32 keepFiles);

    // Masks the value of every "PWD=" (any case) in `text`, up to ';' or the
    // closing '}' of a braced value, as "PWD=****".
    static std::string MaskSecrets(const std::string& text);

private:
    void Write(const char* levelTag, const std::string& where, const std::string& message);
    bool OpenLocked();
    void RotateLocked();

    std::string m_path;
    std::atomic<Simba::Support::LogLevel> m_level;
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    bool m_openFailed = false;
    simba_uint64 m_size = 0;
    simba_uint64 m_maxBytes;
    simba_uint32 m_keepFiles;
    bool m_isTraceSink = false;
};

} // namespace DSI
} // namespace Simba
