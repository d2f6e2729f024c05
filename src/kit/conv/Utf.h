// UTF-8 and UTF-16 helpers of the conversion library. Malformed input reads
// as U+FFFD one unit at a time, so every byte is accounted for and nothing is
// dropped silently.
#pragma once

#include "kit/support/TypeDefs.h"

#include <cstddef>

namespace Simba {
namespace Support {
namespace utf {

const char32_t REPLACEMENT = 0xFFFD;

// Reads one code point of UTF-8 at p (n > 0 bytes available). Returns the
// bytes it spans; 0 when the sequence is valid so far but cut off by the end
// of the available bytes (an incomplete character). A malformed byte reads
// as U+FFFD of length 1.
inline size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t& cp)
{
    unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t len;
    char32_t v;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        v = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        v = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        v = b & 0x07;
        min = 0x10000;
    } else {
        cp = REPLACEMENT;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= n)
            return 0;
        if ((p[i] & 0xC0) != 0x80) {
            cp = REPLACEMENT;
            return 1;
        }
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        cp = REPLACEMENT;
        return 1;
    }
    cp = v;
    return len;
}

// The offset of the first byte of p[0, n) that does not begin or continue a
// well-formed UTF-8 character (a sequence cut off by the end counts as
// malformed at its first byte); n when the whole text is well-formed.
inline size_t FirstInvalidUtf8(const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const size_t len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0 || (len == 1 && cp == REPLACEMENT))
            return i;
        i += len;
    }
    return n;
}

// Writes cp as UTF-8; returns the bytes (1-4). `out` holds 4 bytes.
inline size_t EncodeUtf8(char32_t cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

inline size_t Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
inline size_t Utf16Units(char32_t cp) { return cp < 0x10000 ? 1 : 2; }

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point of UTF-16 at p (n > 0 units). Returns the units it
// spans; 0 when p holds a high surrogate as its last unit (the pair is cut
// off). An unpaired surrogate reads as U+FFFD of length 1.
inline size_t DecodeUtf16(const char16_t* p, size_t n, char32_t& cp)
{
    char16_t u = p[0];
    if (IsHighSurrogate(u)) {
        if (n < 2)
            return 0;
        if (IsLowSurrogate(p[1])) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (p[1] - 0xDC00);
            return 2;
        }
        cp = REPLACEMENT;
        return 1;
    }
    cp = IsLowSurrogate(u) ? REPLACEMENT : u;
    return 1;
}

// Writes cp as UTF-16; returns the units (1-2).
inline size_t EncodeUtf16(char32_t cp, char16_t* out)
{
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

} // namespace utf
} // namespace Support
} // namespace Simba
