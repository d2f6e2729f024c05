/*
 * Turns connection-string text into ordered key/value entries, builds that text back from entries,
 * and reads DSN and driver settings through the installer library's profile-string function. Parse
 * and ReadDsnSettings both keep the first occurrence of a key, compared without case.
 * ProfileString serves both ReadDsnSettings, which makes one key-list lookup and then one lookup
 * per key in odbc.ini, and ResolveDriverPath, which looks in odbcinst.ini.
 */
#include "kit/odbc/ConnectionString.h"

#include "kit/odbc/DriverManager.h"
#include "kit/odbc/KitError.h"

#include <string>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

[[noreturn]] void Bad(const std::string& what)
{
    RaiseKitError(DIAG_GENERAL_ERROR, "BadConnString", {simba_wstring(what)});
}

} // namespace

// The index i only moves forward through the UTF-16 text. Traced: "DSN = x ; PWD={a;}}b}; uid=y"
// gives DSN="x" (the key trimmed, the value right-trimmed), PWD="a;}b" and uid="y". A ';' met
// before '=' raises the "has no '='" error.
std::vector<ConnStringEntry> ConnectionString::Parse(const simba_wstring& text)
{
    const std::u16string& s = text.GetUTF16();
    const size_t n = s.size();
    std::vector<ConnStringEntry> out;
    size_t i = 0;
    while (i < n) {
        while (i < n && (IsBlank(s[i]) || s[i] == u';'))
            ++i;
        if (i >= n)
            break;
        const size_t keyStart = i;
        while (i < n && s[i] != u'=' && s[i] != u';')
            ++i;
        simba_wstring key(s.substr(keyStart, i - keyStart));
        key.Trim();
        if (i >= n || s[i] != u'=')
            Bad("'" + key.GetAsUTF8() + "' has no '='");
        if (key.IsEmpty())
            Bad("a value without a key");
        ++i; // '='
        while (i < n && IsBlank(s[i]))
            ++i;
        std::u16string value;
        if (i < n && s[i] == u'{') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == u'}') {
                    if (i + 1 < n && s[i + 1] == u'}') {
                        value += u'}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            if (!closed)
                Bad("the value of '" + key.GetAsUTF8() + "' has no closing '}'");
            // After the closing brace only blanks may come before the next ';' or the end of the
            // text.
            while (i < n && IsBlank(s[i]))
                ++i;
            if (i < n && s[i] != u';')
                Bad("text after the closing '}' of '" + key.GetAsUTF8() + "'");
        } else {
            const size_t valueStart = i;
            while (i < n && s[i] != u';')
                ++i;
            simba_wstring v(s.substr(valueStart, i - valueStart));
            v.RTrim();
            value = v.GetUTF16();
        }
        // A repeated key is parsed in full, so its syntax is still checked, and then dropped.
        bool seen = false;
        for (const ConnStringEntry& e : out)
            if (e.key.IsEqual(key, false)) {
                seen = true;
                break;
            }
        if (!seen)
            out.push_back(ConnStringEntry{key, simba_wstring(value)});
    }
    return out;
}

// A value is braced when it starts or ends with a blank, starts with '{', or holds ';' or '}'.
// Each '}' is doubled so that Parse reads it back: "a}b" becomes "{a}}b}".
simba_wstring ConnectionString::QuoteValue(const simba_wstring& value)
{
    const std::u16string& v = value.GetUTF16();
    bool needs = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) || v.front() == u'{');
    for (char16_t c : v)
        if (c == u';' || c == u'}')
            needs = true;
    if (!needs)
        return value;
    std::u16string q = u"{";
    for (char16_t c : v) {
        q += c;
        if (c == u'}')
            q += u'}';
    }
    q += u'}';
    return simba_wstring(q);
}

simba_wstring ConnectionString::Build(const std::vector<ConnStringEntry>& entries)
{
    simba_wstring out;
    for (const ConnStringEntry& e : entries) {
        out += e.key;
        out += u'=';
        out += QuoteValue(e.value);
        out += u';';
    }
    return out;
}

namespace {

// One lookup through the installer library, the buffer grown until the answer fits.
std::string ProfileString(const char* section, const char* key, const char* file)
{
    const ProfileStringFunction profileString = InstallerProfileString();
    if (!profileString)
        return std::string();
    // With 1024 bytes to start and four times as many each round, the buffer grows 1024, 4096,
    // 16384, 65536, 262144, 1048576; a full answer at that size is cut to n.
    std::string buf(1024, '\0');
    for (;;) {
        const int n = profileString(section, key, "", &buf[0], static_cast<int>(buf.size()), file);
        if (n < 0)
            return std::string();
        // A key list ends with two NULs; a value with one. Grow while the answer filled the buffer.
        if (static_cast<size_t>(n) + 2 < buf.size()) {
            // A key-list answer (key null) keeps one byte past n, so the list ends in a NUL for
            // ReadDsnSettings to split on.
            buf.resize(static_cast<size_t>(n) + (key ? 0 : 1));
            return buf;
        }
        if (buf.size() >= (1u << 20))
            return buf.substr(0, static_cast<size_t>(n));
        buf.assign(buf.size() * 4, '\0');
    }
}

} // namespace

std::vector<ConnStringEntry> ReadDsnSettings(const simba_wstring& dsn)
{
    std::vector<ConnStringEntry> out;
    const std::string section = dsn.GetAsUTF8();
    if (section.empty())
        return out;
    const std::string keys = ProfileString(section.c_str(), nullptr, "odbc.ini");
    size_t pos = 0;
    // Keys come NUL-separated; an empty key (two NULs in a row) ends the list.
    while (pos < keys.size()) {
        const size_t end = keys.find('\0', pos);
        const std::string key = keys.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (key.empty())
            break;
        const std::string value = ProfileString(section.c_str(), key.c_str(), "odbc.ini");
        simba_wstring k(key);
        bool seen = false;
        for (const ConnStringEntry& e : out)
            if (e.key.IsEqual(k, false))
                seen = true;
        if (!seen)
            out.push_back(ConnStringEntry{k, simba_wstring(value)});
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return out;
}

simba_wstring ResolveDriverPath(const simba_wstring& driver)
{
    const std::string name = driver.GetAsUTF8();
    // A name holding '/' is taken as a library path and not looked up.
    if (name.empty() || name.find('/') != std::string::npos)
        return driver;
    const std::string path = ProfileString(name.c_str(), "Driver", "odbcinst.ini");
    return path.empty() ? driver : simba_wstring(path);
}

} // namespace ODBC
} // namespace Simba
