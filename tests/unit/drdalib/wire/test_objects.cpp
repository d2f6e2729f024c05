// SQL text, parameter data and LOB objects, and the FD:OCA constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drdalib/dobjects.h"
#include "support/HexBytes.h"

using namespace drda;
using drda::types::buffer;
using tavlor_test::H;
using tavlor_test::X;

namespace {

template <class T> std::string raw(T v)
{
    // Numeric inputs are given in host byte order. The expected data elsewhere is always
    // big-endian, so any byte reordering is done by addDTA.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class Obj> std::string built(Obj& o)
{
    // The stray byte must vanish from the output, which shows that build empties the buffer.
    // Callers check size() themselves, since some objects report it separately.
    buffer out;
    out.putUCHAR(0xEE); // build empties the buffer first
    EXPECT_TRUE(o.build(out));
    return out.asString();
}

} // namespace

TEST(Objects, SqlStatementText)
{
    // 24 bytes for 8 characters: the total is the text length + 16. The length after the frame
    // header holds the text length + 6 (14 here). The text is preceded by a zero byte and a 4-byte
    // big-endian length, and followed by FF.
    DRDA_SQLSTT values(3, 1, "VALUES 1");
    EXPECT_EQ(X(built(values)), X(H("00 18 D0 03 00 01 00 0E 24 14 00 00 00 00 08") + "VALUES 1" + H("FF")));
    EXPECT_EQ(values.size(), 24u);

    // Up to a payload of 32763 bytes the short form; one more switches to
    // the extended length.
    struct Case {
        size_t n;
        std::string head;
        size_t total;
    };
    // Up to n = 32757 the two bytes after the frame header hold n + 6, and 32757 + 6 = 32763 = 7F
    // FB. From 32758 on they hold 80 08, and four more bytes carry n + 6 (32764, 100006), so the
    // total grows from n + 16 to n + 20. The first two bytes carry the low 16 bits of the total:
    // 80 05 = 32773, and 86 B4 for 100020.
    const Case cases[] = {
        {32757, H("80 05 D0 03 00 01 7F FB 24 14 00 00 00 7F F5"), 32773},
        {32758, H("80 0A D0 03 00 01 80 08 24 14 00 00 7F FC 00 00 00 7F F6"), 32778},
        {100000, H("86 B4 D0 03 00 01 80 08 24 14 00 01 86 A6 00 00 01 86 A0"), 100020},
    };
    for (const auto& c : cases) {
        DRDA_SQLSTT big(3, 1, std::string(c.n, 'x'));
        std::string out = built(big);
        EXPECT_EQ(out.size(), c.total) << c.n;
        EXPECT_EQ(big.size(), c.total) << c.n;
        EXPECT_EQ(X(out.substr(0, c.head.size())), X(c.head)) << c.n;
        EXPECT_EQ(static_cast<unsigned char>(out.back()), 0xFF) << c.n;
    }
}

TEST(Objects, SqldtaWithOneInteger)
{
    DRDA_SQLDTA dta(3, 1);
    int32_t five = 5;
    // The arguments are: type 0x03, a declared size of 4, the value pointer and its byte count,
    // and the null flag.
    ASSERT_TRUE(dta.addDTA(0x03, 4, &five, 4, false));
    // 36 = 10 + 16 + 10. The 16-byte descriptor is its 4-byte header, a 6-byte group triplet
    // holding the single entry 03 00 04, and the fixed 6-byte row-layout triplet. The 10-byte data
    // parameter is its header, then 00 for the row group, 00 for the indicator, and 5 in
    // big-endian order.
    EXPECT_EQ(X(built(dta)), X(H("00 24 D0 03 00 01 00 1E 24 12"
                                 " 00 10 00 10 06 76 D0 03 00 04 06 71 E4 D0 00 01"
                                 " 00 0A 14 7A 00 00 00 00 00 05")));
    EXPECT_EQ(dta.size(), 36u);
}

// One row per type: the descriptor entry and the data bytes after the row
// group's leading 00. Null, '' and an empty LOB are three different things.
TEST(Objects, ParameterValuesByType)
{
    struct Case {
        const char* name;
        UCHAR type;
        size_t sizeMax;
        std::string value;
        bool isNull;
        std::string dsc;
        std::string data;
    };
    const std::string ts = "2015-03-07-09.05.01.000005000";
    // Odd types get a 00 indicator before the value and even types do not. A null sent under an
    // even type switches the descriptor to the odd type and writes only FF. For decimals, sizeMax
    // holds the precision in its high byte and the scale in its low byte. Digits are packed two
    // per byte, with C or D as the sign nibble and a leading zero nibble for even precision; extra
    // fraction digits are cut. LOB descriptors always show 80 04, and their data carries only a
    // 4-byte length. Variable types carry a 2-byte length.
    const Case cases[] = {
        {"integer", 0x02, 4, raw<int32_t>(5), false, H("02 00 04"), H("00 00 00 05")},
        {"nullable integer", 0x03, 4, raw<int32_t>(-2), false, H("03 00 04"), H("00 FF FF FF FE")},
        {"null integer", 0x03, 4, "", true, H("03 00 04"), H("FF")},
        {"null into a non-nullable type", 0x02, 4, "", true, H("03 00 04"), H("FF")},
        {"smallint", 0x05, 2, raw<int16_t>(-2), false, H("05 00 02"), H("00 FF FE")},
        {"bigint", 0x17, 8, raw<int64_t>(0x0102030405060708LL), false, H("17 00 08"),
         H("00 01 02 03 04 05 06 07 08")},
        {"real", 0x0D, 4, raw<float>(1.0f), false, H("0D 00 04"), H("00 3F 80 00 00")},
        {"double", 0x0B, 8, raw<double>(1.0), false, H("0B 00 08"), H("00 3F F0 00 00 00 00 00 00")},
        {"decimal -1.5", 0x0F, 0x0502, "-1.5", false, H("0F 05 02"), H("00 00 15 0D")},
        {"decimal 0.29", 0x0F, 0x0502, "0.29", false, H("0F 05 02"), H("00 00 02 9C")},
        {"decimal 1.15", 0x0E, 0x0502, "1.15", false, H("0E 05 02"), H("00 11 5C")},
        {"decimal 4.35 at scale 3", 0x0E, 0x0503, "4.35", false, H("0E 05 03"), H("04 35 0C")},
        {"decimal 1.005 at scale 3", 0x0E, 0x0503, "1.005", false, H("0E 05 03"), H("01 00 5C")},
        {"decimal cut, not rounded", 0x0E, 0x0402, "12.345", false, H("0E 04 02"), H("01 23 4C")},
        {"decimal 31 digits", 0x0E, 0x1F00, "1234567890123456789012345678901", false, H("0E 1F 00"),
         H("12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 1C")},
        {"date", 0x21, 10, "2024-01-31", false, H("21 00 0A"), H("00") + "2024-01-31"},
        {"time", 0x22, 8, "12:34:56", false, H("22 00 08"), "12:34:56"},
        {"timestamp", 0x25, 26, ts, false, H("25 00 1A"), H("00") + ts},
        {"varchar", 0x33, 32, "abc", false, H("33 00 20"), H("00 00 03 61 62 63")},
        {"empty varchar", 0x33, 32, "", false, H("33 00 20"), H("00 00 00")},
        {"empty non-nullable varchar", 0x32, 32, "", false, H("32 00 20"), H("00 00")},
        {"null varchar", 0x33, 32, "", true, H("33 00 20"), H("FF")},
        {"char", 0x3F, 1, "x", false, H("3F 00 01"), H("00 00 01 78")},
        {"long varchar", 0x35, 32700, "hi", false, H("35 7F BC"), H("00 00 02 68 69")},
        {"boolean", 0xBF, 1, H("01"), false, H("BF 00 01"), H("00 01")},
        {"clob", 0xCF, 0x8004, "abc", false, H("CF 80 04"), H("00 00 00 00 03")},
        {"empty clob", 0xCF, 100, "", false, H("CF 80 04"), H("00 00 00 00 00")},
        {"empty non-nullable blob", 0xC8, 100, "", false, H("C8 80 04"), H("00 00 00 00")},
        {"null clob", 0xCE, 100, "", true, H("CF 80 04"), H("FF")},
    };
    for (const auto& c : cases) {
        FDO_GDARLO_DTA p;
        // Each case uses a new object, so the descriptor and data hold that one value only.
        ASSERT_TRUE(p.addDTA(c.type, c.sizeMax, c.value.data(), c.value.size(), c.isNull)) << c.name;
        EXPECT_STREQ(p.refusal(), "") << c.name;
        EXPECT_EQ(X(p.dsc().payload().asString()), X(c.dsc)) << c.name;
        // Data starts with the row group's 00, which is added once before the first value.
        EXPECT_EQ(X(p.dta().payload().asString()), X(H("00") + c.data)) << c.name;
    }
}

// Values that cannot be sent as they stand are refused before anything is
// written, with the SQLSTATE the statement reports.
TEST(Objects, ParameterValuesRefused)
{
    struct Case {
        const char* name;
        UCHAR type;
        size_t sizeMax;
        std::string value;
        const char* state;
    };
    const Case cases[] = {
        {"decimal overflow", 0x0F, 0x0502, "1234.5", "22003"},
        {"decimal overflow, negative", 0x0E, 0x0502, "-1000", "22003"},
        {"decimal NaN", 0x0F, 0x0502, "nan", "22003"},
        {"decimal infinity", 0x0F, 0x0502, "inf", "22003"},
        {"decimal -infinity", 0x0F, 0x0502, "-Infinity", "22003"},
        {"decimal not a number", 0x0F, 0x0502, "12a", "22018"},
        {"decimal exponent", 0x0F, 0x0502, "1e2", "22018"},
        {"decimal point only", 0x0F, 0x0502, ".", "22018"},
        {"decimal empty", 0x0F, 0x0502, "", "22018"},
        {"decimal scale above precision", 0x0F, 0x0306, "1", "22003"},
        {"integer empty", 0x02, 4, "", "22018"},
        {"nullable integer empty", 0x03, 4, "", "22018"},
        {"integer short", 0x02, 4, raw<int16_t>(1), "22018"},
        {"double empty", 0x0B, 8, "", "22018"},
        {"boolean empty", 0xBF, 1, "", "22018"},
        {"date too short", 0x21, 10, "2024-1-31", "22007"},
        {"date empty", 0x20, 10, "", "22007"},
        {"timestamp of 26", 0x25, 26, "2015-03-07-09.05.01.000005", "22007"},
        {"varchar over 65535", 0x33, 32672, std::string(65536, 'v'), "22001"},
        {"unknown type", 0x50, 4, "abcd", "HY004"},
    };
    for (const auto& c : cases) {
        FDO_GDARLO_DTA p;
        int32_t one = 1;
        // A valid integer goes in first, so the checks below show that a refused value leaves the
        // earlier descriptor and data byte for byte as they were.
        ASSERT_TRUE(p.addDTA(0x03, 4, &one, 4, false));
        std::string dsc = p.dsc().payload().asString(), data = p.dta().payload().asString();
        EXPECT_FALSE(p.addDTA(c.type, c.sizeMax, c.value.data(), c.value.size(), false)) << c.name;
        // refusal() reports the SQLSTATE of the last refusal. Digits beyond the precision give
        // 22003 (4 integer digits against 5 - 2 = 3 allowed). Bytes of the wrong size give 22018,
        // as with a 2-byte value for a 4-byte integer. A timestamp must have 29 characters, so 26
        // are refused.
        EXPECT_STREQ(p.refusal(), c.state) << c.name;
        EXPECT_EQ(p.dsc().payload().asString(), dsc) << c.name;
        EXPECT_EQ(p.dta().payload().asString(), data) << c.name;
    }
    FDO_GDARLO_DTA p;
    std::string v(65535, 'v');
    // 65535 bytes are accepted under the same sizeMax of 32672. So the 2-byte length limits a
    // varchar here, not sizeMax.
    EXPECT_TRUE(p.addDTA(0x33, 32672, v.data(), v.size(), false));
}

// More than 84 values: a full NGDA triplet, then continuation triplets of up
// to 84 entries; the descriptor is refused only above 32763 bytes.
TEST(Objects, ManyParametersUseContinuationTriplets)
{
    struct Case {
        size_t n;
        std::vector<std::string> heads; // header of each group triplet
    };
    // A full triplet is 3 + 84 × 3 = 255 = FF. For 85 values the continuation holds one entry (6).
    // For 200 values it is 84 + 84 + 32, so the last triplet is 3 + 96 = 0x63.
    const Case cases[] = {
        {84, {H("FF 76 D0")}},
        {85, {H("FF 76 D0"), H("06 7F 00")}},
        {200, {H("FF 76 D0"), H("FF 7F 00"), H("63 7F 00")}},
    };
    for (const auto& c : cases) {
        DRDA_SQLDTA dta(3, 1);
        for (size_t i = 0; i < c.n; ++i) {
            int32_t v = static_cast<int32_t>(i);
            ASSERT_TRUE(dta.addDTA(0x03, 4, &v, 4, false));
        }
        std::string f = built(dta);
        // Bytes 10–11, right after the frame and DDM headers, hold the descriptor length. That
        // length counts its own 4-byte header, the 3-byte header of each triplet, 3 bytes per
        // value and the 6-byte row layout. For 85 values this is 4 + 6 + 255 + 6 = 271.
        size_t dscLen = (static_cast<unsigned char>(f[10]) << 8) | static_cast<unsigned char>(f[11]);
        EXPECT_EQ(dscLen, 4 + 3 * c.heads.size() + 3 * c.n + 6) << c.n;
        EXPECT_EQ(X(f.substr(12, 2)), "00 10");
        size_t at = 14;
        for (const auto& head : c.heads) {
            EXPECT_EQ(X(f.substr(at, 3)), X(head)) << c.n;
            // The number of entries in a triplet comes from its length byte, (length − 3) / 3.
            size_t entries = (static_cast<unsigned char>(head[0]) - 3) / 3;
            for (size_t e = 0; e < entries; ++e)
                EXPECT_EQ(X(f.substr(at + 3 + 3 * e, 3)), "03 00 04");
            at += 3 + 3 * entries;
        }
        EXPECT_EQ(X(f.substr(at, 6)), "06 71 E4 D0 00 01") << c.n;
        EXPECT_EQ(at + 6, 10 + dscLen) << c.n;
        // The data follow all values, in order: the last value is n - 1.
        EXPECT_EQ(X(f.substr(f.size() - 4)), X(std::string(1, '\0') + raw<char>(0) + raw<char>(0) +
                                              raw<char>(static_cast<char>(c.n - 1))));
    }

    // The descriptor's payload may grow to 32763 bytes: 10790 values fit.
    FDO_GDARLO_DTA many;
    int32_t v = 7;
    for (int i = 0; i < 10790; ++i)
        ASSERT_TRUE(many.addDTA(0x02, 4, &v, 4, false));
    // 10790 values make 128 full triplets and one of 38, which is 129 × 3 + 10790 × 3 + 6 + 4 =
    // 32767 bytes. One more value would add 3 bytes and push the payload past 32763, so it is
    // refused with 54001 and nothing is written.
    EXPECT_FALSE(many.addDTA(0x02, 4, &v, 4, false));
    EXPECT_STREQ(many.refusal(), "54001");
    EXPECT_EQ(many.dsc().size(), 32767u);
}

// Above 32763 bytes the data parameter and the SQLDTA take the extended length.
TEST(Objects, LargeDataUsesExtendedLengths)
{
    DRDA_SQLDTA dta(3, 1);
    std::string v(40000, 'a');
    ASSERT_TRUE(dta.addDTA(0x33, 32672, v.data(), v.size(), false));
    std::string f = built(dta);
    // FDODTA payload 1 + 1 + 2 + 40000 = 40004; S = 16 + 40012 = 40028.
    EXPECT_EQ(f.size(), 40042u);
    // The total 40042 is 0x9C6A. The SQLDTA takes 80 08 and its 4-byte length S = 0x9C5C = 40028.
    EXPECT_EQ(X(f.substr(0, 14)), "9C 6A D0 03 00 01 80 08 24 12 00 00 9C 5C");
    // Offset 30 is the 14-byte header plus the 16-byte descriptor. The data parameter uses 80 08
    // and its payload 40004 = 0x9C44. That payload is 00 for the row group, 00 for the indicator
    // and the 2-byte length 9C 40 = 40000, followed by the text.
    EXPECT_EQ(X(f.substr(30, 12)), "80 08 14 7A 00 00 9C 44 00 00 9C 40");
}

TEST(Objects, ExternalizedLobValues)
{
    DRDA_FDOEXT clob(3, 1, 0xCF, "abc", 3);
    // 15 = 6 + 9, where the DDM length 9 is 4 + 5. Type 0xCF puts a 00 before the bytes and 7F
    // after them.
    EXPECT_EQ(X(built(clob)), "00 0F D0 03 00 01 00 09 14 6C 00 61 62 63 7F");
    DRDA_FDOEXT blob(0x53, 1, 0xC8, "\x01\x02", 2);
    // Type 0xC8 writes the bytes with no leading 00, so the DDM length is 4 + 3 = 7.
    EXPECT_EQ(X(built(blob)), "00 0D D0 53 00 01 00 07 14 6C 01 02 7F");

    std::string big(40000, 'b');
    DRDA_FDOEXT large(3, 1, 0xC8, big.data(), big.size());
    std::string f = built(large);
    EXPECT_EQ(f.size(), 40015u);
    EXPECT_EQ(large.size(), 40015u);
    // 40015 = 6 + 4 + 4 + 40000 + 1. The extended length 9C 41 = 40001 counts the bytes and the
    // trailing 7F.
    EXPECT_EQ(X(f.substr(0, 14)), "9C 4F D0 03 00 01 80 08 14 6C 00 00 9C 41");
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x7F);

