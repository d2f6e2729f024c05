// Query descriptors: the tree built from the environment descriptor and the
// server's triplets, and descriptors that must be refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rows_support.h"

using namespace drda;
using namespace rows_test;

namespace {

// A node as text: a group "lid(children)", a leaf "type/ll", '?' when
// nullable; the environment's SQLCA groups print without their children.
std::string shape(const iparser::IParser& n, bool deep = true)
{
    std::ostringstream os;
    os << std::hex << std::uppercase;
    if (n.lid() == 0) {
        os << int(n.type()) << '/' << n.ll() << (n.nullable() ? "?" : "");
        return os.str();
    }
    os << int(n.lid()) << (n.nullable() ? "?" : "");
    if (!deep)
        return os.str();
    os << '(';
    for (size_t i = 0; i < n.kids().size(); ++i) {
        UCHAR lid = n.kids()[i].lid();
        bool envGroup = lid == 0x54 || lid == 0xD1; // the SQLCA and its parts
        os << (i ? "," : "") << shape(n.kids()[i], !envGroup);
    }
    os << ')';
    return os.str();
}

// The one layout under the root, as text.
std::string treeOf(const Bytes& payload)
{
    DRDA_ResultSet rs;
    buffer_t f = qrydsc(payload);
    DRDA_QRYDSC d(f, rs, 3);
    if (rs.kids().size() != 1)
        return "kids=" + std::to_string(rs.kids().size());
    return shape(rs.kids()[0]);
}

} // namespace

TEST(Descriptor, TreesFromTriplets)
{
    Bytes nested = {0x06, 0x75, 0xA0, 0x02, 0x00, 0x04};                   // GDA A0: one INTEGER
    Bytes usesA0 = {0x09, 0x76, 0xD0, 0xA0, 0x00, 0x00, 0x05, 0x00, 0x02}; // NGDA D0: group A0, SMALLINT?
    Bytes rloF0 = {0x06, 0x71, 0xF0, 0xD0, 0x00, 0x01};
    struct Case {
        const char* name;
        Bytes payload;
        const char* tree;
    } cases[] = {
        {"Derby's layout: F0 over E0 over the SQLCA group and the data group",
         cat({{0x09, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x33, 0x00, 0x0A},
              {0x09, 0x71, 0xE0, 0x54, 0x00, 0x01, 0xD0, 0x00, 0x01},
              {0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00}}),
         "F0(E0(54?,D0?(2/4,33/A?)))"},
        {"a decimal keeps precision and scale in its length",
         {0x09, 0x76, 0xD0, 0x0E, 0x05, 0x02, 0x0F, 0x1F, 0x00},
         "D0?(E/502,F/1F00?)"},
        {"an entry naming an earlier group is that group",
         cat({nested, usesA0, rloF0}),
         "F0(D0?(A0(2/4),5/2?))"},
        {"0xD1 after the environment's group 0xD1 is that group, not a value",
         {0x09, 0x75, 0xD0, 0xD1, 0x00, 0x00, 0x02, 0x00, 0x04},
         "D0(D1?,2/4)"},
        {"an RLO entry naming a group defined only later is passed over",
         cat({{0x09, 0x71, 0xF0, 0xA1, 0x00, 0x01, 0x54, 0x00, 0x01}, {0x06, 0x75, 0xA1, 0x02, 0x00, 0x04},
              {0x09, 0x71, 0xF1, 0xF0, 0x00, 0x01, 0xA1, 0x00, 0x01}}),
         "F1(F0(54?),A1(2/4))"},
        {"an MDD triplet is passed over by its length",
         cat({{0x07, 0x78, 0x00, 0x05, 0x01, 0x01, 0x00}, {0x06, 0x76, 0xD0, 0x03, 0x00, 0x04}}),
         "D0?(3/4?)"},
        {"a length that is no whole number of entries drops the rest",
         {0x08, 0x76, 0xD0, 0x03, 0x00, 0x04, 0xAA, 0xBB},
         "D0?(3/4?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(treeOf(c.payload), c.tree) << c.name;
}

TEST(Descriptor, ContinuationTripletsMakeOneGroup)
{
    // 84 entries in a 255-byte NGDA, three more in a continuation of 0x0C.
    for (size_t n : {84u, 87u, 200u, 1012u}) {
        std::vector<Fdo> cols;
        for (size_t i = 0; i < n; ++i)
            cols.push_back({static_cast<uint8_t>(i % 2 ? 0x33 : 0x02), static_cast<uint16_t>(i % 2 ? 20 : 4)});
        Bytes payload = descriptor(cols);
        if (n == 87) {
            ASSERT_EQ(payload[255], 0x0C);
        }
        DRDA_ResultSet rs;
        buffer_t f = qrydsc(payload);
        DRDA_QRYDSC d(f, rs, 3);
        iparser::IParser* group = rs.getLid(0xD0);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->kids().size(), n);
        EXPECT_EQ(group->kids()[n - 1].type(), (n - 1) % 2 ? 0x33 : 0x02);
        EXPECT_EQ(group->kids()[84 % n].ll(), (84 % n) % 2 ? 20 : 4);
    }
}

TEST(Descriptor, MalformedTripletsAndOversizedTreesAreRefused)
{
    // Groups doubling at every level: 2^20 leaves from 21 small triplets.
    Bytes doubling = {0x09, 0x75, 0x81, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04};
    for (uint8_t lid = 0x82; lid <= 0x95; ++lid)
        doubling = cat({doubling, {0x09, 0x75, lid, uint8_t(lid - 1), 0x00, 0x00, uint8_t(lid - 1), 0x00, 0x00}});
    // A chain of 40 groups, each holding the one before.
    Bytes chain = {0x06, 0x75, 0x81, 0x02, 0x00, 0x04};
    for (uint8_t lid = 0x82; lid < 0x81 + 40; ++lid)
        chain = cat({chain, {0x06, 0x75, lid, uint8_t(lid - 1), 0x00, 0x00}});
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"length 2", {0x02, 0x76, 0xD0}},
        {"length 4", {0x04, 0x76, 0xD0, 0x02}},
        {"length 5", {0x05, 0x76, 0xD0, 0x02, 0x00}},
        {"length past the payload", {0x09, 0x76, 0xD0, 0x02, 0x00, 0x04}},
        {"header cut short", {0x09, 0x76}},
        {"continuation past the payload", {0x06, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x0C, 0x7F, 0x00, 0x02}},
        {"unknown type past the payload", {0x20, 0x78, 0x00, 0x01}},
        {"tree over the node cap", doubling},
        {"tree over the depth cap", chain},
    };
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        buffer_t f = qrydsc(c.payload);
        EXPECT_THROW(DRDA_QRYDSC(f, rs, 3), DRDAException) << c.name;
        EXPECT_FALSE(rs.hasTree()) << c.name;
        EXPECT_EQ(rs.descriptor().size(), 0u) << c.name << ": a refused object is not kept";
    }
}

