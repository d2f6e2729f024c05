// Parameter values into the bytes the query executor pushes: every C type
// into the described SQL type, exact decimals without a detour through
// double, NULL against empty, and data-at-execution pieces.
#include "conv_helpers.h"

#include "kit/conv/CToSqlConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace convtest;

namespace {

// The application's bytes and their length/indicator.
struct Input {
    // cType selects how the bytes are read. length is a byte count or an indicator such as
    // SQL_NULL_DATA or SQL_NTS. scale is passed to the converter for SQL_C_NUMERIC, and the
    // "numeric struct" case depends on it rather than on the struct's own scale.
    simba_int16 cType;
    std::string bytes;
    SQLLEN length;
    simba_int16 scale = 0;
};

template <class T>
Input C(simba_int16 cType, T value)
{
    // Copies the object bytes of value. The length is 0 because fixed-size C types ignore it, as
    // NullEmptyAndPieceRules checks.
    return Input{cType, std::string(reinterpret_cast<const char*>(&value), sizeof(T)), 0};
}
Input Chars(const std::string& s, SQLLEN length = -1)
{
    // -1 stands for "use the byte count", so a real length of -1 cannot be given through this
    // helper. Other negative values pass through, such as -5 in the invalid-length case.
    return Input{SQL_C_CHAR, s, length == -1 ? static_cast<SQLLEN>(s.size()) : length};
}
Input WChars(const std::u16string& s)
{
    // The length is in bytes, twice the number of units.
    return Input{SQL_C_WCHAR, std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2),
                 static_cast<SQLLEN>(s.size() * 2)};
}
Input Bytes(const std::string& s) { return Input{SQL_C_BINARY, s, static_cast<SQLLEN>(s.size())}; }

// A zero precision or length means the column is not described that far: MakeOut then makes no
// SetPrecision call and passes length 0 as it is. For SQL_FLOAT a length of 4 or 8 selects the
// pushed width.
struct Target {
    simba_int16 type;
    int precision = 0;
    int scale = 0;
    unsigned length = 0;
};

SqlData MakeOut(const Target& t)
{
    SqlTypeMetadata m(t.type, false);
    if (t.precision)
        m.SetPrecision(static_cast<simba_int16>(t.precision));
    // Scale and length are set even when they are zero.
    m.SetScale(static_cast<simba_int16>(t.scale));
    m.SetLengthOrIntervalPrecision(t.length);
    return SqlData(m);
}

// The pushed bytes as text: character layouts as they are, numbers by
// their size, binary in hex.
std::string Pushed(const SqlData& d)
{
    // NULL is reported before the buffer is touched.
    if (d.IsNull())
        return "<null>";
    const void* b = d.GetBuffer();
    char out[64];
    switch (d.GetSqlType()) {
    case SQL_BIT:
        return std::to_string(*static_cast<const unsigned char*>(b));
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        // Integer types render by their pushed length, so the prefix shows the width the converter
        // chose: SQL_BIGINT yields i8 and SQL_SMALLINT i2.
        if (d.GetLength() == 2)
            return "i2:" + std::to_string(d.GetValue<simba_int16>());
        if (d.GetLength() == 4)
            return "i4:" + std::to_string(d.GetValue<simba_int32>());
        return "i8:" + std::to_string(d.GetValue<simba_int64>());
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        // Floating types render the same way: four bytes as float, any other length as double.
        if (d.GetLength() == 4)
            std::snprintf(out, sizeof(out), "f4:%.9g", d.GetValue<float>());
        else
            std::snprintf(out, sizeof(out), "f8:%.17g", d.GetValue<double>());
        return out;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Hex(b, d.GetLength());
    default:
        // Character, decimal and datetime targets are shown as their raw bytes, GetLength of them.
        return std::string(static_cast<const char*>(b), d.GetLength());
    }
}

// A numeric struct with sign 1 and precision 5; the "numeric struct" case expects its val bytes to
// read as 123.45 under the Input's scale of 2.
SQL_NUMERIC_STRUCT Numeric12345()
{
    SQL_NUMERIC_STRUCT ns = {};
    ns.precision = 5;
    ns.scale = 0; // the APD's scale is what counts
    ns.sign = 1;
    ns.val[0] = 0x39;
    ns.val[1] = 0x30;
    return ns;
}

