// The objects that feed a result set: QRYDTA with its end-of-data test,
// SQLCINRD and SQLRSLRD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows_support.h"

using namespace drda;
using namespace rows_test;

// A block reports moredata 0 only when it ends in an end-of-data row: the procedure prefix "CSS"
// (its version digits may differ), SQLSTATE 02000, SQLCODE 100 and the FF FF tail. eodRow() is 62
// bytes: 1 + 4 + 5 + 8 + 1 + 24 zeros + 11 spaces + 8 tail bytes.
TEST(Qrydta, EndOfDataTestOnTheBlockTail)
{
    const Bytes rows = cat({row(be32(1)), row(be32(2))});
    Bytes noTail = cat({rows, eodRow()});
    noTail.back() = 0x00; // a data group present after the area: row data, not the end
    // Longer than an end-of-data row, but all zeros, so its tail can never match.
    Bytes padded(70, 0x00);
    const Bytes eod = eodRow();
    struct Case {
        const char* name;
        Bytes payload;
        int moredata;
    } cases[] = {
        {"Derby 10.14's end-of-data row after rows", cat({rows, eodRow("CSS10140")}), 0},
        {"the end-of-data row alone", eodRow(), 0},
        {"another server version", cat({rows, eodRow("CSS1009x")}), 0},
        {"another procedure prefix", cat({rows, eodRow("XYZ10140")}), 1},
        {"another SQLSTATE", cat({rows, eodRow("CSS10140", "02001")}), 1},
        {"another SQLCODE", cat({rows, eodRow("CSS10140", "02000", 99)}), 1},
        {"a tail without FF FF", noTail, 1},
        {"fewer than 62 bytes", Bytes(eod.begin() + 1, eod.end()), 1},
        {"rows only", padded, 1},
        {"empty", {}, 1},
    };
    // Each result set is fresh and has no descriptor, so moredata here comes from the block's tail
    // bytes alone.
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        buffer_t f = object(0x241B, c.payload);
        DRDA_QRYDTA q(f, rs, 3);
        EXPECT_EQ(q.moredata(), c.moredata) << c.name;
        EXPECT_EQ(rs.unconsumedBytes(), c.payload.size()) << c.name << ": the whole payload joins the row stream";
    }
    DRDA_ResultSet rs;
    // A QRYDSC code point is refused as QRYDTA, and none of its bytes join the row stream.
    buffer_t other = object(0x241A, rows);
    EXPECT_THROW(DRDA_QRYDTA(other, rs, 3), DRDAException);
    EXPECT_EQ(rs.unconsumedBytes(), 0u);
}

// With a descriptor in place, the end is found by walking the rows, so it must survive value bytes
// that look like the end and an end split across blocks.
TEST(Qrydta, EndOfDataFromTheRowsNotFromValueBytes)
{
    // One VARCHAR FOR BIT DATA column (FD:OCA 3F). A row: FF (no SQLCA), 00
    // (data group present), 00 (value present), its USHORT length, the bytes.
    auto vrow = [](const Bytes& v) { return cat({{0xFF, 0x00, 0x00}, be16(static_cast<uint16_t>(v.size())), v}); };
    const Bytes eod = eodRow();
    // The value is 3 + 2 + 62 = 67 bytes and ends in the exact 62 end-of-data bytes, so a
    // tail-only test would wrongly stop here; the first case expects moredata 1.
    const Bytes lookalike = vrow(eod); // a value holding the end-of-data row's very bytes
    const Bytes plain = vrow(text("abc"));
    // Copies the bytes in [from, to).
    auto part = [](const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); };
    struct Block {
        Bytes payload;
        int moredata;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    } cases[] = {
        {"a value equal to the end-of-data row ends the block", {{cat({plain, lookalike}), 1}, {eod, 0}}},
        {"the same value split over two blocks",
         {{cat({plain, part(lookalike, 0, 10)}), 1}, {part(lookalike, 10, lookalike.size()), 1}, {eod, 0}}},
        {"the end-of-data row split, its last block shorter than the row",
         {{cat({plain, part(eod, 0, 30)}), 1}, {part(eod, 30, eod.size()), 0}}},
        {"the end-of-data row split after its first byte", {{cat({plain, part(eod, 0, 1)}), 1}, {part(eod, 1, 62), 0}}},
        {"the end-of-data row in a block of its own", {{plain, 1}, {eod, 0}}},
        {"the end-of-data row after rows, one block", {{cat({plain, plain, eod}), 0}}},
        {"a warning's area at a row's start", {{cat({eodRow("CSS10140", "01003", 0), plain}), 1}, {eod, 0}}},
        {"a row split at every byte", {{part(plain, 0, 3), 1}, {part(plain, 3, 5), 1}, {part(plain, 5, plain.size()), 1},
                                        {eod, 0}}},
    };
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        // One column of FD:OCA type 3F, so the producer can follow each row's length prefix
        // through the blocks.
        open(rs, {909}, {{0x3F, 100}});
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            buffer_t f = object(0x241B, c.blocks[i].payload);
            DRDA_QRYDTA q(f, rs, 3);
            EXPECT_EQ(q.moredata(), c.blocks[i].moredata) << c.name << ", block " << i;
        }
        // The consumer reads the same rows and ends where the producer did.
        rs.finalize(false);
        int n = 0;
        while (rs.fetch())
            ++n;
        EXPECT_GT(n, 0) << c.name;
    }
}

