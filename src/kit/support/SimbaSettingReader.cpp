/*
 * Finds the driver's ini file, reads it once, caches the keys of its "Driver" section and derives
 * the kit's log and trace settings from them. All cached data lives in one function-static State
 * guarded by its mutex, and every public accessor that touches the cache locks it first.
 * EnsureLoaded searches (FindFile) and parses (Parse) on the first request after start-up, or
 * after SetConfigurationBranding or Reload has cleared the loaded flag. The typed getters go
 * through GetSetting and fall back to a fixed default when the key is missing or its value does
 * not parse.
 */
#include "kit/support/SimbaSettingReader.h"

#include "kit/support/NumberConverter.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace Simba {
namespace Support {

namespace {

const char kDefaultBranding[] = "odbckit.ini";
const char kSection[] = "driver";
// 20 MiB, i.e. 20971520 bytes.
const simba_uint64 kDefaultLogFileSize = 20ull * 1024 * 1024;
const simba_uint32 kDefaultLogFileCount = 5;

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

bool IsRegularReadable(const std::string& path)
{
    struct stat st;
    // The path must name a regular file that this process may read. A directory or a dangling link
    // is passed over so the search continues.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Everything the reader caches; guarded by its mutex.
struct State {
    std::mutex lock;
    std::string branding = kDefaultBranding;
    bool loaded = false;
    std::string path;
    std::map<std::string, std::string> values; // lower-cased key -> value, section "Driver" only
};

State& GetState()
{
    // A function-local static is initialised once, on first use, and is safe against concurrent
    // first calls.
    static State state;
    return state;
}

std::string FindFile(const std::string& name)
{
    // SIMBAINI may name a folder or the file itself. When what it names yields no readable file,
    // the search falls through to the library folder and then the system folders.
    if (const char* env = std::getenv("SIMBAINI")) {
        std::string p(env);
        if (!p.empty()) {
            if (IsDirectory(p)) {
                // This avoids a doubled slash when the variable already ends in '/'.
                std::string candidate = p + (p.back() == '/' ? "" : "/") + name;
                if (IsRegularReadable(candidate))
                    return candidate;
            } else if (IsRegularReadable(p)) {
                return p;
            }
        }
    }
    std::string dir = SimbaSettingReader::GetDriverLibraryDirectory();
    if (!dir.empty() && IsRegularReadable(dir + "/" + name))
        return dir + "/" + name;
    for (const char* sys : {"/etc/", "/usr/local/etc/"}) {
        std::string candidate = std::string(sys) + name;
        if (IsRegularReadable(candidate))
            return candidate;
    }
    // An empty path tells EnsureLoaded that no file exists, so every setting reads as absent.
    return std::string();
}

void Parse(const std::string& path, std::map<std::string, std::string>& values)
{
    // A file that cannot be opened yields no lines, leaving `values` empty.
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // A header such as "[ Driver ]" matches after trimming and lowering. A line starting
            // with '[' but lacking ']' ends the section.
            inSection = close != std::string::npos && Lower(Trim(t.substr(1, close - 1))) == kSection;
            continue;
        }
        if (!inSection)
            continue;
        // The line is split at the first '=', so the value may itself contain '=': "Path=a=b"
        // gives key "path" and value "a=b".
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Lower(Trim(t.substr(0, eq)));
        if (!key.empty())
            values.emplace(key, Trim(t.substr(eq + 1))); // first occurrence wins
    }
}

// Loads the file on first use. Caller holds the state lock.
void EnsureLoaded(State& s)
{
    if (s.loaded)
        return;
    // Clearing first ensures that a reload drops keys taken from an earlier file.
    s.values.clear();
    s.path = FindFile(s.branding);
    if (!s.path.empty())
        Parse(s.path, s.values);
    s.loaded = true;
}

} // namespace

void SimbaSettingReader::SetConfigurationBranding(const simba_wstring& fileName)
{
    State& s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    std::string name = fileName.GetAsAnsiString(ENC_UTF8);
    if (name.empty())
        name = kDefaultBranding;
    s.branding = name;
    s.loaded = false; // each kit start-up reads the file afresh
}

std::string SimbaSettingReader::GetConfigurationBranding()
{
    State& s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    return s.branding;
}

std::string SimbaSettingReader::GetSettingsFilePath()
{
    State& s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    EnsureLoaded(s);
    return s.path;
}

bool SimbaSettingReader::GetSetting(const std::string& key, std::string& value)
{
    State& s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    EnsureLoaded(s);
    // Keys are stored lower-cased, so "LOGLEVEL" and "loglevel" find the same entry.
    auto it = s.values.find(Lower(key));
    if (it == s.values.end())
        return false;
    value = it->second;
    return true;
}

