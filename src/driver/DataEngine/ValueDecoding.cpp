/*
 * Maps the server's type codes to the kit's column shapes and type names, and decodes one
 * fixed-size result cell from its raw bytes. ShapeOfServerType picks a ValueKind, and
 * DecodeFixedCell switches on it. Integers and floats are read big-endian straight from the bytes,
 * packed decimals go through DecodePackedDecimal, and date and time text goes through ReadFields
 * or the fixed-place timestamp reader. Store then copies the typed value into the SqlData buffer.
 * Malformed cells raise ErrorException through RaiseBadCell, while out-of-range date fields are
 * narrowed to values the kit's constructors refuse.
 */
#include "driver/DataEngine/ValueDecoding.h"

#include "driver/Core/SettingKeys.h"
#include "kit/support/ErrorException.h"

#include <cstring>
#include <string>

using namespace Simba::Support;

namespace Tavlor {

namespace {

// SQL type codes (sql.h / sqlext.h values).
const simba_int16 T_CHAR = 1, T_NUMERIC = 2, T_DECIMAL = 3, T_INTEGER = 4, T_SMALLINT = 5, T_REAL = 7,
                  T_DOUBLE = 8, T_VARCHAR = 12, T_LONGVARCHAR = -1, T_BINARY = -2, T_VARBINARY = -3,
                  T_LONGVARBINARY = -4, T_BIGINT = -5, T_BIT = -7, T_DATE = 91, T_TIME = 92, T_TIMESTAMP = 93;

// Raises the general error with the message key InvalidCellValue and `what` as its only parameter.
[[noreturn]] void RaiseBadCell(const char* what)
{
    throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR, simba_wstring(L"InvalidCellValue"),
                         std::vector<simba_wstring>{simba_wstring(what)});
}

// Reads up to `maxFields` decimal fields separated by single non-digit
// characters. Blanks before the first field are skipped. Fields not present
// stay 0; a field of more than 18 digits is made out of range (-1).
// `lastStart` and `lastDigits` (when given) receive where the last field read
// starts and how many digits it has.
int ReadFields(const char* text, size_t length, simba_int64* fields, int maxFields, size_t* lastStart = nullptr,
               size_t* lastDigits = nullptr)
{
    // Example: "2024-03-15" gives fields 2024, 3 and 15 and returns 3.
    size_t i = 0;
    while (i < length && text[i] == ' ')
        ++i;
    int count = 0;
    while (count < maxFields && i < length) {
        const size_t start = i;
        simba_int64 v = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            // Digits past the eighteenth are still consumed but not added, so `v` stays below
            // 10^18 and cannot overflow a 64-bit value.
            if (i - start < 18)
                v = v * 10 + (text[i] - '0');
            ++i;
        }
        // A non-digit where a field should start ends the reading. In "12--5" only 12 is read.
        if (i == start)
            break;
        fields[count++] = (i - start > 18) ? -1 : v;
        if (lastStart)
            *lastStart = start;
        if (lastDigits)
            *lastDigits = i - start;
        // A blank after a field ends the reading, so trailing blanks add no fields.
        if (i >= length || text[i] == ' ')
            break;
        // Any single non-blank, non-digit character separates fields, so "12:30" and "12.30" read
        // alike.
        ++i; // the separator
    }
    return count;
}

simba_uint16 Narrow16(simba_int64 v)
{
    // Values outside 0..65535 become 65535 so that the kit's check refuses them
    // instead of a wrapped value passing as valid.
    return (v < 0 || v > 65535) ? static_cast<simba_uint16>(65535) : static_cast<simba_uint16>(v);
}

simba_int16 NarrowYear(simba_int64 v)
{
    // Gives -1 for a year outside 0..32767 rather than a wrapped value.
    return (v < 0 || v > 32767) ? static_cast<simba_int16>(-1) : static_cast<simba_int16>(v);
}