// pushed is compared with Pushed(out) only when the result is not an error.
struct Case {
    const char* name;
    Input in;
    Target target;
    ConversionResult result;
    const char* pushed; // ignored for errors
};

// The guid cases expect this value as lower-case hex in the 8-4-4-4-12 layout, with Data4's bytes
// in order.
SQLGUID AGuid()
{
    return SQLGUID{0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
}

// Cases are grouped by comments in the list. Each names its expected ConversionResult, and where a
// value reaches the target, including the truncation cases, it also gives the pushed text.
std::vector<Case> Cases()
{
    // A quiet NaN is refused as out of range for DECIMAL and VARCHAR targets alike.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Input numeric = C(SQL_C_NUMERIC, Numeric12345());
    // This scale travels in CValue.scale; the struct's own scale is 0.
    numeric.scale = 2;
    // With DECIMAL(5,2), "12345.6" needs five integer digits where 5 - 2 = 3 are allowed, so it is
    // out of range. "0.295" and "-0.299" lose their last digit toward zero and report truncation,
    // "1.5E1" becomes 15.00, padded to the scale, and a double 0.29 pushes exactly "0.29".
    // Datetime targets push yyyy-mm-dd-hh.mm.ss with nine fraction digits, so a fraction of 5000
    // becomes .000005000. A timestamp with a time of day other than midnight overflows a date, and
    // one with a fraction overflows a time.
    return {
        // exact decimals: the value's own digits, never a double
        {"0.29", Chars("0.29"), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "0.29"},
        {"1.15", Chars("1.15"), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "1.15"},
        {"integer part too long", Chars("12345.6"), {SQL_DECIMAL, 5, 2}, CONV_OUT_OF_RANGE, ""},
        {"scale cut", Chars("0.295"), {SQL_DECIMAL, 5, 2}, CONV_FRACTIONAL_TRUNCATED, "0.29"},
        {"negative scale cut", Chars("-0.299"), {SQL_NUMERIC, 5, 2}, CONV_FRACTIONAL_TRUNCATED, "-0.29"},
        {"31 digits", Chars("1234567890123456789012345678901"), {SQL_DECIMAL, 31, 0}, CONV_SUCCESS,
         "1234567890123456789012345678901"},
        {"31 digits with scale", Chars("-1234567890123456789012345678.901"), {SQL_DECIMAL, 31, 3}, CONV_SUCCESS,
         "-1234567890123456789012345678.901"},
        {"exponent text", Chars("1.5E1"), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "15.00"},
        {"undescribed decimal keeps its digits", Chars("0.295"), {SQL_DECIMAL}, CONV_SUCCESS, "0.295"},
        {"double 0.29", C(SQL_C_DOUBLE, 0.29), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "0.29"},
        {"float 0.1", C(SQL_C_FLOAT, 0.1f), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "0.10"},
        {"numeric struct", numeric, {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "123.45"},
        {"int to decimal", C(SQL_C_SLONG, 5), {SQL_DECIMAL, 5, 2}, CONV_SUCCESS, "5.00"},
        {"decimal not a number", Chars("12,5"), {SQL_DECIMAL, 5, 2}, CONV_INVALID_CHAR_VALUE, ""},
        {"nan to decimal", C(SQL_C_DOUBLE, nan), {SQL_DECIMAL, 5, 2}, CONV_OUT_OF_RANGE, ""},
        // converted to the described type whatever the C type
        {"int into bigint", C(SQL_C_SLONG, 7), {SQL_BIGINT}, CONV_SUCCESS, "i8:7"},
        {"int into double", C(SQL_C_SLONG, 7), {SQL_DOUBLE}, CONV_SUCCESS, "f8:7"},
        {"int into varchar", C(SQL_C_SLONG, -7), {SQL_VARCHAR}, CONV_SUCCESS, "-7"},
        {"double into real", C(SQL_C_DOUBLE, 1.5), {SQL_REAL}, CONV_SUCCESS, "f4:1.5"},
        {"double into float(4)", C(SQL_C_DOUBLE, 1.5), {SQL_FLOAT, 0, 0, 4}, CONV_SUCCESS, "f4:1.5"},
        {"double into float(8)", C(SQL_C_DOUBLE, 1.5), {SQL_FLOAT, 0, 0, 8}, CONV_SUCCESS, "f8:1.5"},
        {"double too big for real", C(SQL_C_DOUBLE, 1e300), {SQL_REAL}, CONV_OUT_OF_RANGE, ""},
        {"double into integer", C(SQL_C_DOUBLE, 2.7), {SQL_INTEGER}, CONV_FRACTIONAL_TRUNCATED, "i4:2"},
        {"bigint too big for integer", C(SQL_C_SBIGINT, 1LL << 40), {SQL_INTEGER}, CONV_OUT_OF_RANGE, ""},
        {"ubigint into bigint", C(SQL_C_UBIGINT, ~0ULL), {SQL_BIGINT}, CONV_OUT_OF_RANGE, ""},
        {"short into smallint", C(SQL_C_SSHORT, static_cast<short>(-32768)), {SQL_SMALLINT}, CONV_SUCCESS,
         "i2:-32768"},
        {"text into smallint", Chars(" 42 "), {SQL_SMALLINT}, CONV_SUCCESS, "i2:42"},
        {"wide text into integer", WChars(u"42"), {SQL_INTEGER}, CONV_SUCCESS, "i4:42"},
        {"text not an integer", Chars("abc"), {SQL_INTEGER}, CONV_INVALID_CHAR_VALUE, ""},
        // a GUID goes into text as its 36 characters; nothing else takes it
        {"guid", C(SQL_C_GUID, AGuid()), {SQL_VARCHAR, 0, 0, 36}, CONV_SUCCESS, "12345678-9abc-def0-1234-56789abcdef0"},
        {"guid into undescribed length", C(SQL_C_GUID, AGuid()), {SQL_LONGVARCHAR}, CONV_SUCCESS,
         "12345678-9abc-def0-1234-56789abcdef0"},
        {"guid into wide text", C(SQL_C_GUID, AGuid()), {SQL_WVARCHAR, 0, 0, 40}, CONV_SUCCESS,
         "12345678-9abc-def0-1234-56789abcdef0"},
        {"guid too long for the column", C(SQL_C_GUID, AGuid()), {SQL_VARCHAR, 0, 0, 35}, CONV_STRING_TRUNCATED_ERROR,
         ""},
        {"guid into binary", C(SQL_C_GUID, AGuid()), {SQL_VARBINARY, 0, 0, 16}, CONV_RESTRICTED_TYPE, ""},
        {"guid into integer", C(SQL_C_GUID, AGuid()), {SQL_INTEGER}, CONV_RESTRICTED_TYPE, ""},
        // narrow text is UTF-8: bytes that are not are refused, never changed
        {"utf8 text", Chars("caf\xC3\xA9 \xF0\x9F\x98\x80"), {SQL_VARCHAR}, CONV_SUCCESS, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"latin-1 text", Chars("caf\xE9"), {SQL_VARCHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"stray continuation byte", Chars("a\x80z"), {SQL_LONGVARCHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"overlong form", Chars("\xC0\xAF"), {SQL_CHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"encoded surrogate", Chars("\xED\xA0\x80"), {SQL_VARCHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"sequence cut by the end", Chars("ab\xE2\x82"), {SQL_VARCHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"bytes into text", Bytes("\xFF\xFE"), {SQL_VARCHAR}, CONV_INVALID_CHAR_VALUE, ""},
        {"text into double", Chars("-2.5e-3"), {SQL_DOUBLE}, CONV_SUCCESS, "f8:-0.0025000000000000001"},
        {"text into bit", Chars("1"), {SQL_BIT}, CONV_SUCCESS, "1"},
        {"2 into bit", C(SQL_C_SLONG, 2), {SQL_BIT}, CONV_OUT_OF_RANGE, ""},
        {"bit into varchar", C(SQL_C_BIT, static_cast<unsigned char>(1)), {SQL_VARCHAR}, CONV_SUCCESS, "1"},
        {"bit into integer", C(SQL_C_BIT, static_cast<unsigned char>(1)), {SQL_INTEGER}, CONV_SUCCESS, "i4:1"},
        {"binary into integer", Bytes(std::string("\x07\x00\x00\x00", 4)), {SQL_INTEGER}, CONV_SUCCESS, "i4:7"},
        {"short binary into integer", Bytes("\x07"), {SQL_INTEGER}, CONV_OUT_OF_RANGE, ""},
        {"nan into varchar", C(SQL_C_DOUBLE, nan), {SQL_VARCHAR}, CONV_OUT_OF_RANGE, ""},
        // text: UTF-8 for narrow and wide targets alike
        {"utf8 text", Chars("h\xC3\xA9llo"), {SQL_VARCHAR}, CONV_SUCCESS, "h\xC3\xA9llo"},
        {"nts text", Chars("abc", SQL_NTS), {SQL_VARCHAR}, CONV_SUCCESS, "abc"},
        {"wide text", WChars(u"h\u00e9llo\U0001F600"), {SQL_WVARCHAR}, CONV_SUCCESS, "h\xC3\xA9llo\xF0\x9F\x98\x80"},
        {"wide into varchar", WChars(u"\u00e9"), {SQL_VARCHAR}, CONV_SUCCESS, "\xC3\xA9"},
        {"unpaired surrogate", WChars(u"a\xD800" u"b"), {SQL_VARCHAR}, CONV_SUCCESS, "a\xEF\xBF\xBD" "b"},
        {"odd wide length", Input{SQL_C_WCHAR, std::string("a\0b", 3), 3}, {SQL_VARCHAR}, CONV_SUCCESS,
         "a\xEF\xBF\xBD"},
        {"double into varchar", C(SQL_C_DOUBLE, 0.1), {SQL_VARCHAR}, CONV_SUCCESS, "0.1"},
        {"timestamp into varchar", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 9, 5, 1, 5000}),
         {SQL_VARCHAR}, CONV_SUCCESS, "2015-03-07 09:05:01.000005"},
        // empty is not NULL
        {"empty text", Chars(""), {SQL_VARCHAR}, CONV_SUCCESS, ""},
        {"empty wide text", WChars(u""), {SQL_WVARCHAR}, CONV_SUCCESS, ""},
        {"empty binary", Bytes(""), {SQL_VARBINARY}, CONV_SUCCESS, ""},
        {"null", Input{SQL_C_CHAR, "x", SQL_NULL_DATA}, {SQL_VARCHAR}, CONV_SUCCESS, "<null>"},
        {"null int", Input{SQL_C_SLONG, std::string(4, '\0'), SQL_NULL_DATA}, {SQL_INTEGER}, CONV_SUCCESS,
         "<null>"},
        // binary targets
        {"bytes", Bytes(std::string("\xDE\x00\xAD", 3)), {SQL_VARBINARY}, CONV_SUCCESS, "DE00AD"},
        {"hex text", Chars("DEad"), {SQL_VARBINARY}, CONV_SUCCESS, "DEAD"},
        {"odd hex text", Chars("DEA"), {SQL_VARBINARY}, CONV_INVALID_CHAR_VALUE, ""},
        {"not hex", Chars("zz"), {SQL_VARBINARY}, CONV_INVALID_CHAR_VALUE, ""},
        {"int into binary", C(SQL_C_SLONG, 1), {SQL_VARBINARY}, CONV_RESTRICTED_TYPE, ""},
        // dates and times in the server's layouts: 10, 8 and 29 characters
        {"date", C(SQL_C_TYPE_DATE, SQL_DATE_STRUCT{2015, 6, 30}), {SQL_TYPE_DATE}, CONV_SUCCESS, "2015-06-30"},
        {"legacy date code", C(SQL_C_DATE, SQL_DATE_STRUCT{2015, 6, 30}), {SQL_TYPE_DATE}, CONV_SUCCESS,
         "2015-06-30"},
        {"invalid date", C(SQL_C_TYPE_DATE, SQL_DATE_STRUCT{2015, 2, 30}), {SQL_TYPE_DATE}, CONV_INVALID_DATETIME,
         ""},
        {"date into timestamp", C(SQL_C_TYPE_DATE, SQL_DATE_STRUCT{2015, 6, 30}), {SQL_TYPE_TIMESTAMP},
         CONV_SUCCESS, "2015-06-30-00.00.00.000000000"},
        {"timestamp", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 9, 5, 1, 5000}),
         {SQL_TYPE_TIMESTAMP}, CONV_SUCCESS, "2015-03-07-09.05.01.000005000"},
        {"timestamp zero fraction", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{1, 1, 1, 0, 0, 0, 0}),
         {SQL_TYPE_TIMESTAMP}, CONV_SUCCESS, "0001-01-01-00.00.00.000000000"},
        {"timestamp into date", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 9, 5, 1, 0}),
         {SQL_TYPE_DATE}, CONV_DATETIME_OVERFLOW, ""},
        {"midnight into date", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 0, 0, 0, 0}),
         {SQL_TYPE_DATE}, CONV_SUCCESS, "2015-03-07"},
        {"timestamp into time", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 9, 5, 1, 0}),
         {SQL_TYPE_TIME}, CONV_SUCCESS, "09:05:01"},
        {"fraction into time", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 9, 5, 1, 7}),
         {SQL_TYPE_TIME}, CONV_DATETIME_OVERFLOW, ""},
        {"invalid timestamp", C(SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2015, 3, 7, 24, 0, 0, 0}),
         {SQL_TYPE_TIMESTAMP}, CONV_INVALID_DATETIME, ""},
        {"time", C(SQL_C_TYPE_TIME, SQL_TIME_STRUCT{10, 20, 30}), {SQL_TYPE_TIME}, CONV_SUCCESS, "10:20:30"},
        {"time into date", C(SQL_C_TYPE_TIME, SQL_TIME_STRUCT{10, 20, 30}), {SQL_TYPE_DATE}, CONV_RESTRICTED_TYPE,
         ""},
        {"text timestamp", Chars("2015-06-30 10:00:00.123"), {SQL_TYPE_TIMESTAMP}, CONV_SUCCESS,
         "2015-06-30-10.00.00.123000000"},
        {"text date", Chars("2015-06-30"), {SQL_TYPE_DATE}, CONV_SUCCESS, "2015-06-30"},
        {"text timestamp into date", Chars("2015-06-30 10:00:00"), {SQL_TYPE_DATE}, CONV_DATETIME_OVERFLOW, ""},
        {"text no date", Chars("bad"), {SQL_TYPE_DATE}, CONV_INVALID_CHAR_VALUE, ""},
        {"text month 13", Chars("2015-13-01"), {SQL_TYPE_DATE}, CONV_INVALID_DATETIME, ""},
        {"text time", WChars(u"10:20:30"), {SQL_TYPE_TIME}, CONV_SUCCESS, "10:20:30"},
        {"date into integer", C(SQL_C_TYPE_DATE, SQL_DATE_STRUCT{2015, 6, 30}), {SQL_INTEGER},
         CONV_RESTRICTED_TYPE, ""},
        {"int into date", C(SQL_C_SLONG, 1), {SQL_TYPE_DATE}, CONV_RESTRICTED_TYPE, ""},
        // bad input
        {"unknown C type", Input{1234, "x", 1}, {SQL_VARCHAR}, CONV_INVALID_BUFFER_TYPE, ""},
        {"negative length", Chars("abc", -5), {SQL_VARCHAR}, CONV_INVALID_LENGTH, ""},
        {"unmapped target", Chars("x"), {0}, CONV_RESTRICTED_TYPE, ""},
    };
}

} // namespace

