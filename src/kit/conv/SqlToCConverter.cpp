#include "kit/conv/SqlToCConverter.h"

#include "kit/conv/ConvCommon.h"
#include "kit/conv/Utf.h"
#include "kit/support/AppWideText.h"
#include "kit/support/TDWTimestamp.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace Simba {
namespace Support {

using namespace conv;

// Dates and timestamps are handed over by one copy: their layouts match.
static_assert(sizeof(TDWDate) == sizeof(SQL_DATE_STRUCT) && offsetof(TDWDate, Day) == offsetof(SQL_DATE_STRUCT, day),
              "TDWDate is laid out like SQL_DATE_STRUCT");
static_assert(sizeof(TDWTimestamp) == sizeof(SQL_TIMESTAMP_STRUCT) &&
                  offsetof(TDWTimestamp, Fraction) == offsetof(SQL_TIMESTAMP_STRUCT, fraction),
              "TDWTimestamp is laid out like SQL_TIMESTAMP_STRUCT");

namespace {

// SQL_C_WCHAR buffers hold the application's wide form: 2-byte UTF-16 units or
// 4-byte UCS-4 code points (AppWideUnit).
inline void StoreUnit(void* base, size_t index, char32_t u)
{
    StoreAppWideUnit(base, index, u, AppWideUnit());
}

const char kHex[] = "0123456789ABCDEF";

// Room for text in a character buffer, without its terminator.
inline size_t NarrowRoom(const CBuffer& t)
{
    return (t.data != nullptr && t.bufferLength > 0) ? static_cast<size_t>(t.bufferLength) - 1 : 0;
}
inline size_t WideRoom(const CBuffer& t)
{
    const size_t unit = AppWideUnit();
    return (t.data != nullptr && static_cast<size_t>(t.bufferLength) >= unit && t.bufferLength > 0)
               ? static_cast<size_t>(t.bufferLength) / unit - 1
               : 0;
}
inline void TerminateNarrow(const CBuffer& t, size_t at)
{
    if (t.data != nullptr && t.bufferLength > 0)
        static_cast<char*>(t.data)[at] = '\0';
}
inline void TerminateWide(const CBuffer& t, size_t at)
{
    if (t.data != nullptr && t.bufferLength > 0 && static_cast<size_t>(t.bufferLength) >= AppWideUnit())
        StoreUnit(t.data, at, 0);
}

// Length of the UTF-8 sequence a lead byte starts (1 for anything else).
inline size_t SequenceLength(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

// Bytes of src[0, n) up to the end of its last complete character.
size_t CompleteUtf8Prefix(const unsigned char* src, size_t n)
{
    if (n == 0)
        return 0;
    size_t pos = n - 1;
    int steps = 0;
    while (pos > 0 && steps < 3 && (src[pos] & 0xC0) == 0x80) {
        --pos;
        ++steps;
    }
    size_t len = SequenceLength(src[pos]);
    if (len > 1 && pos + len > n)
        return pos;
    return n;
}

// The largest cut at or before `cap` (cap < n) that does not split a character.
size_t Utf8CutAtOrBefore(const unsigned char* src, size_t cap)
{
    size_t pos = cap;
    int steps = 0;
    while (pos > 0 && steps < 3 && (src[pos] & 0xC0) == 0x80) {
        --pos;
        ++steps;
    }
    if (pos == cap)
        return cap;
    size_t len = SequenceLength(src[pos]);
    return pos + len > cap ? pos : cap;
}

SqlToCResult Finish(ConversionResult r, SQLLEN length, simba_signed_native consumed)
{
    SqlToCResult out;
    out.result = r;
    out.length = length;
    out.consumed = consumed;
    return out;
}

// ---- piecewise text and binary ----

SqlToCResult Utf8ToChar(const unsigned char* src, size_t n, const CBuffer& t, bool more, bool split)
{
    size_t room = NarrowRoom(t);
    size_t avail = (more && !split) ? CompleteUtf8Prefix(src, n) : n;
    size_t take = avail;
    if (avail > room) {
        take = room;
        if (!split && room > 0) {
            size_t cut = Utf8CutAtOrBefore(src, room);
            if (cut > 0)
                take = cut;
        }
    }
    if (take)
        std::memcpy(t.data, src, take);
    TerminateNarrow(t, take);
    bool truncated = take < n || more;
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS,
                  more ? SQL_NO_TOTAL : static_cast<SQLLEN>(n), static_cast<simba_signed_native>(take));
}

// UTF-8 into UCS-4: one unit per character, so no character is ever split.
SqlToCResult Utf8ToUcs4(const unsigned char* src, size_t n, const CBuffer& t, bool more)
{
    size_t room = WideRoom(t);
    size_t i = 0;
    size_t written = 0;
    while (i < n && written < room) {
        char32_t cp;
        size_t len = utf::DecodeUtf8(src + i, n - i, cp);
        if (len == 0) {
            if (more)
                break;
            cp = utf::REPLACEMENT;
            len = 1;
        }
        StoreUnit(t.data, written++, cp);
        i += len;
    }
    TerminateWide(t, written);
    bool truncated = i < n || more;
    SQLLEN length = SQL_NO_TOTAL;
    if (!more) {
        size_t total = written;
        for (size_t j = i; j < n; ++total) {
            char32_t cp;
            size_t len = utf::DecodeUtf8(src + j, n - j, cp);
            j += len == 0 ? 1 : len;
        }
        length = static_cast<SQLLEN>(total * 4);
    }
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, length, static_cast<simba_signed_native>(i));
}

SqlToCResult Utf8ToWide(const unsigned char* src, size_t n, const CBuffer& t, bool more, bool split,
                        char16_t carry)
{
    if (AppWideUnit() == 4)
        return Utf8ToUcs4(src, n, t, more);
    size_t room = WideRoom(t);
    size_t i = 0;
    size_t written = 0;
    char16_t units[2] = {0, 0};
    char16_t pending = 0;
    if (carry != 0 && n > 0) {
        // The low half of the pair whose high half the last piece ended with.
        if (room == 0) {
            TerminateWide(t, 0);
            SqlToCResult r = Finish(CONV_STRING_TRUNCATED, SQL_NO_TOTAL, 0);
            r.carryUnit = carry;
            return r;
        }
        StoreUnit(t.data, 0, carry);
        written = 1;
        char32_t cp;
        size_t len = utf::DecodeUtf8(src, n, cp);
        i = len == 0 ? n : len;
    }
    while (i < n) {
        char32_t cp;
        size_t len = utf::DecodeUtf8(src + i, n - i, cp);
        if (len == 0) {
            if (more)
                break; // the rest of the character comes with the next piece
            cp = utf::REPLACEMENT;
            len = 1;
        }
        size_t u = utf::EncodeUtf16(cp, units);
        if (written + u > room) {
            if (split && u == 2 && written + 1 == room) {
                StoreUnit(t.data, written, units[0]);
                ++written;
                pending = units[1];
            }
            break;
        }
        StoreUnit(t.data, written, units[0]);
        if (u == 2)
            StoreUnit(t.data, written + 1, units[1]);
        written += u;
        i += len;
    }
    TerminateWide(t, written);
    bool truncated = i < n || more || pending != 0;
    SQLLEN length = SQL_NO_TOTAL;
    if (!more) {
        size_t total = written;
        for (size_t j = i; j < n;) {
            char32_t cp;
            size_t len = utf::DecodeUtf8(src + j, n - j, cp);
            if (len == 0) {
                cp = utf::REPLACEMENT;
                len = 1;
            }
            total += utf::Utf16Units(cp);
            j += len;
        }
        if (pending != 0)
            --total; // its high half is already out
        length = static_cast<SQLLEN>(total * 2);
    }
    SqlToCResult r =
        Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, length, static_cast<simba_signed_native>(i));
    r.carryUnit = pending;
    return r;
}

