// The settings reader: where "tavlor.odbcdriver.ini" is found and how its
// section "Driver" is read.
#include "KitTestUtil.h"

#include "kit/support/SimbaSettingReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Simba::Support::LogLevel;
using Simba::Support::SimbaSettingReader;
using kittest::ScopedSettings;
using kittest::TempDir;

namespace {

// The settings file name the fixture restores before each test.
const char kIni[] = "tavlor.odbcdriver.ini";

// Each test gets its own temporary folder; SetUp resets the branding name because the reader's
// calls are static, so a name changed by one test would otherwise carry into the next.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { SimbaSettingReader::SetConfigurationBranding(kIni); }
    TempDir dir;
};

} // namespace

// Only the section named Driver counts, matched regardless of case and of blanks inside the
// brackets; keys also ignore case, lines starting with ';' or '#' and lines without '=' are
// skipped, CRLF endings are accepted, and a value is split at its first '=' only.
TEST_F(Settings, ParsesSectionDriverOnly)
{
    std::string path = dir.Write(kIni,
                                 "; comment\n"
                                 "[Other]\n"
                                 "LogLevel=1\n"
                                 "[ driver ]\r\n"
                                 "  LogLevel =  TRACE  \r\n"
                                 "# LogPath=/nowhere\n"
                                 "logpath=/var/tmp/tavlor/\n"
                                 "LOGPATH=/second\n"
                                 "ErrorMessagesPath = /opt/msgs\n"
                                 "Empty=\n"
                                 "no equals sign here\n"
                                 "Url=host=with=equals\n"
                                 "[Later]\n"
                                 "TraceMode=3\n");
    // The reader is pointed at this exact file for the lifetime of s.
    ScopedSettings s(path);
    EXPECT_EQ(SimbaSettingReader::GetSettingsFilePath(), path);
    // "  TRACE  " is trimmed and matched by name.
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_TRACE);
    EXPECT_EQ(SimbaSettingReader::GetLogPath(), "/var/tmp/tavlor"); // first occurrence, trailing '/' dropped
    EXPECT_EQ(SimbaSettingReader::GetErrorMessagesPath(), "/opt/msgs");
    // Keys after a later section header do not count, so TraceMode keeps its default 0.
    EXPECT_EQ(SimbaSettingReader::GetTraceMode(), 0); // TraceMode is in another section
    // "URL" finds the key written "Url"; the default "none" would come back only if the key were
    // absent.
    EXPECT_EQ(SimbaSettingReader::GetSetting("URL", "none"), "host=with=equals");
    std::string v = "untouched";
    // A key with an empty value is present: the call returns true and writes "".
    EXPECT_TRUE(SimbaSettingReader::GetSetting("Empty", v));
    EXPECT_EQ(v, "");
    v = "untouched";
    // A missing key returns false and leaves the output string as it was.
    EXPECT_FALSE(SimbaSettingReader::GetSetting("Missing", v));
    EXPECT_EQ(v, "untouched");
}

// When the given path is a folder, the reader looks inside it for the branded file name.
TEST_F(Settings, SimbainiMayNameAFolder)
{
    dir.Write(kIni, "[Driver]\nLogLevel=4\n");
    ScopedSettings s(dir.Path());
    EXPECT_EQ(SimbaSettingReader::GetSettingsFilePath(), dir.File(kIni));
    // Numeric level 4 is LOG_INFO; across these tests 0 is off, 1 fatal, 2 error, 3 warning, 4
    // info, 5 debug and 6 trace.
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_INFO);
}

TEST_F(Settings, MissingFileMeansDefaults)
{
    // SIMBAINI naming nothing falls through to the other places; none of them
    // holds a file of this (unique) name, so every setting is absent.
    SimbaSettingReader::SetConfigurationBranding("no-such-kit-settings.ini");
    ScopedSettings s(dir.File("absent.ini"));
    // No file found gives an empty path, not the path that was tried.
    EXPECT_EQ(SimbaSettingReader::GetSettingsFilePath(), "");
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_OFF);
    EXPECT_EQ(SimbaSettingReader::GetTraceMode(), 0);
    // The default log file size is 20 MiB, 20971520 bytes.
    EXPECT_EQ(SimbaSettingReader::GetLogFileSize(), 20u * 1024 * 1024);
    EXPECT_EQ(SimbaSettingReader::GetLogFileCount(), 5u);
    // A default log folder is still given.
    EXPECT_FALSE(SimbaSettingReader::GetLogPath().empty());
    // Error messages default to the folder of the driver library.
    EXPECT_EQ(SimbaSettingReader::GetErrorMessagesPath(), SimbaSettingReader::GetDriverLibraryDirectory());
}

