// The file logger: level gate, record format, masking of passwords,
// concurrent writers, rotation, unwritable folders, and the low-level trace.
#include "KitTestUtil.h"

#include "kit/dsi/DSIFileLogger.h"
#include "kit/support/SimbaTrace.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

using Simba::DSI::DSIFileLogger;
using namespace Simba::Support;
using kittest::ReadLines;
using kittest::ScopedSettings;
using kittest::TempDir;

namespace {

// A logger in `dir` at `level` from a settings file.
struct LogFixture {
    // dir is declared before settings, so settings is destroyed first and the environment is reset
    // before the folder is removed.
    TempDir dir;
    std::unique_ptr<ScopedSettings> settings;
    explicit LogFixture(const std::string& extra)
    {
        // The settings file points LogPath at the private folder, and extra adds the lines each
        // test needs.
        settings.reset(new ScopedSettings(dir.Write("kit.ini", "[Driver]\nLogPath=" + dir.Path() + "\n" + extra)));
    }
    std::vector<std::string> Lines(const std::string& name = "tavlor_driver.log") { return ReadLines(dir.File(name)); }
};

} // namespace

TEST(FileLogger, LevelGateAndEntranceLines)
{
    // Each level gets its own fixture and so its own folder, and no file carries over between
    // levels.
    for (int level = LOG_OFF; level <= LOG_TRACE; ++level) {
        LogFixture f("LogLevel=" + std::to_string(level) + "\n");
        {
            // The inner scope destroys the logger before its file is read.
            DSIFileLogger log("tavlor_driver.log");
            EXPECT_EQ(log.GetLogLevel(), level);
            log.LogFunctionEntrance("Tavlor", "Driver", "CreateEnvironment");
            log.LogTrace("Tavlor", "C", "f", "trace %d", 1);
            log.LogDebug("Tavlor", "C", "f", "debug");
            log.LogInfo("Tavlor", "C", "f", "info");
            log.LogError("Tavlor", "C", "f", "error");
        }
        std::vector<std::string> lines = f.Lines();
        // The count for a level: at TRACE the entrance line and the trace line make 2, plus debug,
        // info and error, for 5. At INFO only info and error, for 2. At OFF, 0.
        size_t expected = (level >= LOG_TRACE ? 2 : 0) + (level >= LOG_DEBUG) + (level >= LOG_INFO) + (level >= LOG_ERROR);
        EXPECT_EQ(lines.size(), expected) << "level " << level;
        bool entrance = false;
        for (const std::string& l : lines)
            entrance |= l.find("Tavlor.Driver.CreateEnvironment: Entering function") != std::string::npos;
        EXPECT_EQ(entrance, level == LOG_TRACE) << "level " << level;
        if (level == LOG_OFF) { // nothing written, not even an empty file
            // A non-zero access result means the file does not exist at all.
            EXPECT_NE(::access(f.dir.File("tavlor_driver.log").c_str(), F_OK), 0);
        }
    }
}

TEST(FileLogger, RecordFormatAndLevelChange)
{
    LogFixture f("LogLevel=INFO\n");
    // The logger stays open while the lines are read, so each record must already be on disk when
    // its call returns.
    DSIFileLogger log("tavlor_driver.log");
    EXPECT_EQ(log.GetFilePath(), f.dir.File("tavlor_driver.log"));
    log.LogWarning("Tavlor", "Connection", "Connect", "server %s:%d", "localhost", 1527);
    log.LogDebug("Tavlor", "Connection", "Connect", "dropped at INFO");
    // The new level takes effect at once, so the next debug record is kept while the one before it
    // was dropped.
    log.SetLogLevel(LOG_DEBUG);
    log.LogDebug("Tavlor", "Connection", "Connect", "kept at DEBUG");
    log.LogDebug("Tavlor", "Statement", "Prepare", "SELECT 1\nFROM T\n");
    std::vector<std::string> lines = f.Lines();
    // Four lines: the warning, the kept debug record, and the two lines of the multi-line record.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("Tavlor.Statement.Prepare: SELECT 1"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "\tFROM T"); // continuation line, no empty record for the trailing newline
    // A record has a UTC timestamp with six fractional digits, a decimal number, the level padded
    // to five characters ("WARN" and two blanks), then the three names joined by dots and the
    // message.
    std::regex record(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z \d+ WARN  Tavlor\.Connection\.Connect: server localhost:1527)");
    EXPECT_TRUE(std::regex_match(lines[0], record)) << lines[0];
    EXPECT_NE(lines[1].find("DEBUG Tavlor.Connection.Connect: kept at DEBUG"), std::string::npos) << lines[1];
}