TEST(Descriptor, PiecesInSeveralObjectsAreReadAsOne)
{
    Bytes whole = descriptor({{0x02, 4}, {0x33, 10}});
    Bytes first(whole.begin(), whole.begin() + 9); // the data group triplet
    Bytes rest(whole.begin() + 9, whole.end());
    DRDA_ResultSet rs;
    buffer_t f1 = qrydsc(first);
    DRDA_QRYDSC d1(f1, rs, 3);
    buffer_t f2 = qrydsc(rest);
    DRDA_QRYDSC d2(f2, rs, 3);
    ASSERT_EQ(rs.kids().size(), 1u);
    EXPECT_EQ(shape(rs.kids()[0]), "F0(E0(54?,D0?(2/4,33/A?)))");

    // An object without triplets describes no row layout, the first time and
    // again (no kept tree answers for it).
    for (int again = 0; again < 2; ++again) {
        DRDA_ResultSet empty;
        buffer_t f3 = qrydsc({});
        DRDA_QRYDSC d3(f3, empty, 3);
        EXPECT_FALSE(empty.hasTree());
        EXPECT_FALSE(empty.fetch());
    }
}

TEST(Descriptor, NinetyFiveColumnsCapturedFromDerby)
{
    // The QRYDSC payload Derby 10.14 sends for VALUES of 95 nullable columns
    // cycling through SMALLINT, INTEGER, BIGINT, DECIMAL(31,5), NUMERIC(5,2),
    // REAL, DOUBLE, CHAR(10), VARCHAR(20), LONG VARCHAR, CHAR(4) FOR BIT DATA,
    // VARCHAR(8) FOR BIT DATA, LONG VARCHAR FOR BIT DATA, CLOB, BLOB, DATE,
    // TIME, TIMESTAMP and BOOLEAN: an NGDA of 84 entries, a continuation of
    // 11, then RLO E0 and F0.
    const std::string hex =
        "FF76D00500020300041700080F1F050F05020D00040B00083F000A330014357FBC2900082900102B7FBCCF8004C98004"
        "21000A23000825001DBF00010500020300041700080F1F050F05020D00040B00083F000A330014357FBC290008290010"
        "2B7FBCCF8004C9800421000A23000825001DBF00010500020300041700080F1F050F05020D00040B00083F000A330014"
        "357FBC2900082900102B7FBCCF8004C9800421000A23000825001DBF00010500020300041700080F1F050F05020D0004"
        "0B00083F000A330014357FBC2900082900102B7FBCCF8004C9800421000A23000825001DBF0001050002030004170008"
        "0F1F050F05020D00040B00083F000A247F00330014357FBC2900082900102B7FBCCF8004C9800421000A23000825001D"
        "BF00010971E0540001D000010671F0E00000";
    Bytes payload;
    for (size_t i = 0; i < hex.size(); i += 2)
        payload.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const Fdo cycle[19] = {{0x05, 2},      {0x03, 4},      {0x17, 8},      {0x0F, 0x1F05}, {0x0F, 0x0502},
                           {0x0D, 4},      {0x0B, 8},      {0x3F, 10},     {0x33, 20},     {0x35, 0x7FBC},
                           {0x29, 8},      {0x29, 16},     {0x2B, 0x7FBC}, {0xCF, 0x8004}, {0xC9, 0x8004},
                           {0x21, 10},     {0x23, 8},      {0x25, 29},     {0xBF, 1}};
    DRDA_ResultSet rs;
    buffer_t f = qrydsc(payload);
    DRDA_QRYDSC d(f, rs, 3);
    ASSERT_EQ(rs.kids().size(), 1u);
    const iparser::IParser& f0 = rs.kids()[0];
    ASSERT_EQ(shape(f0).substr(0, 12), "F0(E0(54?,D0");
    const iparser::IParser* group = rs.getLid(0xD0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->kids().size(), 95u);
    for (size_t i = 0; i < 95; ++i) {
        const iparser::IParser& leaf = group->kids()[i];
        EXPECT_EQ(leaf.type(), cycle[i % 19].type) << i;
        EXPECT_EQ(leaf.ll(), cycle[i % 19].ll) << i;
        EXPECT_TRUE(leaf.nullable()) << i;
    }
}

