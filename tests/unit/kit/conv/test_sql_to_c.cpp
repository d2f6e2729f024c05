// SQL values into application buffers: every kind of source against the C
// types ODBC allows, with truncation, range and restricted-type results, and
// SQLGetData's pieces of character and binary values.
#include "conv_helpers.h"

#include "kit/conv/SqlToCConverter.h"
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/support/AppWideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace convtest;
using Simba::DSI::DSITypeUtilities;

namespace {

// One row of the conversion table: a source factory, the target C type and buffer length, and the
// expected result, rendered value and indicator. precision and scale only shape SQL_C_NUMERIC
// targets and default to 0.
struct Case {
    const char* name;
    // The loop calls the factory once per row, so each row converts a freshly built SqlData.
    std::function<SqlData()> source;
    simba_int16 cType;
    SQLLEN bufferLength;
    ConversionResult result;
    const char* value; // rendered buffer; ignored for errors
    SQLLEN length;     // the indicator; ignored for errors
    simba_int16 precision = 0;
    simba_int16 scale = 0;
};

// The expectations below render the fraction 500 as .0000005 and as .000000500 in nine digits, so
// the field counts nanoseconds.
const TDWTimestamp kTs(2015, 6, 30, 23, 59, 59, 500);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wide targets report bytes: "int wide" delivers -7 as two UTF-16 units with indicator 4. Fixed
// sources into SQL_C_BINARY give their bytes low byte first: 7 is "07000000", and a date is
// "DF0706001E00", which is year 2015 (0x07DF), month 6 and day 30 (0x1E), so these rows expect a
// little-endian host.
std::vector<Case> Cases()
{
    // Character buffer lengths count the terminator, but the indicator gives the full length:
    // "text cut" keeps "he" and reports 5. Losing only fraction digits is CONV_STRING_TRUNCATED,
    // and losing any digit before the point is CONV_OUT_OF_RANGE. A 22-byte buffer keeps
    // "2015-06-30 23:59:59.0" of the 27-byte timestamp, but 19 bytes cannot hold its 19 leading
    // characters plus the NUL. Numeric targets report 19, the size of SQL_NUMERIC_STRUCT.
    return {
        // character sources
        {"text", [] { return Text("hello"); }, SQL_C_CHAR, 16, CONV_SUCCESS, "hello", 5},
        {"text cut", [] { return Text("hello"); }, SQL_C_CHAR, 3, CONV_STRING_TRUNCATED, "he", 5},
        {"empty text", [] { return Text(""); }, SQL_C_CHAR, 4, CONV_SUCCESS, "", 0},
        // A cut fills the buffer, even inside a character; the next piece carries the rest.
        {"cut inside a 2-byte char", [] { return Text("h\xC3\xA9llo"); }, SQL_C_CHAR, 3, CONV_STRING_TRUNCATED,
         "h\xC3", 6},
        {"utf8 to wide", [] { return Text("h\xC3\xA9llo"); }, SQL_C_WCHAR, 64, CONV_SUCCESS, "h\xC3\xA9llo", 10},
        {"utf8 pair to wide", [] { return Text("x\xF0\x9F\x98\x80"); }, SQL_C_WCHAR, 64, CONV_SUCCESS,
         "x\xF0\x9F\x98\x80", 6},
        {"wide cut between the halves of a pair", [] { return Text("x\xF0\x9F\x98\x80"); }, SQL_C_WCHAR, 6,
         CONV_STRING_TRUNCATED, "x\xEF\xBF\xBD", 6},
        {"wide to utf8", [] { return Wide(u"x\U0001F600y"); }, SQL_C_CHAR, 16, CONV_SUCCESS, "x\xF0\x9F\x98\x80y", 6},
        {"text as binary", [] { return Text("abc"); }, SQL_C_BINARY, 8, CONV_SUCCESS, "616263", 3},
        {"text integer", [] { return Text(" 42 "); }, SQL_C_SLONG, 0, CONV_SUCCESS, "42", 4},
        {"wide integer", [] { return Wide(u"12"); }, SQL_C_SSHORT, 0, CONV_SUCCESS, "12", 2},
        {"text fraction cut", [] { return Text("42.9"); }, SQL_C_SLONG, 0, CONV_FRACTIONAL_TRUNCATED, "42", 4},
        {"text not a number", [] { return Text("abc"); }, SQL_C_SLONG, 0, CONV_INVALID_CHAR_VALUE, "", 0},
        {"text too big", [] { return Text("99999999999"); }, SQL_C_SLONG, 0, CONV_OUT_OF_RANGE, "", 0},
        {"text negative unsigned", [] { return Text("-1"); }, SQL_C_ULONG, 0, CONV_OUT_OF_RANGE, "", 0},
        {"text exponent double", [] { return Text("1.5e3"); }, SQL_C_DOUBLE, 0, CONV_SUCCESS, "1500", 8},
        {"text numeric", [] { return Text("0.29"); }, SQL_C_NUMERIC, 0, CONV_SUCCESS, "5,2:0.29", 19, 5, 2},
        {"text bit 1", [] { return Text("1"); }, SQL_C_BIT, 0, CONV_SUCCESS, "1", 1},
        {"text bit 1.5", [] { return Text("1.5"); }, SQL_C_BIT, 0, CONV_FRACTIONAL_TRUNCATED, "1", 1},
        {"text bit 2", [] { return Text("2"); }, SQL_C_BIT, 0, CONV_OUT_OF_RANGE, "", 0},
        {"text bit -0.5", [] { return Text("-0.5"); }, SQL_C_BIT, 0, CONV_OUT_OF_RANGE, "", 0},
        {"text date", [] { return Text("2015-06-30"); }, SQL_C_TYPE_DATE, 0, CONV_SUCCESS, "2015-06-30", 6},
        {"text timestamp to date", [] { return Text("2015-06-30 10:00:00"); }, SQL_C_TYPE_DATE, 0,
         CONV_FRACTIONAL_TRUNCATED, "2015-06-30", 6},
        {"text bad date", [] { return Text("2015-02-30"); }, SQL_C_TYPE_DATE, 0, CONV_INVALID_DATETIME, "", 0},
        {"text no date", [] { return Text("June"); }, SQL_C_TYPE_DATE, 0, CONV_INVALID_CHAR_VALUE, "", 0},
        {"text time", [] { return Text("10:20:30"); }, SQL_C_TYPE_TIME, 0, CONV_SUCCESS, "10:20:30", 6},
        {"text timestamp", [] { return Text("2015-06-30 23:59:59.5"); }, SQL_C_TYPE_TIMESTAMP, 0, CONV_SUCCESS,
         "2015-06-30 23:59:59.500000000", 16},
        {"text date to timestamp", [] { return Text("2015-06-30"); }, SQL_C_TYPE_TIMESTAMP, 0, CONV_SUCCESS,
         "2015-06-30 00:00:00.000000000", 16},
        // integers and bits
        {"int text", [] { return Fixed<simba_int32>(SQL_INTEGER, 123456); }, SQL_C_CHAR, 16, CONV_SUCCESS, "123456",
         6},
        {"int text no room", [] { return Fixed<simba_int32>(SQL_INTEGER, 123456); }, SQL_C_CHAR, 4,
         CONV_OUT_OF_RANGE, "", 0},
        {"int wide", [] { return Fixed<simba_int32>(SQL_INTEGER, -7); }, SQL_C_WCHAR, 16, CONV_SUCCESS, "-7", 4},
        {"int to short", [] { return Fixed<simba_int32>(SQL_INTEGER, 70000); }, SQL_C_SSHORT, 0, CONV_OUT_OF_RANGE,
         "", 0},
        {"int to ushort", [] { return Fixed<simba_int32>(SQL_INTEGER, 65535); }, SQL_C_USHORT, 0, CONV_SUCCESS,
         "65535", 2},
        {"negative to utinyint", [] { return Fixed<simba_int32>(SQL_INTEGER, -1); }, SQL_C_UTINYINT, 0,
         CONV_OUT_OF_RANGE, "", 0},
        {"smallint to stinyint", [] { return Fixed<simba_int16>(SQL_SMALLINT, -128); }, SQL_C_STINYINT, 0,
         CONV_SUCCESS, "-128", 1},
        {"smallint numeric", [] { return Fixed<simba_int16>(SQL_SMALLINT, -5); }, SQL_C_NUMERIC, 0, CONV_SUCCESS,
         "38,2:-5.00", 19, 0, 2},
        {"bigint max", [] { return Fixed<simba_int64>(SQL_BIGINT, INT64_MAX); }, SQL_C_SBIGINT, 0, CONV_SUCCESS,
         "9223372036854775807", 8},
        {"bigint to long", [] { return Fixed<simba_int64>(SQL_BIGINT, INT64_MAX); }, SQL_C_SLONG, 0,
         CONV_OUT_OF_RANGE, "", 0},
        {"bigint to ubigint", [] { return Fixed<simba_int64>(SQL_BIGINT, -1); }, SQL_C_UBIGINT, 0, CONV_OUT_OF_RANGE,
         "", 0},
        {"int to date", [] { return Fixed<simba_int32>(SQL_INTEGER, 1); }, SQL_C_TYPE_DATE, 0, CONV_RESTRICTED_TYPE,
         "", 0},
        {"int as binary", [] { return Fixed<simba_int32>(SQL_INTEGER, 7); }, SQL_C_BINARY, 8, CONV_SUCCESS,
         "07000000", 4},
        {"int as short binary", [] { return Fixed<simba_int32>(SQL_INTEGER, 7); }, SQL_C_BINARY, 2,
         CONV_OUT_OF_RANGE, "", 0},
        {"bit text", [] { return Fixed<simba_uint8>(SQL_BIT, 1, true); }, SQL_C_CHAR, 4, CONV_SUCCESS, "1", 1},
        {"bit long", [] { return Fixed<simba_uint8>(SQL_BIT, 1, true); }, SQL_C_SLONG, 0, CONV_SUCCESS, "1", 4},
        {"default of int", [] { return Fixed<simba_int32>(SQL_INTEGER, 9); }, SQL_C_DEFAULT, 0, CONV_SUCCESS, "9",
         4},
        // approximate numbers
        {"double fraction cut", [] { return Fixed<double>(SQL_DOUBLE, 1.5); }, SQL_C_SLONG, 0,
         CONV_FRACTIONAL_TRUNCATED, "1", 4},
        {"double text", [] { return Fixed<double>(SQL_DOUBLE, 0.1); }, SQL_C_CHAR, 32, CONV_SUCCESS, "0.1", 3},
        {"double text fraction cut", [] { return Fixed<double>(SQL_DOUBLE, 123.456); }, SQL_C_CHAR, 5,
         CONV_STRING_TRUNCATED, "123", 7},
        {"double text no room", [] { return Fixed<double>(SQL_DOUBLE, 123456.5); }, SQL_C_CHAR, 4,
         CONV_OUT_OF_RANGE, "", 0},
        {"double to float range", [] { return Fixed<double>(SQL_DOUBLE, 1e300); }, SQL_C_FLOAT, 0,
         CONV_OUT_OF_RANGE, "", 0},
        {"nan to long", [] { return Fixed<double>(SQL_DOUBLE, kNaN); }, SQL_C_SLONG, 0, CONV_OUT_OF_RANGE, "", 0},
        {"real text", [] { return Fixed<float>(SQL_REAL, 0.1f); }, SQL_C_CHAR, 32, CONV_SUCCESS, "0.1", 3},
        {"real numeric", [] { return Fixed<float>(SQL_REAL, 0.1f); }, SQL_C_NUMERIC, 0, CONV_SUCCESS, "10,3:0.100",
         19, 10, 3},
        // exact decimals
        {"decimal text", [] { return Decimal("-123.45"); }, SQL_C_CHAR, 16, CONV_SUCCESS, "-123.45", 7},
        {"decimal text fraction cut", [] { return Decimal("-123.45"); }, SQL_C_CHAR, 6, CONV_STRING_TRUNCATED,
         "-123", 7},
        {"decimal text no room", [] { return Decimal("-123.45"); }, SQL_C_CHAR, 4, CONV_OUT_OF_RANGE, "", 0},
        {"decimal wide", [] { return Decimal("12.5"); }, SQL_C_WCHAR, 32, CONV_SUCCESS, "12.5", 8},
        {"decimal double", [] { return Decimal("0.29"); }, SQL_C_DOUBLE, 0, CONV_SUCCESS, "0.28999999999999998",
         8},
        {"31 digits text", [] { return Decimal("1234567890123456789012345678901"); }, SQL_C_CHAR, 64, CONV_SUCCESS,
         "1234567890123456789012345678901", 31},
        {"31 digits bigint", [] { return Decimal("1234567890123456789012345678901"); }, SQL_C_SBIGINT, 0,
         CONV_OUT_OF_RANGE, "", 0},
        {"31 digits numeric", [] { return Decimal("-1234567890123456789012345678.901"); }, SQL_C_NUMERIC, 0,
         CONV_SUCCESS, "31,3:-1234567890123456789012345678.901", 19, 31, 3},
        {"numeric scale cut", [] { return Decimal("123.45"); }, SQL_C_NUMERIC, 0, CONV_FRACTIONAL_TRUNCATED,
         "5,1:123.4", 19, 5, 1},
        {"numeric precision", [] { return Decimal("123.45"); }, SQL_C_NUMERIC, 0, CONV_OUT_OF_RANGE, "", 0, 4, 2},
        {"decimal long", [] { return Decimal("123.45"); }, SQL_C_SLONG, 0, CONV_FRACTIONAL_TRUNCATED, "123", 4},
        {"decimal -0.5 unsigned", [] { return Decimal("-0.5"); }, SQL_C_UBIGINT, 0, CONV_FRACTIONAL_TRUNCATED, "0",
         8},
        {"decimal bit", [] { return Decimal("1.00"); }, SQL_C_BIT, 0, CONV_SUCCESS, "1", 1},
        // dates and times
        {"date text", [] { return Fixed(SQL_TYPE_DATE, TDWDate(2015, 6, 30)); }, SQL_C_CHAR, 11, CONV_SUCCESS,
         "2015-06-30", 10},
        {"date text no room", [] { return Fixed(SQL_TYPE_DATE, TDWDate(2015, 6, 30)); }, SQL_C_CHAR, 10,
         CONV_OUT_OF_RANGE, "", 0},
        {"date timestamp", [] { return Fixed(SQL_TYPE_DATE, TDWDate(2015, 6, 30)); }, SQL_C_TYPE_TIMESTAMP, 0,
         CONV_SUCCESS, "2015-06-30 00:00:00.000000000", 16},
        {"date time", [] { return Fixed(SQL_TYPE_DATE, TDWDate(2015, 6, 30)); }, SQL_C_TYPE_TIME, 0,
         CONV_RESTRICTED_TYPE, "", 0},
        {"date binary", [] { return Fixed(SQL_TYPE_DATE, TDWDate(2015, 6, 30)); }, SQL_C_BINARY, 16, CONV_SUCCESS,
         "DF0706001E00", 6},
        {"time text", [] { return Fixed(SQL_TYPE_TIME, TDWTime(10, 20, 30)); }, SQL_C_CHAR, 16, CONV_SUCCESS,
         "10:20:30", 8},
        {"time struct", [] { return Fixed(SQL_TYPE_TIME, TDWTime(10, 20, 30)); }, SQL_C_TYPE_TIME, 0, CONV_SUCCESS,
         "10:20:30", 6},
        {"timestamp text", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_CHAR, 64, CONV_SUCCESS,
         "2015-06-30 23:59:59.0000005", 27},
        {"timestamp text fraction cut", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_CHAR, 22,
         CONV_STRING_TRUNCATED, "2015-06-30 23:59:59.0", 27},
        {"timestamp text no room", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_CHAR, 19,
         CONV_OUT_OF_RANGE, "", 0},
        {"timestamp date", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_TYPE_DATE, 0,
         CONV_FRACTIONAL_TRUNCATED, "2015-06-30", 6},
        {"timestamp time", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_TYPE_TIME, 0,
         CONV_FRACTIONAL_TRUNCATED, "23:59:59", 6},
        {"timestamp struct", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_TIMESTAMP, 0, CONV_SUCCESS,
         "2015-06-30 23:59:59.000000500", 16},
        {"midnight date", [] { return Fixed(SQL_TYPE_TIMESTAMP, TDWTimestamp(2015, 6, 30, 0, 0, 0, 0)); },
         SQL_C_TYPE_DATE, 0, CONV_SUCCESS, "2015-06-30", 6},
        {"timestamp to long", [] { return Fixed(SQL_TYPE_TIMESTAMP, kTs); }, SQL_C_SLONG, 0, CONV_RESTRICTED_TYPE,
         "", 0},
        // binary
        {"binary hex", [] { return Text("\xDE\xAD", SQL_VARBINARY); }, SQL_C_CHAR, 16, CONV_SUCCESS, "DEAD", 4},
        {"binary hex cut", [] { return Text("\xDE\xAD", SQL_VARBINARY); }, SQL_C_CHAR, 4, CONV_STRING_TRUNCATED,
         "DEA", 4},
        {"binary wide hex", [] { return Text("\xDE\xAD", SQL_VARBINARY); }, SQL_C_WCHAR, 16, CONV_SUCCESS, "DEAD",
         8},
        {"binary cut", [] { return Text("\xDE\xAD", SQL_VARBINARY); }, SQL_C_BINARY, 1, CONV_STRING_TRUNCATED, "DE",
         2},
        {"binary to long", [] { return Text("\xDE\xAD", SQL_VARBINARY); }, SQL_C_SLONG, 0, CONV_RESTRICTED_TYPE,
         "", 0},
        // NULL and types without a conversion
        {"null", [] { return Null(SQL_INTEGER); }, SQL_C_SLONG, 0, CONV_SUCCESS, nullptr, SQL_NULL_DATA},
        {"unmapped server type", [] { return Text("\x01\x02", 0); }, SQL_C_BINARY, 16, CONV_RESTRICTED_TYPE, "",
         0},
        {"unknown C type", [] { return Text("x"); }, 1234, 16, CONV_INVALID_BUFFER_TYPE, "", 0},
        {"interval C type", [] { return Text("1"); }, SQL_C_INTERVAL_DAY, 64, CONV_RESTRICTED_TYPE, "", 0},
    };
}

} // namespace