TEST(FileLogger, PasswordsNeverReachTheFile)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DSN=x;UID=app;PWD=secret;URL=h", "DSN=x;UID=app;PWD=****;URL=h"},
        {"pwd=secret", "pwd=****"},
        {"PWD = secret;X=1", "PWD =****;X=1"},
        {"PWD={se;c}}ret};URL=h", "PWD=****;URL=h"},
        {"Password=hunter2", "Password=****"},
        {"NOPWD=keep;MYPWD=keep", "NOPWD=keep;MYPWD=keep"},
        {"PWD", "PWD"},
        {"PWD=", "PWD=****"},
    };
    // The table shows the masking rules: keys match in any case, including "Password", and only as
    // whole keys, so "NOPWD" and "MYPWD" stay. A braced value is hidden through its closing brace
    // and blanks after "=" go. An empty value is still starred, while "PWD" with no "=" is left
    // alone.
    for (const Case& c : cases)
        EXPECT_EQ(DSIFileLogger::MaskSecrets(c.in), c.out) << c.in;

    LogFixture f("LogLevel=TRACE\n");
    {
        DSIFileLogger log("tavlor_driver.log");
        // The value arrives through a format argument, so masking must work on the formatted text,
        // not only on the format string.
        log.LogTrace("Tavlor", "Connection", "Connect", "connection string %s", "UID=a;PWD=TopSecret42;PORT=1");
    }
    std::vector<std::string> lines = f.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("TopSecret42"), std::string::npos) << lines[0];
}

TEST(FileLogger, ConcurrentWritersKeepEveryRecordWhole)
{
    LogFixture f("LogLevel=TRACE\n");
    // Eight threads writing 500 records each give 4000 records in all.
    const int kThreads = 8, kRecords = 500;
    {
        DSIFileLogger log("tavlor_driver.log");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kRecords; ++i) {
                    // A level change every fiftieth record races the other writers without
                    // changing the level, so every record must still be written.
                    if (i % 50 == 0) // a level change racing the writers
                        log.SetLogLevel(LOG_TRACE);
                    log.LogTrace("Tavlor", "T", "run", "thread %d record %d %s", t, i, std::string(100, 'x').c_str());
                }
            });
        for (std::thread& th : threads)
            th.join();
    }
    std::vector<std::string> lines = f.Lines();
    // Exactly 4000 lines means no record was lost or split over two lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
    std::regex record(R"(.* TRACE Tavlor\.T\.run: thread (\d+) record (\d+) x{100})");
    std::set<std::pair<int, int>> seen;
    for (const std::string& l : lines) {
        std::smatch m;
        // Each line must match one whole record, so no two records were interleaved within a line.
        ASSERT_TRUE(std::regex_match(l, m, record)) << l;
        seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
    }
    // 4000 distinct (thread, record) pairs means no record was written twice in place of another.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}