// Each case converts into a freshly described target and checks the result code, then either that
// the target is NULL or its pushed text.
TEST(CToSql, ConversionTable)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        SqlData out = MakeOut(c.target);
        // "stale" is stored first, so a conversion that leaves old bytes behind, or that fails
        // without resetting the target, shows up in the checks below.
        out.SetBytes("stale", 5);
        CValue v;
        v.cType = c.in.cType;
        // data points into the case's own string, which the range-for keeps alive through the
        // iteration.
        v.data = c.in.bytes.data();
        v.length = c.in.length;
        v.scale = c.in.scale;
        ConversionResult r = CToSqlConverter::Convert(v, out);
        // ASSERT ends the test at the first wrong code; the message adds the SQLSTATE the code
        // maps to.
        ASSERT_EQ(c.result, r) << ConversionResultSqlState(r);
        if (IsConversionError(r)) {
            // Any error must leave the target NULL, not holding "stale" or a partial value.
            EXPECT_TRUE(out.IsNull());
            continue;
        }
        EXPECT_EQ(c.pushed, Pushed(out));
    }
}

TEST(CToSql, DefaultCTypeFollowsTheDeclaredType)
{
    // A DECIMAL parameter defaults to character data, and the legacy SQL_TIMESTAMP code maps to
    // the type-code C timestamp.
    EXPECT_EQ(SQL_C_SLONG, CToSqlConverter::ResolveDefaultCType(SQL_INTEGER));
    EXPECT_EQ(SQL_C_CHAR, CToSqlConverter::ResolveDefaultCType(SQL_DECIMAL));
    EXPECT_EQ(SQL_C_WCHAR, CToSqlConverter::ResolveDefaultCType(SQL_WVARCHAR));
    EXPECT_EQ(SQL_C_TYPE_TIMESTAMP, CToSqlConverter::ResolveDefaultCType(SQL_TIMESTAMP));
}

