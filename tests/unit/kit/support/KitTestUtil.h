// Small helpers for the kit's unit tests: a private temporary folder and
// SIMBAINI pointed at a settings file written into it.
#pragma once

#include "kit/support/SimbaSettingReader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kittest {

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X's in place, which is why the template is a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/kit_test_XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir() { RemoveTree(m_path); }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const std::string& content) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(File(name), std::ios::binary) << content;
        return File(name);
    }

private:
    // Removal goes depth-first: files are unlinked, subfolders are emptied recursively, and then
    // the now-empty folder itself is removed.
    static void RemoveTree(const std::string& path)
    {
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                std::string child = path + "/" + n;
                struct stat st;
                // lstat does not follow links, so a link to a folder is unlinked rather than
                // entered. The chmod to 0700 lets a folder that a test left unreadable be listed
                // and emptied.
                if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    ::chmod(child.c_str(), 0700);
                    RemoveTree(child);
                } else {
                    ::unlink(child.c_str());
                }
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    }
    std::string m_path;
};

// Points SIMBAINI at `path` for the scope and makes the reader search again.
class ScopedSettings {
public:
    // The third argument 1 overwrites any earlier value. The reader is reloaded so its next lookup
    // reads this file instead of a cached one.
    explicit ScopedSettings(const std::string& path)
    {
        ::setenv("SIMBAINI", path.c_str(), 1);
        Simba::Support::SimbaSettingReader::Reload();
    }
    // Unsetting and reloading again keeps later tests from seeing this scope's settings.
    ~ScopedSettings()
    {
        ::unsetenv("SIMBAINI");
        Simba::Support::SimbaSettingReader::Reload();
    }
};

// Lines are returned without their line feeds. A missing or unreadable file gives an empty vector.
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace kittest
