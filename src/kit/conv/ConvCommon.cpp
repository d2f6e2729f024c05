/*
 * Supplies the shared helpers for the conversions: grouping ODBC SQL and C type codes into
 * classes, reading and writing integers of a given width and signedness, and moving values through
 * the `Number` form. A `Number` holds a signed, unsigned, double or exact value, tagged by `kind`;
 * the NumberFrom* functions fill it and the NumberTo* functions narrow it to a target,
 * range-checking and reporting fractional loss. Further helpers produce text from numbers, squeeze
 * UTF-16 or application wide text to ASCII, parse date/time text, read today's local date, and
 * format or parse GUID text.
 */
#include "kit/conv/ConvCommon.h"

#include "kit/support/AppWideText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace Simba {
namespace Support {
namespace conv {

// Both the ODBC 3 date/time codes and their older counterparts map to the same class; any code not
// listed gives SQLC_UNKNOWN.
SqlClass ClassifySql(simba_int16 sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        return SQLC_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQLC_WCHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQLC_BINARY;
    case SQL_BIT:
        return SQLC_BIT;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return SQLC_INTEGER;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQLC_APPROX;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SQLC_EXACT;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return SQLC_DATE;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return SQLC_TIME;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return SQLC_TIMESTAMP;
    default:
        return SQLC_UNKNOWN;
    }
}

// Maps the older C type aliases onto their signed or typed forms. ClassifyC lists only these
// forms, so a code such as SQL_C_SHORT gives CC_UNKNOWN there unless it passes through here first.
simba_int16 CanonicalCType(simba_int16 cType)
{
    switch (cType) {
    case SQL_C_SHORT:
        return SQL_C_SSHORT;
    case SQL_C_LONG:
        return SQL_C_SLONG;
    case SQL_C_TINYINT:
        return SQL_C_STINYINT;
    case SQL_C_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_C_TIME:
        return SQL_C_TYPE_TIME;
    case SQL_C_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    default:
        return cType;
    }
}

// Interval C types are reported as CC_UNSUPPORTED, apart from CC_UNKNOWN, so they can be rejected
// differently from codes that are not recognised at all.
CClass ClassifyC(simba_int16 cType)
{
    switch (cType) {
    case SQL_C_CHAR:
        return CC_CHAR;
    case SQL_C_WCHAR:
        return CC_WCHAR;
    case SQL_C_BINARY:
        return CC_BINARY;
    case SQL_C_BIT:
        return CC_BIT;
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return CC_INTEGER;
    case SQL_C_FLOAT:
        return CC_FLOAT;
    case SQL_C_DOUBLE:
        return CC_DOUBLE;
    case SQL_C_NUMERIC:
        return CC_NUMERIC;
    case SQL_C_TYPE_DATE:
        return CC_DATE;
    case SQL_C_TYPE_TIME:
        return CC_TIME;
    case SQL_C_TYPE_TIMESTAMP:
        return CC_TIMESTAMP;
    case SQL_C_GUID:
        return CC_GUID;
    case SQL_C_INTERVAL_YEAR:
    case SQL_C_INTERVAL_MONTH:
    case SQL_C_INTERVAL_DAY:
    case SQL_C_INTERVAL_HOUR:
    case SQL_C_INTERVAL_MINUTE:
    case SQL_C_INTERVAL_SECOND:
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
    case SQL_C_INTERVAL_DAY_TO_HOUR:
    case SQL_C_INTERVAL_DAY_TO_MINUTE:
    case SQL_C_INTERVAL_DAY_TO_SECOND:
    case SQL_C_INTERVAL_HOUR_TO_MINUTE:
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
    case SQL_C_INTERVAL_MINUTE_TO_SECOND:
        return CC_UNSUPPORTED;
    default:
        return CC_UNKNOWN;
    }
}

// The default branch yields an 8-byte signed shape, which covers SQL_C_SBIGINT and any non-integer
// code passed here.
IntegerShape CIntegerShape(simba_int16 cType)
{
    switch (cType) {
    case SQL_C_STINYINT:
        return {1, true};
    case SQL_C_UTINYINT:
        return {1, false};
    case SQL_C_SSHORT:
        return {2, true};
    case SQL_C_USHORT:
        return {2, false};
    case SQL_C_SLONG:
        return {4, true};
    case SQL_C_ULONG:
        return {4, false};
    case SQL_C_UBIGINT:
        return {8, false};
    default:
        return {8, true};
    }
}

// The flag is inverted into `isSigned`; SQL_BIGINT and any other type fall to the 8-byte default.
IntegerShape SqlIntegerShape(simba_int16 sqlType, bool isUnsigned)
{
    switch (sqlType) {
    case SQL_TINYINT:
        return {1, !isUnsigned};
    case SQL_SMALLINT:
        return {2, !isUnsigned};
    case SQL_INTEGER:
        return {4, !isUnsigned};
    default:
        return {8, !isUnsigned};
    }
}

namespace {
// The value of type T in the first bytes of `raw`.
template <class T>
T ValueAt(const unsigned char* raw)
{
    // Copying with memcpy reads the value without any alignment or aliasing demands on `raw`.
    T v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}
} // namespace

void NumberFromIntegerBytes(IntegerShape shape, const void* data, size_t length, Number& out)
{
    // The zero-filled scratch buffer means a short input reads as if its missing high-order bytes
    // were zero. For example, 1 byte of 0xFF with shape {2, false} reads as 255 on a little-endian
    // host. At most `shape.size` bytes are copied, so extra bytes are ignored.
    unsigned char raw[8] = {0};
    std::memcpy(raw, data, length < shape.size ? length : shape.size);
    if (shape.isSigned) {
        out.kind = Number::SIGNED;
        out.i = shape.size == 1   ? ValueAt<simba_int8>(raw)
                : shape.size == 2 ? ValueAt<simba_int16>(raw)
                : shape.size == 4 ? ValueAt<simba_int32>(raw)
                                  : ValueAt<simba_int64>(raw);
    } else {
        out.kind = Number::UNSIGNED;
        out.u = shape.size == 1   ? ValueAt<simba_uint8>(raw)
                : shape.size == 2 ? ValueAt<simba_uint16>(raw)
                : shape.size == 4 ? ValueAt<simba_uint32>(raw)
                                  : ValueAt<simba_uint64>(raw);
    }
}

ConversionResult NumberFromText(const char* text, size_t length, Number& out)
{
    // The exact type does the parsing; `out.kind` is set only on success, so a failed parse leaves
    // the previous kind in place.
    TDWExactNumericType::Status st = out.exact.Set(text, length);
    if (st == TDWExactNumericType::NOT_A_NUMBER)
        return CONV_INVALID_CHAR_VALUE;
    if (st == TDWExactNumericType::OUT_OF_RANGE)
        return CONV_OUT_OF_RANGE;
    out.kind = Number::EXACT;
    return CONV_SUCCESS;
}

// Each kind is brought to a 64-bit value first and only then checked against [min, max]. A
// fractional loss is not an error: it gives CONV_FRACTIONAL_TRUNCATED with `out` set.
ConversionResult NumberToSigned(const Number& n, simba_int64 min, simba_int64 max, simba_int64& out)
{
    bool cut = false;
    simba_int64 v = 0;
    switch (n.kind) {
    case Number::SIGNED:
        v = n.i;
        break;
    case Number::UNSIGNED:
        if (n.u > static_cast<simba_uint64>(std::numeric_limits<simba_int64>::max()))
            return CONV_OUT_OF_RANGE;
        v = static_cast<simba_int64>(n.u);
        break;
    case Number::DOUBLE: {
        if (std::isnan(n.d))
            return CONV_OUT_OF_RANGE;
        // Doubles truncate toward zero, then must lie in [-2^63, 2^63). The upper bound is
        // exclusive because 2^63 itself does not fit. For example, 3.7 becomes 3 with `cut` set,
        // and -0.5 becomes 0 with `cut` set.
        double t = std::trunc(n.d);
        if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
            return CONV_OUT_OF_RANGE;
        cut = t != n.d;
        v = static_cast<simba_int64>(t);
        break;
    }
    case Number::EXACT:
        if (n.exact.GetInt64(v, &cut) != TDWExactNumericType::OK)
            return CONV_OUT_OF_RANGE;
        break;
    }
    if (v < min || v > max)
        return CONV_OUT_OF_RANGE;
    out = v;
    return cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS;
}

// This mirrors NumberToSigned with zero as the lower bound. Any negative signed value is out of
// range; a negative double is out of range only if it is still below zero after truncation.
ConversionResult NumberToUnsigned(const Number& n, simba_uint64 max, simba_uint64& out)
{
    bool cut = false;
    simba_uint64 v = 0;
    switch (n.kind) {
    case Number::SIGNED:
        if (n.i < 0)
            return CONV_OUT_OF_RANGE;
        v = static_cast<simba_uint64>(n.i);
        break;
    case Number::UNSIGNED:
        v = n.u;
        break;
    case Number::DOUBLE: {
        if (std::isnan(n.d))
            return CONV_OUT_OF_RANGE;
        double t = std::trunc(n.d);
        // 2^64 is the first double that does not fit in 64 unsigned bits.
        if (t < 0 || t >= 18446744073709551616.0)
            return CONV_OUT_OF_RANGE;
        cut = t != n.d;
        v = static_cast<simba_uint64>(t);
        break;
    }
    case Number::EXACT:
        if (n.exact.GetUInt64(v, &cut) != TDWExactNumericType::OK)
            return CONV_OUT_OF_RANGE;
        break;
    }
    if (v > max)
        return CONV_OUT_OF_RANGE;
    out = v;
    return cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS;
}

// The limits come from the width. A signed 2-byte shape gives max = (1 << 15) - 1 = 32767 and min
// = -32768; an unsigned 1-byte shape gives 255. The result is written in host byte order through a
// value of exactly that width, so `out` needs only `shape.size` bytes. A truncation warning from
// the narrowing is passed back in `r`.
ConversionResult NumberToInteger(const Number& n, IntegerShape shape, void* out)
{
    ConversionResult r;
    if (shape.isSigned) {
        simba_int64 max = shape.size == 8 ? std::numeric_limits<simba_int64>::max()
                                          : (static_cast<simba_int64>(1) << (shape.size * 8 - 1)) - 1;
        simba_int64 v = 0;
        r = NumberToSigned(n, -max - 1, max, v);
        if (IsConversionError(r))
            return r;
        switch (shape.size) {
        case 1: {
            simba_int8 x = static_cast<simba_int8>(v);
            std::memcpy(out, &x, 1);
            break;
        }
        case 2: {
            simba_int16 x = static_cast<simba_int16>(v);
            std::memcpy(out, &x, 2);
            break;
        }
        case 4: {
            simba_int32 x = static_cast<simba_int32>(v);
            std::memcpy(out, &x, 4);
            break;
        }
        default:
            std::memcpy(out, &v, 8);
        }
    } else {
        // For 8 bytes the shift would reach the full width of the type, so the maximum is taken
        // from numeric_limits instead.
        simba_uint64 max = shape.size == 8 ? std::numeric_limits<simba_uint64>::max()
                                           : (static_cast<simba_uint64>(1) << (shape.size * 8)) - 1;
        simba_uint64 v = 0;
        r = NumberToUnsigned(n, max, v);
        if (IsConversionError(r))
            return r;
        switch (shape.size) {
        case 1: {
            simba_uint8 x = static_cast<simba_uint8>(v);
            std::memcpy(out, &x, 1);
            break;
        }
        case 2: {
            simba_uint16 x = static_cast<simba_uint16>(v);
            std::memcpy(out, &x, 2);
            break;
        }
        case 4: {
            simba_uint32 x = static_cast<simba_uint32>(v);
            std::memcpy(out, &x, 4);
            break;
        }
        default:
            std::memcpy(out, &v, 8);
        }
    }
    return r;
}

// Integers may lose precision in the double, but that is not reported. A DOUBLE is passed through
// as it stands, and only an exact value that overflows to infinity is refused.
ConversionResult NumberToDouble(const Number& n, double& out)
{
    switch (n.kind) {
    case Number::SIGNED:
        out = static_cast<double>(n.i);
        return CONV_SUCCESS;
    case Number::UNSIGNED:
        out = static_cast<double>(n.u);
        return CONV_SUCCESS;
    case Number::DOUBLE:
        out = n.d;
        return CONV_SUCCESS;
    case Number::EXACT: {
        double d = n.exact.GetDouble();
        if (std::isinf(d))
            return CONV_OUT_OF_RANGE;
        out = d;
        return CONV_SUCCESS;
    }
    }
    return CONV_OUT_OF_RANGE;
}

ConversionResult NumberToFloat(const Number& n, float& out)
{
    double d = 0;
    ConversionResult r = NumberToDouble(n, d);
    if (r != CONV_SUCCESS)
        return r;
    // The range is checked on the double first, so a value beyond the float range fails here
    // rather than becoming infinity.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        return CONV_OUT_OF_RANGE;
    // For an exact value, parsing its text straight to float avoids rounding twice (exact to
    // double, then double to float). If from_chars fails, the code falls back to narrowing the
    // double.
    if (n.kind == Number::EXACT) {
        // Round the exact text once, straight to float.
        char buf[TDWExactNumericType::MAX_DIGITS + 16];
        std::string spill;
        size_t len = 0;
        const char* text = NumberText(n, buf, spill, len);
        float f = 0;
        std::from_chars_result fr = std::from_chars(text, text + len, f);
        if (fr.ec == std::errc()) {
            out = f;
            return CONV_SUCCESS;
        }
    }
    out = static_cast<float>(d);
    return CONV_SUCCESS;
}

// A double is turned into exact form through its shortest round-trip text, so 0.1 becomes the
// decimal 0.1 rather than its full binary expansion. Non-finite doubles are out of range.
ConversionResult NumberToExact(const Number& n, TDWExactNumericType& out)
{
    switch (n.kind) {
    case Number::SIGNED:
        out.SetInt64(n.i);
        return CONV_SUCCESS;
    case Number::UNSIGNED:
        out.SetUInt64(n.u);
        return CONV_SUCCESS;
    case Number::DOUBLE: {
        if (!std::isfinite(n.d))
            return CONV_OUT_OF_RANGE;
        char buf[64];
        size_t len = ShortestText(n.d, n.fromFloat, buf, sizeof(buf));
        return out.Set(buf, len) == TDWExactNumericType::OK ? CONV_SUCCESS : CONV_OUT_OF_RANGE;
    }
    case Number::EXACT:
        out = n.exact;
        return CONV_SUCCESS;
    }
    return CONV_OUT_OF_RANGE;
}

// Only values in [0, 2) are accepted. For example, 1.5 gives bit 1 with CONV_FRACTIONAL_TRUNCATED,
// and 2 is out of range.
ConversionResult NumberToBit(const Number& n, simba_uint8& out)
{
    TDWExactNumericType v;
    ConversionResult r = NumberToExact(n, v);
    if (r != CONV_SUCCESS)
        return r;
    if (v.IsNegative())
        return CONV_OUT_OF_RANGE;
    TDWExactNumericType two;
    two.SetInt64(2);
    if (v.Compare(two) >= 0)
        return CONV_OUT_OF_RANGE;
    simba_int64 whole = 0;
    bool cut = false;
    v.GetInt64(whole, &cut);
    out = static_cast<simba_uint8>(whole);
    return cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS;
}

// std::to_chars without a precision gives the shortest text that reads back to the same value.
// With `asFloat` the float is printed, so a value that came from a float prints as "0.1" instead
// of the digits of its widened double. It returns 0 if `buf` is too small, and writes no
// terminator.
size_t ShortestText(double d, bool asFloat, char* buf, size_t size)
{
    std::to_chars_result r = asFloat ? std::to_chars(buf, buf + size, static_cast<float>(d))
                                     : std::to_chars(buf, buf + size, d);
    if (r.ec != std::errc())
        return 0;
    return static_cast<size_t>(r.ptr - buf);
}

// This writes up to 64 bytes into `buf`, so callers must supply at least that much. An exact value
// whose text is 64 bytes or longer goes to `spill`, and the returned pointer then points into
// `spill`, so it stays valid only while `spill` is alive and unchanged. The text has no
// terminator; use `length`.
const char* NumberText(const Number& n, char* buf, std::string& spill, size_t& length)
{
    switch (n.kind) {
    case Number::SIGNED: {
        std::to_chars_result r = std::to_chars(buf, buf + 64, n.i);
        length = static_cast<size_t>(r.ptr - buf);
        return buf;
    }
    case Number::UNSIGNED: {
        std::to_chars_result r = std::to_chars(buf, buf + 64, n.u);
        length = static_cast<size_t>(r.ptr - buf);
        return buf;
    }
    case Number::DOUBLE:
        length = ShortestText(n.d, n.fromFloat, buf, 64);
        return buf;
    case Number::EXACT:
        if (n.exact.GetTextLength() < 64) {
            length = n.exact.Format(buf);
            return buf;
        }
        spill = n.exact.ToString();
        length = spill.size();
        return spill.data();
    }
    // This is reached only for a kind the switch does not list, and it gives empty text.
    length = 0;
    return buf;
}

// Each UTF-16 unit at or above 0x80 becomes '?', so the output has exactly `count` bytes, one per
// unit, with no terminator. When `count` is not below `bufSize`, `spill` receives the text and the
// returned pointer points into it.
const char* NarrowAscii(const char16_t* units, size_t count, char* buf, size_t bufSize, std::string& spill)
{
    char* out = buf;
    if (count >= bufSize) {
        spill.resize(count);
        out = &spill[0];
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    return out;
}

// The date/time value of a source, in timestamp form, with its class.
ConversionResult DateTimeFromText(const char* text, size_t len, DateTimeValue& out)
{
    // Date fields are validated unless the text is time-only, and time fields unless it is
    // date-only. For each class, the fields that do not apply are copied as the parser left them.
    DateTimeTextFields f = ParseDateTimeText(text, len);
    if (f.kind == DateTimeTextFields::INVALID)
        return CONV_INVALID_CHAR_VALUE;
    if (f.kind != DateTimeTextFields::TIME && !TDWDate::IsValid(f.year, f.month, f.day))
        return CONV_INVALID_DATETIME;
    if (f.kind != DateTimeTextFields::DATE && !TDWTime::IsValid(f.hour, f.minute, f.second, f.fraction))
        return CONV_INVALID_DATETIME;
    out.kind = f.kind == DateTimeTextFields::DATE ? SQLC_DATE
               : f.kind == DateTimeTextFields::TIME ? SQLC_TIME
                                                    : SQLC_TIMESTAMP;
    out.ts.Year = static_cast<simba_int16>(f.year);
    out.ts.Month = static_cast<simba_uint16>(f.month);
    out.ts.Day = static_cast<simba_uint16>(f.day);
    out.ts.Hour = static_cast<simba_uint16>(f.hour);
    out.ts.Minute = static_cast<simba_uint16>(f.minute);
    out.ts.Second = static_cast<simba_uint16>(f.second);
    out.ts.Fraction = static_cast<simba_uint32>(f.fraction);
    return CONV_SUCCESS;
}

TDWDate Today()
{
    std::time_t now = std::time(nullptr);
    std::tm tm;
    // This uses local time (POSIX localtime_r). tm_year counts from 1900 and tm_mon from 0, hence
    // the adjustments below.
    localtime_r(&now, &tm);
    TDWDate d;
    d.Year = static_cast<simba_int16>(tm.tm_year + 1900);
    d.Month = static_cast<simba_uint16>(tm.tm_mon + 1);
    d.Day = static_cast<simba_uint16>(tm.tm_mday);
    return d;
}

// Like NarrowAscii, but for the application's wide form. `count` is a number of units of
// AppWideUnit() bytes each, not a byte count.
const char* NarrowAsciiBytes(const void* bytes, size_t count, char* buf, size_t bufSize, std::string& spill)
{
    char* out = buf;
    if (count >= bufSize) {
        spill.resize(count);
        out = &spill[0];
    }
    const size_t unit = AppWideUnit();
    for (size_t i = 0; i < count; ++i) {
        char32_t u = LoadAppWideUnit(bytes, i, unit);
        out[i] = u < 0x80 ? static_cast<char>(u) : '?';
    }
    return out;
}

// Writes 36 characters, lowercase hex with dashes after bytes 4, 6, 8 and 10, and no terminator.
// Data1, Data2 and Data3 are written most significant byte first, whatever the host byte order;
// Data4 is written in its stored order.
void FormatGuid(const SQLGUID& guid, char* out)
{
    static const char hex[] = "0123456789abcdef";
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<unsigned char>(guid.Data2 >> 8);
    bytes[5] = static_cast<unsigned char>(guid.Data2);
    bytes[6] = static_cast<unsigned char>(guid.Data3 >> 8);
    bytes[7] = static_cast<unsigned char>(guid.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.Data4[i];
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[pos++] = '-';
        out[pos++] = hex[bytes[i] >> 4];
        out[pos++] = hex[bytes[i] & 0x0F];
    }
}

// Surrounding spaces and tabs are ignored, and one pair of braces is accepted only when it
// encloses exactly the GUID text. The loop reads 36 characters, with dashes required at the same
// places FormatGuid writes them, and accepts hex in either case. On a false return `out` is left
// unchanged, because it is written only after every character has been checked.
bool ParseGuid(const char* text, size_t length, SQLGUID& out)
{
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    while (length > 0 && (*text == ' ' || *text == '\t')) {
        ++text;
        --length;
    }
    if (length == GUID_TEXT_LENGTH + 2 && text[0] == '{' && text[length - 1] == '}') {
        ++text;
        length -= 2;
    }
    if (length != GUID_TEXT_LENGTH)
        return false;
    unsigned char bytes[16];
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos++] != '-')
                return false;
        }
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[pos++];
            const int d = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    out.Data1 = static_cast<SQLUINTEGER>(bytes[0]) << 24 | static_cast<SQLUINTEGER>(bytes[1]) << 16 |
                static_cast<SQLUINTEGER>(bytes[2]) << 8 | bytes[3];
    out.Data2 = static_cast<SQLUSMALLINT>(bytes[4] << 8 | bytes[5]);
    out.Data3 = static_cast<SQLUSMALLINT>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
    return true;
}

} // namespace conv
} // namespace Support
} // namespace Simba