// A descriptor whose row reads no byte and has no SQL communication area:
// an RLO row layout naming a group that does not exist. Rows of it would
// never end (every fetch a row, without consuming anything).
const Bytes kRowsWithoutEnd = {0x06, 0x71, 0xF0, 0x99, 0x00, 0x00};

TEST(Descriptor, RowsWithoutBytesAreRefused)
{
    struct Case {
        const char* name;
        Bytes descriptor;
        bool refused;
    } cases[] = {
        {"a row layout naming no group", kRowsWithoutEnd, true},
        {"a group of one empty fixed value, no SQLCA",
         {0x06, 0x75, 0xD0, 0x30, 0x00, 0x00, 0x06, 0x71, 0xF0, 0xD0, 0x00, 0x00}, true},
        {"an empty fixed value with the SQLCA group", descriptor({{0x30, 0}}), false},
        {"Derby's INTEGER row", descriptor({{0x02, 4}}), false},
    };
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        buffer_t d = qrydsc(c.descriptor);
        DRDA_QRYDSC dsc(d, rs, 3);
        EXPECT_EQ(rs.rowsWithoutBytes(), c.refused) << c.name;
        const Bytes block = cat({Bytes(8, 0xFF), eodRow()});
        buffer_t f = object(0x241B, block);
        if (c.refused) {
            EXPECT_THROW(DRDA_QRYDTA(f, rs, 3), DRDAException) << c.name;
            rs.finalize(false);
            EXPECT_THROW(rs.fetch(), DRDAException) << c.name << ": no row is reported";
            EXPECT_THROW(rs.fetch(), DRDAException) << c.name;
        } else {
            EXPECT_NO_THROW(DRDA_QRYDTA(f, rs, 3)) << c.name;
        }
    }
}
