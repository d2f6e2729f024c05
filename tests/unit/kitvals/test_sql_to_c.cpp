// SQL values into application buffers: every kind of source against the C
// types ODBC allows, with truncation, range and restricted-type results, and
// SQLGetData-style pieces that never split a character.
#include "conv_helpers.h"

#include "kit/conv/SqlToCConverter.h"
#include "kit/dsi/DSITypeUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace kitvals;
using Simba::DSI::DSITypeUtilities;

namespace {

// One row of the conversion table: a factory for the source value, the target C type and buffer
// size, and the expected result, rendered buffer and indicator. For struct and numeric targets the
// expected length is the ODBC struct size: 19 for SQL_NUMERIC_STRUCT, 6 for a date or time struct
// and 16 for a timestamp struct. For text targets it is the full untruncated output length in
// bytes.
struct Case {
    const char* name;
    // A factory rather than a value, so each run of the table builds its own SqlData.
    std::function<SqlData()> source;
    // Passed straight to the converter; rows also use SQL_C_DEFAULT and 1234, a value outside the
    // known C types.
    simba_int16 cType;
    // Byte size of the target; 0 in rows whose C type has a fixed size, where no expected value
    // depends on it.
    SQLLEN bufferLength;
    ConversionResult result;
    const char* value; // rendered buffer; ignored for errors
    SQLLEN length;     // the indicator; ignored for errors
    // Copied into the target, and set only by SQL_C_NUMERIC rows, whose rendered value begins with
    // "precision,scale:". For example, 123.45 at precision 5, scale 1 gives "5,1:123.4" with
    // fractional truncation. At precision 4, scale 2 only two integer digits fit, so the three of
    // 123 are out of range.
    simba_int16 precision = 0;
    simba_int16 scale = 0;
};

// Shared timestamp source; its fraction 500 is in nanoseconds, which is why the rows expect
// ".0000005" as text and "000000500" from the struct.
const TDWTimestamp kTs(2015, 6, 30, 23, 59, 59, 500);
// Quiet NaN source; the table expects it to be out of range for SQL_C_SLONG rather than converted.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Case> Cases()
{
    // Text targets never count their terminator as data. A 3-byte buffer gets "he" and length 5
    // for "hello", but for "h" and a 2-byte character it gets only "h", since the character would
    // not fit whole. A 6-byte wide buffer holds two units beside its terminator, so a surrogate
    // pair after "x" is dropped entirely. When even the integer part cannot fit, as with 123456 in
    // 4 bytes or a 19-character timestamp in 19 bytes, the result is out of range, not truncation.
    return {
        // character sources
        {"text", [] { return Text("hello"); }, SQL_C_CHAR, 16, CONV_SUCCESS, "hello", 5},
        {"text cut", [] { return Text("hello"); }, SQL_C_CHAR, 3, CONV_STRING_TRUNCATED, "he", 5},
        {"empty text", [] { return Text(""); }, SQL_C_CHAR, 4, CONV_SUCCESS, "", 0},
        {"cut before a 2-byte char", [] { return Text("h\xC3\xA9llo"); }, SQL_C_CHAR, 3, CONV_STRING_TRUNCATED, "h", 6},
        {"utf8 to wide", [] { return Text("h\xC3\xA9llo"); }, SQL_C_WCHAR, 64, CONV_SUCCESS, "h\xC3\xA9llo", 10},
        {"utf8 pair to wide", [] { return Text("x\xF0\x9F\x98\x80"); }, SQL_C_WCHAR, 64, CONV_SUCCESS,
         "x\xF0\x9F\x98\x80", 6},
        {"wide cut keeps the pair", [] { return Text("x\xF0\x9F\x98\x80"); }, SQL_C_WCHAR, 6,
         CONV_STRING_TRUNCATED, "x", 6},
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
         "DE", 4},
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

TEST(SqlToC, ConversionTable)
{
    for (const Case& c : Cases()) {
        // Names the row in every failure message inside this iteration.
        SCOPED_TRACE(c.name);
        SqlData src = c.source();
        // Aligned to 16 so struct targets such as the timestamp and numeric structs can be written
        // in place.
        alignas(16) unsigned char buf[128];
        // Non-zero fill, so bytes the converter leaves alone are never mistaken for terminators.
        std::memset(buf, 0xCC, sizeof(buf));
        CBuffer target;
        target.cType = c.cType;
        target.data = buf;
        target.bufferLength = c.bufferLength;
        target.precision = c.precision;
        target.scale = c.scale;
        SqlToCResult r = SqlToCConverter::Convert(src, target);
        // ASSERT, not EXPECT: a wrong result code ends the whole test, so later rows go unchecked
        // until it passes. The SQLSTATE is printed to tell the codes apart.
        ASSERT_EQ(c.result, r.result) << ConversionResultSqlState(r.result);
        // For error results neither buffer nor indicator is specified, so the value and length
        // columns are not compared.
        if (IsConversionError(r.result))
            continue;
        EXPECT_EQ(c.length, r.length);
        if (c.value) {
            // Renders as the type NormalizeCType gives for the column metadata, so the
            // SQL_C_DEFAULT row is read as the type it was converted to.
            simba_int16 shown = SqlToCConverter::NormalizeCType(c.cType, src.GetMetadata());
            // Only the written bytes are rendered. A truncated text row reports its full length (5
            // for "hello" in 3 bytes), so the length is capped at the buffer size, and
            // SQL_NULL_DATA becomes 0.
            EXPECT_EQ(c.value, Render(shown, buf, r.length < 0 ? 0 : std::min<SQLLEN>(r.length, c.bufferLength)));
        }
        // A length-only call (no buffer) reports the same length.
        CBuffer probe = target;
        // A null data pointer with zero size asks only for the length, which must equal the length
        // from the real conversion; this is checked for successful rows only.
        probe.data = nullptr;
        probe.bufferLength = 0;
        if (c.result == CONV_SUCCESS) {
            EXPECT_EQ(c.length, SqlToCConverter::Convert(src, probe).length);
        }
    }
}

namespace {

// Reads a text or binary cell the way SQLGetData does: pieces of source
// bytes from the current offset, each converted into a small buffer.
std::vector<std::string> ReadInPieces(const std::string& cell, simba_int16 sqlType, simba_int16 cType,
                                      SQLLEN bufferLength, SQLLEN* lastLength = nullptr)
{
    // C-buffer contents of each call, in call order.
    std::vector<std::string> pieces;
    // Offset into cell in source bytes; it advances by what each conversion consumed, which
    // differs from output bytes for hex or UTF-16 targets.
    simba_signed_native offset = 0;
    // Bounds the number of pieces, so a converter that stops progressing cannot hang the test.
    for (int guard = 0; guard < 10000; ++guard) {
        SqlData piece(sqlType);
        // The converter decides how many source bytes to fetch for this buffer, so piece
        // boundaries are its choice, not the test's.
        simba_signed_native want = SqlToCConverter::PieceSourceBytes(sqlType, cType, bufferLength);
        // Wide SQL types fetch their bytes through OutputVarBinaryData and all others through
        // OutputVarCharStringData. `more` reports whether source bytes remain after this piece and
        // is handed to Convert.
        bool more = sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR
                        ? DSITypeUtilities::OutputVarBinaryData(cell.data(), cell.size(), &piece, offset, want)
                        : DSITypeUtilities::OutputVarCharStringData(cell.data(), cell.size(), &piece, offset, want);
        // Two bytes larger than the size given to the converter and filled with 0xCC, which is not
        // zero, so the string reads below rely on the terminator the converter writes.
        std::vector<unsigned char> buf(static_cast<size_t>(bufferLength) + 2, 0xCC);
        CBuffer target;
        target.cType = cType;
        target.data = buf.data();
        target.bufferLength = bufferLength;
        SqlToCResult r = SqlToCConverter::Convert(piece, target, more);
        EXPECT_FALSE(IsConversionError(r.result));
        // Narrow pieces are read up to their terminator and wide ones through Render with length
        // 0. Binary pieces are read by the reported length, capped at the buffer size when that is
        // SQL_NO_TOTAL or larger.
        if (cType == SQL_C_CHAR)
            pieces.push_back(std::string(reinterpret_cast<char*>(buf.data())));
        else if (cType == SQL_C_WCHAR)
            pieces.push_back(Render(SQL_C_WCHAR, buf.data(), 0));
        else
            pieces.push_back(std::string(reinterpret_cast<char*>(buf.data()),
                                         r.length == SQL_NO_TOTAL || r.length > bufferLength
                                             ? static_cast<size_t>(bufferLength)
                                             : static_cast<size_t>(r.length)));
        // The next piece starts after the source bytes this call consumed, not after the bytes it
        // wrote.
        offset += r.consumed;
        // Overwritten on every call, so the caller ends up with the final call's length.
        if (lastLength)
            *lastLength = r.length;
        // CONV_SUCCESS marks the final piece; truncated pieces keep the loop going.
        if (r.result == CONV_SUCCESS)
            return pieces;
        // A call that consumes nothing would repeat forever, so it is reported and ends the loop,
        // falling through to the failure below.
        EXPECT_GT(r.consumed, 0) << "no progress at offset " << offset;
        if (r.consumed == 0)
            break;
    }
    // Reached when the guard runs out or progress stops.
    ADD_FAILURE() << "the cell never ended";
    return pieces;
}

// True only when s re-encodes to the same bytes. Malformed or cut sequences come back as U+FFFD,
// so a piece ending inside a character fails.
bool IsWholeUtf8(const std::string& s)
{
    return simba_wstring(reinterpret_cast<const simba_byte*>(s.data()), static_cast<simba_int32>(s.size()), ENC_UTF8)
               .GetAsUTF8() == s;
}

// Concatenates the pieces in order, for comparison with the whole cell.
std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& p : v)
        s += p;
    return s;
}

// The characters named in its comment have different UTF-8 lengths, so repeated copies put piece
// boundaries inside multi-byte characters for many buffer sizes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xE4\xB8\xAD\xE6\x96\x87z"; // a é € 😀 b 中 文 z

} // namespace

