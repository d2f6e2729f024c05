/*
 * Converts the kit's integers to decimal text and parses decimal text back into 64-bit integers. A
 * parse runs in three stages, and each stage maps its failure to a ParseResult. Scan trims blanks,
 * takes at most one sign and requires digits only. Magnitude accumulates those digits with an
 * overflow check. ParseInt64 or ParseUInt64 then applies the range of the target type. The
 * wide-string converters format through the narrow ones.
 */
#include "kit/support/NumberConverter.h"

#include <limits>

namespace Simba {
namespace Support {

namespace {

bool IsBlank(char c)
{
    // Only these four characters count as blanks, so a form feed or vertical tab makes the text
    // fail to scan.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits `text` into sign and digit run; false when the shape is wrong.
bool Scan(const std::string& text, bool& negative, size_t& first, size_t& last)
{
    size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    while (n > i && IsBlank(text[n - 1]))
        --n;
    negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text, all-blank text and a lone sign such as "+" all stop here. A blank between sign
    // and digits ("- 5") fails in the digit loop below, while leading zeros ("007") pass.
    if (i == n)
        return false;
    for (size_t j = i; j < n; ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    first = i;
    last = n;
    return true;
}

// Accumulates the digits into a magnitude; false on overflow of uint64.
bool Magnitude(const std::string& text, size_t first, size_t last, simba_uint64& out)
{
    simba_uint64 v = 0;
    const simba_uint64 max = std::numeric_limits<simba_uint64>::max();
    for (size_t j = first; j < last; ++j) {
        unsigned d = static_cast<unsigned>(text[j] - '0');
        // This tests v * 10 + d <= max without computing the product. Near the limit, v =
        // 1844674407370955161 accepts d = 5 (giving exactly max) but rejects d = 6, because (max -
        // 6) / 10 is one less than v.
        if (v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// The sign and magnitude of an integer text (blanks around it allowed).
NumberConverter::ParseResult SignAndMagnitude(const std::string& text, bool& negative, simba_uint64& magnitude)
{
    size_t first, last;
    if (!Scan(text, negative, first, last))
        return NumberConverter::PARSE_NOT_A_NUMBER;
    if (!Magnitude(text, first, last, magnitude))
        return NumberConverter::PARSE_OUT_OF_RANGE;
    return NumberConverter::PARSE_OK;
}

} // namespace

std::string NumberConverter::ConvertUInt64ToString(simba_uint64 value)
{
    // 24 bytes hold the 20 digits of the largest uint64. Digits are written backwards from the
    // end, so 305 is stored as '5', '0', '3' and read forwards as "305".
    char buf[24];
    char* p = buf + sizeof buf;
    // A do-while, so that zero still yields "0".
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return std::string(p, buf + sizeof buf);
}

std::string NumberConverter::ConvertInt64ToString(simba_int64 value)
{
    if (value >= 0)
        return ConvertUInt64ToString(static_cast<simba_uint64>(value));
    // Negate in unsigned arithmetic so INT64_MIN is exact.
    return "-" + ConvertUInt64ToString(0 - static_cast<simba_uint64>(value));
}

simba_wstring NumberConverter::ConvertInt16ToWString(simba_int16 value) { return ConvertInt64ToString(value); }
simba_wstring NumberConverter::ConvertUInt16ToWString(simba_uint16 value) { return ConvertUInt64ToString(value); }
simba_wstring NumberConverter::ConvertInt32ToWString(simba_int32 value) { return ConvertInt64ToString(value); }
simba_wstring NumberConverter::ConvertUInt32ToWString(simba_uint32 value) { return ConvertUInt64ToString(value); }
simba_wstring NumberConverter::ConvertInt64ToWString(simba_int64 value) { return ConvertInt64ToString(value); }
simba_wstring NumberConverter::ConvertUInt64ToWString(simba_uint64 value) { return ConvertUInt64ToString(value); }

NumberConverter::ParseResult NumberConverter::ParseInt64(const std::string& text, simba_int64& out)
{
    bool negative;
    simba_uint64 m;
    const ParseResult scanned = SignAndMagnitude(text, negative, m);
    if (scanned != PARSE_OK)
        return scanned;
    // A negative magnitude may be one larger than INT64_MAX. "-9223372036854775808" passes this
    // test and "9223372036854775808" does not.
    const simba_uint64 limit = static_cast<simba_uint64>(std::numeric_limits<simba_int64>::max()) + (negative ? 1 : 0);
    if (m > limit)
        return PARSE_OUT_OF_RANGE;
    out = negative ? static_cast<simba_int64>(0 - m) : static_cast<simba_int64>(m);
    return PARSE_OK;
}

NumberConverter::ParseResult NumberConverter::ParseUInt64(const std::string& text, simba_uint64& out)
{
    bool negative;
    simba_uint64 m;
    const ParseResult scanned = SignAndMagnitude(text, negative, m);
    if (scanned != PARSE_OK)
        return scanned;
    // "-0" and "-000" parse as 0. Any other negative text is out of range rather than not a
    // number.
    if (negative && m != 0)
        return PARSE_OUT_OF_RANGE;
    out = m;
    return PARSE_OK;
}

} // namespace Support
} // namespace Simba