// UTF-16 into UCS-4: a surrogate pair becomes one unit; one split across pieces waits for its low half.
SqlToCResult Utf16ToUcs4(const char16_t* src, size_t m, const CBuffer& t, bool more)
{
    size_t room = WideRoom(t);
    size_t i = 0;
    size_t written = 0;
    while (i < m && written < room) {
        char32_t cp;
        size_t len = utf::DecodeUtf16(src + i, m - i, cp);
        if (len == 0) {
            if (more && i + 1 == m)
                break;
            cp = utf::REPLACEMENT;
            len = 1;
        }
        StoreUnit(t.data, written++, cp);
        i += len;
    }
    TerminateWide(t, written);
    bool truncated = i < m || more;
    SQLLEN length = SQL_NO_TOTAL;
    if (!more) {
        size_t total = written;
        for (size_t j = i; j < m; ++total) {
            char32_t cp;
            size_t len = utf::DecodeUtf16(src + j, m - j, cp);
            j += len == 0 ? 1 : len;
        }
        length = static_cast<SQLLEN>(total * 4);
    }
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, length,
                  static_cast<simba_signed_native>(i * 2));
}

SqlToCResult Utf16ToWide(const char16_t* src, size_t m, const CBuffer& t, bool more, bool split)
{
    if (AppWideUnit() == 4)
        return Utf16ToUcs4(src, m, t, more);
    size_t room = WideRoom(t);
    size_t avail = m;
    if (more && !split && m > 0 && utf::IsHighSurrogate(src[m - 1]))
        avail = m - 1;
    size_t take = avail < room ? avail : room;
    if (take < avail && !split && take > 0 && utf::IsHighSurrogate(src[take - 1]) &&
        utf::IsLowSurrogate(src[take]))
        --take;
    if (take == 0 && room > 0 && avail > 0)
        take = 1; // a buffer of one unit still progresses
    if (take)
        std::memcpy(t.data, src, take * 2);
    TerminateWide(t, take);
    bool truncated = take < m || more;
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS,
                  more ? SQL_NO_TOTAL : static_cast<SQLLEN>(m * 2), static_cast<simba_signed_native>(take * 2));
}

