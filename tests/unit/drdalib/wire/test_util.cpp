/*
 * Checks the DRDA wire helpers of DRDAUtil: the ASCII and EBCDIC tables and converters, the DB2
 * type code maps, the big-endian number decoders, and packed decimal packing from text and doubles
 * and unpacking back to text. The expected EBCDIC tables are built here from hex rows, and the
 * reverse table is made by inverting the forward one. Both are then compared with the library's
 * tables on every byte. The packing tests prefill their buffers with 0xAA, so any byte written
 * past the packed length, or written by a refused call, shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "drdalib/dexcept.h"
#include "drdalib/dutil.h"
#include "support/HexBytes.h"

using drda::util::DRDAUtil;
using tavlor_test::X;

namespace {

// Builds a byte string from integer codes, so test cases can hold NUL bytes and bytes above 0x7F;
// the cast keeps the low eight bits of each code in a char.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// The printable ASCII rows 0x20..0x7E of the ASCII to EBCDIC mapping, written
// out independently of the implementation's table.
const char* const kPrintableRows[6] = {
    "40 5A 7F 7B 5B 6C 50 7D 4D 5D 5C 4E 6B 60 4B 61",
    "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 7A 5E 4C 7E 6E 6F",
    "7C C1 C2 C3 C4 C5 C6 C7 C8 C9 D1 D2 D3 D4 D5 D6",
    "D7 D8 D9 E2 E3 E4 E5 E6 E7 E8 E9 AD E0 BD 5F 6D",
    "7D 81 82 83 84 85 86 87 88 89 91 92 93 94 95 96",
    "97 98 99 A2 A3 A4 A5 A6 A7 A8 A9 C0 6A D0 A1",
};

// Starts every byte at 0x4B, keeps the control bytes 0x00..0x1F as themselves, and fills
// 0x20..0x7E from the rows; the last row has fifteen codes, so 0x7F and every byte above it keep
// 0x4B.
std::vector<int> expectedAsciiToEbcdic()
{
    std::vector<int> t(256, 0x4B);
    for (int i = 0; i < 0x20; ++i)
        t[i] = i;
    for (int row = 0; row < 6; ++row) {
        std::istringstream in(kPrintableRows[row]);
        int v, col = 0;
        // std::hex stays set on the stream, so every token of the row is read as hexadecimal; col
        // counts the codes already read in the row and places each one at 0x20 + row * 16 + col.
        while (in >> std::hex >> v)
            t[0x20 + row * 16 + col++] = v;
    }
    return t;
}

// Inverts the expected forward table: codes below 0x40 decode to themselves except three, each
// code that some printable ASCII byte maps to decodes to that byte, and every other code decodes
// to '.'.
std::vector<int> expectedEbcdicToAscii()
{
    std::vector<int> a2e = expectedAsciiToEbcdic();
    std::vector<int> t(256, '.');
    for (int i = 0; i < 0x40; ++i)
        t[i] = i;
    // These three codes are cleared after the identity loop; the printable loop below only writes
    // codes of 0x40 and above, so it cannot restore them.
    t[0x30] = t[0x31] = t[0x3E] = '.';
    // Walk the printable range backwards so that the apostrophe, not the grave
    // accent, wins the shared code 0x7D.
    for (int a = 0x7E; a >= 0x20; --a)
        if (a2e[a] >= 0x40)
            t[a2e[a]] = a;
    // Set after the loop, so both 0x4F and the code the loop gives to '|' decode to '|', as the
    // Conversions cases for 0x4F and 0x6A expect.
    t[0x4F] = '|';
    return t;
}

} // namespace

// Checks both public tables entry by entry, then each single-byte conversion against the same
// expected tables; out is reused across calls, so each conversion must replace its contents to
// leave exactly one byte.
TEST(EbcdicTables, EveryByteBothWays)
{
    const std::vector<int> a2e = expectedAsciiToEbcdic();
    const std::vector<int> e2a = expectedEbcdicToAscii();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(DRDAUtil::ASCII_TO_EBCDIC[b], a2e[b]) << "ASCII byte " << b;
        EXPECT_EQ(DRDAUtil::EBCDIC_TO_ASCII[b], e2a[b]) << "EBCDIC byte " << b;
        // Byte 0 is left out of the conversion checks because the converters stop at the first
        // NUL, so a one-byte NUL input would give an empty result.
        if (b == 0)
            continue;
        std::string out;
        DRDAUtil::ASCII_To_EBCDIC(std::string(1, static_cast<char>(b)), out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(static_cast<UCHAR>(out[0]), a2e[b]) << "ASCII byte " << b;
        DRDAUtil::EBCDIC_To_ASCII(std::string(1, static_cast<char>(b)), out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(static_cast<UCHAR>(out[0]), e2a[b]) << "EBCDIC byte " << b;
    }
}

// Covers whole strings and edge bytes: a byte beyond the ASCII rows, a NUL ending the input in
// either direction, the two ASCII bytes that share one code, an empty input, two codes decoding to
// '|', and codes that decode to '.' or to themselves.
TEST(EbcdicTables, Conversions)
{
    struct Case {
        bool toEbcdic;
        std::string in, out;
    } cases[] = {
        {true, "Derby", bytes({0xC4, 0x85, 0x99, 0x82, 0xA8})},
        {true, bytes({0x80}), bytes({0x4B})},
        {true, bytes({'A', 0, 'B'}), bytes({0xC1})},  // ends at the first 00
        {true, "`'|", bytes({0x7D, 0x7D, 0x6A})},     // the two quirks
        {true, "", ""},
        {false, bytes({0xF1, 0xF2, 0xF3}), "123"},
        {false, bytes({0x6A}), "|"},
        {false, bytes({0x4F}), "|"},
        {false, bytes({0x79}), "."},
        {false, bytes({0x30}), "."},
        {false, bytes({0x15}), bytes({0x15})},
        {false, bytes({0xC4, 0x00, 0xC5}), "D"},
    };
    for (const Case& c : cases) {
        // Prefilled, so a case fails unless the conversion replaces the output; the empty-input
        // case expects the output emptied.
        std::string out = "stale";
        if (c.toEbcdic)
            DRDAUtil::ASCII_To_EBCDIC(c.in, out);
        else
            DRDAUtil::EBCDIC_To_ASCII(c.in, out);
        EXPECT_EQ(X(out), X(c.out)) << (c.toEbcdic ? "to EBCDIC: " : "to ASCII: ") << X(c.in);
    }
}

// Each DB2 code comes as an even and odd pair that maps to the same SQL type and to wire codes
// differing in their low bit. Code 480 is chosen by length: 4 gives SQL 6 and 0x0C, while 8 gives
// SQL 8 and 0x0A. Codes 484 and 504 share one wire code while their SQL types differ.
TEST(TypeMaps, Db2CodesToSqlAndWireTypes)
{
    struct Case {
        USHORT db2, len;
        SHORT sql, wire;
    } cases[] = {
        {384, 10, 91, 0x20},  {385, 10, 91, 0x21},  {388, 8, 92, 0x22},   {389, 8, 92, 0x23},
        {392, 29, 93, 0x24},  {393, 29, 93, 0x25},  {404, 0, -4, 0xC8},   {405, 0, -4, 0xC9},
        {408, 0, -1, 0xCE},   {409, 0, -1, 0xCF},   {448, 9, 12, 0x32},   {449, 9, 12, 0x33},
        {452, 3, 1, 0x3E},    {453, 3, 1, 0x3F},    {456, 0, -1, 0x34},   {457, 0, -1, 0x35},
        {480, 4, 6, 0x0C},    {481, 4, 6, 0x0D},    {480, 8, 8, 0x0A},    {481, 8, 8, 0x0B},
        {484, 0x0502, 3, 0x0E}, {485, 0x0502, 3, 0x0F}, {492, 8, -5, 0x16}, {493, 8, -5, 0x17},
        {496, 4, 4, 0x02},    {497, 4, 4, 0x03},    {500, 2, 5, 0x04},    {501, 2, 5, 0x05},
        {504, 0x0502, 2, 0x0E}, {505, 0x0502, 2, 0x0F}, {2436, 1, -7, 0xBE}, {2437, 1, -7, 0xBF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DRDAUtil::DB2ToSQLType(c.db2, c.len), c.sql) << c.db2 << "/" << c.len;
        EXPECT_EQ(DRDAUtil::DB2ToDRDAType(c.db2, c.len), c.wire) << c.db2 << "/" << c.len;
    }
}

// The codes sit just below, between or just past the mapped ones, and at both ends of USHORT. The
// SQL map answers 0 for them, while the wire map throws a DRDAException whose text is "General
// Exception".
TEST(TypeMaps, UnknownCodes)
{
    for (USHORT code : {0, 383, 386, 999, 2438, 0xFFFF}) {
        EXPECT_EQ(DRDAUtil::DB2ToSQLType(code, 0), 0) << code;
        try {
            DRDAUtil::DB2ToDRDAType(code, 0);
            // Reached only when nothing was thrown; ADD_FAILURE records the failure but lets the
            // loop go on to the next code.
            ADD_FAILURE() << "no exception for " << code;
        } catch (const drda::DRDAException& e) {
            EXPECT_STREQ(e.what(), "General Exception");
        }
    }
}

// All inputs are big-endian: FF FE is 0xFFFE, -2 as a 16-bit value; 00 00 01 00 is 256; 80 00 ..
// 00 01 is the lowest INT64 plus one; all-FF bytes give -1 whether four or eight of them are read.
TEST(Decoders, BigEndianNumbers)
{
    const UCHAR s[] = {0xFF, 0xFE};
    const UCHAR i[] = {0x00, 0x00, 0x01, 0x00};
    const UCHAR l[] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
    const UCHAR neg[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // IEEE 754 bit patterns: 0x3FF0000000000000 is the double 1.0, 0xC0200000 is the float -2.5
    // (sign set, exponent 2^1, mantissa 1.25), and 0x7FC00000 is a quiet NaN.
    const char d[] = {0x3F, static_cast<char>(0xF0), 0, 0, 0, 0, 0, 0};
    const char f[] = {static_cast<char>(0xC0), 0x20, 0, 0};
    const char nan[] = {0x7F, static_cast<char>(0xC0), 0, 0};
    EXPECT_EQ(DRDAUtil::MakeShort(s), -2);
    EXPECT_EQ(DRDAUtil::MakeInt(i), 256);
    EXPECT_EQ(DRDAUtil::MakeInt(neg), -1);
    EXPECT_EQ(DRDAUtil::MakeLong(l), std::numeric_limits<INT64>::min() + 1);
    EXPECT_EQ(DRDAUtil::MakeLong(neg), -1);
    EXPECT_EQ(DRDAUtil::MakeDouble(d), 1.0);
    EXPECT_EQ(DRDAUtil::MakeFloat(f), -2.5f);
    EXPECT_TRUE(std::isnan(DRDAUtil::MakeFloat(nan)));
}

// Packing from exact decimal text. Every refused row must leave the output untouched.
TEST(PackedDecimal, FromText)
{
    // Each row gives the packed bytes as hex: one nibble per digit, then a sign nibble, C for
    // positive and D for negative. For example, "12.345" with precision 4 and scale 2 keeps two
    // integer and two fraction digits, 1234, which a leading zero nibble pads to 01 23 4C.
    struct Case {
        const char* text;
        int precision, scale;
        const char* packed;  // nullptr: refused
    } cases[] = {
        {"0.29", 5, 2, "00 02 9C"},
        {"1.15", 5, 2, "00 11 5C"},
        {"4.35", 5, 2, "00 43 5C"},
        {"1.005", 5, 3, "01 00 5C"},
        {"-1.5", 5, 2, "00 15 0D"},
        {"12.345", 4, 2, "01 23 4C"},        // third decimal cut, not rounded
        {"-9.999", 3, 2, "99 9D"},            // cut toward zero, even when negative
        {"+.5", 3, 1, "00 5C"},
        {"7.", 1, 0, "7C"},
        {"000123", 3, 0, "12 3C"},            // leading zeros are not integer digits
        {"-0.001", 5, 2, "00 00 0C"},         // zero after cutting is positive
        {"0", 1, 1, "0C"},
        {"1234567890123456789012345678901", 31, 0,
         "12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 1C"},
        {"-0.1234567890123456789012345678901", 31, 31,
         "12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 1D"},
        {"99999999999999999999.99999999999", 31, 11,
         "99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 9C"},
        {"1234.5", 5, 2, nullptr},            // integer digits exceed precision - scale
        {"100", 4, 2, nullptr},
        {"1", 3, 3, nullptr},
        {"12345678901234567890123456789012", 31, 0, nullptr},
        {"", 5, 2, nullptr},
        {"-", 5, 2, nullptr},
        {".", 5, 2, nullptr},
        {"abc", 5, 2, nullptr},
        {"1e5", 9, 0, nullptr},
        {" 1", 5, 2, nullptr},
        {"1 ", 5, 2, nullptr},
        {"1.2.3", 5, 2, nullptr},
        {"--1", 5, 2, nullptr},
        {"NaN", 5, 2, nullptr},
        {"1", 0, 0, nullptr},                 // precision out of range
        {"1", 5, -1, nullptr},
        {"1", 5, 6, nullptr},
    };
    for (const Case& c : cases) {
        char out[40];
        // Fills the buffer with 0xAA so that any byte written beyond the packed value shows.
        std::memset(out, 0xAA, sizeof out);
        bool ok = DRDAUtil::ConvertTextToDecimal(out, c.text, c.precision, c.scale);
        SCOPED_TRACE(std::string(c.text) + " p" + std::to_string(c.precision) + " s" + std::to_string(c.scale));
        // A packed value of precision p takes p / 2 + 1 bytes: precision 5 gives 3 bytes (five
        // digits plus the sign nibble), precision 4 also gives 3 with a pad nibble, and precision
        // 31 gives 16. Refused rows reset written to 0, so the check below demands the whole
        // buffer untouched.
        size_t written = c.precision > 0 ? static_cast<size_t>(c.precision / 2 + 1) : 0;
        if (c.packed == nullptr) {
            EXPECT_FALSE(ok);
            written = 0;
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(X(std::string(out, written)), c.packed);
        }
        for (size_t k = written; k < sizeof out; ++k)
            ASSERT_EQ(static_cast<UCHAR>(out[k]), 0xAA) << "byte " << k << " written";
    }
    // A text holding a NUL byte is not a number.
    char out[4] = {};
    // The literal is split after \0 so that the 2 is not read into an octal escape; the explicit
    // length of 3 keeps the NUL inside the string.
    EXPECT_FALSE(DRDAUtil::ConvertTextToDecimal(out, std::string("1\0" "2", 3), 5, 0));
}

// A double goes through its shortest round-trip text, so it packs as the
// decimal the user wrote, and beyond the 64-bit range values still pack exactly.
TEST(PackedDecimal, FromDouble)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int precision, scale;
        const char* packed;  // nullptr: refused
    } cases[] = {
        {0.29, 5, 2, "00 02 9C"},
        {1.15, 5, 2, "00 11 5C"},
        {4.35, 5, 2, "00 43 5C"},
        {1.005, 5, 3, "01 00 5C"},
        {-1.5, 5, 2, "00 15 0D"},
        {12.345, 4, 2, "01 23 4C"},
        {-0.0, 3, 1, "00 0C"},
        {1e20, 21, 0, "10 00 00 00 00 00 00 00 00 00 0C"},
        {1234.5, 5, 2, nullptr},
        {1e300, 31, 0, nullptr},
        {std::nan(""), 5, 2, nullptr},
        {inf, 5, 2, nullptr},
        {-inf, 5, 2, nullptr},
    };
    for (const Case& c : cases) {
        char out[40];
        std::memset(out, 0xAA, sizeof out);
        // Returns the number of bytes written, or 0 when the value is refused. -0.0 packs as
        // positive zero, and 1e20 at precision 21 needs 21 digits plus a sign, 11 bytes beginning
        // 10.
        int n = DRDAUtil::ConvertDoubleToDecimal(out, c.value, c.precision, c.scale);
        SCOPED_TRACE(std::to_string(c.value) + " p" + std::to_string(c.precision) + " s" + std::to_string(c.scale));
        if (c.packed == nullptr) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(static_cast<UCHAR>(out[0]), 0xAA);
        } else {
            ASSERT_EQ(n, c.precision / 2 + 1);
            EXPECT_EQ(X(std::string(out, static_cast<size_t>(n))), c.packed);
            EXPECT_EQ(static_cast<UCHAR>(out[n]), 0xAA);
        }
    }
    // The exact text is written without an exponent even for 1e21, and NaN gives an empty string.
    EXPECT_EQ(DRDAUtil::DoubleToExactText(0.1), "0.1");
    EXPECT_EQ(DRDAUtil::DoubleToExactText(1e21), "1000000000000000000000");
    EXPECT_EQ(DRDAUtil::DoubleToExactText(std::nan("")), "");
}

// The text keeps every digit nibble, leading zeros included, and carries a minus only for sign D.
// Precision 4 occupies the same three bytes as precision 5, and its text shows all five digit
// nibbles. With the scale equal to the digit count, no zero precedes the point. A larger or
// negative scale, precision 0 or a digit nibble above 9 throws.
TEST(PackedDecimal, ToText)
{
    struct Case {
        std::string packed;
        int precision, scale;
        const char* text;  // nullptr: throws
    } cases[] = {
        {bytes({0x00, 0x00, 0x0C}), 5, 0, "00000"},
        {bytes({0x12, 0x3C}), 3, 1, "12.3"},
        {bytes({0x01, 0x23, 0x4D}), 5, 2, "-012.34"},
        {bytes({0x01, 0x23, 0x4B}), 5, 2, "012.34"},   // only D is negative
        {bytes({0x01, 0x23, 0x4C}), 4, 2, "012.34"},
        {bytes({0x12, 0x3D}), 3, 3, "-.123"},          // scale equal to the digit count
        {bytes({0x12, 0x3C}), 3, 4, nullptr},          // scale larger than the digit count
        {bytes({0x12, 0x3C}), 3, -1, nullptr},
        {bytes({0x1C}), 0, 0, nullptr},
        {bytes({0x1A, 0x3C}), 3, 0, nullptr},          // a digit nibble above 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(X(c.packed) + " p" + std::to_string(c.precision) + " s" + std::to_string(c.scale));
        if (c.text == nullptr) {
            EXPECT_THROW(DRDAUtil::ConvertDecimalToString(c.packed.data(), c.precision, c.scale),
                         drda::DRDAException);
        } else {
            EXPECT_EQ(DRDAUtil::ConvertDecimalToString(c.packed.data(), c.precision, c.scale), c.text);
        }
    }
}

// Precision 31 fills exactly the 16-byte buffer; each text comes back digit for digit, except that
// the leading integer zero is dropped when the scale is 31.
TEST(PackedDecimal, ThirtyOneDigitsRoundTrip)
{
    struct Case {
        const char* text;
        int scale;
        const char* back;
    } cases[] = {
        {"-1234567890.123456789012345678901", 21, "-1234567890.123456789012345678901"},
        {"9999999999999999999999999999999", 0, "9999999999999999999999999999999"},
        {"0.0000000000000000000000000000001", 31, ".0000000000000000000000000000001"},
    };
    for (const Case& c : cases) {
        char out[16];
        ASSERT_TRUE(DRDAUtil::ConvertTextToDecimal(out, c.text, 31, c.scale)) << c.text;
        EXPECT_EQ(DRDAUtil::ConvertDecimalToString(out, 31, c.scale), c.back);
    }
}