template <class T>
void Store(SqlData* target, const T& value)
{
    // Grows the buffer only when it is too small, then copies the bytes of `value` and marks the
    // cell non-null with the width of T as its length.
    if (target->GetCapacity() < sizeof(T))
        target->Reserve(sizeof(T));
    std::memcpy(target->GetBuffer(), &value, sizeof(T));
    target->SetNull(false);
    target->SetLength(sizeof(T));
}

void NeedBytes(size_t have, size_t need)
{
    if (have < need)
        RaiseBadCell("the value is shorter than its type");
}

} // namespace

ColumnShape ShapeOfServerType(unsigned db2Type, unsigned ccsid, std::uint64_t length)
{
    // CCSID 0 or 0xFFFF marks FOR BIT DATA, which turns the character codes below into binary
    // types.
    const bool forBitData = ccsid == 0 || ccsid == 0xFFFF;
    // The low bit only marks nullability, so masking it lets an odd code and its even partner (449
    // and 448) share a case.
    switch (db2Type & ~1u) {
    case 384: return {T_DATE, false, ValueKind::Date};
    case 388: return {T_TIME, false, ValueKind::Time};
    case 392: return {T_TIMESTAMP, false, ValueKind::Timestamp};
    case 404: return {T_LONGVARBINARY, false, ValueKind::Binary}; // BLOB
    case 408: return {T_LONGVARCHAR, false, ValueKind::Text};     // CLOB
    case 448: return forBitData ? ColumnShape{T_VARBINARY, false, ValueKind::Binary}
                                : ColumnShape{T_VARCHAR, false, ValueKind::Text};
    case 452: return forBitData ? ColumnShape{T_BINARY, false, ValueKind::Binary}
                                : ColumnShape{T_CHAR, false, ValueKind::Text};
    case 456: return forBitData ? ColumnShape{T_LONGVARBINARY, false, ValueKind::Binary}
                                : ColumnShape{T_LONGVARCHAR, false, ValueKind::Text};
    // Only the low 16 bits of the length are compared, so just a 4-byte float is REAL.
    case 480: return (length & 0xFFFF) == 4 ? ColumnShape{T_REAL, false, ValueKind::Real}
                                           : ColumnShape{T_DOUBLE, false, ValueKind::Double};
    case 484: return {T_DECIMAL, false, ValueKind::Decimal};
    case 492: return {T_BIGINT, false, ValueKind::Int64};
    case 496: return {T_INTEGER, false, ValueKind::Int32};
    case 500: return {T_SMALLINT, false, ValueKind::Int16};
    case 504: return {T_NUMERIC, false, ValueKind::Decimal};
    case 2436: return {T_BIT, true, ValueKind::Bit}; // BOOLEAN
    default: return {T_LONGVARBINARY, false, ValueKind::Unmapped};
    }
}

// The cases mirror ShapeOfServerType and must be kept in step with it.
const char* ServerTypeName(unsigned db2Type, unsigned ccsid, std::uint64_t length)
{
    const bool forBitData = ccsid == 0 || ccsid == 0xFFFF;
    switch (db2Type & ~1u) {
    case 384: return "DATE";
    case 388: return "TIME";
    case 392: return "TIMESTAMP";
    case 404: return "BLOB";
    case 408: return "CLOB";
    case 448: return forBitData ? "VARCHAR () FOR BIT DATA" : "VARCHAR";
    case 452: return forBitData ? "CHAR () FOR BIT DATA" : "CHAR";
    case 456: return forBitData ? "LONG VARCHAR FOR BIT DATA" : "LONG VARCHAR";
    case 480: return (length & 0xFFFF) == 4 ? "REAL" : "DOUBLE";
    case 484: return "DECIMAL";
    case 492: return "BIGINT";
    case 496: return "INTEGER";
    case 500: return "SMALLINT";
    case 504: return "NUMERIC";
    case 2436: return "BOOLEAN";
    default: return "";
    }
}