SqlToCResult Utf16ToChar(const char16_t* src, size_t m, const CBuffer& t, bool more)
{
    size_t room = NarrowRoom(t);
    size_t i = 0;
    size_t written = 0;
    unsigned char bytes[4];
    while (i < m) {
        char32_t cp;
        size_t len = utf::DecodeUtf16(src + i, m - i, cp);
        if (len == 0) {
            if (more)
                break;
            cp = utf::REPLACEMENT;
            len = 1;
        }
        size_t b = utf::EncodeUtf8(cp, bytes);
        if (written + b > room)
            break;
        std::memcpy(static_cast<char*>(t.data) + written, bytes, b);
        written += b;
        i += len;
    }
    TerminateNarrow(t, written);
    bool truncated = i < m || more;
    SQLLEN length = SQL_NO_TOTAL;
    if (!more) {
        size_t total = written;
        for (size_t j = i; j < m;) {
            char32_t cp;
            size_t len = utf::DecodeUtf16(src + j, m - j, cp);
            if (len == 0) {
                cp = utf::REPLACEMENT;
                len = 1;
            }
            total += utf::Utf8Length(cp);
            j += len;
        }
        length = static_cast<SQLLEN>(total);
    }
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, length,
                  static_cast<simba_signed_native>(i * 2));
}

SqlToCResult RawToBinary(const unsigned char* src, size_t n, const CBuffer& t, bool more, size_t unit)
{
    size_t room = (t.data != nullptr && t.bufferLength > 0) ? static_cast<size_t>(t.bufferLength) : 0;
    size_t take = n < room ? n : room;
    take -= take % unit;
    if (take)
        std::memcpy(t.data, src, take);
    bool truncated = take < n || more;
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, more ? SQL_NO_TOTAL : static_cast<SQLLEN>(n),
                  static_cast<simba_signed_native>(take));
}