TEST(SqlToCPieces, Utf8TextNeverSplitsACharacter)
{
    std::string cell;
    // Fifty copies make a cell long enough for many pieces at every buffer size.
    for (int i = 0; i < 50; ++i)
        cell += kMixed;
    for (SQLLEN bufferLength : {5, 6, 7, 16, 33}) {
        SCOPED_TRACE(bufferLength);
        std::vector<std::string> narrow = ReadInPieces(cell, SQL_LONGVARCHAR, SQL_C_CHAR, bufferLength);
        EXPECT_EQ(cell, Join(narrow));
        // Each narrow piece must decode on its own, not only the joined result.
        for (const std::string& p : narrow)
            EXPECT_TRUE(IsWholeUtf8(p)) << Hex(p.data(), p.size());

        // Wide pieces are checked only as a whole: the join matches the cell only if no surrogate
        // pair was cut.
        std::vector<std::string> wide = ReadInPieces(cell, SQL_LONGVARCHAR, SQL_C_WCHAR, bufferLength + 1);
        EXPECT_EQ(cell, Join(wide)); // a split pair would render as U+FFFD
    }
}

TEST(SqlToCPieces, Utf16TextNeverSplitsASurrogatePair)
{
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"x\U0001F600\u00e9\U0001F680";
    // The cell holds the UTF-16 code units in host byte order, two bytes each.
    std::string cell(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // Expected in UTF-8, because narrow pieces and rendered wide pieces are both compared as
    // UTF-8.
    std::string expected = simba_wstring(text).GetAsUTF8();
    // Even sizes, so every wide buffer holds whole 2-byte units.
    for (SQLLEN bufferLength : {6, 8, 10, 20}) {
        SCOPED_TRACE(bufferLength);
        EXPECT_EQ(expected, Join(ReadInPieces(cell, SQL_WLONGVARCHAR, SQL_C_WCHAR, bufferLength)));
        std::vector<std::string> narrow = ReadInPieces(cell, SQL_WLONGVARCHAR, SQL_C_CHAR, bufferLength);
        EXPECT_EQ(expected, Join(narrow));
        for (const std::string& p : narrow)
            EXPECT_TRUE(IsWholeUtf8(p));
    }
}

TEST(SqlToCPieces, BinaryAsBytesAndHex)
{
    std::string cell;
    // Byte values 0 to 255 and then 0 to 43, so every byte value, zero included, passes through.
    for (int i = 0; i < 300; ++i)
        cell += static_cast<char>(i & 0xFF);
    // As SQL_C_BINARY the pieces join back to the same bytes.
    EXPECT_EQ(cell, Join(ReadInPieces(cell, SQL_LONGVARBINARY, SQL_C_BINARY, 7)));
    // As SQL_C_CHAR each source byte becomes two hex characters, and the joined pieces must equal
    // Hex of the whole cell.
    std::string hex = Join(ReadInPieces(cell, SQL_LONGVARBINARY, SQL_C_CHAR, 8));
    EXPECT_EQ(Hex(cell.data(), cell.size()), hex);
}

TEST(SqlToCPieces, LengthIsExactForAWholeCellAndNoTotalForAPiece)
{
    // The whole cell at hand: the length of what remains, in output bytes.
    SqlData whole = Text(kMixed);
    // Eight bytes hold three UTF-16 units and a terminator, far less than kMixed, so the call
    // truncates.
    alignas(2) char buf[8];
    CBuffer target;
    target.cType = SQL_C_WCHAR;
    target.data = buf;
    target.bufferLength = sizeof(buf);
    // false: the whole cell is at hand, so the converter can count what remains.
    SqlToCResult r = SqlToCConverter::Convert(whole, target, false);
    EXPECT_EQ(CONV_STRING_TRUNCATED, r.result);
    // Expected in bytes: GetLength of kMixed times two bytes per unit, the whole output rather
    // than what fit.
    EXPECT_EQ(static_cast<SQLLEN>(simba_wstring(kMixed).GetLength() * 2), r.length);
    // Only a piece at hand: SQL_NO_TOTAL.
    r = SqlToCConverter::Convert(whole, target, true);
    EXPECT_EQ(SQL_NO_TOTAL, r.length);
    // Piece after piece, the last call ends with success and its own length.
    SQLLEN last = 0;
    // Reads kMixed as narrow text through 5-byte buffers, keeping the length from the final call.
    ReadInPieces(kMixed, SQL_VARCHAR, SQL_C_CHAR, 5, &last);
    // The final call reports an exact length that fits beside the terminator: 0 to 4 bytes for a
    // buffer of 5.
    EXPECT_GE(last, 0);
    EXPECT_LT(last, 5);
}

TEST(SqlToCPieces, SplitModeFillsEveryTruncatedBuffer)
{
    // As ODBC describes it (and as pyodbc reads it): a truncated piece fills
    // the buffer; the application joins the pieces and decodes at the end.
    std::string cell;
    for (int i = 0; i < 40; ++i)
        cell += kMixed;
    for (simba_int16 cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        // Output unit size: two bytes for wide text, one for narrow.
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        for (SQLLEN bufferLength : {6, 8, 11, 64}) {
            SCOPED_TRACE(std::to_string(cType) + "/" + std::to_string(bufferLength));
            SqlData scratch(SQL_LONGVARCHAR);
            GetDataCursor cursor;
            std::string joined; // raw output units
            for (int guard = 0; guard < 10000 && !cursor.IsDone(); ++guard) {
                // Filled with 0x7F, so a byte left unwritten inside the counted part shows up as a
                // wrong character in the join.
                std::vector<char> buf(static_cast<size_t>(bufferLength), '\x7F');
                CBuffer target;
                target.cType = cType;
                target.data = buf.data();
                target.bufferLength = bufferLength;
                // Unlike ReadInPieces, the cursor fetches the source itself through the callback;
                // the trailing true selects the mode this test checks.
                SqlToCResult r = cursor.Next(
                    scratch, target,
                    [&](SqlData* out, simba_signed_native off, simba_signed_native max) {
                        return DSITypeUtilities::OutputVarCharStringData(cell.data(), cell.size(), out, off, max);
                    },
                    true);
                // A truncated piece must fill every whole unit except the terminator's. For
                // bufferLength 11 and wide output, 11 / 2 = 5 units, minus 1 is 4, so 8 bytes are
                // taken; narrow output with 11 takes 10.
                size_t room = (static_cast<size_t>(bufferLength) / unit - 1) * unit;
                size_t got = room;
                // Only the final call has an exact length; every other call must report
                // truncation.
                if (r.result == CONV_SUCCESS)
                    got = static_cast<size_t>(r.length);
                else
                    ASSERT_EQ(CONV_STRING_TRUNCATED, r.result);
                // Pieces are joined as raw units, so a character split across two pieces comes
                // back together before decoding.
                joined.append(buf.data(), got);
            }
            ASSERT_TRUE(cursor.IsDone());
            // Wide output is decoded from UTF-16 only after joining; narrow output is compared as
            // it stands.
            std::string decoded = cType == SQL_C_WCHAR ? Utf16ToUtf8(joined.data(), joined.size() / 2) : joined;
            EXPECT_EQ(cell, decoded);
        }
    }
}

TEST(GetDataCursor, DeliversPiecesThenEnds)
{
    // A long column goes in pieces with SQL_NO_TOTAL until the last; a short
    // one is fetched whole each time, so its length is exact.
    const std::string cell = "0123456789";
    for (simba_int16 type : {SQL_LONGVARCHAR, SQL_VARCHAR}) {
        SCOPED_TRACE(type);
        SqlData scratch(type);
        GetDataCursor cursor;
        // Serves the cell from the offset asked for, at most maxSize bytes per call.
        auto retrieve = [&](SqlData* out, simba_signed_native offset, simba_signed_native maxSize) {
            return DSITypeUtilities::OutputVarCharStringData(cell.data(), cell.size(), out, offset, maxSize);
        };
        // Five bytes: four characters and a terminator per call.
        char buf[5];
        CBuffer target;
        target.cType = SQL_C_CHAR;
        target.data = buf;
        target.bufferLength = sizeof(buf);
        std::string got;
        std::vector<SQLLEN> lengths;
        while (!cursor.IsDone()) {
            SqlToCResult r = cursor.Next(scratch, target, retrieve);
            ASSERT_FALSE(IsConversionError(r.result));
            // Appended as a C string, so each call must write a terminator.
            got += buf;
            lengths.push_back(r.length);
        }
        EXPECT_EQ(cell, got);
        if (type == SQL_VARCHAR) {
            // Each length is what remained at that call: 10 characters, then 6 after 4 were
            // delivered, then 2.
            EXPECT_EQ((std::vector<SQLLEN>{10, 6, 2}), lengths);
        } else {
            // For the long column only the last length is checked: the final 2 characters.
            EXPECT_EQ(2, lengths.back());
        }
    }

    // NULL and fixed-size values are delivered once.
    SqlData number(SQL_INTEGER);
    GetDataCursor cursor;
    simba_int32 v = 0;
    CBuffer target;
    target.cType = SQL_C_SLONG;
    target.data = &v;
    // The retrieval marks the value NULL and returns false, so no more data follows.
    SqlToCResult r = cursor.Next(number, target, [](SqlData* out, simba_signed_native, simba_signed_native) {
        out->SetNull(true);
        return false;
    });
    // A NULL arrives as SQL_NULL_DATA, and that one call leaves the cursor done.
    EXPECT_EQ(SQL_NULL_DATA, r.length);
    EXPECT_TRUE(cursor.IsDone());
}
