/*
 * Converts an application's C value into the byte layout the server takes for a parameter's
 * described SQL type. Convert checks NULL, the C type class, the support matrix and the length,
 * then hands off to ConvertValue. ConvertValue dispatches on the target class: text targets get
 * UTF-8 text, binary targets get raw bytes or decoded hex, date and time targets get fixed-width
 * text, and numeric targets pass through a Number. PutDataAccumulator handles values sent in
 * pieces and must be called as Begin, Append for each piece, then Finish. Character or binary data
 * bound for text or binary targets streams into the output as it arrives, carrying the bytes of a
 * split wide character between pieces. Everything else is collected and converted once by Convert.
 * Any conversion error leaves the output NULL.
 */
#include "kit/conv/CToSqlConverter.h"

#include "kit/conv/ConvCommon.h"
#include "kit/support/AppWideText.h"
#include "kit/conv/Utf.h"

#include <cmath>
#include <cstring>

namespace Simba {
namespace Support {

using namespace conv;

namespace {

// Bytes a fixed-size C type occupies (0 for character and binary types).
size_t CFixedSize(simba_int16 cType)
{
    // A zero result tells Convert and Append to take the byte length from the caller's length
    // argument instead.
    switch (ClassifyC(cType)) {
    case CC_BIT:
        return 1;
    case CC_INTEGER:
        return CIntegerShape(cType).size;
    case CC_FLOAT:
        return sizeof(float);
    case CC_DOUBLE:
        return sizeof(double);
    case CC_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    case CC_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case CC_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case CC_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case CC_GUID:
        return sizeof(SQLGUID);
    default:
        return 0;
    }
}

size_t WideNtsBytes(const void* data)
{
    const size_t unit = AppWideUnit();
    size_t i = 0;
    // Counts units up to the first zero unit and excludes the terminator. UTF-16 "ab" followed by
    // a zero unit gives 2 units, so 4 bytes.
    while (LoadAppWideUnit(data, i, unit) != 0)
        ++i;
    return i * unit;
}

// Byte length of a character or binary value; false for a bad length.
bool InputLength(CClass cc, const void* data, SQLLEN length, size_t& out)
{
    // A non-negative length is taken as the byte count without further checks.
    if (length >= 0) {
        out = static_cast<size_t>(length);
        return true;
    }
    // SQL_NTS is the only negative length accepted, and never for binary data, where zero bytes
    // are part of the value.
    if (length != SQL_NTS || cc == CC_BINARY)
        return false;
    out = cc == CC_WCHAR ? WideNtsBytes(data) : std::strlen(static_cast<const char*>(data));
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

ConversionResult HexToBytes(const char* text, size_t len, SqlData& out)
{
    // Each byte needs two hex digits, so an odd count such as "ABC" is rejected before anything is
    // written.
    if (len % 2 != 0)
        return CONV_INVALID_CHAR_VALUE;
    out.Reserve(static_cast<simba_uint32>(len / 2));
    unsigned char* dst = static_cast<unsigned char*>(out.GetBuffer());
    for (size_t i = 0; i < len; i += 2) {
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return CONV_INVALID_CHAR_VALUE;
        // For example, "1F" gives hi 1 and lo 15, so the byte is 31.
        dst[i / 2] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // Length and non-NULL are set only after every pair has parsed; a bad digit returns early
    // without them.
    out.SetLength(static_cast<simba_uint32>(len / 2));
    out.SetNull(false);
    return CONV_SUCCESS;
}

void SetText(SqlData& out, const char* text, size_t len) { out.SetBytes(text, static_cast<simba_uint32>(len)); }

// A number read from a fixed-size C value.
// The text of a CHAR or WCHAR value (`len` bytes) for parsing: narrow text
// as it is, wide text narrowed to ASCII in `buf` (or `spill`). `n` is set to
// its length in characters.
const char* TextForParsing(CClass cc, const void* data, size_t len, char (&buf)[128], std::string& spill, size_t& n)
{
    if (cc == CC_WCHAR) {
        // The character count is the byte count divided by the unit size: 12 bytes of UTF-16 give
        // 6 characters.
        n = len / AppWideUnit();
        return NarrowAsciiBytes(data, n, buf, sizeof(buf), spill);
    }
    n = len;
    return static_cast<const char*>(data);
}

bool NumberFromC(CClass cc, simba_int16 cType, const void* data, simba_int16 scale, Number& n)
{
    switch (cc) {
    case CC_BIT: {
        // A BIT value is its raw byte held as a signed number; whether it is a valid bit is left
        // to NumberToBit.
        simba_uint8 b;
        std::memcpy(&b, data, 1);
        n.kind = Number::SIGNED;
        n.i = b;
        return true;
    }
    case CC_INTEGER: {
        const IntegerShape shape = CIntegerShape(cType);
        // The shape gives the integer's size and signedness, and it is read from exactly that many
        // bytes.
        NumberFromIntegerBytes(shape, data, shape.size, n);
        return true;
    }
    case CC_FLOAT: {
        float f;
        std::memcpy(&f, data, sizeof(f));
        n.kind = Number::DOUBLE;
        n.d = f;
        // The float is widened to double, with fromFloat set to record its origin.
        n.fromFloat = true;
        return true;
    }
    case CC_DOUBLE:
        n.kind = Number::DOUBLE;
        std::memcpy(&n.d, data, sizeof(double));
        return true;
    case CC_NUMERIC: {
        SQL_NUMERIC_STRUCT ns;
        std::memcpy(&ns, data, sizeof(ns));
        n.kind = Number::EXACT;
        // The scale is the caller's, not the struct's own; false when SetNumericStruct rejects the
        // value.
        return n.exact.SetNumericStruct(ns, scale) == TDWExactNumericType::OK;
    }
    default:
        return false;
    }
}

// A date/time value read from a fixed-size C struct; 22007 when invalid.
ConversionResult DateTimeFromC(CClass cc, const void* data, DateTimeValue& v)
{
    // The timestamp is cleared first, so fields a date or time does not carry stay zero;
    // DateTimeToTarget relies on a zero time part.
    v.ts = TDWTimestamp();
    if (cc == CC_DATE) {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, data, sizeof(d));
        if (!TDWDate::IsValid(d.year, d.month, d.day))
            return CONV_INVALID_DATETIME;
        v.kind = SQLC_DATE;
        v.ts.Year = d.year;
        v.ts.Month = d.month;
        v.ts.Day = d.day;
        return CONV_SUCCESS;
    }
    if (cc == CC_TIME) {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, data, sizeof(t));
        // A time struct has no fraction, so it is validated with 0.
        if (!TDWTime::IsValid(t.hour, t.minute, t.second, 0))
            return CONV_INVALID_DATETIME;
        v.kind = SQLC_TIME;
        v.ts.Hour = t.hour;
        v.ts.Minute = t.minute;
        v.ts.Second = t.second;
        return CONV_SUCCESS;
    }
    // Every class other than date and time is read as a timestamp struct.
    SQL_TIMESTAMP_STRUCT t;
    std::memcpy(&t, data, sizeof(t));
    if (!TDWDate::IsValid(t.year, t.month, t.day) || !TDWTime::IsValid(t.hour, t.minute, t.second, t.fraction))
        return CONV_INVALID_DATETIME;
    v.kind = SQLC_TIMESTAMP;
    v.ts.Year = t.year;
    v.ts.Month = t.month;
    v.ts.Day = t.day;
    v.ts.Hour = t.hour;
    v.ts.Minute = t.minute;
    v.ts.Second = t.second;
    v.ts.Fraction = t.fraction;
    return CONV_SUCCESS;
}

inline char* Digits(char* out, simba_uint32 value, int width)
{
    // Writes exactly `width` digits, right to left, zero-padded, and drops higher digits. Value 7
    // at width 2 gives "07"; 12345 at width 4 gives "2345".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The date/time value in the server's parameter layout for the target class.
ConversionResult DateTimeToTarget(DateTimeValue v, SqlClass target, SqlData& out)
{
    char buf[32];
    const TDWTimestamp& ts = v.ts;
    if (target == SQLC_DATE) {
        // A time cannot become a date. A timestamp with any nonzero time part, such as hour 10,
        // would lose it, so that is an overflow.
        if (v.kind == SQLC_TIME)
            return CONV_RESTRICTED_TYPE;
        if (v.kind == SQLC_TIMESTAMP && (ts.Hour || ts.Minute || ts.Second || ts.Fraction))
            return CONV_DATETIME_OVERFLOW;
        char* p = Digits(buf, static_cast<simba_uint32>(ts.Year), 4);
        *p++ = '-';
        p = Digits(p, ts.Month, 2);
        *p++ = '-';
        Digits(p, ts.Day, 2);
        // yyyy-mm-dd is 10 characters.
        SetText(out, buf, 10);
        return CONV_SUCCESS;
    }
    if (target == SQLC_TIME) {
        if (v.kind == SQLC_DATE)
            return CONV_RESTRICTED_TYPE;
        // Only a timestamp carries a fraction, and hh:mm:ss (8 characters) cannot hold it.
        if (ts.Fraction)
            return CONV_DATETIME_OVERFLOW;
        char* p = Digits(buf, ts.Hour, 2);
        *p++ = ':';
        p = Digits(p, ts.Minute, 2);
        *p++ = ':';
        Digits(p, ts.Second, 2);
        SetText(out, buf, 8);
        return CONV_SUCCESS;
    }
    TDWTimestamp full = ts;
    // A time bound for a timestamp takes its date from Today().
    if (v.kind == SQLC_TIME) {
        TDWDate today = Today();
        full.Year = today.Year;
        full.Month = today.Month;
        full.Day = today.Day;
    }
    // yyyy-mm-dd-hh.mm.ss.fffffffff: 29 characters, the server's timestamp form.
    char* p = Digits(buf, static_cast<simba_uint32>(full.Year), 4);
    *p++ = '-';
    p = Digits(p, full.Month, 2);
    *p++ = '-';
    p = Digits(p, full.Day, 2);
    *p++ = '-';
    p = Digits(p, full.Hour, 2);
    *p++ = '.';
    p = Digits(p, full.Minute, 2);
    *p++ = '.';
    p = Digits(p, full.Second, 2);
    *p++ = '.';
    // The fraction is the struct's nanoseconds in 9 digits: 4+2+2+2+2+2+9 digits and 6 separators
    // make 29.
    Digits(p, full.Fraction, 9);
    SetText(out, buf, 29);
    return CONV_SUCCESS;
}

// The number in the parameter layout of a numeric target.
ConversionResult NumberToTarget(const Number& n, SqlData& out)
{
    const SqlTypeMetadata& m = out.GetMetadata();
    SqlClass sc = ClassifySql(m.GetSqlType());
    switch (sc) {
    case SQLC_BIT: {
        simba_uint8 b = 0;
        // The value is written unless the result is an error, so warnings still leave a value.
        ConversionResult r = NumberToBit(n, b);
        if (!IsConversionError(r))
            out.SetValue(b);
        return r;
    }
    case SQLC_INTEGER: {
        IntegerShape shape = SqlIntegerShape(m.GetSqlType(), m.IsUnsigned());
        simba_uint64 scratch = 0;
        ConversionResult r = NumberToInteger(n, shape, &scratch);
        if (!IsConversionError(r))
            out.SetBytes(&scratch, static_cast<simba_uint32>(shape.size));
        return r;
    }
    case SQLC_APPROX: {
        // REAL, or FLOAT described with length 4, goes out as a float; every other approximate
        // type goes out as a double.
        bool single = m.GetSqlType() == SQL_REAL ||
                      (m.GetSqlType() == SQL_FLOAT && m.GetLengthOrIntervalPrecision() == 4);
        if (single) {
            float f = 0;
            ConversionResult r = NumberToFloat(n, f);
            if (!IsConversionError(r))
                out.SetValue(f);
            return r;
        }
        double d = 0;
        ConversionResult r = NumberToDouble(n, d);
        if (!IsConversionError(r))
            out.SetValue(d);
        return r;
    }
    case SQLC_EXACT: {
        TDWExactNumericType v;
        ConversionResult r = NumberToExact(n, v);
        if (IsConversionError(r))
            return r;
        simba_int16 precision = m.GetPrecision();
        simba_int16 scale = m.GetScale();
        // Precision 0 means undescribed, so there is no scaling or range check. A negative scale
        // counts as 0. With precision 5 and scale 2, 1234.5 has 4 integer digits against the 3
        // allowed and is out of range. 123.456 is rescaled to two places, and the dropped digits
        // set cut, so it becomes a fractional truncation.
        if (precision > 0) {
            bool cut = false;
            v.SetScale(scale < 0 ? 0 : scale, &cut);
            if (v.GetIntegerDigitCount() > precision - (scale < 0 ? 0 : scale))
                return CONV_OUT_OF_RANGE;
            if (cut)
                r = CONV_FRACTIONAL_TRUNCATED;
        }
        char buf[TDWExactNumericType::MAX_DIGITS + 16];
        // Formats into the stack buffer when the text fits, otherwise into a heap string.
        if (v.GetTextLength() < sizeof(buf)) {
            size_t len = v.Format(buf);
            SetText(out, buf, len);
        } else {
            std::string text = v.ToString();
            SetText(out, text.data(), text.size());
        }
        return r;
    }
    default:
        return CONV_RESTRICTED_TYPE;
    }
}

ConversionResult ConvertValue(CClass cc, simba_int16 cType, const void* data, size_t len, simba_int16 scale,
                              SqlData& out)
{
    SqlClass target = ClassifySql(out.GetSqlType());
    // CHAR and WCHAR targets both receive UTF-8 bytes.
    bool textTarget = target == SQLC_CHAR || target == SQLC_WCHAR;

    // Text targets: the value's text as UTF-8.
    if (textTarget) {
        switch (cc) {
        case CC_CHAR:
        case CC_BINARY:
            // The server reads the bytes as UTF-8: text that is not would be changed, so it is refused.
            if (utf::FirstInvalidUtf8(static_cast<const unsigned char*>(data), len) < len)
                return CONV_INVALID_CHAR_VALUE;
            out.SetBytes(data, static_cast<simba_uint32>(len));
            return CONV_SUCCESS;
        case CC_WCHAR:
            // Empties the value first, since AppendAppWideAsUtf8 writes behind the current length.
            out.SetBytes(nullptr, 0);
            AppendAppWideAsUtf8(static_cast<const unsigned char*>(data), len, out);
            return CONV_SUCCESS;
        case CC_GUID: {
            // Its 36-character text; a described column too short for it is 22001.
            const simba_uint64 size = out.GetMetadata().GetColumnSize();
            // Column size 0 means undescribed and skips the check. Size 32, for example, is too
            // short.
            if (size > 0 && size < GUID_TEXT_LENGTH)
                return CONV_STRING_TRUNCATED_ERROR;
            SQLGUID guid;
            std::memcpy(&guid, data, sizeof(guid));
            char text[GUID_TEXT_LENGTH];
            FormatGuid(guid, text);
            SetText(out, text, GUID_TEXT_LENGTH);
            return CONV_SUCCESS;
        }
        case CC_DATE:
        case CC_TIME:
        case CC_TIMESTAMP: {
            DateTimeValue v;
            ConversionResult r = DateTimeFromC(cc, data, v);
            if (r != CONV_SUCCESS)
                return r;
            char buf[32];
            size_t n = 0;
            // The date text is always 10 characters; time and timestamp lengths come from their
            // Format calls.
            if (cc == CC_DATE) {
                TDWDate d;
                d.Year = v.ts.Year;
                d.Month = v.ts.Month;
                d.Day = v.ts.Day;
                d.Format(buf);
                n = 10;
            } else if (cc == CC_TIME) {
                TDWTime t;
                t.Hour = v.ts.Hour;
                t.Minute = v.ts.Minute;
                t.Second = v.ts.Second;
                n = t.Format(buf, 0);
            } else {
                n = v.ts.Format(buf, -1);
            }
            SetText(out, buf, n);
            return CONV_SUCCESS;
        }
        default: {
            Number num;
            if (!NumberFromC(cc, cType, data, scale, num))
                return CONV_OUT_OF_RANGE;
            // A bit becomes "1" or "0", but only once NumberToBit accepts the value.
            if (cc == CC_BIT) {
                simba_uint8 b = 0;
                ConversionResult r = NumberToBit(num, b);
                if (IsConversionError(r))
                    return r;
                char c = b ? '1' : '0';
                SetText(out, &c, 1);
                return CONV_SUCCESS;
            }
            if (num.kind == Number::DOUBLE && !std::isfinite(num.d))
                return CONV_OUT_OF_RANGE; // NaN or infinity has no text the server reads
            char buf[TDWExactNumericType::MAX_DIGITS + 16];
            std::string spill;
            size_t n = 0;
            // NumberText writes into buf, or spill when it does not fit, and sets n to the text's
            // length.
            const char* text = NumberText(num, buf, spill, n);
            SetText(out, text, n);
            return CONV_SUCCESS;
        }
        }
    }

    if (target == SQLC_BINARY) {
        // Binary goes through unchanged. Character text is read as hex pairs: "0aFF" gives the
        // bytes 10 and 255.
        if (cc == CC_BINARY) {
            out.SetBytes(data, static_cast<simba_uint32>(len));
            return CONV_SUCCESS;
        }
        if (cc == CC_CHAR)
            return HexToBytes(static_cast<const char*>(data), len, out);
        if (cc == CC_WCHAR) {
            char buf[128];
            std::string spill;
            // Wide hex text is narrowed first, and its length is then counted in characters.
            const char* text = NarrowAsciiBytes(data, len / AppWideUnit(), buf, sizeof(buf), spill);
            return HexToBytes(text, len / AppWideUnit(), out);
        }
        return CONV_RESTRICTED_TYPE;
    }

    if (target == SQLC_DATE || target == SQLC_TIME || target == SQLC_TIMESTAMP) {
        DateTimeValue v;
        ConversionResult r;
        if (cc == CC_CHAR || cc == CC_WCHAR) {
            char buf[128];
            std::string spill;
            size_t n;
            const char* text = TextForParsing(cc, data, len, buf, spill, n);
            r = DateTimeFromText(text, n, v);
        } else if (cc == CC_DATE || cc == CC_TIME || cc == CC_TIMESTAMP) {
            r = DateTimeFromC(cc, data, v);
        } else if (cc == CC_BINARY) {
            // The buffer length picks the struct. The timestamp struct size reads as a timestamp.
            // The date struct size reads as a time when the target is a time, and as a date
            // otherwise; SQL_DATE_STRUCT and SQL_TIME_STRUCT are both six bytes. Any other length
            // is out of range.
            CClass as = len == sizeof(SQL_TIMESTAMP_STRUCT) ? CC_TIMESTAMP
                        : len == sizeof(SQL_DATE_STRUCT)    ? (target == SQLC_TIME ? CC_TIME : CC_DATE)
                                                            : CC_UNKNOWN;
            if (as == CC_UNKNOWN)
                return CONV_OUT_OF_RANGE;
            r = DateTimeFromC(as, data, v);
        } else {
            return CONV_RESTRICTED_TYPE;
        }
        // A parse or validity failure is returned unchanged.
        if (r != CONV_SUCCESS)
            return r;
        return DateTimeToTarget(v, target, out);
    }

    if (target == SQLC_BIT || target == SQLC_INTEGER || target == SQLC_APPROX || target == SQLC_EXACT) {
        Number num;
        if (cc == CC_CHAR || cc == CC_WCHAR) {
            char buf[128];
            std::string spill;
            size_t n;
            const char* text = TextForParsing(cc, data, len, buf, spill, n);
            ConversionResult r = NumberFromText(text, n, num);
            if (r != CONV_SUCCESS)
                return r;
        } else if (cc == CC_BINARY) {
            const SqlTypeMetadata& m = out.GetMetadata();
            // Binary into an exact target must be a whole SQL_NUMERIC_STRUCT, read with the
            // struct's own scale field rather than the bound scale.
            if (target == SQLC_EXACT) {
                if (len != sizeof(SQL_NUMERIC_STRUCT))
                    return CONV_OUT_OF_RANGE;
                SQL_NUMERIC_STRUCT ns;
                std::memcpy(&ns, data, sizeof(ns));
                num.kind = Number::EXACT;
                if (num.exact.SetNumericStruct(ns, ns.scale) != TDWExactNumericType::OK)
                    return CONV_OUT_OF_RANGE;
                return NumberToTarget(num, out);
            }
            // For other numeric targets, binary must be exactly the target's native size: 1 for
            // BIT, the integer shape's size, or 4 or 8 for approximate types. It is copied raw
            // without a range check, so 4 bytes into an 8-byte integer is rejected.
            size_t size = target == SQLC_BIT ? 1
                          : target == SQLC_INTEGER
                              ? SqlIntegerShape(m.GetSqlType(), m.IsUnsigned()).size
                              : ((m.GetSqlType() == SQL_REAL ||
                                  (m.GetSqlType() == SQL_FLOAT && m.GetLengthOrIntervalPrecision() == 4))
                                     ? 4
                                     : 8);
            if (len != size)
                return CONV_OUT_OF_RANGE;
            out.SetBytes(data, static_cast<simba_uint32>(len));
            return CONV_SUCCESS;
        } else if (!NumberFromC(cc, cType, data, scale, num)) {
            // A NUMERIC the struct reader rejects is out of range; any other class is restricted.
            return cc == CC_NUMERIC ? CONV_OUT_OF_RANGE : CONV_RESTRICTED_TYPE;
        }
        return NumberToTarget(num, out);
    }
    return CONV_RESTRICTED_TYPE;
}

} // namespace

void AppendUtf16AsUtf8(const unsigned char* bytes, size_t count, SqlData& out)
{
    // Worst case three UTF-8 bytes per unit; the trailing odd byte and an
    // unpaired surrogate become U+FFFD.
    out.Reserve(static_cast<simba_uint32>(out.GetLength() + (count / 2) * 3 + 3));
    // Writing starts behind the existing length, so calls append.
    unsigned char* dst = static_cast<unsigned char*>(out.GetBuffer()) + out.GetLength();
    unsigned char* start = dst;
    size_t units = count / 2;
    // Units are copied into an aligned char16_t buffer, 256 at a time, before decoding.
    char16_t chunk[256];
    size_t i = 0;
    while (i < units) {
        size_t n = units - i < 256 ? units - i : 256;
        std::memcpy(chunk, bytes + i * 2, n * 2);
        size_t j = 0;
        while (j < n) {
            char32_t cp;
            size_t len = utf::DecodeUtf16(chunk + j, n - j, cp);
            // DecodeUtf16 returns 0 when no character can be read at j. If that is the last unit
            // of a full chunk and units follow, the break leaves j at 255, so the next chunk
            // restarts at that unit with its partner. With 300 units and a high surrogate at 255,
            // the chunks are 0-255 and then 255-299. Otherwise one unit becomes U+FFFD.
            if (len == 0) {
                if (i + j + 1 < units && n == 256 && j == n - 1)
                    break; // the pair continues in the next chunk
                cp = utf::REPLACEMENT;
                len = 1;
            }
            dst += utf::EncodeUtf8(cp, dst);
            j += len;
        }
        i += j;
    }
    // A trailing odd byte cannot form a unit and becomes U+FFFD.
    if (count % 2)
        dst += utf::EncodeUtf8(utf::REPLACEMENT, dst);
    out.SetLength(static_cast<simba_uint32>(out.GetLength() + (dst - start)));
    out.SetNull(false);
}

void AppendUcs4AsUtf8(const unsigned char* bytes, size_t count, SqlData& out)
{
    // Four UTF-8 bytes at most per code point; a code point beyond U+10FFFF, a
    // surrogate and trailing bytes short of a unit become U+FFFD.
    out.Reserve(static_cast<simba_uint32>(out.GetLength() + count + 3));
    // Appends behind the existing length. Count bytes of UCS-4 need at most count bytes of UTF-8,
    // and 3 more cover a trailing U+FFFD.
    unsigned char* dst = static_cast<unsigned char*>(out.GetBuffer()) + out.GetLength();
    unsigned char* start = dst;
    const size_t units = count / 4;
    for (size_t i = 0; i < units; ++i) {
        char32_t cp = LoadAppWideUnit(bytes, i, 4);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = utf::REPLACEMENT;
        dst += utf::EncodeUtf8(cp, dst);
    }
    if (count % 4)
        dst += utf::EncodeUtf8(utf::REPLACEMENT, dst);
    out.SetLength(static_cast<simba_uint32>(out.GetLength() + (dst - start)));
    out.SetNull(false);
}

void AppendAppWideAsUtf8(const unsigned char* bytes, size_t count, SqlData& out)
{
    // A unit size of 4 means UCS-4; any other size is read as UTF-16.
    if (AppWideUnit() == 4)
        AppendUcs4AsUtf8(bytes, count, out);
    else
        AppendUtf16AsUtf8(bytes, count, out);
}

simba_int16 CToSqlConverter::ResolveDefaultCType(simba_int16 declaredSqlType)
{
    // The default C type comes from the SQL type's metadata, built as signed.
    return SqlTypeMetadata(declaredSqlType, false).GetDefaultCType();
}

bool CToSqlConverter::IsSupported(simba_int16 cType, simba_int16 sqlType)
{
    CClass cc = ClassifyC(CanonicalCType(cType));
    SqlClass sc = ClassifySql(sqlType);
    if (sc == SQLC_UNKNOWN || cc == CC_UNKNOWN || cc == CC_UNSUPPORTED)
        return false;
    bool text = sc == SQLC_CHAR || sc == SQLC_WCHAR;
    bool number = sc == SQLC_BIT || sc == SQLC_INTEGER || sc == SQLC_APPROX || sc == SQLC_EXACT;
    switch (cc) {
    case CC_CHAR:
    case CC_WCHAR:
    case CC_BINARY:
        // Character and binary input is accepted for any known target; ConvertValue judges each
        // value.
        return true;
    case CC_BIT:
    case CC_INTEGER:
    case CC_FLOAT:
    case CC_DOUBLE:
    case CC_NUMERIC:
        return text || number;
    case CC_DATE:
        return text || sc == SQLC_DATE || sc == SQLC_TIMESTAMP;
    case CC_TIME:
        return text || sc == SQLC_TIME || sc == SQLC_TIMESTAMP;
    case CC_TIMESTAMP:
        return text || sc == SQLC_DATE || sc == SQLC_TIME || sc == SQLC_TIMESTAMP;
    case CC_GUID:
        return text;
    default:
        return false;
    }
}

bool CToSqlConverter::AcceptsPieces(simba_int16 cType)
{
    // Only character and binary values may be split over several pieces.
    CClass cc = ClassifyC(CanonicalCType(cType));
    return cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY;
}

ConversionResult CToSqlConverter::Convert(const CValue& value, SqlData& out)
{
    // NULL is set first, so every early return below leaves the output NULL.
    out.SetNull(true);
    if (value.length == SQL_NULL_DATA)
        return CONV_SUCCESS;
    simba_int16 cType = CanonicalCType(value.cType);
    CClass cc = ClassifyC(cType);
    if (cc == CC_UNKNOWN)
        return CONV_INVALID_BUFFER_TYPE;
    if (!IsSupported(cType, out.GetSqlType()))
        return CONV_RESTRICTED_TYPE;
    // Fixed-size types need a data pointer. A variable-length value may have a null pointer only
    // with length 0, which is an empty value.
    size_t len = CFixedSize(cType);
    if (len == 0) {
        if (value.data == nullptr) {
            if (value.length != 0)
                return CONV_INVALID_LENGTH;
        } else if (!InputLength(cc, value.data, value.length, len)) {
            return CONV_INVALID_LENGTH;
        }
    } else if (value.data == nullptr) {
        return CONV_INVALID_LENGTH;
    }
    static const char kEmpty[2] = {0, 0};
    // A null pointer with length 0 reaches ConvertValue as kEmpty, so it always reads from a real
    // address.
    ConversionResult r = ConvertValue(cc, cType, value.data ? value.data : kEmpty, len, value.scale, out);
    // On error, the output is reset to NULL so a partly written value is never used.
    if (IsConversionError(r))
        out.SetNull(true);
    return r;
}

// ---- PutDataAccumulator ----

void PutDataAccumulator::Begin(simba_int16 cType, SqlData* out, simba_int16 numericScale)
{
    // Clears all state from an earlier value; it must run before Append, which fails while m_out
    // is null.
    m_cType = CanonicalCType(cType);
    m_scale = numericScale;
    m_out = out;
    m_pieces = 0;
    m_isNull = false;
    m_carryLength = 0;
    m_collected.clear();
    SqlClass target = ClassifySql(out->GetSqlType());
    CClass cc = ClassifyC(m_cType);
    bool textTarget = target == SQLC_CHAR || target == SQLC_WCHAR;
    // Streaming applies only where bytes can pass straight through or be transcoded as they come:
    // character or binary into text, and binary into binary. Hex text into binary and all other
    // pairs are collected.
    m_streaming = (textTarget && (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY)) ||
                  (target == SQLC_BINARY && cc == CC_BINARY);
    out->SetNull(true);
}

ConversionResult PutDataAccumulator::Append(const void* data, SQLLEN length)
{
    if (m_out == nullptr)
        return CONV_INVALID_LENGTH;
    CClass cc = ClassifyC(m_cType);
    if (cc == CC_UNKNOWN)
        return CONV_INVALID_BUFFER_TYPE;
    if (!CToSqlConverter::IsSupported(m_cType, m_out->GetSqlType()))
        return CONV_RESTRICTED_TYPE;
    // Once a NULL piece has been taken, any further piece fails.
    if (m_isNull)
        return CONV_PIECES_NOT_ALLOWED;
    if (length == SQL_NULL_DATA) {
        // SQL_NULL_DATA is allowed only as the first piece.
        if (m_pieces > 0)
            return CONV_PIECES_NOT_ALLOWED;
        m_isNull = true;
        ++m_pieces;
        m_out->SetNull(true);
        return CONV_SUCCESS;
    }
    bool pieces = CToSqlConverter::AcceptsPieces(m_cType);
    // Fixed-size and other non-piece types accept a single Append.
    if (!pieces && m_pieces > 0)
        return CONV_PIECES_NOT_ALLOWED;
    size_t len = CFixedSize(m_cType);
    if (len == 0) {
        if (data == nullptr) {
            if (length != 0)
                return CONV_INVALID_LENGTH;
        } else if (!InputLength(cc, data, length, len)) {
            return CONV_INVALID_LENGTH;
        }
    } else if (data == nullptr) {
        return CONV_INVALID_LENGTH;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    ++m_pieces;
    // Collected bytes are converted only at Finish, as one value.
    if (!m_streaming) {
        if (len)
            m_collected.append(reinterpret_cast<const char*>(p), len);
        return CONV_SUCCESS;
    }
    // The first streamed piece empties the output, so pieces of length 0 give an empty value
    // rather than NULL.
    if (m_pieces == 1)
        m_out->SetBytes(nullptr, 0); // an empty value, not NULL
    // Narrow text and binary are appended raw; for text targets, Finish checks the UTF-8 once the
    // whole value is in.
    if (cc != CC_WCHAR) {
        m_out->AppendBytes(p, static_cast<simba_uint32>(len));
        return CONV_SUCCESS;
    }
    if (AppWideUnit() == 4) {
        // UCS-4: complete a unit carried from the last piece, then whole units; a partial one waits.
        while (m_carryLength > 0 && m_carryLength < 4 && len > 0) {
            m_carry[m_carryLength++] = *p++;
            --len;
        }
        if (m_carryLength == 4) {
            AppendUcs4AsUtf8(m_carry, 4, *m_out);
            m_carryLength = 0;
        }
        const size_t whole = len & ~static_cast<size_t>(3);
        AppendUcs4AsUtf8(p, whole, *m_out);
        for (size_t i = whole; i < len; ++i)
            m_carry[m_carryLength++] = p[i];
        return CONV_SUCCESS;
    }
    // UTF-16: finish a unit or pair carried from the last piece first.
    while (m_carryLength > 0 && len > 0) {
        m_carry[m_carryLength++] = *p++;
        --len;
        if (m_carryLength == 2) {
            char16_t u;
            std::memcpy(&u, m_carry, 2);
            if (!utf::IsHighSurrogate(u)) {
                AppendUtf16AsUtf8(m_carry, 2, *m_out);
                m_carryLength = 0;
            }
        } else if (m_carryLength == 4) {
            char16_t low;
            std::memcpy(&low, m_carry + 2, 2);
            if (utf::IsLowSurrogate(low)) {
                AppendUtf16AsUtf8(m_carry, 4, *m_out);
                m_carryLength = 0;
            } else {
                AppendUtf16AsUtf8(m_carry, 2, *m_out); // unpaired: U+FFFD
                std::memmove(m_carry, m_carry + 2, 2);
                m_carryLength = 2;
                if (!utf::IsHighSurrogate(low)) {
                    AppendUtf16AsUtf8(m_carry, 2, *m_out);
                    m_carryLength = 0;
                }
            }
        }
    }
    // An odd byte is carried over, and so is a high surrogate at the end. For example, with 7
    // bytes whose unit at bytes 4-5 is high, 4 bytes are written and 3 are carried.
    size_t whole = len & ~static_cast<size_t>(1);
    if (whole >= 2) {
        char16_t last;
        std::memcpy(&last, p + whole - 2, 2);
        if (utf::IsHighSurrogate(last))
            whole -= 2; // its low half comes with the next piece
    }
    AppendUtf16AsUtf8(p, whole, *m_out);
    for (size_t i = whole; i < len; ++i)
        m_carry[m_carryLength++] = p[i];
    return CONV_SUCCESS;
}

ConversionResult PutDataAccumulator::Finish()
{
    if (m_out == nullptr)
        return CONV_INVALID_LENGTH;
    // A NULL piece, or no Append at all, gives NULL.
    if (m_isNull || m_pieces == 0) {
        m_out->SetNull(true);
        return CONV_SUCCESS;
    }
    if (m_streaming) {
        const SqlClass target = ClassifySql(m_out->GetSqlType());
        // Narrow or binary text streamed into a text target must be valid UTF-8 as a whole. The
        // check runs here because a character may span pieces; on failure the output becomes NULL.
        if ((target == SQLC_CHAR || target == SQLC_WCHAR) && ClassifyC(m_cType) != CC_WCHAR &&
            utf::FirstInvalidUtf8(static_cast<const unsigned char*>(m_out->GetBuffer()), m_out->GetLength()) <
                m_out->GetLength()) {
            m_out->SetNull(true);
            return CONV_INVALID_CHAR_VALUE;
        }
        if (m_carryLength > 0) {
            // The value ended inside a character: it reads as U+FFFD.
            unsigned char rep[3] = {0xEF, 0xBF, 0xBD};
            // These three bytes are U+FFFD in UTF-8.
            m_out->AppendBytes(rep, 3);
            m_carryLength = 0;
        }
        return CONV_SUCCESS;
    }
    CValue v;
    v.cType = m_cType;
    v.data = m_collected.data();
    // SQL_NTS lengths were already resolved in Append, so the collected bytes pass as one value
    // with an explicit length, and Convert applies all of its checks.
    v.length = static_cast<SQLLEN>(m_collected.size());
    v.scale = m_scale;
    return CToSqlConverter::Convert(v, *m_out);
}

} // namespace Support
} // namespace Simba