std::string SimbaSettingReader::GetSetting(const std::string& key, const std::string& defaultValue)
{
    std::string v;
    return GetSetting(key, v) ? v : defaultValue;
}

bool SimbaSettingReader::ParseLogLevel(const std::string& text, LogLevel& level)
{
    static const char* const kNames[] = {"OFF", "FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};
    std::string t = Trim(text);
    simba_int64 n;
    // A numeric value is tried first. Only 0..6 pass, and 7 or -1 are rejected outright rather
    // than tried as names.
    if (NumberConverter::ParseInt64(t, n) == NumberConverter::PARSE_OK) {
        if (n < LOG_OFF || n > LOG_TRACE)
            return false;
        level = static_cast<LogLevel>(n);
        return true;
    }
    std::string lower = Lower(t);
    // Names are matched by position without regard to case, so "Warning" selects index 3.
    for (int i = 0; i <= LOG_TRACE; ++i) {
        if (lower == Lower(kNames[i])) {
            level = static_cast<LogLevel>(i);
            return true;
        }
    }
    return false;
}

LogLevel SimbaSettingReader::GetLogLevel()
{
    std::string v;
    LogLevel level = LOG_OFF;
    if (GetSetting("LogLevel", v) && ParseLogLevel(v, level))
        return level;
    return LOG_OFF;
}

std::string SimbaSettingReader::GetLogPath()
{
    std::string v;
    if (GetSetting("LogPath", v) && !v.empty()) {
        // Trailing slashes are removed but a lone "/" is kept: "/var/log//" becomes "/var/log".
        while (v.size() > 1 && v.back() == '/')
            v.pop_back();
        return v;
    }
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) {
        std::string t(tmp);
        while (t.size() > 1 && t.back() == '/')
            t.pop_back();
        return t;
    }
    return "/tmp";
}

simba_uint64 SimbaSettingReader::GetLogFileSize()
{
    std::string v;
    simba_uint64 n;
    // 0 is accepted, and so is "-0", which ParseUInt64 reads as 0.
    if (GetSetting("LogFileSize", v) && NumberConverter::ParseUInt64(v, n) == NumberConverter::PARSE_OK)
        return n;
    return kDefaultLogFileSize;
}

simba_uint32 SimbaSettingReader::GetLogFileCount()
{
    std::string v;
    simba_uint64 n;
    // A count above 1000 is not clamped: it falls back to the default of 5.
    if (GetSetting("LogFileCount", v) && NumberConverter::ParseUInt64(v, n) == NumberConverter::PARSE_OK &&
        n <= 1000)
        return static_cast<simba_uint32>(n);
    return kDefaultLogFileCount;
}

simba_int32 SimbaSettingReader::GetTraceMode()
{
    std::string v;
    simba_int64 n;
    // A negative value or one above INT32_MAX gives 0 rather than being clamped.
    if (GetSetting("TraceMode", v) && NumberConverter::ParseInt64(v, n) == NumberConverter::PARSE_OK && n >= 0 &&
        n <= INT32_MAX)
        return static_cast<simba_int32>(n);
    return 0;
}

std::string SimbaSettingReader::GetErrorMessagesPath()
{
    std::string v;
    if (GetSetting("ErrorMessagesPath", v) && !v.empty()) {
        while (v.size() > 1 && v.back() == '/')
            v.pop_back();
        return v;
    }
    return GetDriverLibraryDirectory();
}

std::string SimbaSettingReader::GetDriverLibraryDirectory()
{
    Dl_info info;
    // Taking the address of this very function makes dladdr report the module that contains this
    // code, which is the shared library or, when linked statically, the executable.
    if (::dladdr(reinterpret_cast<void*>(&SimbaSettingReader::GetDriverLibraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return std::string();
    std::string file(info.dli_fname);
    if (file.find('/') == std::string::npos) {
        // A bare name (the main program found through PATH): use the executable's real path.
        char buf[PATH_MAX];
        // readlink writes no terminating NUL, so only the returned length n is used.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return std::string();
        file.assign(buf, static_cast<size_t>(n));
    }
    char real[PATH_MAX];
    // Symbolic links are resolved when realpath succeeds; otherwise the unresolved path is kept.
    if (::realpath(file.c_str(), real) != nullptr)
        file = real;
    size_t slash = file.rfind('/');
    // A file in the root folder, such as "/x", yields "/" rather than an empty string.
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

void SimbaSettingReader::Reload()
{
    State& s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    // Unlike SetConfigurationBranding, this also empties the cached path and values at once, so
    // nothing stale is held until the next request.
    s.loaded = false;
    s.values.clear();
    s.path.clear();
}

} // namespace Support
} // namespace Simba