    DRDA_FDOEXT copy(clob);
    // A copy builds the same bytes as the object it was copied from.
    EXPECT_EQ(built(copy), built(clob));
}

TEST(Objects, EnvironmentDescriptor)
{
    std::string d = FDOConstants::ALL_EDU_DESC().asString();
    ASSERT_EQ(d.size(), 687u);
    // 38 well-formed triplets: a length of 3 plus 3-byte entries, of the
    // row-layout or (nullable) group-array types, ending exactly at 687.
    std::vector<size_t> offsets;
    size_t at = 0;
    while (at < d.size()) {
        unsigned len = static_cast<unsigned char>(d[at]);
        unsigned type = static_cast<unsigned char>(d[at + 1]);
        // A length of at least 6 and a multiple of 3 means a 3-byte triplet header plus at least
        // one 3-byte entry.
        EXPECT_TRUE(len >= 6 && (len - 3) % 3 == 0) << at;
        EXPECT_TRUE(type == 0x71 || type == 0x75 || type == 0x76) << at;
        offsets.push_back(at);
        at += len;
    }
    EXPECT_EQ(at, 687u);
    ASSERT_EQ(offsets.size(), 38u);
    // Spot-checks that triplets begin at these offsets; reaching each one needs every earlier
    // length to be right.
    const std::vector<size_t> some = {0, 6, 15, 99, 177, 204, 261, 282, 354, 459, 549, 642, 678};
    for (size_t o : some)
        EXPECT_NE(std::find(offsets.begin(), offsets.end(), o), offsets.end()) << o;
    EXPECT_EQ(X(d.substr(0, 6)), "06 76 DB 16 00 08");
    EXPECT_EQ(X(d.substr(459, 18)), "12 76 54 02 00 04 30 00 05 30 00 08 52 00 00 D1 00 00");
    EXPECT_EQ(X(d.substr(678)), "09 71 7F 68 00 01 6F 00 00");
    // These are the same six bytes that close each SQLDTA descriptor in the tests above.
    EXPECT_EQ(X(FDOConstants::SQLDTA_RLO().asString()), "06 71 E4 D0 00 01");
}

