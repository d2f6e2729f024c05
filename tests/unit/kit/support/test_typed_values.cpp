// Typed values: dates and times, exact decimals, the value buffer, type
// metadata and the piece output helpers.
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/support/ErrorException.h"
#include "kit/support/SqlData.h"
#include "kit/support/TDWExactNumericType.h"
#include "kit/support/TDWTimestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace Simba::Support;
using Simba::DSI::DSITypeUtilities;

namespace {

// Copies exactly GetLength bytes, so the buffer need not end in a terminator.
std::string Str(const SqlData& d)
{
    return std::string(static_cast<const char*>(d.GetBuffer()), d.GetLength());
}

// Returns "none" when nothing is thrown, so the tables below can name that case.
std::string StateOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorException& e) {
        return e.GetSQLState().ToString();
    }
    return "none";
}

} // namespace

// The fraction is in nanoseconds scaled by how many digits were written: ".5" is 500000000,
// ".123456" is 123456000, nine digits are taken as written, and a tenth is dropped, so
// ".1234567891" gives 123456789. Date and time may be joined by ' ', 'T' or '-', and time parts
// may be separated by ':' or '.'.
TEST(DateTimeText, ParsesEveryFormWithFractionScaledByDigitCount)
{
    struct Case {
        const char* text;
        DateTimeTextFields::Kind kind;
        int y, mo, d, h, mi, s;
        // Nanoseconds.
        long fraction;
    } cases[] = {
        {"2015-06-30", DateTimeTextFields::DATE, 2015, 6, 30, 0, 0, 0, 0},
        {"  2015-06-30 ", DateTimeTextFields::DATE, 2015, 6, 30, 0, 0, 0, 0},
        {"10:20", DateTimeTextFields::TIME, 0, 0, 0, 10, 20, 0, 0},
        {"23:59:59", DateTimeTextFields::TIME, 0, 0, 0, 23, 59, 59, 0},
        {"23.59.59", DateTimeTextFields::TIME, 0, 0, 0, 23, 59, 59, 0},
        {"2015-06-30-23.59.59.000000500", DateTimeTextFields::TIMESTAMP, 2015, 6, 30, 23, 59, 59, 500},
        {"2015-06-30 23:59:59.123456", DateTimeTextFields::TIMESTAMP, 2015, 6, 30, 23, 59, 59, 123456000},
        {"2015-06-30 23:59:59.5", DateTimeTextFields::TIMESTAMP, 2015, 6, 30, 23, 59, 59, 500000000},
        {"2015-06-30T01:02:03", DateTimeTextFields::TIMESTAMP, 2015, 6, 30, 1, 2, 3, 0},
        {"2015-06-30 01:02:03.1234567891", DateTimeTextFields::TIMESTAMP, 2015, 6, 30, 1, 2, 3, 123456789},
        {"2015-06", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
        {"2015-06-30 10", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
        {"10:20:30.", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
        {"abc", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
        {"", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
        {"12015-01-01", DateTimeTextFields::INVALID, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The length is passed explicitly, so the parser does not depend on a terminator.
        DateTimeTextFields f = ParseDateTimeText(c.text, std::strlen(c.text));
        // ASSERT stops the test at the first wrong kind, since the fields of a misparsed value
        // would be meaningless.
        ASSERT_EQ(c.kind, f.kind);
        // Invalid rows hold zeros only as filler.
        if (c.kind == DateTimeTextFields::INVALID)
            continue;
        EXPECT_EQ(c.y, f.year);
        EXPECT_EQ(c.mo, f.month);
        EXPECT_EQ(c.d, f.day);
        EXPECT_EQ(c.h, f.hour);
        EXPECT_EQ(c.mi, f.minute);
        EXPECT_EQ(c.s, f.second);
        EXPECT_EQ(c.fraction, f.fraction);
    }
}

// Every invalid value, given as numbers or as text, throws with SQLSTATE 22007. 2024 is divisible
// by 4 and is a leap year; 1900 is divisible by 100 but not 400 and is not; a fraction of
// 1000000000 nanoseconds is a whole second and too large; April has 30 days.
TEST(DateTimeValues, ConstructorsValidateWithInvalidDatetimeError)
{
    struct Case {
        const char* what;
        // Each row builds a temporary; only whether it throws matters.
        std::function<void()> make;
        const char* state;
    } cases[] = {
        {"leap day", [] { TDWDate(2024, 2, 29); }, "none"},
        {"no leap day", [] { TDWDate(2023, 2, 29); }, "22007"},
        {"century not leap", [] { TDWDate(1900, 2, 29); }, "22007"},
        {"month 13", [] { TDWDate(2015, 13, 1); }, "22007"},
        {"day 0", [] { TDWDate(2015, 6, 0); }, "22007"},
        {"date text missing day", [] { TDWDate("2015-06", 7); }, "22007"},
        {"hour 24", [] { TDWTime(24, 0, 0); }, "22007"},
        {"fraction a second", [] { TDWTime(1, 0, 0, 1000000000u); }, "22007"},
        {"time text", [] { TDWTime("10:20", 5); }, "none"},
        {"timestamp April 31", [] { TDWTimestamp(2015, 4, 31, 0, 0, 0, 0); }, "22007"},
        {"timestamp text server form", [] { TDWTimestamp("2015-06-30-23.59.59.000000500", 29); }, "none"},
        {"timestamp text hour 25", [] { TDWTimestamp("2015-06-30 25:00:00", 19); }, "22007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.state, StateOf(c.make)) << c.what;
}

TEST(DateTimeValues, FormatTextAndReadItBack)
{
    // The year is padded to four digits.
    EXPECT_EQ("0007-03-09", TDWDate(7, 3, 9).ToString());
    // Text without seconds gets ":00".
    EXPECT_EQ("10:20:00", TDWTime("10:20", 5).ToString());
    // The argument is the number of fraction digits; 9 shows all nanoseconds.
    EXPECT_EQ("01:02:03.000000500", TDWTime(1, 2, 3, 500).ToString(9));
    // -1 trims trailing zeros, so 500 ns becomes ".0000005".
    EXPECT_EQ("01:02:03.0000005", TDWTime(1, 2, 3, 500).ToString(-1));
    // Digits are cut, not rounded: 129000000 with 2 digits gives ".12", not ".13".
    EXPECT_EQ("01:02:03.12", TDWTime(1, 2, 3, 129000000).ToString(2));

    TDWTimestamp ts("2015-06-30-23.59.59.000000500", 29);
    // The server form's fraction "000000500" is 500 ns.
    EXPECT_EQ(500u, ts.Fraction);
    EXPECT_EQ("2015-06-30 23:59:59.0000005", ts.ToString());
    // A zero fraction prints no decimal point.
    EXPECT_EQ("2015-06-30 23:59:59", TDWTimestamp(2015, 6, 30, 23, 59, 59, 0).ToString());
    std::string text = ts.ToString(9);
    // Text written with nine fraction digits reads back to an equal timestamp.
    EXPECT_EQ(ts, TDWTimestamp(text.data(), text.size()));
}

// Sign and leading zeros are dropped, while trailing fraction zeros are kept and set the scale:
// "+00012.500" prints "12.500" with scale 3 and precision 5. An exponent shifts the scale, which
// may go negative: "12e2" has scale -2, prints "1200" and has precision 4. Negative zero prints as
// "0", and up to 38 digits are kept exactly.
TEST(ExactNumeric, TextKeepsEveryDigitAndItsScale)
{
    struct Case {
        const char* in;
        const char* out;
        int scale;
        int precision;
    } cases[] = {
        {"0.29", "0.29", 2, 2},
        {"1.15", "1.15", 2, 3},
        {"-123.45", "-123.45", 2, 5},
        {"+00012.500", "12.500", 3, 5},
        {"0.00", "0.00", 2, 2},
        {"-0", "0", 0, 1},
        {".5", "0.5", 1, 1},
        {"5.", "5", 0, 1},
        {"1.5E-3", "0.0015", 4, 4},
        {"12e2", "1200", -2, 4},
        {"  7  ", "7", 0, 1},
        {"1234567890123456789012345678901", "1234567890123456789012345678901", 0, 31},
        {"-1234567890123456789.0123456789012", "-1234567890123456789.0123456789012", 13, 32},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999", 0, 38},
        {"0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001", 38, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // true asks for an exception on bad input; false gives a quiet invalid value instead, as
        // the next test shows.
        TDWExactNumericType v(c.in, true);
        EXPECT_EQ(c.out, v.ToString());
        EXPECT_EQ(c.scale, v.GetScale());
        EXPECT_EQ(c.precision, v.GetPrecision());
    }
}

// With true, text that is not a number throws 22018 and an exponent too large to hold throws
// 22003; with false the value is marked invalid.
TEST(ExactNumeric, RejectsWhatIsNotANumber)
{
    struct Case {
        const char* in;
        const char* state;
    } cases[] = {
        {"", "22018"},      {"-", "22018"},  {".", "22018"},   {"1.2.3", "22018"},
        {"12a", "22018"},   {"1e", "22018"}, {"1e+", "22018"}, {"0x10", "22018"},
        {"1e99999", "22003"}, {"NaN", "22018"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state, StateOf([&] { TDWExactNumericType(c.in, true); })) << c.in;
        TDWExactNumericType quiet(c.in, false);
        EXPECT_FALSE(quiet.IsValid()) << c.in;
        // An invalid value reads as zero rather than holding partial digits.
        EXPECT_TRUE(quiet.IsZero()) << c.in;
    }
}

// Conversion to double must equal the compiler's rounding of the same literal, and beyond the
// double range it gives infinity instead of an error.
TEST(ExactNumeric, DoubleIsCorrectlyRounded)
{
    EXPECT_EQ(0.29, TDWExactNumericType("0.29", true).GetDouble());
    EXPECT_EQ(-123.45, TDWExactNumericType("-123.45", true).GetDouble());
    EXPECT_EQ(1e300, TDWExactNumericType("1e300", true).GetDouble());
    EXPECT_TRUE(std::isinf(TDWExactNumericType("1e400", true).GetDouble()));

    TDWExactNumericType d;
    // 0.1 comes back as "0.1", not the long decimal expansion of the nearest double.
    ASSERT_EQ(TDWExactNumericType::OK, d.SetDouble(0.1));
    EXPECT_EQ("0.1", d.ToString());
    ASSERT_EQ(TDWExactNumericType::OK, d.SetDouble(-2.5e-7));
    EXPECT_EQ("-0.00000025", d.ToString());
    // Infinity has no decimal form and is reported as OUT_OF_RANGE.
    EXPECT_EQ(TDWExactNumericType::OUT_OF_RANGE, d.SetDouble(std::numeric_limits<double>::infinity()));
}

// GetInt64 fails outside the int64 range and otherwise drops any fraction toward zero, setting the
// cut flag only when nonzero digits were dropped: "-12.75" gives -12 with cut true, "12.00" gives
// 12 with cut false.
TEST(ExactNumeric, IntegerConversionsCheckRangeAndReportCutFractions)
{
    struct Case {
        const char* in;
        bool ok;
        long long value;
        bool cut;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX, false},
        {"-9223372036854775808", true, INT64_MIN, false},
        {"9223372036854775808", false, 0, false},
        {"-9223372036854775809", false, 0, false},
        {"12.75", true, 12, true},
        {"-12.75", true, -12, true},
        {"12.00", true, 12, false},
        {"1e3", true, 1000, false},
        {"1e30", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        simba_int64 v = 0;
        bool cut = false;
        // The status decides whether v and cut are checked at all.
        TDWExactNumericType::Status st = TDWExactNumericType(c.in, true).GetInt64(v, &cut);
        ASSERT_EQ(c.ok, st == TDWExactNumericType::OK);
        if (c.ok) {
            EXPECT_EQ(c.value, v);
            EXPECT_EQ(c.cut, cut);
        }
    }
    simba_uint64 u = 0;
    EXPECT_EQ(TDWExactNumericType::OK, TDWExactNumericType("18446744073709551615", true).GetUInt64(u));
    EXPECT_EQ(UINT64_MAX, u);
    // -1 has no unsigned form and is out of range.
    EXPECT_EQ(TDWExactNumericType::OUT_OF_RANGE, TDWExactNumericType("-1", true).GetUInt64(u));
}

// GetNumericStruct fits the value to the given precision and scale: extra fraction digits are cut,
// not rounded ("123.456" at scale 2 gives 123.45 with cut true), missing ones are padded ("12" at
// scale 3 reads back "12.000"), and a value needing more digits than the precision fails (12345
// needs 5, not 4). 2^128 cannot fit the struct's 16-byte magnitude.
TEST(ExactNumeric, NumericStructRoundTripAndScaleCuts)
{
    struct Case {
        const char* in;
        int precision, scale;
        bool ok;
        const char* back; // the value read back at that scale
        bool cut;
    } cases[] = {
        {"123.45", 5, 2, true, "123.45", false},
        {"123.456", 6, 2, true, "123.45", true},
        {"-0.29", 5, 2, true, "-0.29", false},
        {"123.45", 4, 2, false, "", false},
        {"12", 10, 3, true, "12.000", false},
        {"99999999999999999999999999999999999999", 38, 0, true, "99999999999999999999999999999999999999", false},
        {"340282366920938463463374607431768211456", 0, 0, false, "", false}, // 2^128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        SQL_NUMERIC_STRUCT ns;
        bool cut = false;
        TDWExactNumericType v(c.in, true);
        bool ok = v.GetNumericStruct(ns, static_cast<simba_int16>(c.precision), static_cast<simba_int16>(c.scale),
                                     &cut) == TDWExactNumericType::OK;
        ASSERT_EQ(c.ok, ok);
        if (!ok)
            continue;
        EXPECT_EQ(c.cut, cut);
        // The struct carries the requested scale, which SetNumericStruct then uses to read it
        // back.
        EXPECT_EQ(c.scale, ns.scale);
        TDWExactNumericType back;
        ASSERT_EQ(TDWExactNumericType::OK, back.SetNumericStruct(ns, ns.scale));
        EXPECT_EQ(c.back, back.ToString());
    }
    // 12345 with scale 2 in the struct's little-endian magnitude.
    SQL_NUMERIC_STRUCT ns = {};
    // In the ODBC numeric struct, sign 1 means positive.
    ns.sign = 1;
    // 0x30 * 256 + 0x39 = 12288 + 57 = 12345.
    ns.val[0] = 0x39;
    ns.val[1] = 0x30;
    TDWExactNumericType v;
    // Scale 2 places the point two digits from the right, giving 123.45.
    v.SetNumericStruct(ns, 2);
    EXPECT_EQ("123.45", v.ToString());
}

// Compare orders by value, with the sign of its result; trailing zeros and the sign of zero do not
// matter.
TEST(ExactNumeric, CompareIgnoresScale)
{
    EXPECT_EQ(0, TDWExactNumericType("1.50", true).Compare(TDWExactNumericType("1.5", true)));
    EXPECT_LT(TDWExactNumericType("-2", true).Compare(TDWExactNumericType("-1.99", true)), 0);
    EXPECT_GT(TDWExactNumericType("100", true).Compare(TDWExactNumericType("99.999", true)), 0);
    EXPECT_EQ(0, TDWExactNumericType("0.00", true).Compare(TDWExactNumericType("-0", true)));
}

// A new cell is NULL; setting zero bytes makes it an empty non-NULL value, so NULL and empty stay
// distinct.
TEST(SqlData, NullAndEmptyStayApartAndGrowthKeepsBytes)
{
    SqlData d(SQL_VARCHAR);
    EXPECT_TRUE(d.IsNull());
    d.SetBytes("", 0);
    EXPECT_FALSE(d.IsNull());
    EXPECT_EQ(0u, d.GetLength());
    d.SetNull(true);
    EXPECT_TRUE(d.IsNull());

    d.SetBytes("abc", 3);
    std::string big(1000, 'x');
    // Appending 1000 bytes to 3 must grow the buffer while keeping "abc" in front, 1003 bytes in
    // all.
    d.AppendBytes(big.data(), static_cast<simba_uint32>(big.size()));
    EXPECT_EQ("abc" + big, Str(d));
    simba_uint32 cap = d.GetCapacity();
    const void* buf = d.GetBuffer();
    // Shorter data after growth keeps both the capacity and the buffer address.
    d.SetBytes("short", 5); // refilling a sized buffer reuses it
    EXPECT_EQ(cap, d.GetCapacity());
    EXPECT_EQ(buf, d.GetBuffer());

    SqlData n(SQL_INTEGER);
    // A fixed 4-byte type has room for its value from construction.
    EXPECT_GE(n.GetCapacity(), 4u);
    n.SetValue<simba_int32>(-7);
    EXPECT_EQ(-7, n.GetValue<simba_int32>());
    // The copy carries the value.
    SqlData copy(n);
    EXPECT_EQ(-7, copy.GetValue<simba_int32>());

    // A fixed value written straight into the buffer counts, also after the
    // cell was NULL in an earlier row.
    SqlData real(SQL_REAL);
    real.SetNull(true);
    *static_cast<float*>(real.GetBuffer()) = 2.5f;
    // After the direct write the cell is expected to be non-NULL with the fixed length 4 of a
    // float.
    EXPECT_FALSE(real.IsNull());
    EXPECT_EQ(4u, real.GetLength());
    EXPECT_EQ(2.5f, real.GetValue<float>());
    // NULL can be set again afterwards.
    real.SetNull(true);
    EXPECT_TRUE(real.IsNull());
}

// The expected sizes follow ODBC: DECIMAL(31,5) has octet and display length 33, precision plus
// sign and point; INTEGER shows 11 characters, 10 digits and a sign; VARCHAR(40) takes 160 octets,
// 4 per character, and WVARCHAR 80, 2 per character; VARBINARY(16) displays 32, two hex digits per
// byte; a timestamp is 19 characters plus a point and its fraction digits, 29 for precision 9.
TEST(SqlTypeMetadata, DescribeValuesFollowOdbc)
{
    struct Case {
        simba_int16 type;
        bool isUnsigned;
        int precision, scale;
        unsigned length;
        unsigned long long columnSize;
        int decimalDigits;
        long long octetLength, displaySize;
        simba_int16 defaultC;
    } cases[] = {
        {SQL_DECIMAL, false, 31, 5, 0, 31, 5, 33, 33, SQL_C_CHAR},
        {SQL_INTEGER, false, 0, 0, 0, 10, 0, 4, 11, SQL_C_SLONG},
        {SQL_SMALLINT, false, 0, 0, 0, 5, 0, 2, 6, SQL_C_SSHORT},
        {SQL_BIGINT, false, 0, 0, 0, 19, 0, 8, 20, SQL_C_SBIGINT},
        {SQL_BIT, true, 0, 0, 0, 1, 0, 1, 1, SQL_C_BIT},
        {SQL_REAL, false, 0, 0, 0, 7, 0, 4, 14, SQL_C_FLOAT},
        {SQL_DOUBLE, false, 0, 0, 0, 15, 0, 8, 24, SQL_C_DOUBLE},
        {SQL_TYPE_DATE, false, 0, 0, 0, 10, 0, 6, 10, SQL_C_TYPE_DATE},
        {SQL_TYPE_TIME, false, 0, 0, 0, 8, 0, 6, 8, SQL_C_TYPE_TIME},
        {SQL_TYPE_TIMESTAMP, false, 9, 0, 0, 29, 9, 16, 29, SQL_C_TYPE_TIMESTAMP},
        {SQL_TYPE_TIMESTAMP, false, 0, 0, 0, 19, 0, 16, 19, SQL_C_TYPE_TIMESTAMP},
        {SQL_VARCHAR, false, 0, 0, 40, 40, 0, 160, 40, SQL_C_CHAR},
        {SQL_WVARCHAR, false, 0, 0, 40, 40, 0, 80, 40, SQL_C_WCHAR},
        {SQL_VARBINARY, false, 0, 0, 16, 16, 0, 16, 32, SQL_C_BINARY},
        {SQL_LONGVARCHAR, false, 0, 0, 0, 2147483647, 0, 2147483647, 2147483647, SQL_C_CHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<SqlTypeMetadata> m(SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(c.type, c.isUnsigned));
        // Timestamps get their precision set even when it is 0, so the 19-character row has
        // precision 0 set explicitly.
        if (c.precision || c.type == SQL_TYPE_TIMESTAMP)
            m->SetPrecision(static_cast<simba_int16>(c.precision));
        m->SetScale(static_cast<simba_int16>(c.scale));
        // Non-string rows pass length 0; LONGVARCHAR also passes 0 and still reports 2147483647.
        m->SetLengthOrIntervalPrecision(c.length);
        EXPECT_EQ(c.columnSize, m->GetColumnSize());
        EXPECT_EQ(c.decimalDigits, m->GetDecimalDigits());
        EXPECT_EQ(c.octetLength, m->GetOctetLength());
        EXPECT_EQ(c.displaySize, m->GetDisplaySize());
        EXPECT_EQ(c.defaultC, m->GetDefaultCType());
    }
    // The older SQL_DATE code is reported as SQL_TYPE_DATE.
    EXPECT_EQ(SQL_TYPE_DATE, SqlTypeMetadata(SQL_DATE, false).GetSqlType());
    EXPECT_TRUE(SqlTypeMetadata(SQL_WLONGVARCHAR, false).IsWideCharacterType());
    // Time belongs to the SQL_DATETIME verbose group.
    EXPECT_EQ(SQL_DATETIME, SqlTypeMetadata(SQL_TYPE_TIME, false).GetVerboseType());
}

// Each call writes the piece starting at offset of at most maxSize bytes and returns whether bytes
// remain after it: offset 8 with 4 gives "89" and false; -1 means no limit; an offset at the end
// gives an empty piece; a limit of 0 gives an empty piece with true, since bytes remain.
TEST(DSITypeUtilities, PiecesSkipOffsetAndReportWhatRemains)
{
    const char* text = "0123456789";
    struct Case {
        long offset, maxSize;
        const char* piece;
        bool more;
    } cases[] = {
        {0, 4, "0123", true}, {4, 4, "4567", true}, {8, 4, "89", false},
        {0, -1, "0123456789", false}, {10, 4, "", false}, {3, 0, "", true},
    };
    for (const Case& c : cases) {
        SqlData d(SQL_VARCHAR);
        bool more = DSITypeUtilities::OutputVarCharStringData(text, 10, &d, c.offset, c.maxSize);
        EXPECT_EQ(c.more, more) << c.offset << "/" << c.maxSize;
        EXPECT_EQ(c.piece, Str(d));
        // Even an empty piece is not NULL.
        EXPECT_FALSE(d.IsNull());
    }

    SqlData d(SQL_VARBINARY);
    // A null source makes the cell NULL; the empty source on the next call makes it empty instead.
    EXPECT_FALSE(DSITypeUtilities::OutputVarBinaryData(nullptr, 0, &d, 0, -1));
    EXPECT_TRUE(d.IsNull());
    EXPECT_FALSE(DSITypeUtilities::OutputVarBinaryData("", 0, &d, 0, -1));
    EXPECT_FALSE(d.IsNull()); // empty, not NULL
    EXPECT_EQ(0u, d.GetLength());

    SqlData w(SQL_WVARCHAR);
    simba_wstring ws(u"h\u00e9llo");
    // Offset and size are in bytes: offset 2 skips one 2-byte unit, and 5 bytes hold only two
    // whole units, so 4 bytes are written; the result is true because "lo" remains.
    EXPECT_TRUE(DSITypeUtilities::OutputWVarCharStringData(&ws, &w, 2, 5)); // 5 bytes -> 2 units
    ASSERT_EQ(4u, w.GetLength());
    EXPECT_EQ(0, std::memcmp(u"\u00e9l", w.GetBuffer(), 4));
    // A null string gives a NULL cell and nothing more to output.
    EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(nullptr, &w, 0, -1));
    EXPECT_TRUE(w.IsNull());
}
