/*
 * Converts text between the UTF-16 code units held in m_str and byte encodings, and gives
 * case-aware comparison and editing over those units. UTF-8 and UTF-32 are coded by hand in the
 * unnamed-namespace helpers, ISO-8859-1 and ASCII go through ICU converters, and case mapping and
 * folding use ICU's per-code-point functions. The hand-coded paths read code points with
 * CodePointAt and write them back with AppendCodePoint, so lone surrogates and out-of-range values
 * become U+FFFD there. The narrow constructors and GetAsAnsiString's default argument read the
 * shared static s_appCharEncoding.
 */
#include "kit/support/simba_wstring.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

namespace Simba {
namespace Support {

// Shared by all instances; the narrow char constructors and GetAsAnsiString without an argument
// use it, so changing it changes how later narrow text is read and written.
EncodingType simba_wstring::s_appCharEncoding = ENC_UTF8;

namespace {

const char16_t kReplacement = 0xFFFD;

// Values above U+10FFFF and surrogate values become one U+FFFD; supplementary ones split into a
// pair, e.g. U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
// 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back(kReplacement);
    } else if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// The code point that starts at unit `i` of `s`: a surrogate pair is joined
// and `i` moved to its second unit; a lone surrogate reads as U+FFFD.
uint32_t CodePointAt(const std::u16string& s, size_t& i)
{
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Inverse of AppendCodePoint: 0xD83D,0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = kReplacement;
    }
    return cp;
}

// Decodes UTF-8; each malformed sequence becomes one U+FFFD.
std::u16string FromUtf8(const char* p, size_t n)
{
    std::u16string out;
    out.reserve(n);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra;
        uint32_t cp, min;
        // The lead byte fixes how many continuation bytes follow and the smallest value that
        // length may encode, so overlong forms such as C0 80 (value 0, below 0x80) are refused.
        if ((c & 0xE0) == 0xC0) {
            extra = 1; cp = c & 0x1F; min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2; cp = c & 0x0F; min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3; cp = c & 0x07; min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        // Stops at the first byte that is not a continuation byte or at the input end; for E2 82
        // 41 it stops with j = 2, so one U+FFFD covers E2 82 and the 41 is decoded next as 'A'.
        for (; j <= static_cast<size_t>(extra) && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (s[i + j] & 0x3F);
        if (j != static_cast<size_t>(extra) + 1 || cp < min) {
            out.push_back(kReplacement);
            i += j;
            continue;
        }
        // Decoded surrogate values and values above 0x10FFFF still become U+FFFD here.
        AppendCodePoint(out, cp);
        i += j;
    }
    return out;
}

std::string ToUtf8(const std::u16string& in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // CodePointAt may move i one extra unit when it joins a surrogate pair, before the loop's
        // own increment.
        const uint32_t cp = CodePointAt(in, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two-byte form: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string FromUtf32(const uint32_t* p, size_t n)
{
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        AppendCodePoint(out, p[i]);
    return out;
}

// Other encodings go through an ICU converter.
const char* IcuName(EncodingType e)
{
    switch (e) {
    case ENC_ISO_8859_1: return "ISO-8859-1";
    case ENC_ASCII: return "US-ASCII";
    default: return nullptr;
    }
}

std::u16string FromIcu(const char* name, const char* p, size_t n)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &err);
    if (U_FAILURE(err))
        return FromUtf8(p, n);
    // Room for two UTF-16 units per input byte plus two; a conversion error yields an empty result
    // rather than partial text.
    std::u16string out(n * 2 + 2, u'\0');
    int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(&out[0]), static_cast<int32_t>(out.size()), p,
                                static_cast<int32_t>(n), &err);
    ucnv_close(cnv);
    out.resize(U_FAILURE(err) ? 0 : static_cast<size_t>(len));
    return out;
}

std::string ToIcu(const char* name, const std::u16string& in)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &err);
    if (U_FAILURE(err))
        return ToUtf8(in);
    // Characters the target cannot hold are written as '?'; err is reset afterwards so a failure
    // here does not stop the conversion below.
    ucnv_setSubstChars(cnv, "?", 1, &err);
    err = U_ZERO_ERROR;
    // Four bytes per code unit plus four bounds the output.
    std::string out(in.size() * 4 + 4, '\0');
    int32_t len = ucnv_fromUChars(cnv, &out[0], static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), &err);
    ucnv_close(cnv);
    out.resize(U_FAILURE(err) ? 0 : static_cast<size_t>(len));
    return out;
}

std::u16string Fold(const std::u16string& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t cp = CodePointAt(s, i);
        // Simple folding maps one code point to one, so the folded text keeps the input's number
        // of code points.
        AppendCodePoint(out, static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
    }
    return out;
}

