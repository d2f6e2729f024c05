/*
 * Keeps an exact decimal as a sign, a digit string with no leading zeros and a scale, and converts
 * it to and from text, integers, doubles and SQL_NUMERIC_STRUCT. Each setter writes m_valid,
 * m_negative, m_count, m_scale and the first m_count digits together. The failing paths of Set and
 * SetNumericStruct return before any field is written, so a failed read keeps the old value.
 * GetIntegerDigitCount and Compare depend on the first held digit being non-zero, which Set,
 * SetDigits and Normalize establish. Text output is sized by GetTextLength and written by Format,
 * and the branches of the two must match.
 */
#include "kit/support/TDWExactNumericType.h"

#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Simba {
namespace Support {

namespace {

// Unsigned 128-bit integer, a GCC/Clang extension. It holds the 16-byte SQL_NUMERIC_STRUCT
// magnitude and lets GetUInt64 catch values above the 64-bit maximum.
typedef unsigned __int128 uint128;

[[noreturn]] void ThrowStatus(TDWExactNumericType::Status status, const std::string& text)
{
    // OUT_OF_RANGE maps to 22003 and every other status to 22018, with the offending text as the
    // message parameter.
    DiagState state = status == TDWExactNumericType::OUT_OF_RANGE ? DIAG_NUMERIC_VAL_OUT_OF_RANGE
                                                                  : DIAG_INVALID_CHAR_VAL_FOR_CAST;
    const char* key = status == TDWExactNumericType::OUT_OF_RANGE ? "NumericValueOutOfRange" : "InvalidNumericText";
    throw ErrorException(state, KIT_SUPPORT_COMPONENT_ID, simba_wstring(key),
                         std::vector<simba_wstring>{simba_wstring(text)});
}

// Only these four characters count as blanks around a literal; any other whitespace makes the text
// NOT_A_NUMBER.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

TDWExactNumericType::TDWExactNumericType(const char* text, size_t length, bool throwOnError)
{
    Status st = Set(text, length);
    if (st != OK) {
        // A null text is reported as empty text rather than read.
        if (throwOnError)
            ThrowStatus(st, std::string(text ? text : "", text ? length : 0));
        // Set leaves the fields untouched on failure, so the object keeps its defaults: zero at
        // scale 0, now marked invalid.
        m_valid = false;
    }
}

TDWExactNumericType::TDWExactNumericType(const char* text, bool throwOnError)
    : TDWExactNumericType(text, text ? std::strlen(text) : 0, throwOnError)
{
}

TDWExactNumericType::TDWExactNumericType(const std::string& text, bool throwOnError)
    : TDWExactNumericType(text.data(), text.size(), throwOnError)
{
}

TDWExactNumericType::TDWExactNumericType(const simba_wstring& text, bool throwOnError)
    : TDWExactNumericType(text.GetAsUTF8(), throwOnError)
{
}

TDWExactNumericType::Status TDWExactNumericType::Set(const char* text, size_t length)
{
    if (text == nullptr)
        return NOT_A_NUMBER;
    const char* p = text;
    const char* end = text + length;
    // Blanks are trimmed at both ends first, so every character left over is significant to the
    // parser.
    while (p != end && IsBlank(*p))
        ++p;
    while (end != p && IsBlank(end[-1]))
        --end;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    simba_uint8 digits[MAX_DIGITS];
    int count = 0;
    long pendingZeros = 0; // zeros after the last non-zero digit, not yet stored
    long fractionDigits = 0;
    long droppedZeros = 0; // trailing zeros that did not fit
    bool anyDigit = false;
    bool inFraction = false;
    for (; p != end; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (inFraction)
                ++fractionDigits;
            if (c == '0') {
                // Leading zeros (count still 0) are never stored, so the digit string starts
                // non-zero. A zero after a stored digit is held in pendingZeros until a later
                // digit shows it is interior.
                if (count > 0)
                    ++pendingZeros;
                continue;
            }
            // The held-back zeros plus this digit must fit, so more than MAX_DIGITS significant
            // digits is OUT_OF_RANGE.
            if (count + pendingZeros + 1 > MAX_DIGITS)
                return OUT_OF_RANGE;
            for (; pendingZeros > 0; --pendingZeros)
                digits[count++] = 0;
            digits[count++] = static_cast<simba_uint8>(c - '0');
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            // The first other character ends the mantissa; only an exponent may follow it.
            break;
        }
    }
    if (!anyDigit)
        return NOT_A_NUMBER;
    long exponent = 0;
    if (p != end) {
        if (*p != 'e' && *p != 'E')
            return NOT_A_NUMBER;
        ++p;
        bool expNegative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            expNegative = *p == '-';
            ++p;
        }
        if (p == end)
            return NOT_A_NUMBER;
        for (; p != end; ++p) {
            if (*p < '0' || *p > '9')
                return NOT_A_NUMBER;
            // Digits past this bound are still checked but no longer added, so the long cannot
            // overflow. Such an exponent then pushes a non-zero value's scale out of range below.
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (expNegative)
            exponent = -exponent;
    }
    // Keep trailing zeros (they carry the scale) while there is room.
    while (pendingZeros > 0 && count < MAX_DIGITS) {
        digits[count++] = 0;
        --pendingZeros;
    }
    droppedZeros = pendingZeros;
    // Example "1.50E2": 1 and 5 are stored, the final 0 is pending, fractionDigits is 2 and
    // exponent is 2. The zero fits, so the digits are 150 and scale = 2 - 2 - 0 = 0, the value
    // 150. Dropped zeros lower the scale instead, which keeps the value.
    long scale = fractionDigits - exponent - droppedZeros;
    // A zero mantissa is accepted at any exponent: "0.000" keeps scale 3, and "0E5" gets scale 0
    // instead of -5.
    if (count == 0) {
        // Zero: keep a sensible scale.
        if (scale > MAX_SCALE)
            scale = MAX_SCALE;
        if (scale < 0)
            scale = 0;
    } else if (scale > MAX_SCALE || scale < -MAX_SCALE) {
        return OUT_OF_RANGE;
    }
    m_valid = true;
    // Negative zero ("-0.0") is stored without a sign.
    m_negative = negative && count > 0;
    m_count = static_cast<simba_int16>(count);
    m_scale = static_cast<simba_int16>(scale);
    std::memcpy(m_digits, digits, static_cast<size_t>(count));
    return OK;
}

void TDWExactNumericType::SetDigits(const simba_uint8* digits, int count, simba_int16 scale, bool negative)
{
    // Leading zero digits are skipped so the stored string starts non-zero; all-zero input gives
    // count 0 at the given scale.
    int lead = 0;
    while (lead < count && digits[lead] == 0)
        ++lead;
    m_valid = true;
    m_count = static_cast<simba_int16>(count - lead);
    m_negative = negative && m_count > 0;
    m_scale = scale;
    std::memcpy(m_digits, digits + lead, static_cast<size_t>(m_count));
}

void TDWExactNumericType::SetUInt64(simba_uint64 value)
{
    // Twenty places hold the largest 64-bit value, 18446744073709551615. Digits come out least
    // significant first and are reversed below; zero gives count 0.
    simba_uint8 tmp[20];
    int n = 0;
    while (value != 0) {
        tmp[n++] = static_cast<simba_uint8>(value % 10);
        value /= 10;
    }
    m_valid = true;
    m_negative = false;
    m_scale = 0;
    m_count = static_cast<simba_int16>(n);
    for (int i = 0; i < n; ++i)
        m_digits[i] = tmp[n - 1 - i];
}

void TDWExactNumericType::SetInt64(simba_int64 value)
{
    // Negating in unsigned arithmetic keeps INT64_MIN exact: its magnitude 9223372036854775808
    // does not fit a signed 64-bit value.
    simba_uint64 magnitude = value < 0 ? static_cast<simba_uint64>(0) - static_cast<simba_uint64>(value)
                                       : static_cast<simba_uint64>(value);
    SetUInt64(magnitude);
    // Set after SetUInt64, which clears the sign.
    m_negative = value < 0;
}

TDWExactNumericType::Status TDWExactNumericType::SetDouble(double value)
{
    if (!std::isfinite(value))
        return OUT_OF_RANGE;
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    // It may use exponent form such as "1e+300", which Set accepts. 0.1 becomes digit 1 at scale
    // 1.
    std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), value);
    if (r.ec != std::errc())
        return OUT_OF_RANGE;
    return Set(buf, static_cast<size_t>(r.ptr - buf));
}

