// The result set over streams filled before the fetches: binding, clearing,
// the end of the data, aborted, cancelled and failed ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rows_support.h"

using namespace drda;
using namespace rows_test;

namespace {

void append(DRDA_ResultSet& rs, const Bytes& b)
{
    buffer_t buf = asBuffer(b);
    rs.appendToDataset(buf);
}

Bytes intRows(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values)
        out = cat({out, row(be32(v))});
    return out;
}

} // namespace

TEST(ResultSet, BindsOnceAndAfterClearBindsAfresh)
{
    DRDA_ResultSet rs;
    open(rs, {497, 405}, {{0x02, 4}, {0xC9, 0x8004}});
    EXPECT_EQ(rs.getColumnResult(0), nullptr) << "no values before the first fetch";
    append(rs, cat({row(cat({be32(1), {0x00}, be32(0x8004)})), row(cat({be32(2), {0xFF}})), eodRow()}));
    buffer_t lob = asBuffer({0x00, 'x'});
    rs.appendToExternalData(lob);
    rs.finalize(false);

    ASSERT_TRUE(rs.fetch());
    iresult::IResult* first = rs.getColumnResult(0);
    iresult::IResult* second = rs.getColumnResult(1);
    EXPECT_EQ(dynamic_cast<DRDA_NLOBResult*>(first), nullptr);
    EXPECT_NE(dynamic_cast<DRDA_NLOBResult*>(second), nullptr);
    EXPECT_EQ(valueOf(second), val("x"));
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(rs.getColumnResult(0), first) << "the values are bound once";
    EXPECT_EQ(valueOf(first), val(be32(2)));
    EXPECT_TRUE(second->isNull());
    EXPECT_FALSE(rs.fetch());
    EXPECT_FALSE(rs.fetch()) << "a fetch after false answers false";

    // A cursor closed after its first row while the rest of the old result
    // was appended, then a new execution: nothing of the old one remains.
    open(rs, {497}, {{0x02, 4}});
    append(rs, intRows({10, 11}));
    ASSERT_TRUE(rs.fetch());
    append(rs, intRows({12, 13}));
    open(rs, {449}, {{0x33, 10}});
    EXPECT_EQ(rs.getColumnResult(0), nullptr);
    append(rs, cat({row(cat({{0x00}, be16(1), text("n")})), eodRow()}));
    rs.finalize(false);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(valueOf(rs.getColumnResult(0)), val("n"));
    EXPECT_FALSE(rs.fetch());
}

// Results of one descriptor open at once (the tree of a descriptor read
// before is reused): each reads its own rows into its own values, also after
// the other is cleared.
TEST(ResultSet, ResultsOfTheSameDescriptorReadTheirOwnRows)
{
    DRDA_ResultSet a, b;
    open(a, {497, 449}, {{0x02, 4}, {0x33, 10}});
    open(b, {497, 449}, {{0x02, 4}, {0x33, 10}});
    auto rowOf = [](uint32_t n, const std::string& s) { return row(cat({be32(n), {0x00}, be16(uint16_t(s.size())), text(s)})); };
    append(a, cat({rowOf(1, "one"), rowOf(2, "two"), eodRow()}));
    a.finalize(false);
    append(b, cat({rowOf(7, "seven"), rowOf(8, "eight"), eodRow()}));
    b.finalize(false);

    ASSERT_TRUE(a.fetch());
    ASSERT_TRUE(b.fetch());
    EXPECT_NE(a.getColumnResult(0), b.getColumnResult(0));
    EXPECT_EQ(valueOf(a.getColumnResult(0)), val(be32(1)));
    EXPECT_EQ(valueOf(a.getColumnResult(1)), val("one"));
    EXPECT_EQ(valueOf(b.getColumnResult(0)), val(be32(7)));
    EXPECT_EQ(valueOf(b.getColumnResult(1)), val("seven"));
    ASSERT_TRUE(a.fetch());
    EXPECT_EQ(valueOf(a.getColumnResult(1)), val("two"));
    EXPECT_EQ(valueOf(b.getColumnResult(1)), val("seven"));

    a.clear();
    ASSERT_TRUE(b.fetch());
    EXPECT_EQ(valueOf(b.getColumnResult(0)), val(be32(8)));
    EXPECT_EQ(valueOf(b.getColumnResult(1)), val("eight"));
    EXPECT_FALSE(b.fetch());

    DRDA_ResultSet c;
    open(c, {497, 449}, {{0x02, 4}, {0x33, 10}});
    append(c, cat({rowOf(3, "three"), eodRow()}));
    c.finalize(false);
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(valueOf(c.getColumnResult(1)), val("three"));
    EXPECT_FALSE(c.fetch());
}

