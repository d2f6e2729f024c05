// Result cells from the server's bytes to the kit's values, and the mapping
// of server types to the kit's SQL types.
#include "driver/DataEngine/ValueDecoding.h"
#include "kit/support/ErrorException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Simba::Support;
using Tavlor::ValueKind;

namespace {

// One expected mapping: the server's type code, CCSID and length go in; the kit's SQL type,
// signedness and value kind come out.
struct ShapeCase {
    unsigned db2Type;
    unsigned ccsid;
    std::uint64_t length;
    simba_int16 sqlType;
    bool isUnsigned;
    ValueKind kind;
};

// Character types map to text with CCSID 1208 and to binary with CCSID 0 or 0xFFFF. Code 480 with
// length 4 gives type 7, and 481 with length 8 gives type 8. A code without a mapping, such as
// 1000, comes back as type -4 marked Unmapped. Among these cases only the boolean is unsigned.
TEST(ServerTypeShape, MapsEveryTypeTheServerSends)
{
    const ShapeCase cases[] = {
        {448, 1208, 20, 12, false, ValueKind::Text},     // VARCHAR
        {449, 1208, 20, 12, false, ValueKind::Text},     // nullable form
        {452, 1208, 5, 1, false, ValueKind::Text},       // CHAR
        {456, 1208, 32700, -1, false, ValueKind::Text},  // LONG VARCHAR
        {448, 0, 20, -3, false, ValueKind::Binary},      // VARCHAR FOR BIT DATA
        {453, 0, 5, -2, false, ValueKind::Binary},       // CHAR FOR BIT DATA
        {456, 0xFFFF, 32700, -4, false, ValueKind::Binary}, // LONG VARCHAR FOR BIT DATA
        {404, 0, 1000, -4, false, ValueKind::Binary},    // BLOB
        {409, 1208, 1000, -1, false, ValueKind::Text},   // CLOB
        {480, 0, 4, 7, false, ValueKind::Real},          // REAL: never SQL_FLOAT
        {481, 0, 8, 8, false, ValueKind::Double},        // DOUBLE
        {484, 0, 0x0502, 3, false, ValueKind::Decimal},  // DECIMAL
        {504, 0, 0x0502, 2, false, ValueKind::Decimal},  // NUMERIC
        {492, 0, 8, -5, false, ValueKind::Int64},
        {496, 0, 4, 4, false, ValueKind::Int32},
        {500, 0, 2, 5, false, ValueKind::Int16},
        {2436, 0, 1, -7, true, ValueKind::Bit},          // BOOLEAN
        {384, 0, 10, 91, false, ValueKind::Date},
        {388, 0, 8, 92, false, ValueKind::Time},
        {393, 0, 29, 93, false, ValueKind::Timestamp},
        {1000, 0, 100, -4, false, ValueKind::Unmapped},  // a Java object column
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.db2Type);
        const Tavlor::ColumnShape s = Tavlor::ShapeOfServerType(c.db2Type, c.ccsid, c.length);
        EXPECT_EQ(s.sqlType, c.sqlType);
        EXPECT_EQ(s.isUnsigned, c.isUnsigned);
        EXPECT_EQ(s.kind, c.kind);
    }
}