void DecodePackedDecimal(const unsigned char* bytes, size_t length, int precision, int scale,
                         TDWExactNumericType& out)
{
    // The precision must be 1..63, which keeps the digit count at most 63 and within `digit[64]`.
    if (precision < 1 || precision > 63 || scale < 0)
        RaiseBadCell("decimal precision or scale out of range");
    // Example: precision 5 gives 3 bytes and 5 digits. Precision 6 gives 4 bytes and 7 digit
    // nibbles, the first one a leading pad.
    const size_t n = PackedDecimalSize(precision);
    const int digits = static_cast<int>(2 * n - 1);
    if (scale > digits)
        RaiseBadCell("decimal scale above its digit count");
    NeedBytes(length, n);

    // The digits go straight into the value, as reading their text would
    // put them: at most 63 of them, the point before the last `scale`.
    simba_uint8 digit[64];
    // Each byte before the last holds two digits, the high nibble first.
    for (size_t i = 0; i + 1 < n; ++i) {
        const unsigned char b = bytes[i];
        digit[2 * i] = static_cast<simba_uint8>(b >> 4);
        digit[2 * i + 1] = static_cast<simba_uint8>(b & 0x0F);
    }
    // The last byte holds the final digit in its high nibble and the sign in its low nibble.
    digit[digits - 1] = static_cast<simba_uint8>(bytes[n - 1] >> 4);
    for (int d = 0; d < digits; ++d)
        if (digit[d] > 9)
            RaiseBadCell("a packed decimal digit is above 9");
    // Example: bytes 0x12 0x34 0x5D with precision 5 and scale 2 give digits 1,2,3,4,5, negative,
    // which is -123.45.
    out.SetDigits(digit, digits, static_cast<simba_int16>(scale), (bytes[n - 1] & 0x0F) == 0x0D);
}

TDWDate DecodeDate(const char* text, size_t length)
{
    simba_int64 f[3] = {0, 0, 0};
    // The field count is ignored, so "2024-03" gives day 0 and the TDWDate constructor judges it.
    ReadFields(text, length, f, 3);
    return TDWDate(NarrowYear(f[0]), Narrow16(f[1]), Narrow16(f[2]));
}

TDWTime DecodeTime(const char* text, size_t length)
{
    simba_int64 f[3] = {0, 0, 0};
    ReadFields(text, length, f, 3);
    // The fraction is always 0 because only three fields are read.
    return TDWTime(Narrow16(f[0]), Narrow16(f[1]), Narrow16(f[2]), 0);
}