// Two files sit in one folder; the branding name alone decides which one is read.
TEST_F(Settings, BrandingDecidesTheFileName)
{
    dir.Write(kIni, "[Driver]\nLogLevel=2\n");
    dir.Write("other.ini", "[Driver]\nLogLevel=5\n");
    ScopedSettings s(dir.Path());
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_ERROR);
    SimbaSettingReader::SetConfigurationBranding("other.ini"); // a new name is searched again
    // No explicit reload is needed after changing the name.
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_DEBUG);
    SimbaSettingReader::SetConfigurationBranding(kIni);
    // Restores the fixture's name and checks the getter returns it.
    EXPECT_EQ(SimbaSettingReader::GetConfigurationBranding(), kIni);
}

// Each bad value falls back to its own default: 7 is above the highest level 6, "big" and "x" are
// not numbers, and a count of -1 is not accepted.
TEST_F(Settings, MalformedValuesGiveDefaults)
{
    std::string path = dir.Write(kIni, "[Driver]\nLogLevel=7\nLogFileSize=big\nLogFileCount=-1\nTraceMode=x\n");
    ScopedSettings s(path);
    EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_OFF);
    EXPECT_EQ(SimbaSettingReader::GetLogFileSize(), 20u * 1024 * 1024);
    EXPECT_EQ(SimbaSettingReader::GetLogFileCount(), 5u);
    EXPECT_EQ(SimbaSettingReader::GetTraceMode(), 0);
}

// Levels are accepted as digits 0 to 6 or as names, in any case and with surrounding blanks;
// anything else returns false.
TEST(SettingsLogLevel, NamesAndNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        LogLevel level;
    } cases[] = {
        {"0", true, Simba::Support::LOG_OFF},     {"6", true, Simba::Support::LOG_TRACE},
        {"off", true, Simba::Support::LOG_OFF},   {"Warning", true, Simba::Support::LOG_WARNING},
        {" debug ", true, Simba::Support::LOG_DEBUG}, {"7", false, Simba::Support::LOG_OFF},
        {"-1", false, Simba::Support::LOG_OFF},   {"verbose", false, Simba::Support::LOG_OFF},
        {"", false, Simba::Support::LOG_OFF},
    };
    for (const Case& c : cases) {
        // Starts at a level no row expects, so a parse that wrote nothing would be caught; after a
        // failure the output is not checked.
        LogLevel level = Simba::Support::LOG_FATAL;
        EXPECT_EQ(SimbaSettingReader::ParseLogLevel(c.text, level), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(level, c.level) << c.text;
        }
    }
}

// With the environment variable unset, the reader finds the file beside the driver library; once a
// path is given, that file wins.
TEST_F(Settings, SearchOrderSimbainiThenLibraryFolder)
{
    std::string libDir = SimbaSettingReader::GetDriverLibraryDirectory();
    ASSERT_FALSE(libDir.empty());
    // The library folder is an absolute path.
    EXPECT_EQ(libDir[0], '/');
    // A name of this process only, removed at the end: parallel test runs share the folder.
    std::string name = "kit-search-" + std::to_string(::getpid()) + ".ini";
    std::string beside = libDir + "/" + name;
    // The stream is a temporary, so the file is closed and its contents written before the reader
    // looks for it.
    std::ofstream(beside) << "[Driver]\nLogLevel=3\n";
    SimbaSettingReader::SetConfigurationBranding(name);
    {
        ::unsetenv("SIMBAINI");
        SimbaSettingReader::Reload();
        EXPECT_EQ(SimbaSettingReader::GetSettingsFilePath(), beside);
        // LogLevel=3 from the file beside the library.
        EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_WARNING);
    }
    {
        // The file named through ScopedSettings holds LogLevel=1 and is preferred over the one
        // beside the library.
        ScopedSettings s(dir.Write(name, "[Driver]\nLogLevel=1\n"));
        EXPECT_EQ(SimbaSettingReader::GetLogLevel(), Simba::Support::LOG_FATAL);
    }
    ::unlink(beside.c_str());
}

// Eight threads read 200 times each while thread 0 reloads at i = 0, 50, 100 and 150; all 1600
// reads must see both values of the file, never a half-loaded state.
TEST_F(Settings, ConcurrentReadersSeeOneFile)
{
    ScopedSettings s(dir.Write(kIni, "[Driver]\nLogLevel=DEBUG\nLogPath=/var/tmp\n"));
    std::vector<std::thread> threads;
    // Atomic because every thread increments it.
    std::atomic<int> good(0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0 && i % 50 == 0)
                    SimbaSettingReader::Reload(); // readers racing a re-read
                if (SimbaSettingReader::GetLogLevel() == Simba::Support::LOG_DEBUG &&
                    SimbaSettingReader::GetLogPath() == "/var/tmp")
                    ++good;
            }
        });
    // All threads must finish before the total is read.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 8 * 200);
}