// Each row is converted once into a real buffer and, when that succeeds, once more without a
// buffer.
TEST(SqlToC, ConversionTable)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        SqlData src = c.source();
        // alignas(16) lets struct targets such as SQL_NUMERIC_STRUCT or a timestamp struct be
        // written straight into the array; 128 bytes exceed the largest table buffer of 64.
        alignas(16) unsigned char buf[128];
        // With the 0xCC fill, bytes the converter never wrote cannot be taken for a terminator or
        // a zero field.
        std::memset(buf, 0xCC, sizeof(buf));
        CBuffer target;
        target.cType = c.cType;
        target.data = buf;
        target.bufferLength = c.bufferLength;
        // "smallint numeric" leaves precision at 0, and its expected rendering shows 38.
        target.precision = c.precision;
        target.scale = c.scale;
        SqlToCResult r = SqlToCConverter::Convert(src, target);
        // On a mismatch the message names the SQLSTATE that the actual result maps to.
        ASSERT_EQ(c.result, r.result) << ConversionResultSqlState(r.result);
        // For error rows the table's value and length are placeholders.
        if (IsConversionError(r.result))
            continue;
        EXPECT_EQ(c.length, r.length);
        if (c.value) {
            // The C type is resolved against the source metadata so that Render reads buf as the
            // type actually written; "default of int" is rendered as a 4-byte integer.
            simba_int16 shown = SqlToCConverter::NormalizeCType(c.cType, src.GetMetadata());
            // A truncated indicator exceeds the buffer (5 against the 3 bytes of "text cut"), so
            // at most bufferLength bytes are rendered, and a negative indicator renders nothing.
            EXPECT_EQ(c.value, Render(shown, buf, r.length < 0 ? 0 : std::min<SQLLEN>(r.length, c.bufferLength)));
        }
        // A length-only call (no buffer) reports the same length.
        CBuffer probe = target;
        // A null data pointer with zero length is the length-only form of the call.
        probe.data = nullptr;
        probe.bufferLength = 0;
        // Only successful rows are probed, and for them the reported length must not depend on
        // having a buffer.
        if (c.result == CONV_SUCCESS) {
            EXPECT_EQ(c.length, SqlToCConverter::Convert(src, probe).length);
        }
    }
}