TEST(FileLogger, RotatesAndKeepsTheConfiguredCount)
{
    // A 1000-byte limit with two kept files forces many rotations over 100 records of more than 60
    // bytes each.
    LogFixture f("LogLevel=TRACE\nLogFileSize=1000\nLogFileCount=2\n");
    {
        DSIFileLogger log("tavlor_driver.log");
        for (int i = 0; i < 100; ++i)
            log.LogInfo("Tavlor", "R", "f", "record %03d %s", i, std::string(60, 'r').c_str());
    }
    std::vector<std::string> cur = f.Lines(), one = f.Lines("tavlor_driver.log.1"), two = f.Lines("tavlor_driver.log.2");
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(two.empty());
    // Only two old files may exist, so a third must never appear.
    EXPECT_NE(::access(f.dir.File("tavlor_driver.log.3").c_str(), F_OK), 0);
    // The newest record is in the current file; .1 is newer than .2.
    const std::string& newest = cur.empty() ? one.back() : cur.back();
    // A rotation right after the last record leaves the current file empty, so the newest record
    // is then the last line of .1.
    EXPECT_NE(newest.find("record 099"), std::string::npos) << newest;
    // "record " is seven characters and the number has three digits from %03d. The last record in
    // .2 must be older than the first in .1.
    EXPECT_LT(std::stoi(two.back().substr(two.back().find("record ") + 7, 3)),
              std::stoi(one.front().substr(one.front().find("record ") + 7, 3)));
}

TEST(FileLogger, UnwritableFolderDropsRecordsQuietly)
{
    LogFixture f("LogLevel=TRACE\n");
    // None of the three targets can be opened: a path under folders that do not exist, a path in
    // /proc, and the private folder itself.
    for (const std::string& path : {f.dir.File("missing/sub/tavlor_driver.log"), std::string("/proc/tavlor_driver.log"),
                                    f.dir.Path() /* a folder, not a file */}) {
        DSIFileLogger log(path);
        log.LogTrace("Tavlor", "X", "f", "dropped");
        log.LogFatal("Tavlor", "X", "f", "also dropped");
        log.SetLogLevel(LOG_TRACE); // retries the open; still nothing to write to
        log.LogTrace("Tavlor", "X", "f", "dropped again");
    }
    // The logger must not create the missing folders while trying to open its file.
    EXPECT_NE(::access(f.dir.File("missing").c_str(), F_OK), 0);
}

TEST(SimbaTrace, WritesThroughTheFirstLoggerWhenOn)
{
    // The level is OFF yet TraceMode is 1, so the low-level trace writes through a logger whose
    // own records are all off.
    LogFixture f("LogLevel=OFF\nTraceMode=1\n");
    {
        DSIFileLogger log("tavlor_driver.log");
        DSIFileLogger second("second.log"); // not the sink: the first logger is
        // Creating the logger read TraceMode from the settings into the shared atomic.
        EXPECT_EQ(simba_trace_mode.load(), 1);
        simba_trace(1, "CreateEnvironment", "Core/Driver.cpp", 42, "Entering function");
        // A trace at level 2 is above mode 1 and is dropped. With mode 0 even level 1 is dropped.
        simba_trace(2, "Deeper", "Core/Driver.cpp", 43, "above the trace mode");
        simba_trace_mode = 0;
        simba_trace(1, "Off", "Core/Driver.cpp", 44, "switch off");
        simba_trace_mode = 2;
        // Raising the mode to 2 lets level 2 through, with its format arguments filled.
        simba_trace(2, "Deeper", "Core/Driver.cpp", 45, "now %s", "written");
        simba_trace_mode = 0;
    }
    // After the sink is gone, tracing is harmless.
    simba_trace_mode = 1;
    // With both loggers destroyed the call has no sink, and the test expects it to write nothing
    // and not fail.
    simba_trace(1, "Gone", "x.cpp", 1, "no sink");
    simba_trace_mode = 0;

    std::vector<std::string> lines = f.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("TRC1  Core/Driver.cpp:42 CreateEnvironment: Entering function"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Core/Driver.cpp:45 Deeper: now written"), std::string::npos) << lines[1];
    EXPECT_TRUE(f.Lines("second.log").empty());
}