namespace {

// Begin binds the accumulator to a fresh target, and Append feeds the bytes in pieces of pieceSize
// with a shorter last piece (7 bytes by 3 gives 3, 3, 1). Finish then converts. Each Append must
// succeed, so errors show only in Finish's result, which is passed out when result is given.
std::string Accumulate(simba_int16 cType, const Target& target, const std::string& bytes, size_t pieceSize,
                       ConversionResult* result = nullptr)
{
    SqlData out = MakeOut(target);
    PutDataAccumulator acc;
    acc.Begin(cType, &out);
    for (size_t i = 0; i < bytes.size(); i += pieceSize) {
        // min keeps the last piece inside bytes.
        size_t n = std::min(pieceSize, bytes.size() - i);
        EXPECT_EQ(CONV_SUCCESS, acc.Append(bytes.data() + i, static_cast<SQLLEN>(n)));
    }
    ConversionResult r = acc.Finish();
    if (result)
        *result = r;
    // Pushed shows "<null>" when Finish left the target NULL.
    return Pushed(out);
}

} // namespace

TEST(PutData, Utf16SplitAnywhereArrivesWhole)
{
    std::u16string text;
    // Each repeat is five UTF-16 units, one of them a surrogate pair, so 30 repeats give 300
    // bytes. Odd piece sizes cut units in half, sizes such as 2 and 6 cut between the halves of a
    // pair, and 1000 delivers everything in one piece.
    for (int i = 0; i < 30; ++i)
        text += u"h\u00e9\U0001F600\u4e2d";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // The expected text comes from simba_wstring's own UTF-16 to UTF-8 conversion of the whole
    // string.
    std::string expected = simba_wstring(text).GetAsUTF8();
    for (size_t pieceSize : {1u, 2u, 3u, 5u, 6u, 7u, 1000u}) {
        EXPECT_EQ(expected, Accumulate(SQL_C_WCHAR, {SQL_WLONGVARCHAR}, bytes, pieceSize)) << pieceSize;
    }
}

