// The kit's driver-wide settings: the section "Driver" of one ini file.
//
// The file name is set by the driver's factory (SetConfigurationBranding)
// before anything reads a setting. The file is searched, first hit wins:
//   1. the environment variable SIMBAINI: the path of the file itself, or a
//      folder that holds a file of the configured name;
//   2. the folder of the driver library (found with dladdr);
//   3. /etc/<name>, then /usr/local/etc/<name>.
// The file is read once (thread-safely) on the first request; a missing or
// unreadable file means every setting is absent. Format: "[Section]" lines,
// "Key=Value" lines (blanks around both trimmed), comment lines starting with
// '#' or ';'. Section and key names match without regard to case; the first
// occurrence of a key wins.
//
// Keys of section "Driver" the kit reads (see docs/KIT.md):
//   LogLevel           0..6 or OFF, FATAL, ERROR, WARNING, INFO, DEBUG, TRACE (default OFF)
//   LogPath            folder of the log files (default: $TMPDIR, else /tmp)
//   LogFileSize        bytes before the log rotates (default 20 MiB; 0: never)
//   LogFileCount       rotated files kept beside the log (default 5)
//   TraceMode          the low-level trace switch simba_trace_mode (0..N, default 0)
//   ErrorMessagesPath  folder of the message files (default: beside the library)
#pragma once

#include "kit/support/ILogger.h"
#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <string>

namespace Simba {
namespace Support {

class SimbaSettingReader {
public:
    // Names the settings file ("tavlor.odbcdriver.ini") and forgets the file
    // read so far, so the next request searches and reads again: the factory
    // calls it at every kit start-up, also after an unload and reload.
    static void SetConfigurationBranding(const simba_wstring& fileName);
    static std::string GetConfigurationBranding();

    // The path of the settings file in use; empty when none was found.
    static std::string GetSettingsFilePath();

    // One key of section "Driver". Returns false (and leaves `value`) when absent.
    static bool GetSetting(const std::string& key, std::string& value);
    static std::string GetSetting(const std::string& key, const std::string& defaultValue);

    // The kit's own keys, parsed; a malformed value gives the default.
    static LogLevel GetLogLevel();
    static std::string GetLogPath();
    static simba_uint64 GetLogFileSize();
    static simba_uint32 GetLogFileCount();
    static simba_int32 GetTraceMode();
    static std::string GetErrorMessagesPath();

    // The folder holding the driver library (the shared object, or the
    // executable when the kit is linked statically); no trailing '/'.
    static std::string GetDriverLibraryDirectory();

    // Forgets the file read so far; the next request searches and reads again.
    static void Reload();

    // Parses a log level as the LogLevel key accepts it; false when malformed.
    static bool ParseLogLevel(const std::string& text, LogLevel& level);
};

} // namespace Support
} // namespace Simba