SqlToCResult BinaryToHex(const unsigned char* src, size_t n, const CBuffer& t, bool more, bool wide)
{
    size_t room = wide ? WideRoom(t) : NarrowRoom(t);
    size_t take = room / 2;
    if (take > n)
        take = n;
    for (size_t i = 0; i < take; ++i) {
        char hi = kHex[src[i] >> 4];
        char lo = kHex[src[i] & 0x0F];
        if (wide) {
            StoreUnit(t.data, 2 * i, static_cast<char16_t>(hi));
            StoreUnit(t.data, 2 * i + 1, static_cast<char16_t>(lo));
        } else {
            static_cast<char*>(t.data)[2 * i] = hi;
            static_cast<char*>(t.data)[2 * i + 1] = lo;
        }
    }
    if (wide)
        TerminateWide(t, take * 2);
    else
        TerminateNarrow(t, take * 2);
    bool truncated = take < n || more;
    SQLLEN length = more ? SQL_NO_TOTAL : static_cast<SQLLEN>(n * 2 * (wide ? AppWideUnit() : 1));
    return Finish(truncated ? CONV_STRING_TRUNCATED : CONV_SUCCESS, length, static_cast<simba_signed_native>(take));
}

// ---- formatted (one-shot) text ----

// ODBC's rule for numbers as text: everything fits; or the whole digits fit
// and the fraction is cut (01004); or 22003. `wholeLength` is the length of
// the part that must not be cut.
SqlToCResult WriteText(const char* text, size_t len, size_t wholeLength, const CBuffer& t, bool wide)
{
    size_t room = wide ? WideRoom(t) : NarrowRoom(t);
    SQLLEN length = static_cast<SQLLEN>(wide ? len * AppWideUnit() : len);
    if (t.data == nullptr)
        return Finish(CONV_SUCCESS, length, 0);
    size_t take = len;
    ConversionResult r = CONV_SUCCESS;
    if (len > room) {
        if (wholeLength > room)
            return Finish(CONV_OUT_OF_RANGE, length, 0);
        take = room;
        if (take > 0 && text[take - 1] == '.')
            --take;
        r = CONV_STRING_TRUNCATED;
    }
    if (wide) {
        for (size_t i = 0; i < take; ++i)
            StoreUnit(t.data, i, static_cast<char16_t>(static_cast<unsigned char>(text[i])));
        TerminateWide(t, take);
    } else {
        std::memcpy(t.data, text, take);
        TerminateNarrow(t, take);
    }
    return Finish(r, length, 0);
}

size_t WholeLengthOfNumber(const char* text, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == 'e' || text[i] == 'E')
            return len; // exponent form: nothing may be cut
    }
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '.')
            return i;
    }
    return len;
}

template <class T>
SqlToCResult WriteFixed(const T& value, const CBuffer& t)
{
    if (t.data != nullptr)
        std::memcpy(t.data, &value, sizeof(T));
    return Finish(CONV_SUCCESS, static_cast<SQLLEN>(sizeof(T)), 0);
}

SqlToCResult WithResult(SqlToCResult r, ConversionResult code)
{
    if (code != CONV_SUCCESS && !IsConversionError(r.result))
        r.result = code;
    return r;
}