// The end-of-data pattern recognises the end of data from any server
// version, and nothing else.
TEST(Objects, EndOfDataPattern)
{
    buffer eod = FDOConstants::SQLCAGRP_EOD();
    ASSERT_EQ(eod.size(), 62u);
    auto sqlca = [](const char* code, const char* state, const char* proc) {
        // 5 + 5 + 8 + 25 + 11 + 6 + 2 = 62 bytes, the same size as the pattern. The three
        // arguments fill the code, the state and the 8 bytes after them.
        return std::string(code, 5) + state + proc + std::string(25, '\0') + std::string(11, ' ') +
               std::string(6, '\0') + H("FF FF");
    };
    const char* eodCode = "\x00\x00\x00\x00\x64";
    struct Case {
        std::string bytes;
        bool match;
    };
    const Case cases[] = {
        {sqlca(eodCode, "02000", "CSS10140"), true}, // Derby 10.14
        {sqlca(eodCode, "02000", "CSS10090"), true},
        {sqlca(eodCode, "02000", "CSS1009?"), true},
        {sqlca("\x00\x00\x00\x00\x00", "     ", "CSS10140"), false}, // success
        {sqlca(eodCode, "02000", "XSS10140"), false},
    };
    for (const auto& c : cases) {
        buffer b(reinterpret_cast<const types::bufferCls*>(c.bytes.data()), c.bytes.size());
        // The whole 62-byte compare accepts any final character in the 8-byte field ('?' included)
        // and rejects a different first character or a zero code. substr(10, 8) labels each case
        // by that field.
        EXPECT_EQ(b.compare(eod, 62) == 0, c.match) << c.bytes.substr(10, 8);
        b.seek(62 - FDOConstants::SQLSTATE_EOD_SNIFF_SIZE);
        buffer tail = eod;
        tail.seek(62 - FDOConstants::SQLSTATE_EOD_SNIFF_SIZE);
        buffer tailPattern = tail.wrap(FDOConstants::SQLSTATE_EOD_SNIFF_SIZE);
        // The tail compares equal in every case, including the two the full compare rejects. So
        // the sniffed tail alone cannot tell end-of-data apart from these.
        EXPECT_EQ(b.compare(tailPattern, FDOConstants::SQLSTATE_EOD_SNIFF_SIZE), 0);
    }
}