template <typename F>
std::u16string MapCase(const std::u16string& s, F f)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t cp = CodePointAt(s, i);
        AppendCodePoint(out, static_cast<uint32_t>(f(static_cast<UChar32>(cp))));
    }
    return out;
}

} // namespace

simba_wstring::simba_wstring(const char* narrow)
{
    // A null pointer leaves the text empty; otherwise the bytes up to the terminator are read in
    // s_appCharEncoding.
    if (narrow)
        *this = simba_wstring(narrow, static_cast<simba_int32>(std::strlen(narrow)), s_appCharEncoding);
}

simba_wstring::simba_wstring(const std::string& narrow)
    : simba_wstring(narrow.data(), static_cast<simba_int32>(narrow.size()), s_appCharEncoding)
{
}

simba_wstring::simba_wstring(const wchar_t* wide)
{
    // Each wchar_t is read as a 32-bit code point through FromUtf32, so invalid values become
    // U+FFFD.
    if (wide)
        m_str = FromUtf32(reinterpret_cast<const uint32_t*>(wide), std::wcslen(wide));
}

simba_wstring::simba_wstring(const std::wstring& wide)
    : m_str(FromUtf32(reinterpret_cast<const uint32_t*>(wide.data()), wide.size()))
{
}

simba_wstring::simba_wstring(const std::u16string& utf16) : m_str(utf16) {}

simba_wstring::simba_wstring(const char16_t* utf16)
{
    if (utf16)
        m_str = utf16;
}

simba_wstring::simba_wstring(const simba_byte* bytes, simba_int32 length, EncodingType encoding)
    : simba_wstring(reinterpret_cast<const char*>(bytes), length, encoding)
{
}

simba_wstring::simba_wstring(const char* bytes, simba_int32 length, EncodingType encoding)
{
    if (!bytes)
        return;
    switch (encoding) {
    case ENC_UTF16_LE: {
        size_t units;
        // A negative length scans for a 00 00 pair on a unit boundary; an odd positive length
        // drops the last byte, e.g. 5 bytes give 2 units.
        if (length < 0) {
            units = 0;
            while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)
                ++units;
        } else {
            units = static_cast<size_t>(length) / 2;
        }
        m_str.resize(units);
        for (size_t i = 0; i < units; ++i)
            m_str[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        break;
    }
    case ENC_UTF32_LE: {
        size_t units;
        std::vector<uint32_t> cps;
        if (length < 0) {
            // Terminated input ends at the first 32-bit zero; a positive length is cut to whole
            // units, e.g. 7 bytes give one code point.
            for (units = 0;; ++units) {
                uint32_t v;
                std::memcpy(&v, bytes + 4 * units, 4);
                if (v == 0)
                    break;
                cps.push_back(v);
            }
        } else {
            units = static_cast<size_t>(length) / 4;
            cps.resize(units);
            std::memcpy(cps.data(), bytes, units * 4);
        }
        m_str = FromUtf32(cps.data(), cps.size());
        break;
    }
    case ENC_UTF8:
    // An unknown encoding is read as UTF-8.
    case ENC_UNKNOWN:
        m_str = FromUtf8(bytes, length < 0 ? std::strlen(bytes) : static_cast<size_t>(length));
        break;
    default:
        // ISO-8859-1 and ASCII name an ICU converter; any other value passes a null name to
        // FromIcu.
        m_str = FromIcu(IcuName(encoding), bytes, length < 0 ? std::strlen(bytes) : static_cast<size_t>(length));
        break;
    }
}