TEST(SqlToC, GuidFromItsText)
{
    // The first three groups fill Data1 to Data3 as numbers, and the last two groups give Data4's
    // eight bytes in text order.
    const SQLGUID expected{0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
    struct Case {
        const char* name;
        SqlData source;
        ConversionResult result;
    } cases[] = {
        {"lower case", Text("12345678-9abc-def0-1234-56789abcdef0"), CONV_SUCCESS},
        {"upper case, blank-padded", Text("12345678-9ABC-DEF0-1234-56789ABCDEF0    ", SQL_CHAR), CONV_SUCCESS},
        {"braces", Text("{12345678-9abc-def0-1234-56789abcdef0}"), CONV_SUCCESS},
        {"wide text", Wide(u"12345678-9abc-def0-1234-56789abcdef0"), CONV_SUCCESS},
        {"a group short", Text("12345678-9abc-def0-1234-56789abcdef"), CONV_INVALID_CHAR_VALUE},
        {"no hex digit", Text("12345678-9abc-def0-1234-56789abcdefg"), CONV_INVALID_CHAR_VALUE},
        {"misplaced dash", Text("123456789-abc-def0-1234-56789abcdef0"), CONV_INVALID_CHAR_VALUE},
        {"integer source", Fixed(SQL_INTEGER, simba_int32(1)), CONV_RESTRICTED_TYPE},
        {"binary source", Text("0123456789abcdef", SQL_VARBINARY), CONV_RESTRICTED_TYPE},
    };
    // Mixed case, trailing blanks of a CHAR source, enclosing braces and wide text are accepted. A
    // group one digit short, a non-hex character or a misplaced dash is invalid text. Integer and
    // binary sources are restricted, even though the binary one holds 16 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroing the GUID first means a partial write leaves bytes that differ from the expected
        // value.
        SQLGUID got{};
        CBuffer target;
        target.cType = SQL_C_GUID;
        // Only the type and data pointer are set; a GUID target has a fixed size.
        target.data = &got;
        SqlToCResult r = SqlToCConverter::Convert(c.source, target);
        ASSERT_EQ(c.result, r.result);
        if (c.result != CONV_SUCCESS)
            continue;
        // The indicator is the size of SQLGUID, 16 bytes.
        EXPECT_EQ(static_cast<SQLLEN>(sizeof(SQLGUID)), r.length);
        EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof got));
    }
}