// A result cleared and opened again with the same descriptor (a statement
// executed again) reads by the same layout; values bound before the clear are
// gone and nothing writes to them, also for a column the new result does not
// describe.
TEST(ResultSet, TheSameDescriptorAfterAClearBindsOnlyTheNewColumns)
{
    DRDA_ResultSet rs;
    const std::vector<Fdo> layout = {{0x02, 4}, {0x33, 10}};
    auto rowOf = [](uint32_t n, const std::string& s) { return row(cat({be32(n), {0x00}, be16(uint16_t(s.size())), text(s)})); };
    open(rs, {497, 449}, layout);
    append(rs, cat({rowOf(1, "one"), eodRow()}));
    rs.finalize(false);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(valueOf(rs.getColumnResult(1)), val("one"));

    open(rs, {497}, layout);
    append(rs, cat({rowOf(2, "two"), rowOf(3, "three"), eodRow()}));
    rs.finalize(false);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(valueOf(rs.getColumnResult(0)), val(be32(2)));
    EXPECT_EQ(rs.getColumnResult(1), nullptr);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(valueOf(rs.getColumnResult(0)), val(be32(3)));
    EXPECT_FALSE(rs.fetch());

    open(rs, {497, 449}, layout);
    append(rs, cat({rowOf(4, "four"), eodRow()}));
    rs.finalize(false);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(valueOf(rs.getColumnResult(0)), val(be32(4)));
    EXPECT_EQ(valueOf(rs.getColumnResult(1)), val("four"));
    EXPECT_FALSE(rs.fetch());
}

TEST(ResultSet, EndsOfAQuery)
{
    struct Case {
        const char* name;
        Bytes rows;
        bool aborted;
        bool endFailed;
        int rowsBeforeEnd; // rows fetched before the end
        bool endThrows;
    } cases[] = {
        {"finished", cat({intRows({1, 2}), eodRow()}), false, false, 2, false},
        {"end of data in the first block, nothing else", eodRow(), false, false, 0, false},
        {"aborted: rows not yet fetched are dropped", cat({intRows({1, 2}), eodRow()}), true, false, 0, true},
        {"cancelled: the rows received stay readable", intRows({1, 2}), false, false, 2, true},
        {"cancelled in the middle of a row", cat({intRows({1}), {0xFF, 0x00, 0x00}}), false, false, 1, true},
        {"the commit at the end failed", cat({intRows({1}), eodRow()}), false, true, 1, true},
    };
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        open(rs, {497}, {{0x02, 4}});
        append(rs, c.rows);
        rs.finalize(c.aborted, c.endFailed);
        for (int i = 0; i < c.rowsBeforeEnd; ++i)
            ASSERT_TRUE(rs.fetch()) << c.name << " row " << i;
        if (c.endThrows) {
            EXPECT_THROW(rs.fetch(), DRDAException) << c.name;
            EXPECT_THROW(rs.fetch(), DRDAException) << c.name << ": and every fetch after it";
        } else {
            EXPECT_FALSE(rs.fetch()) << c.name;
        }
        // Cleared, the result serves a new execution.
        open(rs, {497}, {{0x02, 4}});
        append(rs, cat({intRows({9}), eodRow()}));
        rs.finalize(false);
        ASSERT_TRUE(rs.fetch()) << c.name;
        EXPECT_EQ(valueOf(rs.getColumnResult(0)), val(be32(9))) << c.name;
        EXPECT_FALSE(rs.fetch()) << c.name;
    }
}

TEST(ResultSet, TheEndWaitsForFinalize)
{
    DRDA_ResultSet rs;
    open(rs, {497}, {{0x02, 4}});
    append(rs, cat({intRows({1}), eodRow()}));
    std::atomic<bool> finalized(false);
    std::thread producer([&] {
        // Finalize only once the consumer has read the end-of-data row.
        while (!rs.eod())
            std::this_thread::yield();
        finalized = true;
        rs.finalize(false);
    });
    ASSERT_TRUE(rs.fetch());
    EXPECT_FALSE(rs.fetch());
    EXPECT_TRUE(finalized.load()) << "false came before the statement finished the query";
    producer.join();
}

TEST(ResultSet, ResultWithoutRowLayoutHasNoRows)
{
    DRDA_ResultSet rs;
    DRDA_Column c = column(497);
    rs.addColumn(c);
    rs.finalize(false);
    EXPECT_FALSE(rs.fetch());
    EXPECT_EQ(rs.getColumnResult(0), nullptr);
}