// Turns a hex string into bytes two digits at a time; a trailing odd digit is ignored, and
// std::stoi throws on a pair that is not hex.
std::vector<unsigned char> Hex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Sign nibble D is negative and C or F positive; negative zero reads as plain zero. The value
// keeps the given scale, so zero at scale 2 is 0.00, and 31 digits decode without loss.
TEST(PackedDecimal, DecodesExactly)
{
    struct Case {
        const char* hex;
        int precision, scale;
        const char* text;
    } cases[] = {
        {"12345D", 5, 2, "-123.45"},
        {"12345C", 5, 2, "123.45"},
        {"12345F", 5, 2, "123.45"},
        {"01234C", 4, 0, "1234"},
        {"00029C", 5, 2, "0.29"},
        {"00000D", 5, 2, "0.00"},         // negative zero is zero
        {"029C", 3, 3, "0.029"},          // scale equal to the digit count
        // 31 digits, the server's widest decimal: every digit kept.
        {"1234567890123456789012345678901C", 31, 10, "123456789012345678901.2345678901"},
        {"9999999999999999999999999999999D", 31, 0, "-9999999999999999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::vector<unsigned char> b = Hex(c.hex);
        TDWExactNumericType v;
        Tavlor::DecodePackedDecimal(b.data(), b.size(), c.precision, c.scale, v);
        EXPECT_EQ(v, TDWExactNumericType(c.text, true)) << v.ToString();
        // The scale has to match the requested one, besides the value.
        EXPECT_EQ(v.GetScale(), c.scale);
    }
}

// Two bytes cannot hold five digits and a sign, so 1234 is too short. A scale above the precision,
// precision 0 and precision 64 are each refused by an ErrorException.
TEST(PackedDecimal, RefusesBadInput)
{
    struct Case {
        const char* hex;
        int precision, scale;
    } cases[] = {
        {"1A345C", 5, 2},  // digit nibble above 9
        {"1234", 5, 2},    // too short
        {"12345C", 5, 6},  // scale above the digit count
        {"12345C", 0, 0},  // no precision
        {"12345C", 64, 0}, // precision out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::vector<unsigned char> b = Hex(c.hex);
        TDWExactNumericType v;
        EXPECT_THROW(Tavlor::DecodePackedDecimal(b.data(), b.size(), c.precision, c.scale, v), ErrorException);
    }
}

// Dates read as year-month-day and times with or without seconds. The timestamp fraction is scaled
// to nanoseconds by its digit count, so .123456 gives 123456000 and .5 gives 500000000, and digits
// past the ninth are dropped.
TEST(DateTimeText, DecodesServerTexts)
{
    EXPECT_EQ(Tavlor::DecodeDate("2015-06-30", 10), TDWDate(2015, 6, 30));
    EXPECT_EQ(Tavlor::DecodeTime("10:20:30", 8), TDWTime(10, 20, 30, 0));
    EXPECT_EQ(Tavlor::DecodeTime("10:20", 5), TDWTime(10, 20, 0, 0));

    struct Case {
        const char* text;
        simba_uint32 fraction;
    } ts[] = {
        {"2015-06-30-23.59.59.000000500", 500},        // nine digits: nanoseconds as written
        {"2015-06-30-23.59.59.123456", 123456000},     // six digits scaled
        {"2015-06-30-23.59.59.5", 500000000},
        {"2015-06-30-23.59.59.1234567891", 123456789}, // digits past the ninth cut
        {"2015-06-30-23.59.59", 0},                    // no fraction
        {"2015/06/30T23:59:59,5", 500000000},          // any separator but a blank
    };
    for (const Case& c : ts) {
        SCOPED_TRACE(c.text);
        const TDWTimestamp v = Tavlor::DecodeTimestamp(c.text, std::strlen(c.text));
        EXPECT_EQ(v, TDWTimestamp(2015, 6, 30, 23, 59, 59, c.fraction));
    }
}

// Refused: a date without its day, month 13, 30 February, an empty text, a year too large to hold,
// hour 25, 31 June, and an hour field of 70000.
TEST(DateTimeText, RefusesTextsThatAreNoValue)
{
    const char* dates[] = {"2015-06", "2015-13-01", "2015-02-30", "", "99999999999999999999-01-01"};
    for (const char* d : dates) {
        SCOPED_TRACE(d);
        EXPECT_THROW(Tavlor::DecodeDate(d, std::strlen(d)), ErrorException);
    }
    EXPECT_THROW(Tavlor::DecodeTime("25:00:00", 8), ErrorException);
    EXPECT_THROW(Tavlor::DecodeTimestamp("2015-06-31-00.00.00.0", 21), ErrorException);
    EXPECT_THROW(Tavlor::DecodeTimestamp("2015-06-30-70000.00.00.0", 24), ErrorException);
}

// Fixed cells are big-endian: FF FE is -2, 80 00 00 00 is the lowest 32-bit value, and 00 00 00 01
// 00 00 00 02 is 0x100000002. Only the decimal reads precision and scale from the arguments; the
// other kinds get 0 for both.
TEST(FixedCells, WriteTheKitRepresentation)
{
    {
        SqlData d(5);
        const unsigned char b[] = {0xFF, 0xFE};
        Tavlor::DecodeFixedCell(ValueKind::Int16, b, 2, 0, 0, &d);
        EXPECT_FALSE(d.IsNull());
        EXPECT_EQ(d.GetValue<simba_int16>(), -2);
    }
    {
        SqlData d(4);
        const unsigned char b[] = {0x80, 0x00, 0x00, 0x00};
        Tavlor::DecodeFixedCell(ValueKind::Int32, b, 4, 0, 0, &d);
        EXPECT_EQ(d.GetValue<simba_int32>(), INT32_MIN);
    }
    {
        SqlData d(-5);
        const unsigned char b[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
        Tavlor::DecodeFixedCell(ValueKind::Int64, b, 8, 0, 0, &d);
        EXPECT_EQ(d.GetValue<simba_int64>(), 0x100000002LL);
    }
    {
        SqlData d(7);
        const unsigned char b[] = {0x3F, 0xC0, 0x00, 0x00}; // 1.5f
        Tavlor::DecodeFixedCell(ValueKind::Real, b, 4, 0, 0, &d);
        EXPECT_EQ(d.GetValue<float>(), 1.5f);
    }
    {
        SqlData d(8);
        const unsigned char b[] = {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}; // -pi
        Tavlor::DecodeFixedCell(ValueKind::Double, b, 8, 0, 0, &d);
        EXPECT_EQ(d.GetValue<double>(), -3.141592653589793);
    }
    // Any nonzero byte, such as 0xF1, is written as 1.
    for (unsigned char raw : {0x00, 0x01, 0xF1}) {
        SqlData d(-7, true);
        Tavlor::DecodeFixedCell(ValueKind::Bit, &raw, 1, 0, 0, &d);
        EXPECT_EQ(d.GetValue<simba_uint8>(), raw ? 1 : 0);
    }
    {
        SqlData d(3);
        const unsigned char b[] = {0x12, 0x34, 0x5D};
        Tavlor::DecodeFixedCell(ValueKind::Decimal, b, 3, 5, 2, &d);
        EXPECT_EQ(d.GetValue<TDWExactNumericType>().ToString(), "-123.45");
    }
    {
        // The three fraction digits .789 become 789000000 nanoseconds.
        SqlData d(93);
        const char* t = "2001-02-03-04.05.06.789";
        Tavlor::DecodeFixedCell(ValueKind::Timestamp, reinterpret_cast<const unsigned char*>(t), std::strlen(t), 0, 0,
                                &d);
        EXPECT_EQ(d.GetValue<TDWTimestamp>(), TDWTimestamp(2001, 2, 3, 4, 5, 6, 789000000));
    }
}

// Every length is below the width of its kind, such as one byte for a 16-bit value or none for a
// bit, and each is refused with an ErrorException.
TEST(FixedCells, ShortValuesAreRefused)
{
    const unsigned char b[] = {0x01, 0x02, 0x03};
    struct Case {
        ValueKind kind;
        simba_int16 type;
        size_t length;
    } cases[] = {{ValueKind::Int16, 5, 1}, {ValueKind::Int32, 4, 3}, {ValueKind::Int64, -5, 3},
                 {ValueKind::Real, 7, 3},  {ValueKind::Double, 8, 3}, {ValueKind::Bit, -7, 0}};
    for (const Case& c : cases) {
        SqlData d(c.type);
        EXPECT_THROW(Tavlor::DecodeFixedCell(c.kind, b, c.length, 0, 0, &d), ErrorException);
    }
}

} // namespace