namespace {

// A value as a column holds it, and the bytes SQLGetData must deliver of it.
struct PieceSource {
    const char* name;
    // Decides how the cell bytes are interpreted when Expected derives what the target receives.
    simba_int16 sqlType;
    std::string cell; // the kit's representation (UTF-8, UTF-16 units, bytes)
};

// Re-encodes UTF-8 as UTF-16 through simba_wstring and returns the code units' bytes in host
// order, two per unit; "h\xC3\xA9" becomes 4 bytes.
std::string Utf16Bytes(const std::string& utf8)
{
    std::u16string u = simba_wstring(reinterpret_cast<const simba_byte*>(utf8.data()),
                                     static_cast<simba_int32>(utf8.size()), ENC_UTF8)
                           .GetUTF16();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

// Takes the same route through GetAsPlatformWString and takes four bytes per element, as for a
// 4-byte wchar_t.
std::string Ucs4Bytes(const std::string& utf8)
{
    std::wstring w = simba_wstring(reinterpret_cast<const simba_byte*>(utf8.data()),
                                   static_cast<simba_int32>(utf8.size()), ENC_UTF8)
                         .GetAsPlatformWString();
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
}

// SQL_C_WCHAR text in the application's wide form: UTF-16, or UCS-4 (iODBC).
std::string WideBytes(const std::string& utf8, size_t wideUnit)
{
    // Any unit other than 4 is treated as UTF-16.
    return wideUnit == 4 ? Ucs4Bytes(utf8) : Utf16Bytes(utf8);
}

// What the target receives of a whole value, joined, without terminators.
std::string Expected(const PieceSource& src, simba_int16 cType, size_t wideUnit)
{
    // Only the two W types count as wide; the other character types hold UTF-8.
    const bool wideSource = src.sqlType == SQL_WVARCHAR || src.sqlType == SQL_WLONGVARCHAR;
    const bool binarySource = src.sqlType == SQL_VARBINARY || src.sqlType == SQL_LONGVARBINARY;
    // A binary target receives the stored bytes unchanged, whatever the source kind.
    if (cType == SQL_C_BINARY)
        return src.cell;
    // Binary sources become hex text, wide sources are decoded from UTF-16 to UTF-8, and narrow
    // sources are already UTF-8; VARBINARY "ab" reads as "6162".
    const std::string text = binarySource ? Hex(src.cell.data(), src.cell.size())
                             : wideSource ? Utf16ToUtf8(src.cell.data(), src.cell.size() / 2)
                                          : src.cell;
    // For a wide target that text is re-encoded in the given unit: "6162" is 8 bytes with unit 2
    // and 16 bytes with unit 4.
    return cType == SQL_C_WCHAR ? WideBytes(text, wideUnit) : text;
}

// Sets the application's wide unit for a scope.
struct WideUnitScope {
    explicit WideUnitScope(size_t unit) { SetAppWideUnit(unit); }
    // Leaving the scope sets the unit to 2, whatever the unit was before the scope began.
    ~WideUnitScope() { SetAppWideUnit(2); }
};

// Every source kind is handed over as raw bytes; the cursor chooses offset and max, so each call
// returns the slice the cursor asks for.
bool RetrieveWhole(const PieceSource& src, SqlData* out, simba_signed_native offset, simba_signed_native max)
{
    return DSITypeUtilities::OutputVarBinaryData(src.cell.data(), static_cast<simba_signed_native>(src.cell.size()),
                                                 out, offset, max);
}

} // namespace

TEST(GetDataPieces, JoinedPiecesEqualTheValueAndEveryPieceFillsItsBuffer)
{
    // Values whose characters take 1 to 4 UTF-8 bytes and 1 or 2 UTF-16
    // units, so that buffer ends fall inside sequences and between the
    // halves of surrogate pairs.
    const std::string texts[] = {
        "plain ascii",
        "\xC3\xA9\xC3\xA9x\xC3\xA9\xC3\xA9\xC3\xA9",                         // é
        "a\xE2\x82\xAC\xE2\x82\xAC\xE4\xB8\xAD\xE6\x96\x87",                 // € 中文
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "a\xF0\x9F\x9A\x80 z",           // emoji (surrogate pairs)
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xE4\xB8\xAD\xE6\x96\x87z", // all of them
        "abcdefg\xF0\x9F\x98\x80hijk\xC3\xA9lmnopq",                        // ASCII runs longer than a piece
        "",
    };
    // Each text becomes four sources: the wide one stores UTF-16 bytes, and VARBINARY keeps the
    // UTF-8 bytes, which come back as hex.
    std::vector<PieceSource> sources;
    for (const std::string& t : texts) {
        sources.push_back({"VARCHAR", SQL_VARCHAR, t});
        sources.push_back({"LONGVARCHAR", SQL_LONGVARCHAR, t});
        sources.push_back({"WVARCHAR", SQL_WVARCHAR, Utf16Bytes(t)});
        sources.push_back({"VARBINARY", SQL_VARBINARY, t});
    }
    // A buffer never ends on part of a unit, so a wide buffer of odd length leaves its last byte
    // unused.
    struct Target {
        simba_int16 cType;
        SQLLEN terminator; // bytes of the terminator
        SQLLEN unit;       // the buffer fills in whole units of this size
    } const targets[] = {{SQL_C_CHAR, 1, 1},   {SQL_C_WCHAR, 2, 2}, {SQL_C_BINARY, 0, 1},
                         {SQL_C_WCHAR, 4, 4}}; // the last one as iODBC's 4-byte wchar_t

    for (const PieceSource& src : sources) {
        for (const Target& tg : targets) {
            const bool wide = tg.cType == SQL_C_WCHAR;
            // Wide targets run with the application unit equal to their own unit; the other
            // targets run with 2.
            WideUnitScope unitScope(wide ? static_cast<size_t>(tg.unit) : 2);
            // Computed once per target, because every buffer size must yield the same joined
            // bytes.
            const std::string expected = Expected(src, tg.cType, static_cast<size_t>(tg.unit));
            for (SQLLEN room = 1; room <= 5; ++room) {
                // Odd and even buffer lengths; a wide buffer gets room for at least one unit.
                const SQLLEN bufferLength = wide ? room + 2 * tg.unit - 1 : room + tg.terminator;
                // The data bytes of a full piece: what is left after the terminator, rounded down
                // to whole units, so a 5-byte UTF-16 buffer holds (5-2)/2*2 = 2 bytes.
                const SQLLEN fill = (bufferLength - tg.terminator) / tg.unit * tg.unit;
                SCOPED_TRACE(std::string(src.name) + " " + Hex(src.cell.data(), src.cell.size()) + " -> C type " +
                             std::to_string(tg.cType) + ", buffer " + std::to_string(bufferLength));
                SqlData cell(src.sqlType);
                GetDataCursor cursor;
                auto retrieve = [&](SqlData* out, simba_signed_native off, simba_signed_native max) {
                    return RetrieveWhole(src, out, off, max);
                };
                // The probe carries no data pointer and no buffer length.
                CBuffer probe;
                probe.cType = tg.cType;
                // A call without a buffer answers the whole length and delivers nothing.
                SqlToCResult r = cursor.Next(cell, probe, retrieve);
                EXPECT_EQ(static_cast<SQLLEN>(expected.size()), r.length);
                // The length-only call leaves the whole value still to be delivered.
                EXPECT_FALSE(cursor.IsDone());

                std::string joined;
                int calls = 0;
                while (!cursor.IsDone()) {
                    // Each piece moves at least one unit, so needing more than size + 2 calls
                    // means the cursor has stalled.
                    ASSERT_LE(++calls, static_cast<int>(expected.size()) + 2) << "the pieces never end";
                    // The spare 0x7F bytes give the terminator check a byte the converter must
                    // have overwritten, even just past a short piece.
                    std::vector<char> buf(static_cast<size_t>(bufferLength) + 4, '\x7F');
                    CBuffer target;
                    target.cType = tg.cType;
                    target.data = buf.data();
                    target.bufferLength = bufferLength;
                    r = cursor.Next(cell, target, retrieve);
                    // The indicator counts what remained before this piece.
                    ASSERT_EQ(static_cast<SQLLEN>(expected.size() - joined.size()), r.length) << "piece " << calls;
                    if (r.result == CONV_STRING_TRUNCATED) {
                        // A truncated piece fills exactly fill bytes and leaves more behind it:
                        // "plain ascii" into 4-byte char buffers arrives as 3, 3, 3 and 2 bytes,
                        // with indicators 11, 8, 5 and 2.
                        ASSERT_GT(r.length, fill);
                        joined.append(buf.data(), static_cast<size_t>(fill)); // a full buffer
                    } else {
                        // The last piece succeeds with at most fill bytes; an empty value finishes
                        // on the first call with length 0.
                        ASSERT_EQ(CONV_SUCCESS, r.result);
                        ASSERT_LE(r.length, fill);
                        joined.append(buf.data(), static_cast<size_t>(r.length));
                    }
                    // The terminator starts right after the data: at fill on truncation and at
                    // r.length on the last piece.
                    for (SQLLEN k = 0; k < tg.terminator; ++k) // terminated after the data
                        ASSERT_EQ(0, buf[static_cast<size_t>(std::min(fill, r.length) + k)]);
                }
                // Comparing in hex shows mismatching bytes in readable form.
                EXPECT_EQ(Hex(expected.data(), expected.size()), Hex(joined.data(), joined.size()));
            }
        }
    }
}

TEST(GetDataPieces, MalformedUtf8ReadsAsOneReplacementCharacterPerBadByte)
{
    // Bad bytes between and beside ASCII runs: each reads as U+FFFD into a
    // wide target, whole and in pieces, and the ASCII around them stays.
    struct {
        const char* text;
        std::u32string chars;
    } const cases[] = {
        {"ab\x80" "cd", U"ab\uFFFDcd"},              // a lone continuation byte
        {"\xBF" "xyz\xFF", U"\uFFFDxyz\uFFFD"},      // another one, and a byte no UTF-8 uses
        {"abc\xC3" "d", U"abc\uFFFDd"},              // a two-byte lead cut short by ASCII
        {"\xFE\xFE" "q\xC3\xA9", U"\uFFFD\uFFFDq\u00E9"}, // two bad bytes, then a good pair
    };
    // Every case runs at both application wide units.
    for (const size_t unit : {size_t(2), size_t(4)}) {
        WideUnitScope unitScope(unit);
        for (const auto& c : cases) {
            std::string expected;
            // Each expected character takes one unit through StoreAppWideUnit, since all the cases
            // stay within the basic multilingual plane.
            for (const char32_t ch : c.chars) {
                unsigned char bytes[4];
                StoreAppWideUnit(bytes, 0, ch, unit);
                expected.append(reinterpret_cast<const char*>(bytes), unit);
            }
            const PieceSource src{"VARCHAR", SQL_VARCHAR, c.text};
            // Two units leave room for one character and the terminator, three units for two
            // characters, and 64 units for the whole value in one piece.
            for (const SQLLEN units : {SQLLEN(2), SQLLEN(3), SQLLEN(64)}) {
                SCOPED_TRACE(Hex(c.text, std::strlen(c.text)) + ", wide unit " + std::to_string(unit) + ", buffer of " +
                             std::to_string(units) + " units");
                const SQLLEN bufferLength = units * static_cast<SQLLEN>(unit);
                SqlData cell(SQL_VARCHAR);
                GetDataCursor cursor;
                std::string joined;
                for (int calls = 0; !cursor.IsDone(); ++calls) {
                    ASSERT_LE(calls, 64) << "the pieces never end";
                    std::vector<char> buf(static_cast<size_t>(bufferLength));
                    CBuffer target;
                    target.cType = SQL_C_WCHAR;
                    target.data = buf.data();
                    target.bufferLength = bufferLength;
                    const SqlToCResult r = cursor.Next(cell, target, [&](SqlData* out, simba_signed_native off,
                                                                        simba_signed_native max) {
                        return RetrieveWhole(src, out, off, max);
                    });
                    // The indicator counts the remaining expected bytes, replacement characters
                    // included, before they are delivered.
                    ASSERT_EQ(static_cast<SQLLEN>(expected.size() - joined.size()), r.length);
                    // One unit is kept for the terminator: a buffer of three 2-byte units carries
                    // 4 data bytes, so "ab", a bad byte and "cd", 10 bytes as UTF-16, arrive as 4,
                    // 4 and 2 bytes with indicators 10, 6 and 2.
                    const size_t fill = static_cast<size_t>(bufferLength) - unit;
                    joined.append(buf.data(), r.result == CONV_SUCCESS ? static_cast<size_t>(r.length) : fill);
                }
                EXPECT_EQ(Hex(expected.data(), expected.size()), Hex(joined.data(), joined.size()));
            }
        }
    }
}

TEST(GetDataPieces, NullAndFixedSizeValuesComeOnce)
{
    SqlData number(SQL_INTEGER);
    GetDataCursor cursor;
    simba_int32 v = 0;
    CBuffer target;
    target.cType = SQL_C_SLONG;
    target.data = &v;
    // The retrieval marks the cell NULL, so the cursor reports SQL_NULL_DATA and is done after
    // this single call.
    SqlToCResult r = cursor.Next(number, target, [](SqlData* out, simba_signed_native, simba_signed_native) {
        out->SetNull(true);
        return false;
    });
    EXPECT_EQ(SQL_NULL_DATA, r.length);
    EXPECT_TRUE(cursor.IsDone());

    // A fixed-size value ignores the buffer length: 0 is no length-only call.
    SqlData text(SQL_VARCHAR);
    // Reset prepares the finished cursor for a new value.
    cursor.Reset();
    // The target still points at v, so the VARCHAR "42" is parsed into the 4-byte integer, and one
    // call finishes the cursor.
    r = cursor.Next(text, target, [](SqlData* out, simba_signed_native, simba_signed_native) {
        out->SetBytes("42", 2);
        return false;
    });
    EXPECT_EQ(CONV_SUCCESS, r.result);
    EXPECT_EQ(42, v);
    EXPECT_TRUE(cursor.IsDone());
}

TEST(GetDataPieces, ALongValueIsRetrievedOnce)
{
    // Each piece knows the length that remains because the cell is read whole
    // once, not once per piece.
    const std::string value(100000, 'x');
    // Counts how often the cursor invokes the retrieval lambda.
    int retrievals = 0;
    SqlData cell(SQL_LONGVARCHAR);
    GetDataCursor cursor;
    // 1000 bytes hold 999 characters plus the terminator, so 100000 characters take 101 pieces:
    // 100 of 999 and a last one of 100.
    char buf[1000];
    CBuffer target;
    target.cType = SQL_C_CHAR;
    target.data = buf;
    target.bufferLength = sizeof(buf);
    size_t total = 0;
    while (!cursor.IsDone()) {
        SqlToCResult r = cursor.Next(cell, target, [&](SqlData* out, simba_signed_native off, simba_signed_native max) {
            ++retrievals;
            return DSITypeUtilities::OutputVarCharStringData(value.data(), static_cast<simba_signed_native>(value.size()),
                                                             out, off, max);
        });
        // The indicator is what remains before each piece: 100000, then 99001, and so on down to
        // 100.
        EXPECT_EQ(static_cast<SQLLEN>(value.size() - total), r.length);
        // strlen relies on the terminator written after each piece's data.
        total += std::strlen(buf);
    }
    EXPECT_EQ(value.size(), total);
    // One retrieval serves all 101 pieces.
    EXPECT_EQ(1, retrievals);
}