TEST(Sqlcinrd, AppendsColumnsAfterThoseHeld)
{
    // Three forms of the leading group: fixed fields only, fields with a three-byte name and a
    // name pair, and a null group.
    Bytes fixedGroup = cat({{0x00}, be16(1), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0)});
    Bytes withNames = cat({{0x00}, be16(1), be16(0), be16(0), be16(0), be16(0), be16(0), be16(3), text("DB1"),
                           pair("APP")});
    Bytes nullGroup = {0xFF};
    for (const Bytes& group : {fixedGroup, withNames, nullGroup}) {
        DRDA_ResultSet rs;
        DRDA_Column held = column(497);
        rs.addColumn(held);
        // Three descriptions follow one held column, so they land at indexes 1 to 3, making four
        // columns.
        buffer_t f = object(0x240B, cat({group, be16(3), columnDescription("A", 497), columnDescription("B", 449),
                                         columnDescription("C", 409)}));
        DRDA_SQLCINRD c(f, rs, 3);
        ASSERT_EQ(rs.getNumColumns(), 4);
        EXPECT_EQ(rs.getColumn(1).__name, "A");
        EXPECT_EQ(rs.getColumn(2).__type, 449);
        EXPECT_EQ(rs.getColumn(3).__name, "C");
    }
    DRDA_ResultSet rs;
    // The count says two, but only one description follows. The object must throw, and the fresh
    // result set keeps zero columns.
    Bytes truncated = cat({fixedGroup, be16(2), columnDescription("A", 497)});
    buffer_t f = object(0x240B, truncated);
    EXPECT_THROW(DRDA_SQLCINRD(f, rs, 3), DRDAException);
    EXPECT_EQ(rs.getNumColumns(), 0) << "a malformed object adds nothing";
}

TEST(Sqlrslrd, ResultSetListInFrameOrder)
{
    {
        // A count of zero gives an empty list.
        buffer_t f = object(0x240E, be16(0));
        DRDA_SQLRSLRD r(f, 3);
        EXPECT_EQ(r.resultsets(), 0);
        EXPECT_TRUE(r.sets().empty());
    }
    {
        // Each entry is a locator, a cursor name and a row count. The second name sits in the
        // second length-prefixed field, after an empty first one, and is still read.
        buffer_t f = object(0x240E, cat({be16(2), be32(11), pair("SQL_CUR_1"), be32(0), be32(12),
                                         cat({be16(0), be16(4), text("CUR2")}), be32(5)}));
        DRDA_SQLRSLRD r(f, 3);
        ASSERT_EQ(r.sets().size(), 2u);
        EXPECT_EQ(r.sets()[0].rs_locator, 11u);
        EXPECT_EQ(r.sets()[0].rs_cursor_name, "SQL_CUR_1");
        EXPECT_EQ(r.sets()[1].rs_cursor_name, "CUR2");
        EXPECT_EQ(r.sets()[1].rs_rows, 5u);
    }
    // The SQLCINRD code point is refused here.
    buffer_t wrongCode = object(0x240B, be16(0));
    EXPECT_THROW(DRDA_SQLRSLRD(wrongCode, 3), DRDAException);
    // The count claims two entries, but the bytes hold only one.
    buffer_t countPastEnd = object(0x240E, cat({be16(2), be32(11), pair("X"), be32(0)}));
    EXPECT_THROW(DRDA_SQLRSLRD(countPastEnd, 3), DRDAException);
}