TEST(PutData, ValueEndingInsideACharacterReadsAsReplacement)
{
    std::u16string text = u"a\U0001F600";
    // The four bytes hold 'a' and the first half of a surrogate pair. Delivered byte by byte, the
    // lone half ends up as the replacement character.
    std::string bytes(reinterpret_cast<const char*>(text.data()), 4); // 'a' and the high half only
    EXPECT_EQ("a\xEF\xBF\xBD", Accumulate(SQL_C_WCHAR, {SQL_VARCHAR}, bytes, 1));
}

TEST(PutData, PiecesOfTextAndBinaryConcatenate)
{
    // Character and binary pieces are joined as received.
    EXPECT_EQ("abcdefg", Accumulate(SQL_C_CHAR, {SQL_LONGVARCHAR}, "abcdefg", 3));
    EXPECT_EQ("00010203", Accumulate(SQL_C_BINARY, {SQL_LONGVARBINARY}, std::string("\0\1\2\3", 4), 1));
    // Targets that need the whole text convert at the end.
    EXPECT_EQ("0.29", Accumulate(SQL_C_CHAR, {SQL_DECIMAL, 5, 2}, "0.29", 2));
    EXPECT_EQ("DEAD", Accumulate(SQL_C_CHAR, {SQL_VARBINARY}, "DEAD", 1));
    ConversionResult r;
    // "4x2" arrives one byte at a time. Every Append succeeds, and Finish reports the invalid
    // text.
    Accumulate(SQL_C_CHAR, {SQL_INTEGER}, "4x2", 1, &r);
    EXPECT_EQ(CONV_INVALID_CHAR_VALUE, r);
}

