// The row parser: every FD:OCA type Derby sends, nulls and empty values, LOB
// values from the LOB stream, and the SQLCA at a row's start; each case is
// read once from bytes appended up front and once from bytes that a producer
// thread hands over one at a time, only when the consumer waits for them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rows_support.h"

using namespace drda;
using namespace rows_test;

namespace {

// One table row: the column types and row-layout descriptor passed to open, the row bytes without
// the end-of-data row (both runners add eodRow themselves), the LOB-stream values in the order
// they are appended, the values expected for each fetched row, and whether the fetch after the
// last expected row throws instead of answering false.
struct RowCase {
    const char* name;
    std::vector<uint16_t> db2;
    std::vector<Fdo> fdo;
    Bytes rows;              // the rows' bytes, in order
    std::vector<Bytes> lobs; // LOB-stream values (EXTDTA payloads), in order
    std::vector<std::vector<Val>> expect;
    bool lastFetchThrows;
};

// Fetches exactly expect.size() rows and compares only the columns listed for each row, so a
// column left out of an expected row goes unchecked; mode only labels the failure messages.
void checkRows(DRDA_ResultSet& rs, const RowCase& c, const char* mode)
{
    for (size_t r = 0; r < c.expect.size(); ++r) {
        ASSERT_TRUE(rs.fetch()) << c.name << " " << mode << " row " << r;
        for (size_t col = 0; col < c.expect[r].size(); ++col)
            EXPECT_EQ(valueOf(rs.getColumnResult(int(col))), c.expect[r][col])
                << c.name << " " << mode << " row " << r << " column " << col;
    }
    // The one fetch past the expected rows decides the case: a DRDAException when lastFetchThrows,
    // otherwise false for the end of the data.
    if (c.lastFetchThrows)
        EXPECT_THROW(rs.fetch(), DRDAException) << c.name << " " << mode;
    else
        EXPECT_FALSE(rs.fetch()) << c.name << " " << mode;
}

// Everything is in place before the first fetch: all rows plus the end-of-data row in one buffer,
// then every LOB value, then finalize(false), so the consumer never has to wait on either stream.
void runUpFront(const RowCase& c)
{
    DRDA_ResultSet rs;
    open(rs, c.db2, c.fdo);
    buffer_t rows = asBuffer(cat({c.rows, eodRow()}));
    rs.appendToDataset(rows);
    for (const Bytes& lob : c.lobs) {
        buffer_t b = asBuffer(lob);
        rs.appendToExternalData(b);
    }
    rs.finalize(false);
    checkRows(rs, c, "up front");
}

// Hands over one row byte (the end-of-data row's too) or one LOB value each
// time the consumer waits on that stream, and finalizes after the last byte.
void runByteByByte(const RowCase& c)
{
    // The same case with the same expectations, but the consumer now blocks on every row byte and
    // every LOB value and is fed only while it waits.
    DRDA_ResultSet rs;
    open(rs, c.db2, c.fdo);
    Bytes rows = cat({c.rows, eodRow()});
    // Set only by Stop's destructor, so the producer loop ends however checkRows returns, an
    // ASSERT failure included.
    std::atomic<bool> done(false);
    std::thread producer([&] {
        size_t ri = 0, li = 0;
        bool finalized = false;
        // Delivered once the consumer has taken the bytes in.
        auto handed = [&](datastream& s) {
            // Spins until the stream's pending() count is zero, meaning the consumer took in the
            // byte, so the next consumerWaiting() reports a new wait and not the one just served;
            // done breaks the spin if the consumer has stopped.
            while (s.pending() > 0 && !done.load())
                std::this_thread::yield();
        };
        while (!done.load()) {
            // Both waits are read on each pass; a waiting row stream is served before a waiting
            // LOB stream.
            bool rowsWanted = rs.rows().consumerWaiting();
            bool lobsWanted = rs.lobs().consumerWaiting();
            if (rowsWanted && ri < rows.size()) {
                buffer_t b = asBuffer({rows[ri++]});
                rs.appendToDataset(b);
                handed(rs.rows());
            } else if (lobsWanted && li < c.lobs.size()) {
                buffer_t b = asBuffer(c.lobs[li++]);
                rs.appendToExternalData(b);
                handed(rs.lobs());
            } else if (ri == rows.size() && !finalized) {
                rs.finalize(false);
                finalized = true;
            } else {
                std::this_thread::yield();
            }
        }
    });
    // The destructor runs on every exit from runByteByByte and joins the producer, which refers to
    // rs, rows and done by reference and so must not outlive them.
    struct Stop {
        std::atomic<bool>& done;
        std::thread& t;
        ~Stop()
        {
            done = true;
            t.join();
        }
    } stop{done, producer};
    checkRows(rs, c, "byte by byte");
}

// Gives a brace list of bytes the type Bytes, so it can be passed to val.
Bytes bytes(std::initializer_list<uint8_t> b) { return Bytes(b); }

} // namespace