TDWExactNumericType::Status TDWExactNumericType::SetNumericStruct(const SQL_NUMERIC_STRUCT& value, simba_int16 scale)
{
    uint128 magnitude = 0;
    // val is little-endian, so the loop starts at the most significant byte and shifts each lower
    // byte in.
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
        magnitude = (magnitude << 8) | value.val[i];
    // Checked before any field is written, so the value stays unchanged on failure.
    if (scale > MAX_SCALE || scale < -MAX_SCALE)
        return OUT_OF_RANGE;
    // A 128-bit magnitude has at most 39 decimal digits.
    simba_uint8 tmp[40];
    int n = 0;
    while (magnitude != 0) {
        tmp[n++] = static_cast<simba_uint8>(magnitude % 10);
        magnitude /= 10;
    }
    m_valid = true;
    m_count = static_cast<simba_int16>(n);
    for (int i = 0; i < n; ++i)
        m_digits[i] = tmp[n - 1 - i];
    // In SQL_NUMERIC_STRUCT a sign of 0 means negative; a zero magnitude is never negative.
    m_negative = value.sign == 0 && n > 0;
    m_scale = n == 0 && scale < 0 ? 0 : scale;
    return OK;
}

simba_int32 TDWExactNumericType::GetIntegerDigitCount() const
{
    // Example: digits 12345 at scale 2 (123.45) give 3. At scale 7 (0.0012345) the difference is
    // -2, clamped to 0. At scale -2 (1234500) it gives 7.
    int v = m_count - m_scale;
    return m_count == 0 || v < 0 ? 0 : v;
}

