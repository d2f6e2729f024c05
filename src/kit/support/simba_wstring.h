// The kit's text type. Every text that crosses the kit's interfaces is a
// simba_wstring. It holds UTF-16 code units; narrow text enters and leaves it
// in an explicit encoding (the application's narrow encoding is UTF-8).
#pragma once

#include "kit/support/TypeDefs.h"

#include <functional>
#include <string>
#include <vector>

namespace Simba {
namespace Support {

enum EncodingType {
    ENC_UTF8 = 0,
    ENC_UTF16_LE = 1,
    ENC_UTF32_LE = 2,
    ENC_ISO_8859_1 = 3,
    ENC_ASCII = 4,
    ENC_UNKNOWN = 99
};

class simba_wstring {
public:
    static const simba_int32 npos = -1;

    // The encoding of the application's narrow ("ANSI") text: UTF-8.
    static EncodingType s_appCharEncoding;

    simba_wstring() = default;
    // Narrow text in the application's encoding (UTF-8).
    simba_wstring(const char* narrow);
    simba_wstring(const std::string& narrow);
    // Platform wide text (wchar_t is UTF-32 on Linux).
    simba_wstring(const wchar_t* wide);
    simba_wstring(const std::wstring& wide);
    simba_wstring(const std::u16string& utf16);
    simba_wstring(const char16_t* utf16);
    // `length` bytes in `encoding`; a negative length reads up to the encoding's terminator.
    // Malformed input is replaced by U+FFFD, never dropped silently.
    simba_wstring(const simba_byte* bytes, simba_int32 length, EncodingType encoding);
    simba_wstring(const char* bytes, simba_int32 length, EncodingType encoding);

    // Text as bytes in `encoding` (no terminator). Characters the encoding cannot hold become '?'.
    std::string GetAsAnsiString(EncodingType encoding = s_appCharEncoding) const;
    std::string GetAsUTF8() const { return GetAsAnsiString(ENC_UTF8); }
    std::wstring GetAsPlatformWString() const;
    const std::u16string& GetUTF16() const { return m_str; }
    const char16_t* GetBuffer() const { return m_str.c_str(); }

    // Length in UTF-16 code units.
    simba_int32 GetLength() const { return static_cast<simba_int32>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    bool IsNull() const { return m_str.empty(); }
    void Clear() { m_str.clear(); }
    char16_t CharAt(simba_int32 i) const { return m_str.at(static_cast<size_t>(i)); }

    // Case-insensitive comparison folds case (full Unicode simple folding).
    bool IsEqual(const simba_wstring& other, bool caseSensitive = true) const;
    int Compare(const simba_wstring& other, bool caseSensitive = true) const;
    bool StartsWith(const simba_wstring& prefix, bool caseSensitive = true) const;

    // Replaces every occurrence of `from` by `to`; an empty `from` changes nothing.
    simba_wstring& Replace(const simba_wstring& from, const simba_wstring& to);
    // Removes trailing blanks and tabs, in place.
    simba_wstring& RTrim();
    simba_wstring& LTrim();
    simba_wstring& Trim();
    simba_wstring Substr(simba_int32 start, simba_int32 length = npos) const;
    simba_int32 Find(const simba_wstring& what, simba_int32 start = 0) const;
    simba_wstring ToUpper() const;
    simba_wstring ToLower() const;

    simba_wstring& Append(const simba_wstring& other);
    simba_wstring& operator+=(const simba_wstring& other) { return Append(other); }
    simba_wstring& operator+=(char16_t c);

    // Elements separated by `separator`; an empty range gives an empty text.
    static simba_wstring Join(const std::vector<simba_wstring>& parts, const simba_wstring& separator);

    bool operator==(const simba_wstring& o) const { return m_str == o.m_str; }
    bool operator!=(const simba_wstring& o) const { return m_str != o.m_str; }
    bool operator<(const simba_wstring& o) const { return m_str < o.m_str; }

private:
    std::u16string m_str;
};

inline simba_wstring operator+(simba_wstring a, const simba_wstring& b)
{
    a += b;
    return a;
}

// Orders texts without regard to case: the order of connection-setting maps.
struct simba_wstring_case_insensitive_less {
    bool operator()(const simba_wstring& a, const simba_wstring& b) const { return a.Compare(b, false) < 0; }
};

} // namespace Support
} // namespace Simba

namespace std {
template <>
struct hash<Simba::Support::simba_wstring> {
    size_t operator()(const Simba::Support::simba_wstring& s) const { return hash<u16string>()(s.GetUTF16()); }
};
} // namespace std
