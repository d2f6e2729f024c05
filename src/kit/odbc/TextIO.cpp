/*
 * Converts text between application buffers and simba_wstring at the ODBC boundary. Input first
 * applies the null-pointer and length rules through IsNullText. Narrow text is then decoded in the
 * application's narrow encoding; wide text is read unit by unit at the size AppWideUnit reports,
 * and UCS-4 code points are rebuilt as UTF-16. SqlTextIn checks narrow SQL text for valid UTF-8
 * before handing it to the narrow TextIn. WriteText goes the other way: it picks narrow, UCS-4 or
 * UTF-16 output, cuts on a character boundary so the terminator fits, and returns the full length
 * in the buffer's unit.
 */
#include "kit/odbc/TextIO.h"

#include "kit/conv/Utf.h"
#include "kit/odbc/DriverManager.h"
#include "kit/odbc/KitError.h"
#include "kit/support/AppWideText.h"

#include <algorithm>
#include <cstring>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

namespace {

// Whether an input text is a null pointer, which stands for the empty text
// only with a length of 0 or SQL_NTS (else HY009 or HY090 is raised).
bool IsNullText(const void* text, SQLINTEGER length)
{
    // A non-null pointer returns false here and its length is checked by the caller; only the null
    // case is settled in this function.
    if (text)
        return false;
    if (length > 0)
        RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "NullPointerWithLength");
    // A null pointer with length 0 or SQL_NTS falls through and reads as the empty text.
    if (length < 0 && length != SQL_NTS)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidStringLength");
    return true;
}

} // namespace

simba_wstring TextIn(const SQLCHAR* text, SQLINTEGER length)
{
    if (IsNullText(text, length))
        return simba_wstring();
    if (length == SQL_NTS)
        return simba_wstring(reinterpret_cast<const char*>(text), -1, simba_wstring::s_appCharEncoding);
    if (length < 0)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidStringLength");
    return simba_wstring(reinterpret_cast<const char*>(text), length, simba_wstring::s_appCharEncoding);
}

simba_wstring SqlTextIn(const SQLCHAR* text, SQLINTEGER length)
{
    if (text != nullptr && simba_wstring::s_appCharEncoding == ENC_UTF8) {
        // For SQL_NTS the scanned length is the terminated length; any other non-positive length
        // scans nothing, and TextIn still applies its own length rules afterwards.
        const size_t n = length == SQL_NTS ? std::strlen(reinterpret_cast<const char*>(text))
                                           : (length > 0 ? static_cast<size_t>(length) : 0);
        const size_t bad = utf::FirstInvalidUtf8(text, n);
        if (bad < n) {
            static const char hex[] = "0123456789ABCDEF";
            // Example: byte 0xFF at index 2 raises with %1 = 3 (a 1-based position) and %2 = FF.
            const char byte[3] = {hex[text[bad] >> 4], hex[text[bad] & 0x0F], 0};
            RaiseKitError(DIAG_INVALID_CHAR_VAL_FOR_CAST, "InvalidUtf8Text",
                          {simba_wstring(std::to_string(bad + 1)), simba_wstring(byte)});
        }
    }
    return TextIn(text, length);
}

simba_wstring TextIn(const SQLWCHAR* text, SQLINTEGER length)
{
    if (IsNullText(text, length))
        return simba_wstring();
    NoteWideArgument(text, length);
    const size_t unit = AppWideUnit();
    size_t units;
    if (length == SQL_NTS) {
        units = 0;
        // For SQL_NTS, units are counted up to the first zero unit, each read at the application's
        // unit size.
        while (LoadAppWideUnit(text, units, unit) != 0)
            ++units;
    } else if (length < 0) {
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidStringLength");
    } else {
        units = static_cast<size_t>(length);
    }
    std::u16string s;
    s.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char32_t c = LoadAppWideUnit(text, i, unit);
        // With 2-byte units every loaded value is below 0x10000 and is copied unchanged, so only
        // UCS-4 input can reach the pair branch.
        if (c < 0x10000) {
            s += static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high half 0xD83D and the
            // low half 0xDE00.
            c -= 0x10000;
            s += static_cast<char16_t>(0xD800 + (c >> 10));
            s += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            // Values above U+10FFFF have no UTF-16 form and become U+FFFD.
            s += u'\uFFFD';
        }
    }
    return simba_wstring(s);
}