simba_int32 TDWExactNumericType::GetPrecision() const
{
    // Example: 0.0012345 needs 0 + 7 = 7. Zero at scale 0 reports 1, because a DECIMAL needs at
    // least one digit.
    int p = GetIntegerDigitCount() + (m_scale > 0 ? m_scale : 0);
    return p == 0 ? 1 : p;
}

void TDWExactNumericType::SetScale(simba_int16 scale, bool* cutNonZero)
{
    if (cutNonZero)
        *cutNonZero = false;
    if (scale == m_scale)
        return;
    // Zero just takes the new scale, clamped at 0 as Normalize does.
    if (m_count == 0) {
        m_scale = scale < 0 ? 0 : scale;
        return;
    }
    if (scale > m_scale) {
        int add = scale - m_scale;
        // When padding would exceed MAX_DIGITS the scale is left unchanged. GetNumericStruct
        // detects this by comparing the scale afterwards.
        if (m_count + add > MAX_DIGITS)
            return; // the value stays exact at its own scale
        for (int i = 0; i < add; ++i)
            m_digits[m_count++] = 0;
        m_scale = scale;
        return;
    }
    // Lowering the scale drops trailing digits, which cuts toward zero because the sign is kept
    // apart. Example: 123.456 (count 6, scale 3) to scale 1 keeps 4 digits, 1234 at scale 1 =
    // 123.4, and reports the cut since 5 and 6 are non-zero.
    int drop = m_scale - scale;
    int keep = m_count - drop;
    // When more digits are dropped than are held, as for 0.005 to scale 0, nothing is kept and the
    // value becomes zero.
    if (keep < 0)
        keep = 0;
    for (int i = keep; i < m_count; ++i) {
        if (m_digits[i] != 0 && cutNonZero)
            *cutNonZero = true;
    }
    m_count = static_cast<simba_int16>(keep);
    m_scale = scale;
    // Turns a fully cut value into a proper zero, with no sign and no negative scale.
    Normalize();
}

void TDWExactNumericType::Normalize()
{
    int lead = 0;
    while (lead < m_count && m_digits[lead] == 0)
        ++lead;
    if (lead > 0) {
        // Source and destination overlap, so memmove is needed.
        std::memmove(m_digits, m_digits + lead, static_cast<size_t>(m_count - lead));
        m_count = static_cast<simba_int16>(m_count - lead);
    }
    if (m_count == 0) {
        m_negative = false;
        if (m_scale < 0)
            m_scale = 0;
    }
}