TEST(RowParser, ValuesOfEveryTypeFromWholeAndSplitRows)
{
    // Sixteen bytes for the precision-31 decimal, against three for the precision-5 one in the
    // same row.
    const Bytes dec31 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x3D};
    const Bytes ts = text("2024-02-29-23.59.59.123456789");
    // Status bytes that the "warnings before a row" case places ahead of a row; the short form
    // ends in FF FF, the long one below carries text and ends in FF.
    const Bytes warning = cat({{0x00}, be32(10000), text("01003"), text("CSS10140"), {0xFF, 0xFF}});
    Bytes warningWithText = cat({{0x00}, be32(10000), text("01003"), text("CSS10140"), {0x00}});
    // resize appends 24 zero bytes before the remaining fields are added.
    warningWithText.resize(warningWithText.size() + 24, 0x00);
    warningWithText = cat({warningWithText, text("           "), be16(3), text("DB1"), pair("a warning"), {0xFF}});

    // Worked cases: in the first, the third row's bytes FF FF give null for both columns; "a LOB
    // leaf without a column" has two descriptor leaves but one column, so each row takes two LOB
    // values and shows only its first (A, then C); the last case expects no rows and a throwing
    // first fetch, because its nullable LOB value of 0 bytes has no indicator.
    const std::vector<RowCase> cases = {
        {"integer and nullable varchar; null value; null data group",
         {497, 449},
         {{0x02, 4}, {0x33, 10}},
         cat({row(cat({be32(7), {0x00}, be16(2), text("ab")})), row(cat({be32(7), {0xFF}})), {0xFF, 0xFF}}),
         {},
         {{val(be32(7)), val("ab")}, {val(be32(7)), null()}, {null(), null()}},
         false},
        {"smallint, bigint and packed decimals of precision 5 and 31",
         {501, 493, 484, 485},
         {{0x05, 2}, {0x17, 8}, {0x0E, 0x0502}, {0x0F, 0x1F00}},
         cat({row(cat({{0x00}, be16(0x0102), {0x00}, be64(0x1122334455667788ull), {0x12, 0x34, 0x5C}, {0x00},
                       dec31})),
              row(cat({{0xFF, 0xFF}, {0x00, 0x00, 0x1D}, {0xFF}}))}),
         {},
         {{val(be16(0x0102)), val(be64(0x1122334455667788ull)), val(bytes({0x12, 0x34, 0x5C})), val(dec31)},
          {null(), null(), val(bytes({0x00, 0x00, 0x1D})), null()}},
         false},
        {"floating point, dates, times, timestamps and booleans take the descriptor's length",
         {481, 481, 385, 389, 393, 17},
         {{0x0B, 8}, {0x0D, 4}, {0x21, 10}, {0x23, 8}, {0x25, 29}, {0xBF, 1}},
         row(cat({{0x00}, be64(0x400921FB54442D18ull), {0x00}, be32(0x3FC00000), {0x00}, text("2024-02-29"),
                  {0x00}, text("23:59:59"), {0x00}, ts, {0x00, 0x01}})),
         {},
         {{val(be64(0x400921FB54442D18ull)), val(be32(0x3FC00000)), val("2024-02-29"), val("23:59:59"), val(ts),
           val(bytes({0x01}))}},
         false},
        {"length-prefixed text, binary and user types; empty values are not null",
         {453, 449, 457, 449, 457, 1001},
         {{0x3F, 10}, {0x33, 100}, {0x35, 32700}, {0x29, 10}, {0x2B, 32700}, {0x51, 100}},
         row(cat({{0x00}, be16(3), text("abc"), {0x00}, be16(0), {0x00}, be16(5), text("longv"), {0x00}, be16(2),
                  {0x00, 0xFF}, {0x00}, be16(0), {0x00}, be16(4), text("obj!")})),
         {},
         {{val("abc"), val(""), val("longv"), val(bytes({0x00, 0xFF})), val(""), val("obj!")}},
         false},
        {"LOB values come from the LOB stream; a nullable one drops its indicator",
         {404, 409},
         {{0xC8, 0x8004}, {0xCF, 0x8004}},
         row(cat({be32(0x8004), {0x00}, be32(0x8004)})),
         {text("ABC"), bytes({0x00, 0x41, 0x42})},
         {{val("ABC"), val("AB")}},
         false},
        {"an empty LOB (placeholder 0) takes nothing from the LOB stream",
         {409, 409, 404},
         {{0xCF, 0x8004}, {0xCF, 0x8004}, {0xC8, 0x8004}},
         cat({row(cat({{0x00}, be32(0), {0x00}, be32(0x8004), be32(0)})),
              row(cat({{0x00}, be32(0x8004), {0xFF}, be32(0x8004)}))}),
         {bytes({0x00, 'Z'}), bytes({0x00, 'Y'}), text("W")},
         {{val(""), val("Z"), val("")}, {val("Y"), null(), val("W")}},
         false},
        {"a nullable LOB-stream value with the indicator FF is null",
         {405},
         {{0xC9, 0x8004}},
         row(cat({{0x00}, be32(0x8004)})),
         {bytes({0xFF})},
         {{null()}},
         false},
        {"a LOB leaf without a column still takes its LOB-stream value",
         {404},
         {{0xC8, 0x8004}, {0xC8, 0x8004}},
         cat({row(cat({be32(0x8004), be32(0x8004)})), row(cat({be32(0x8004), be32(0x8004)}))}),
         {text("A"), text("B"), text("C"), text("D")},
         {{val("A")}, {val("C")}},
         false},
        {"a column without a described value stays null",
         {497, 497},
         {{0x02, 4}},
         row(be32(1)),
         {},
         {{val(be32(1)), null()}},
         false},
        {"warnings before a row are read and dropped, also when split",
         {497},
         {{0x02, 4}},
         cat({warning, {0x00}, be32(5), warningWithText, {0x00}, be32(6)}),
         {},
         {{val(be32(5))}, {val(be32(6))}},
         false},
        {"a nullable LOB-stream value of 0 bytes lacks its indicator",
         {409},
         {{0xCF, 0x8004}},
         row(cat({{0x00}, be32(0x8004)})),
         {Bytes{}},
         {},
         true},
    };
    // Each case runs on two fresh result sets, first with all bytes up front, then byte by byte.
    for (const RowCase& c : cases) {
        runUpFront(c);
        runByteByByte(c);
    }
}