std::string ToAppNarrow(const simba_wstring& text)
{
    return text.GetAsAnsiString(simba_wstring::s_appCharEncoding);
}

namespace {

// Length of the longest prefix of UTF-8 `s` of at most `max` bytes that ends on a
// character boundary.
size_t Utf8Cut(const std::string& s, size_t max)
{
    if (max >= s.size())
        return s.size();
    size_t cut = max;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

size_t Utf16Cut(const std::u16string& s, size_t max)
{
    if (max >= s.size())
        return s.size();
    size_t cut = max;
    // Never leave a high surrogate without its low half.
    if (cut > 0 && s[cut - 1] >= 0xD800 && s[cut - 1] <= 0xDBFF)
        --cut;
    return cut;
}

} // namespace

SQLLEN WriteText(const simba_wstring& text, const TextOut& out, bool& truncated)
{
    truncated = false;
    if (out.capacity < 0)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");

    if (!out.wide) {
        const std::string bytes = ToAppNarrow(text);
        if (out.buffer) {
            const size_t cap = static_cast<size_t>(out.capacity);
            if (cap > 0) {
                // cap - 1 leaves room for the terminator. Example: "h" followed by a 2-byte
                // character and "llo" is 6 bytes. With capacity 3, max is 2, and byte 2 continues
                // a character, so only "h" is written, truncated is set and 6 is returned.
                const size_t n = Utf8Cut(bytes, cap - 1);
                std::memcpy(out.buffer, bytes.data(), n);
                static_cast<char*>(out.buffer)[n] = '\0';
                truncated = n < bytes.size();
            } else {
                truncated = true; // not even the terminator fits
            }
        }
        // The full byte length is returned even when the buffer is null or the text was cut, so
        // the caller learns the size the whole text needs.
        return static_cast<SQLLEN>(bytes.size());
    }

    const std::u16string& units = text.GetUTF16();
    const size_t appUnit = AppWideUnit();
    // Capacity and the result count bytes only when the unit is Bytes; with Chars, each
    // application unit counts as one.
    const size_t unitSize = out.unit == LengthUnit::Bytes ? appUnit : 1;
    if (appUnit == 4) {
        // UCS-4: one unit per character; a surrogate pair becomes one code point.
        std::u32string points;
        points.reserve(units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            char32_t c = units[i];
            // Only a well-formed high/low pair merges into one code point; a lone surrogate is
            // stored as its own value.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            }
            points += c;
        }
        if (out.buffer) {
            // Example: capacity 12 in Bytes gives 3 slots, which hold at most 2 code points plus
            // the terminator.
            const size_t capChars = static_cast<size_t>(out.capacity) / unitSize;
            if (capChars > 0) {
                const size_t n = std::min(points.size(), capChars - 1);
                for (size_t i = 0; i < n; ++i)
                    StoreAppWideUnit(out.buffer, i, points[i], 4);
                StoreAppWideUnit(out.buffer, n, 0, 4);
                truncated = n < points.size();
            } else {
                truncated = true;
            }
        }
        // A supplementary character counts once here, as 4 bytes or 1 char.
        return static_cast<SQLLEN>(points.size() * unitSize);
    }
    if (out.buffer) {
        const size_t capChars = static_cast<size_t>(out.capacity) / unitSize;
        if (capChars > 0) {
            const size_t n = Utf16Cut(units, capChars - 1);
            // Here the application unit is 2 bytes, matching SQLWCHAR as the header's
            // static_assert requires.
            SQLWCHAR* dst = static_cast<SQLWCHAR*>(out.buffer);
            for (size_t i = 0; i < n; ++i)
                dst[i] = static_cast<SQLWCHAR>(units[i]);
            dst[n] = 0;
            truncated = n < units.size();
        } else {
            truncated = true;
        }
    }
    return static_cast<SQLLEN>(units.size() * unitSize);
}

} // namespace ODBC
} // namespace Simba