size_t TDWExactNumericType::GetTextLength() const
{
    // Must count exactly what Format writes in each branch, because ToString sizes its buffer from
    // this.
    size_t n = IsNegative() ? 1 : 0;
    // Zero is written without a sign: "0", or "0." followed by scale zeros.
    if (m_count == 0)
        return 1 + (m_scale > 0 ? 1 + static_cast<size_t>(m_scale) : 0);
    int intDigits = m_count - m_scale;
    if (m_scale <= 0)
        return n + static_cast<size_t>(m_count) + static_cast<size_t>(-m_scale);
    if (intDigits > 0)
        return n + static_cast<size_t>(m_count) + 1;
    // Example: 0.0012345 (count 5, scale 7, intDigits -2) is "0." plus 2 zeros plus 5 digits, 9
    // characters, plus one for a sign.
    return n + 2 + static_cast<size_t>(-intDigits) + static_cast<size_t>(m_count);
}

size_t TDWExactNumericType::Format(char* out) const
{
    char* p = out;
    if (m_count == 0) {
        *p++ = '0';
        if (m_scale > 0) {
            *p++ = '.';
            std::memset(p, '0', static_cast<size_t>(m_scale));
            p += m_scale;
        }
        *p = '\0';
        return static_cast<size_t>(p - out);
    }
    if (m_negative)
        *p++ = '-';
    int intDigits = m_count - m_scale;
    // A negative scale appends -scale zeros: 12 at scale -2 prints "1200".
    if (m_scale <= 0) {
        for (int i = 0; i < m_count; ++i)
            *p++ = static_cast<char>('0' + m_digits[i]);
        std::memset(p, '0', static_cast<size_t>(-m_scale));
        p += -m_scale;
    } else if (intDigits > 0) {
        for (int i = 0; i < intDigits; ++i)
            *p++ = static_cast<char>('0' + m_digits[i]);
        *p++ = '.';
        for (int i = intDigits; i < m_count; ++i)
            *p++ = static_cast<char>('0' + m_digits[i]);
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<size_t>(-intDigits));
        p += -intDigits;
        for (int i = 0; i < m_count; ++i)
            *p++ = static_cast<char>('0' + m_digits[i]);
    }
    *p = '\0';
    return static_cast<size_t>(p - out);
}

std::string TDWExactNumericType::ToString() const
{
    // One extra byte for the terminator Format writes; the string is then cut back to the returned
    // length.
    std::string s(GetTextLength() + 1, '\0');
    size_t n = Format(&s[0]);
    s.resize(n);
    return s;
}

double TDWExactNumericType::GetDouble() const
{
    if (m_count == 0)
        return 0.0;
    // digits "e" -scale: the parser rounds correctly.
    char buf[MAX_DIGITS + 16];
    // The text is the digit string with an exponent of -scale, so 12345 at scale 2 becomes
    // "12345e-2". The buffer fits a sign, MAX_DIGITS digits, 'e' and the exponent.
    char* p = buf;
    if (m_negative)
        *p++ = '-';
    for (int i = 0; i < m_count; ++i)
        *p++ = static_cast<char>('0' + m_digits[i]);
    *p++ = 'e';
    std::to_chars_result r = std::to_chars(p, buf + sizeof(buf), -static_cast<int>(m_scale));
    double v = 0.0;
    // std::from_chars rounds to the nearest double, so the result is correctly rounded from the
    // exact digits.
    std::from_chars_result fr = std::from_chars(buf, r.ptr, v);
    // On overflow or underflow from_chars leaves v unchanged, so the result is picked here. It is
    // infinity when the value is at least 1 and 0 otherwise, with the sign applied.
    if (fr.ec == std::errc::result_out_of_range) {
        bool huge = m_count - m_scale > 0;
        v = huge ? std::numeric_limits<double>::infinity() : 0.0;
        if (m_negative)
            v = -v;
    }
    return v;
}

TDWExactNumericType::Status TDWExactNumericType::GetUInt64(simba_uint64& out, bool* fractionCut) const
{
    int intDigits = GetIntegerDigitCount();
    bool cut = false;
    // Any non-zero digit past the integer part means a fraction is lost.
    for (int i = intDigits; i < m_count; ++i) {
        if (m_digits[i] != 0) {
            cut = true;
            break;
        }
    }
    // The largest 64-bit value has 20 digits; the 128-bit sum below catches 20-digit values above
    // it.
    if (intDigits > 20)
        return OUT_OF_RANGE;
    uint128 v = 0;
    for (int i = 0; i < intDigits; ++i)
        v = v * 10 + (i < m_count ? m_digits[i] : 0);
    if (v > std::numeric_limits<simba_uint64>::max())
        return OUT_OF_RANGE;
    // A negative value with a zero integer part, such as -0.5, gives 0 with fractionCut set.
    if (m_negative && v != 0)
        return OUT_OF_RANGE;
    out = static_cast<simba_uint64>(v);
    if (fractionCut)
        *fractionCut = cut;
    return OK;
}