namespace {

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsSeparator(char c)
{
    return !IsDigit(c) && c != ' ';
}

inline simba_uint16 Digits2(const char* p)
{
    return static_cast<simba_uint16>((p[0] - '0') * 10 + (p[1] - '0'));
}

// The server's own form, "yyyy-mm-dd-hh.mm.ss" with up to nine fraction
// digits after one more separator, read at fixed places; false for any other
// text, which the field reader then takes as it comes.
bool DecodeTimestampFixed(const char* t, size_t length, TDWTimestamp& out)
{
    // Length 19 has no fraction, and 21..29 has a separator and one to nine digits. Length 20
    // would be a separator with no digit.
    if (length < 19 || length == 20 || length > 29)
        return false;
    // These are the digit places of "yyyy-mm-dd-hh.mm.ss".
    static const unsigned char kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    // Any non-digit, non-blank character is accepted as a separator.
    static const unsigned char kSeparatorAt[] = {4, 7, 10, 13, 16};
    for (unsigned char i : kDigitAt)
        if (!IsDigit(t[i]))
            return false;
    for (unsigned char i : kSeparatorAt)
        if (!IsSeparator(t[i]))
            return false;
    simba_uint32 fraction = 0;
    if (length > 19) {
        if (!IsSeparator(t[19]))
            return false;
        for (size_t i = 20; i < length; ++i) {
            if (!IsDigit(t[i]))
                return false;
            fraction = fraction * 10 + static_cast<simba_uint32>(t[i] - '0');
        }
        // Scales the fraction to nanoseconds. Example: length 26 holds six digits "123456", and
        // three multiplications give 123456000.
        for (size_t i = length; i < 29; ++i)
            fraction *= 10;
    }
    const simba_int16 year =
        static_cast<simba_int16>((t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0'));
    out = TDWTimestamp(year, Digits2(t + 5), Digits2(t + 8), Digits2(t + 11), Digits2(t + 14), Digits2(t + 17),
                       fraction);
    return true;
}

} // namespace

TDWTimestamp DecodeTimestamp(const char* text, size_t length)
{
    TDWTimestamp fixed;
    // The fixed-place reader is tried first, and only other layouts go through the general field
    // reader.
    if (DecodeTimestampFixed(text, length, fixed))
        return fixed;
    simba_int64 f[7] = {0, 0, 0, 0, 0, 0, 0};
    size_t fracStart = 0, fracDigits = 0;
    // `fracStart` and `fracDigits` describe the last field read, which is the fraction only when
    // all seven fields were read.
    const int n = ReadFields(text, length, f, 7, &fracStart, &fracDigits);
    simba_uint32 fraction = 0;
    if (n == 7) {
        // Nanoseconds: the digits scaled by their count, those past the ninth cut.
        for (size_t i = 0; i < 9; ++i)
            fraction = fraction * 10 + (i < fracDigits ? static_cast<simba_uint32>(text[fracStart + i] - '0') : 0u);
    }
    return TDWTimestamp(NarrowYear(f[0]), Narrow16(f[1]), Narrow16(f[2]), Narrow16(f[3]), Narrow16(f[4]),
                        Narrow16(f[5]), fraction);
}

void DecodeFixedCell(ValueKind kind, const unsigned char* bytes, size_t length, int precision, int scale,
                     SqlData* target)
{
    switch (kind) {
    case ValueKind::Int16: {
        NeedBytes(length, 2);
        // Assembled big-endian, so 0xFF 0xFE gives 0xFFFE, which is -2.
        const simba_int16 v = static_cast<simba_int16>(static_cast<simba_uint16>((bytes[0] << 8) | bytes[1]));
        Store(target, v);
        return;
    }
    case ValueKind::Int32: {
        NeedBytes(length, 4);
        simba_uint32 u = 0;
        for (int i = 0; i < 4; ++i)
            u = (u << 8) | bytes[i];
        Store(target, static_cast<simba_int32>(u));
        return;
    }
    case ValueKind::Int64: {
        NeedBytes(length, 8);
        simba_uint64 u = 0;
        for (int i = 0; i < 8; ++i)
            u = (u << 8) | bytes[i];
        Store(target, static_cast<simba_int64>(u));
        return;
    }
    case ValueKind::Real: {
        NeedBytes(length, 4);
        simba_uint32 u = 0;
        for (int i = 0; i < 4; ++i)
            u = (u << 8) | bytes[i];
        float f;
        // The assembled bits are reinterpreted as an IEEE float without any numeric conversion.
        std::memcpy(&f, &u, sizeof f);
        Store(target, f);
        return;
    }
    case ValueKind::Double: {
        NeedBytes(length, 8);
        simba_uint64 u = 0;
        for (int i = 0; i < 8; ++i)
            u = (u << 8) | bytes[i];
        double d;
        std::memcpy(&d, &u, sizeof d);
        Store(target, d);
        return;
    }
    case ValueKind::Bit: {
        NeedBytes(length, 1);
        // Any byte that is not zero becomes 1.
        const simba_uint8 v = bytes[0] != 0 ? 1 : 0;
        Store(target, v);
        return;
    }
    case ValueKind::Decimal: {
        TDWExactNumericType v;
        DecodePackedDecimal(bytes, length, precision, scale, v);
        Store(target, v);
        return;
    }
    case ValueKind::Date:
        Store(target, DecodeDate(reinterpret_cast<const char*>(bytes), length));
        return;
    case ValueKind::Time:
        Store(target, DecodeTime(reinterpret_cast<const char*>(bytes), length));
        return;
    case ValueKind::Timestamp:
        Store(target, DecodeTimestamp(reinterpret_cast<const char*>(bytes), length));
        return;
    // These kinds have no fixed width and fall through to the error below.
    case ValueKind::Text:
    case ValueKind::Binary:
    case ValueKind::Unmapped:
        break;
    }
    RaiseBadCell("not a fixed-size value");
}

} // namespace Tavlor