SqlToCResult DateTimeToC(const DateTimeValue& v, CClass cc, const CBuffer& t)
{
    const TDWTimestamp& ts = v.ts;
    switch (cc) {
    case CC_DATE: {
        if (v.kind == SQLC_TIME)
            return Finish(CONV_RESTRICTED_TYPE, 0, 0);
        SQL_DATE_STRUCT d{ts.Year, ts.Month, ts.Day};
        bool cut = v.kind == SQLC_TIMESTAMP && (ts.Hour || ts.Minute || ts.Second || ts.Fraction);
        return WithResult(WriteFixed(d, t), cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    case CC_TIME: {
        if (v.kind == SQLC_DATE)
            return Finish(CONV_RESTRICTED_TYPE, 0, 0);
        SQL_TIME_STRUCT tm{ts.Hour, ts.Minute, ts.Second};
        return WithResult(WriteFixed(tm, t), ts.Fraction ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    case CC_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT out{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fraction};
        if (v.kind == SQLC_TIME) {
            TDWDate today = Today();
            out.year = today.Year;
            out.month = today.Month;
            out.day = today.Day;
        }
        return WriteFixed(out, t);
    }
    default:
        return Finish(CONV_RESTRICTED_TYPE, 0, 0);
    }
}

SqlToCResult DateTimeToText(const DateTimeValue& v, const CBuffer& t, bool wide)
{
    char buf[32];
    size_t len = 0;
    size_t whole = 0;
    if (v.kind == SQLC_DATE) {
        TDWDate d;
        d.Year = v.ts.Year;
        d.Month = v.ts.Month;
        d.Day = v.ts.Day;
        d.Format(buf);
        len = whole = 10;
    } else if (v.kind == SQLC_TIME) {
        TDWTime tm;
        tm.Hour = v.ts.Hour;
        tm.Minute = v.ts.Minute;
        tm.Second = v.ts.Second;
        tm.Fraction = v.ts.Fraction;
        len = tm.Format(buf, -1);
        whole = 8;
    } else {
        len = v.ts.Format(buf, -1);
        whole = 19;
    }
    return WriteText(buf, len, whole, t, wide);
}

SqlToCResult NumberToC(const Number& n, CClass cc, simba_int16 cType, const CBuffer& t)
{
    switch (cc) {
    case CC_CHAR:
    case CC_WCHAR: {
        char buf[TDWExactNumericType::MAX_DIGITS + 16];
        std::string spill;
        size_t len = 0;
        const char* text = NumberText(n, buf, spill, len);
        return WriteText(text, len, WholeLengthOfNumber(text, len), t, cc == CC_WCHAR);
    }
    case CC_INTEGER: {
        IntegerShape shape = CIntegerShape(cType);
        simba_uint64 scratch = 0;
        ConversionResult r = NumberToInteger(n, shape, &scratch);
        if (IsConversionError(r))
            return Finish(r, 0, 0);
        if (t.data != nullptr)
            std::memcpy(t.data, &scratch, shape.size);
        return Finish(r, static_cast<SQLLEN>(shape.size), 0);
    }
    case CC_FLOAT: {
        float f = 0;
        ConversionResult r = NumberToFloat(n, f);
        if (IsConversionError(r))
            return Finish(r, 0, 0);
        return WriteFixed(f, t);
    }
    case CC_DOUBLE: {
        double d = 0;
        ConversionResult r = NumberToDouble(n, d);
        if (IsConversionError(r))
            return Finish(r, 0, 0);
        return WriteFixed(d, t);
    }
    case CC_BIT: {
        simba_uint8 b = 0;
        ConversionResult r = NumberToBit(n, b);
        if (IsConversionError(r))
            return Finish(r, 0, 0);
        return WithResult(WriteFixed(b, t), r);
    }
    case CC_NUMERIC: {
        TDWExactNumericType v;
        ConversionResult r = NumberToExact(n, v);
        if (IsConversionError(r))
            return Finish(r, 0, 0);
        SQL_NUMERIC_STRUCT ns;
        bool cut = false;
        simba_int16 precision = t.precision > 0 ? t.precision : 38;
        if (v.GetNumericStruct(ns, precision, t.scale, &cut) != TDWExactNumericType::OK)
            return Finish(CONV_OUT_OF_RANGE, 0, 0);
        return WithResult(WriteFixed(ns, t), cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    default:
        return Finish(CONV_RESTRICTED_TYPE, 0, 0);
    }
}

// The source's bytes as C_BINARY when it is a fixed-size value.
SqlToCResult FixedToBinary(const void* bytes, size_t size, const CBuffer& t)
{
    if (t.data != nullptr) {
        if (t.bufferLength < static_cast<SQLLEN>(size))
            return Finish(CONV_OUT_OF_RANGE, static_cast<SQLLEN>(size), 0);
        std::memcpy(t.data, bytes, size);
    }
    return Finish(CONV_SUCCESS, static_cast<SQLLEN>(size), 0);
}

bool ReadNumber(const SqlData& s, SqlClass sc, Number& n)
{
    const SqlTypeMetadata& m = s.GetMetadata();
    switch (sc) {
    case SQLC_BIT:
        n.kind = Number::SIGNED;
        n.i = s.GetValue<simba_uint8>() ? 1 : 0;
        return true;
    case SQLC_INTEGER:
        NumberFromIntegerBytes(SqlIntegerShape(m.GetSqlType(), m.IsUnsigned()), s.GetBuffer(), s.GetLength(), n);
        return true;
    case SQLC_APPROX:
        n.kind = Number::DOUBLE;
        if (m.GetSqlType() == SQL_REAL || s.GetLength() == 4) {
            n.d = s.GetValue<float>();
            n.fromFloat = true;
        } else {
            n.d = s.GetValue<double>();
        }
        return true;
    case SQLC_EXACT:
        n.kind = Number::EXACT;
        n.exact = s.GetValue<TDWExactNumericType>();
        return n.exact.IsValid();
    default:
        return false;
    }
}

} // namespace

simba_int16 SqlToCConverter::NormalizeCType(simba_int16 cType, const SqlTypeMetadata& sourceType)
{
    if (cType == SQL_C_DEFAULT)
        return sourceType.GetDefaultCType();
    return CanonicalCType(cType);
}

bool SqlToCConverter::IsKnownCType(simba_int16 cType)
{
    return cType == SQL_C_DEFAULT || ClassifyC(CanonicalCType(cType)) != CC_UNKNOWN;
}

bool SqlToCConverter::IsSupported(simba_int16 sqlType, simba_int16 cType)
{
    SqlClass sc = ClassifySql(sqlType);
    CClass cc = ClassifyC(CanonicalCType(cType));
    if (cc == CC_UNKNOWN || cc == CC_UNSUPPORTED || sc == SQLC_UNKNOWN)
        return false;
    if (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY)
        return true;
    switch (sc) {
    case SQLC_CHAR:
    case SQLC_WCHAR:
        return true;
    case SQLC_BINARY:
        return false;
    case SQLC_BIT:
    case SQLC_INTEGER:
    case SQLC_APPROX:
    case SQLC_EXACT:
        return cc == CC_BIT || cc == CC_INTEGER || cc == CC_FLOAT || cc == CC_DOUBLE || cc == CC_NUMERIC;
    case SQLC_DATE:
        return cc == CC_DATE || cc == CC_TIMESTAMP;
    case SQLC_TIME:
        return cc == CC_TIME || cc == CC_TIMESTAMP;
    case SQLC_TIMESTAMP:
        return cc == CC_DATE || cc == CC_TIME || cc == CC_TIMESTAMP;
    default:
        return false;
    }
}

bool SqlToCConverter::IsPiecewise(simba_int16 sqlType, simba_int16 cType)
{
    SqlClass sc = ClassifySql(sqlType);
    CClass cc = ClassifyC(CanonicalCType(cType));
    return (sc == SQLC_CHAR || sc == SQLC_WCHAR || sc == SQLC_BINARY) &&
           (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY);
}

simba_signed_native SqlToCConverter::PieceSourceBytes(simba_int16 sqlType, simba_int16 cType, SQLLEN bufferLength)
{
    if (!IsPiecewise(sqlType, cType))
        return -1;
    SqlClass sc = ClassifySql(sqlType);
    CClass cc = ClassifyC(CanonicalCType(cType));
    simba_signed_native b = bufferLength < 0 ? 0 : static_cast<simba_signed_native>(bufferLength);
    simba_signed_native want = b;
    if (sc == SQLC_BINARY) {
        want = cc == CC_CHAR ? b / 2 + 1 : cc == CC_WCHAR ? b / 4 + 1 : b;
    } else if (sc == SQLC_CHAR) {
        want = cc == CC_WCHAR ? (b / 2) * 3 + 4 : b + 4;
    } else {
        want = cc == CC_CHAR ? b * 2 + 4 : b + 4;
    }
    return want < 16 ? 16 : want;
}

SqlToCResult SqlToCConverter::Convert(const SqlData& source, const CBuffer& target, bool moreAfter,
                                      bool splitCharacters, char16_t carryUnit)
{
    if (source.IsNull())
        return Finish(CONV_SUCCESS, SQL_NULL_DATA, 0);
    const SqlTypeMetadata& meta = source.GetMetadata();
    simba_int16 cType = NormalizeCType(target.cType, meta);

    // The common pairs whose C form is the kit's own representation: one copy.
    size_t same = 0;
    switch (meta.GetSqlType()) {
    case SQL_INTEGER:
        same = cType == (meta.IsUnsigned() ? SQL_C_ULONG : SQL_C_SLONG) ? 4 : 0;
        break;
    case SQL_SMALLINT:
        same = cType == (meta.IsUnsigned() ? SQL_C_USHORT : SQL_C_SSHORT) ? 2 : 0;
        break;
    case SQL_BIGINT:
        same = cType == (meta.IsUnsigned() ? SQL_C_UBIGINT : SQL_C_SBIGINT) ? 8 : 0;
        break;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        same = cType == SQL_C_DOUBLE && source.GetLength() == 8 ? 8 : 0;
        break;
    case SQL_REAL:
        same = cType == SQL_C_FLOAT && source.GetLength() == 4 ? 4 : 0;
        break;
    case SQL_TYPE_DATE:
        same = cType == SQL_C_TYPE_DATE ? sizeof(SQL_DATE_STRUCT) : 0;
        break;
    case SQL_TYPE_TIMESTAMP:
        same = cType == SQL_C_TYPE_TIMESTAMP ? sizeof(SQL_TIMESTAMP_STRUCT) : 0;
        break;
    default:
        break;
    }
    if (same != 0 && source.GetLength() >= same) {
        if (target.data != nullptr)
            std::memcpy(target.data, source.GetBuffer(), same);
        return Finish(CONV_SUCCESS, static_cast<SQLLEN>(same), 0);
    }

    CClass cc = ClassifyC(cType);
    if (cc == CC_UNKNOWN)
        return Finish(CONV_INVALID_BUFFER_TYPE, 0, 0);
    SqlClass sc = ClassifySql(meta.GetSqlType());
    if (!IsSupported(meta.GetSqlType(), cType))
        return Finish(CONV_RESTRICTED_TYPE, 0, 0);

    const unsigned char* bytes = static_cast<const unsigned char*>(source.GetBuffer());
    size_t n = source.GetLength();

    switch (sc) {
    case SQLC_CHAR:
        if (cc == CC_CHAR)
            return Utf8ToChar(bytes, n, target, moreAfter, splitCharacters);
        if (cc == CC_WCHAR)
            return Utf8ToWide(bytes, n, target, moreAfter, splitCharacters, carryUnit);
        if (cc == CC_BINARY)
            return RawToBinary(bytes, n, target, moreAfter, 1);
        break;
    case SQLC_WCHAR: {
        const char16_t* units = static_cast<const char16_t*>(source.GetBuffer());
        if (cc == CC_WCHAR)
            return Utf16ToWide(units, n / 2, target, moreAfter, splitCharacters);
        if (cc == CC_CHAR)
            return Utf16ToChar(units, n / 2, target, moreAfter);
        if (cc == CC_BINARY)
            return RawToBinary(bytes, n, target, moreAfter, 2);
        break;
    }
    case SQLC_BINARY:
        if (cc == CC_BINARY)
            return RawToBinary(bytes, n, target, moreAfter, 1);
        return BinaryToHex(bytes, n, target, moreAfter, cc == CC_WCHAR);
    default:
        break;
    }

    // Text read as a number or a date/time literal.
    if (sc == SQLC_CHAR || sc == SQLC_WCHAR) {
        char buf[128];
        std::string spill;
        const char* text = reinterpret_cast<const char*>(bytes);
        size_t len = n;
        if (sc == SQLC_WCHAR) {
            len = n / 2;
            text = NarrowAscii(static_cast<const char16_t*>(source.GetBuffer()), len, buf, sizeof(buf), spill);
        }
        if (cc == CC_DATE || cc == CC_TIME || cc == CC_TIMESTAMP) {
            DateTimeValue v;
            ConversionResult r = DateTimeFromText(text, len, v);
            if (r != CONV_SUCCESS)
                return Finish(r, 0, 0);
            return DateTimeToC(v, cc, target);
        }
        Number num;
        ConversionResult r = NumberFromText(text, len, num);
        if (r != CONV_SUCCESS)
            return Finish(r, 0, 0);
        return NumberToC(num, cc, cType, target);
    }

    if (sc == SQLC_DATE || sc == SQLC_TIME || sc == SQLC_TIMESTAMP) {
        DateTimeValue v;
        v.kind = sc;
        if (sc == SQLC_DATE) {
            TDWDate d = source.GetValue<TDWDate>();
            v.ts.Year = d.Year;
            v.ts.Month = d.Month;
            v.ts.Day = d.Day;
        } else if (sc == SQLC_TIME) {
            TDWTime tm = source.GetValue<TDWTime>();
            v.ts.Hour = tm.Hour;
            v.ts.Minute = tm.Minute;
            v.ts.Second = tm.Second;
            v.ts.Fraction = tm.Fraction;
        } else {
            v.ts = source.GetValue<TDWTimestamp>();
        }
        if (cc == CC_CHAR || cc == CC_WCHAR)
            return DateTimeToText(v, target, cc == CC_WCHAR);
        if (cc == CC_BINARY) {
            if (sc == SQLC_DATE) {
                SQL_DATE_STRUCT d{v.ts.Year, v.ts.Month, v.ts.Day};
                return FixedToBinary(&d, sizeof(d), target);
            }
            if (sc == SQLC_TIME) {
                SQL_TIME_STRUCT tm{v.ts.Hour, v.ts.Minute, v.ts.Second};
                return FixedToBinary(&tm, sizeof(tm), target);
            }
            SQL_TIMESTAMP_STRUCT ts{v.ts.Year,   v.ts.Month,  v.ts.Day,     v.ts.Hour,
                                    v.ts.Minute, v.ts.Second, v.ts.Fraction};
            return FixedToBinary(&ts, sizeof(ts), target);
        }
        return DateTimeToC(v, cc, target);
    }

    Number num;
    if (!ReadNumber(source, sc, num))
        return Finish(CONV_INVALID_CHAR_VALUE, 0, 0);
    if (cc == CC_BINARY) {
        if (sc == SQLC_EXACT) {
            SQL_NUMERIC_STRUCT ns;
            simba_int16 scale = num.exact.GetScale() < 0 ? 0 : num.exact.GetScale();
            if (num.exact.GetNumericStruct(ns, static_cast<simba_int16>(num.exact.GetPrecision()), scale) !=
                TDWExactNumericType::OK)
                return Finish(CONV_OUT_OF_RANGE, 0, 0);
            return FixedToBinary(&ns, sizeof(ns), target);
        }
        return FixedToBinary(bytes, n, target);
    }
    if (sc == SQLC_BIT && (cc == CC_CHAR || cc == CC_WCHAR)) {
        char c = num.i ? '1' : '0';
        return WriteText(&c, 1, 1, target, cc == CC_WCHAR);
    }
    return NumberToC(num, cc, cType, target);
}

} // namespace Support
} // namespace Simba