TDWExactNumericType::Status TDWExactNumericType::GetInt64(simba_int64& out, bool* fractionCut) const
{
    // Runs the unsigned conversion on a copy with the sign cleared, then applies the signed
    // limits.
    TDWExactNumericType magnitude(*this);
    magnitude.m_negative = false;
    simba_uint64 v = 0;
    if (magnitude.GetUInt64(v, fractionCut) != OK)
        return OUT_OF_RANGE;
    const simba_uint64 limit = static_cast<simba_uint64>(std::numeric_limits<simba_int64>::max());
    if (IsNegative()) {
        // The negative limit is one larger: a magnitude of 9223372036854775808 becomes INT64_MIN.
        if (v > limit + 1)
            return OUT_OF_RANGE;
        out = static_cast<simba_int64>(static_cast<simba_uint64>(0) - v);
    } else {
        if (v > limit)
            return OUT_OF_RANGE;
        out = static_cast<simba_int64>(v);
    }
    return OK;
}

TDWExactNumericType::Status TDWExactNumericType::GetNumericStruct(SQL_NUMERIC_STRUCT& out, simba_int16 precision,
                                                                  simba_int16 scale, bool* fractionCut) const
{
    TDWExactNumericType v(*this);
    v.SetScale(scale, fractionCut);
    // SetScale leaves the scale unchanged when padding would need more than MAX_DIGITS digits.
    if (v.m_count != 0 && v.m_scale != scale)
        return OUT_OF_RANGE; // padding to the scale would need more digits than a struct holds
    // A 128-bit magnitude has at most 39 digits. A 39-digit value can still overflow, which the
    // loop below checks.
    if (v.m_count > 39)
        return OUT_OF_RANGE;
    // At the target scale the unscaled integer is the held digit string.
    if (v.m_count != 0 && precision > 0 && v.m_count > precision)
        return OUT_OF_RANGE;
    uint128 m = 0;
    const uint128 max = ~static_cast<uint128>(0);
    for (int i = 0; i < v.m_count; ++i) {
        unsigned d = v.m_digits[i];
        // Ensures m * 10 + d stays within 128 bits.
        if (m > (max - d) / 10)
            return OUT_OF_RANGE;
        m = m * 10 + d;
    }
    out.precision = static_cast<SQLCHAR>(precision);
    out.scale = static_cast<SQLSCHAR>(scale);
    // ODBC sign convention: 1 positive, 0 negative. val is written least significant byte first.
    out.sign = v.IsNegative() ? 0 : 1;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        out.val[i] = static_cast<SQLCHAR>(m & 0xFF);
        m >>= 8;
    }
    return OK;
}

int TDWExactNumericType::Compare(const TDWExactNumericType& o) const
{
    // Zero has sign 0 whatever its m_negative or scale.
    int sa = m_count == 0 ? 0 : (m_negative ? -1 : 1);
    int sb = o.m_count == 0 ? 0 : (o.m_negative ? -1 : 1);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Exponent of the leading digit decides first, then the digits.
    int ea = m_count - m_scale;
    int eb = o.m_count - o.m_scale;
    int mag = 0;
    if (ea != eb) {
        mag = ea < eb ? -1 : 1;
    } else {
        // With equal positions, digits are compared one by one and the shorter string is padded
        // with zeros, so 150 at scale 2 equals 15 at scale 1.
        int n = m_count > o.m_count ? m_count : o.m_count;
        for (int i = 0; i < n && mag == 0; ++i) {
            int da = i < m_count ? m_digits[i] : 0;
            int db = i < o.m_count ? o.m_digits[i] : 0;
            if (da != db)
                mag = da < db ? -1 : 1;
        }
    }
    // For negative values the larger magnitude is the smaller value.
    return sa > 0 ? mag : -mag;
}

} // namespace Support
} // namespace Simba