std::string simba_wstring::GetAsAnsiString(EncodingType encoding) const
{
    switch (encoding) {
    case ENC_UTF16_LE: {
        std::string out(m_str.size() * 2, '\0');
        for (size_t i = 0; i < m_str.size(); ++i) {
            // Low byte first in each unit, matching how the constructor reads ENC_UTF16_LE.
            out[2 * i] = static_cast<char>(m_str[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(m_str[i] >> 8);
        }
        return out;
    }
    case ENC_UTF32_LE: {
        std::wstring w = GetAsPlatformWString();
        // Four bytes per wchar_t, taken from the code points GetAsPlatformWString produced.
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
    }
    case ENC_UTF8:
    case ENC_UNKNOWN:
        return ToUtf8(m_str);
    default:
        return ToIcu(IcuName(encoding), m_str);
    }
}

std::wstring simba_wstring::GetAsPlatformWString() const
{
    std::wstring out;
    out.reserve(m_str.size());
    for (size_t i = 0; i < m_str.size(); ++i) {
        const uint32_t cp = CodePointAt(m_str, i);
        // A surrogate pair becomes one element, so the result may be shorter than m_str.
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

bool simba_wstring::IsEqual(const simba_wstring& other, bool caseSensitive) const
{
    if (caseSensitive)
        return m_str == other.m_str;
    // Case-insensitive equality is Compare returning 0, so it shares the ASCII fast path and the
    // folding fallback.
    return Compare(other, false) == 0;
}

int simba_wstring::Compare(const simba_wstring& other, bool caseSensitive) const
{
    if (caseSensitive)
        return m_str.compare(other.m_str);
    // Fast path for ASCII, the common case of setting names and keywords.
    size_t n = std::min(m_str.size(), other.m_str.size());
    // Only positions present in both texts are examined; the first non-ASCII unit at such a
    // position sends the whole comparison to Fold, whose result is the sign from
    // u16string::compare rather than -1, 0 or 1.
    for (size_t i = 0; i < n; ++i) {
        char16_t a = m_str[i], b = other.m_str[i];
        if (a >= 0x80 || b >= 0x80)
            return Fold(m_str).compare(Fold(other.m_str));
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char16_t>(b + 32);
        // E.g. "abc" against "ABD": the first two units match after lowering, then 'c' < 'd' gives
        // -1.
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_str.size() == other.m_str.size())
        return 0;
    // With equal shared units the shorter text sorts first: "ab" against "ABC" gives -1, even when
    // the longer text's extra units are non-ASCII.
    return m_str.size() < other.m_str.size() ? -1 : 1;
}

bool simba_wstring::StartsWith(const simba_wstring& prefix, bool caseSensitive) const
{
    if (prefix.m_str.size() > m_str.size())
        return false;
    // The size check ensures Substr returns as many units as the prefix has; an empty prefix
    // always matches because Substr then yields an empty text.
    return Substr(0, prefix.GetLength()).IsEqual(prefix, caseSensitive);
}

simba_wstring& simba_wstring::Replace(const simba_wstring& from, const simba_wstring& to)
{
    if (from.m_str.empty())
        return *this;
    std::u16string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = m_str.find(from.m_str, pos);
        if (hit == std::u16string::npos)
            break;
        out.append(m_str, pos, hit - pos);
        out.append(to.m_str);
        // Searching resumes after the match, so matches never overlap and inserted text is never
        // rescanned: "aaa" with "aa" replaced by "b" gives "ba".
        pos = hit + from.m_str.size();
    }
    out.append(m_str, pos, std::u16string::npos);
    m_str.swap(out);
    return *this;
}

simba_wstring& simba_wstring::RTrim()
{
    size_t n = m_str.size();
    // Only spaces and tabs count as blanks; other whitespace is kept.
    while (n > 0 && (m_str[n - 1] == u' ' || m_str[n - 1] == u'\t'))
        --n;
    m_str.resize(n);
    return *this;
}

simba_wstring& simba_wstring::LTrim()
{
    size_t n = 0;
    while (n < m_str.size() && (m_str[n] == u' ' || m_str[n] == u'\t'))
        ++n;
    m_str.erase(0, n);
    return *this;
}

simba_wstring& simba_wstring::Trim()
{
    return RTrim().LTrim();
}

simba_wstring simba_wstring::Substr(simba_int32 start, simba_int32 length) const
{
    // A start outside the text gives an empty result; a negative length means to the end, and a
    // length past the end is clipped, so "hello".Substr(3, 10) is "lo".
    if (start < 0 || static_cast<size_t>(start) >= m_str.size())
        return simba_wstring();
    size_t len = length < 0 ? std::u16string::npos : static_cast<size_t>(length);
    return simba_wstring(m_str.substr(static_cast<size_t>(start), len));
}

simba_int32 simba_wstring::Find(const simba_wstring& what, simba_int32 start) const
{
    // A negative start searches from 0; a miss returns npos (-1).
    if (start < 0)
        start = 0;
    size_t hit = m_str.find(what.m_str, static_cast<size_t>(start));
    return hit == std::u16string::npos ? npos : static_cast<simba_int32>(hit);
}

simba_wstring simba_wstring::ToUpper() const
{
    // Maps each code point with ICU's simple one-to-one mapping, so the code point count does not
    // change.
    return simba_wstring(MapCase(m_str, u_toupper));
}

simba_wstring simba_wstring::ToLower() const
{
    return simba_wstring(MapCase(m_str, u_tolower));
}

simba_wstring& simba_wstring::Append(const simba_wstring& other)
{
    m_str.append(other.m_str);
    return *this;
}

simba_wstring& simba_wstring::operator+=(char16_t c)
{
    // The unit is stored as given, with no surrogate check.
    m_str.push_back(c);
    return *this;
}

simba_wstring simba_wstring::Join(const std::vector<simba_wstring>& parts, const simba_wstring& separator)
{
    simba_wstring out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so a single part gives that part alone and no
        // parts give an empty text.
        if (i)
            out.m_str.append(separator.m_str);
        out.m_str.append(parts[i].m_str);
    }
    return out;
}

} // namespace Support
} // namespace Simba