TEST(PutData, NarrowTextIsCheckedWholeAcrossPieces)
{
    // A character split between pieces is fine; bytes that are no UTF-8 are refused at the end.
    const std::string text = "\xE2\x82\xAC uro \xF0\x9F\x98\x80";
    // Piece sizes 1 and 2 cut through the three- and four-byte sequences, which is accepted; 100
    // sends the text whole.
    for (size_t pieceSize : {1u, 2u, 3u, 100u}) {
        ConversionResult r;
        EXPECT_EQ(text, Accumulate(SQL_C_CHAR, {SQL_LONGVARCHAR}, text, pieceSize, &r)) << pieceSize;
        EXPECT_EQ(CONV_SUCCESS, r);
        // Within the same loop, non-UTF-8 text ends with the target NULL and
        // CONV_INVALID_CHAR_VALUE at every piece size.
        EXPECT_EQ("<null>", Accumulate(SQL_C_CHAR, {SQL_VARCHAR}, "caf\xE9", pieceSize, &r));
        EXPECT_EQ(CONV_INVALID_CHAR_VALUE, r);
    }
}

TEST(PutData, NullEmptyAndPieceRules)
{
    // One accumulator and one target are reused for several values below, each started by its own
    // Begin.
    SqlData out = MakeOut({SQL_VARCHAR});
    PutDataAccumulator acc;

    acc.Begin(SQL_C_CHAR, &out);
    // Finish with no Append at all gives NULL.
    EXPECT_EQ(CONV_SUCCESS, acc.Finish());
    EXPECT_TRUE(out.IsNull()); // no piece at all

    acc.Begin(SQL_C_CHAR, &out);
    EXPECT_EQ(CONV_SUCCESS, acc.Append("", 0));
    EXPECT_EQ(CONV_SUCCESS, acc.Finish());
    EXPECT_FALSE(out.IsNull()); // an empty piece: empty, not NULL
    EXPECT_EQ(0u, out.GetLength());

    acc.Begin(SQL_C_CHAR, &out);
    // SQL_NULL_DATA as the first piece makes the value NULL. A later piece is refused with
    // CONV_PIECES_NOT_ALLOWED, and the value stays NULL.
    EXPECT_EQ(CONV_SUCCESS, acc.Append(nullptr, SQL_NULL_DATA));
    EXPECT_EQ(CONV_PIECES_NOT_ALLOWED, acc.Append("x", 1));
    EXPECT_EQ(CONV_SUCCESS, acc.Finish());
    EXPECT_TRUE(out.IsNull());

    SqlData number = MakeOut({SQL_INTEGER});
    simba_int32 v = 5;
    acc.Begin(SQL_C_SLONG, &number);
    EXPECT_EQ(CONV_SUCCESS, acc.Append(&v, 0)); // fixed-size types ignore the length
    // A second piece for a fixed-size type is refused, and the first value is the one pushed.
    EXPECT_EQ(CONV_PIECES_NOT_ALLOWED, acc.Append(&v, 0));
    EXPECT_EQ(CONV_SUCCESS, acc.Finish());
    EXPECT_EQ("i4:5", Pushed(number));

    // A fresh Begin forgets the last value, including a carried half character.
    acc.Begin(SQL_C_WCHAR, &out);
    // One byte of a wide character, carried while it waits for its other half.
    EXPECT_EQ(CONV_SUCCESS, acc.Append("a", 1));
    acc.Begin(SQL_C_WCHAR, &out);
    // The new Begin dropped the carried byte, so these two bytes form one whole unit and the value
    // is "b" alone.
    EXPECT_EQ(CONV_SUCCESS, acc.Append("b\0", 2));
    EXPECT_EQ(CONV_SUCCESS, acc.Finish());
    EXPECT_EQ("b", Pushed(out));
}
