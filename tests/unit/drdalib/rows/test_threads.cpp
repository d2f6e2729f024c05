// A producer thread against the consuming fetch (meant for the thread
// sanitizer too): a long result in blocks of every size, aborts and cancels
// that must release a waiting fetch, and a producer that pauses on the
// read-ahead accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rows_support.h"

using namespace drda;
using namespace rows_test;

namespace {

// Row i: INTEGER i, VARCHAR of i % 40 letters, a BLOB of i % 7 bytes (empty
// when 0, so without an LOB-stream value).
Bytes rowOf(uint32_t i)
{
    std::string s(i % 40, char('a' + i % 26));
    return row(cat({be32(i), {0x00}, be16(uint16_t(s.size())), text(s), be32(i % 7 ? 0x8004 : 0)}));
}

std::string lobOf(uint32_t i) { return std::string(i % 7, char('A' + i % 26)); }

void open3(DRDA_ResultSet& rs) { open(rs, {497, 449, 404}, {{0x02, 4}, {0x33, 40}, {0xC8, 0x8004}}); }

void waitUntil(const std::function<bool()>& cond)
{
    while (!cond())
        std::this_thread::yield();
}

} // namespace

TEST(ProducerConsumer, LongResultInBlocksOfEverySize)
{
    const uint32_t N = 20000;
    DRDA_ResultSet rs;
    open3(rs);
    std::thread producer([&] {
        std::mt19937 rnd(7);
        Bytes all;
        for (uint32_t i = 0; i < N; ++i) {
            Bytes r = rowOf(i);
            all.insert(all.end(), r.begin(), r.end());
        }
        Bytes eod = eodRow();
        all.insert(all.end(), eod.begin(), eod.end());
        // Blocks cut anywhere; each block's LOB values go before the block.
        size_t pos = 0, nextLob = 0;
        std::vector<size_t> rowEnds;
        size_t end = 0;
        for (uint32_t i = 0; i < N; ++i)
            rowEnds.push_back(end += rowOf(i).size());
        while (pos < all.size()) {
            size_t n = std::min(all.size() - pos, size_t(1 + rnd() % 3000));
            while (nextLob < N && (nextLob == 0 ? 0 : rowEnds[nextLob - 1]) < pos + n) {
                if (nextLob % 7) {
                    buffer_t b = asBuffer(text(lobOf(uint32_t(nextLob))));
                    rs.appendToExternalData(b);
                }
                ++nextLob;
            }
            buffer_t b = asBuffer(Bytes(all.begin() + long(pos), all.begin() + long(pos + n)));
            rs.appendToDataset(std::move(b));
            pos += n;
        }
        rs.finalize(false);
    });
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_TRUE(rs.fetch()) << i;
        ASSERT_EQ(valueOf(rs.getColumnResult(0)), val(be32(i)));
        ASSERT_EQ(valueOf(rs.getColumnResult(1)), val(std::string(i % 40, char('a' + i % 26))));
        ASSERT_EQ(valueOf(rs.getColumnResult(2)), val(lobOf(i)));
    }
    EXPECT_FALSE(rs.fetch());
    producer.join();
}

TEST(ProducerConsumer, AbortAndCancelReleaseAWaitingFetch)
{
    struct Case {
        const char* name;
        Bytes rows;         // appended before the consumer starts
        bool waitOnLobs;    // the consumer ends up waiting for a LOB value
        bool aborted;
    } cases[] = {
        {"abort at the start of a row", {}, false, true},
        {"abort in the middle of a row", {0xFF, 0x00, 0x00, 0x00}, false, true},
        {"abort in the middle of a LOB value", row(cat({be32(1), {0x00}, be16(0), be32(0x8004)})), true, true},
        {"cancel at the start of a row", {}, false, false},
        {"cancel in the middle of a row", {0xFF, 0x00, 0x00, 0x00}, false, false},
        {"cancel in the middle of a LOB value", row(cat({be32(1), {0x00}, be16(0), be32(0x8004)})), true, false},
    };
    for (const Case& c : cases) {
        DRDA_ResultSet rs;
        open3(rs);
        buffer_t b = asBuffer(c.rows);
        rs.appendToDataset(b);
        std::thread producer([&] {
            datastream& s = c.waitOnLobs ? static_cast<datastream&>(rs.lobs()) : rs.rows();
            waitUntil([&] { return s.consumerWaiting(); });
            rs.finalize(c.aborted);
        });
        EXPECT_THROW(rs.fetch(), DRDAException) << c.name;
        producer.join();
        EXPECT_THROW(rs.fetch(), DRDAException) << c.name;
    }
}

TEST(ProducerConsumer, ProducerPausesOnTheReadAheadMarks)
{
    // A synthetic reader: it appends blocks while the unconsumed bytes stay
    // under the high mark (or the consumer waits), and sleeps until the
    // consumer's take-ins bring them under the low mark.
    const size_t HIGH = 64 * 1024, LOW = 16 * 1024, N = 30000;
    DRDA_ResultSet rs;
    open(rs, {497}, {{0x02, 4}});
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> listened(0);
    rs.setConsumerListener([&] {
        ++listened;
        std::lock_guard<std::mutex> g(m);
        cv.notify_all();
    });
    std::atomic<size_t> peak(0);
    std::thread producer([&] {
        Bytes block;
        for (uint32_t i = 0; i < N; ++i) {
            Bytes r = row(be32(i));
            block.insert(block.end(), r.begin(), r.end());
            if (block.size() >= 4000 || i == N - 1) {
                if (i == N - 1)
                    block = cat({block, eodRow()});
                bool consumerWaited = rs.consumerWaiting();
                if (rs.unconsumedBytes() > HIGH && !consumerWaited) {
                    std::unique_lock<std::mutex> g(m);
                    cv.wait(g, [&] { return rs.unconsumedBytes() < LOW || (consumerWaited = rs.consumerWaiting()); });
                }
                buffer_t b = asBuffer(block);
                rs.appendToDataset(b);
                // A waiting consumer is never kept waiting, so only the appends the
                // marks governed are bounded; the consumer only ever lowers the count.
                if (!consumerWaited)
                    peak = std::max(peak.load(), rs.unconsumedBytes());
                block.clear();
            }
        }
        rs.finalize(false);
    });
    for (uint32_t i = 0; i < N; ++i) {
        ASSERT_TRUE(rs.fetch());
        ASSERT_EQ(valueOf(rs.getColumnResult(0)), val(be32(i)));
    }
    EXPECT_FALSE(rs.fetch());
    producer.join();
    EXPECT_LE(peak.load(), HIGH + 4100);
    EXPECT_GT(listened.load(), 0);
}

TEST(ProducerConsumer, AConsumerWaitingForTheEndCountsAsWaiting)
{
    // The consumer has read the end-of-data row and waits for the query to be
    // finished, while the producer holds more than its mark: the producer must
    // see a waiting consumer (and be told), or both wait for ever.
    DRDA_ResultSet rs;
    open(rs, {497}, {{0x02, 4}});
    std::atomic<int> listened(0);
    rs.setConsumerListener([&] { ++listened; });
    buffer_t b = asBuffer(cat({row(be32(1)), eodRow()}));
    rs.appendToDataset(b);
    std::atomic<int> fetched(-1);
    std::thread consumer([&] {
        int n = 0;
        while (rs.fetch())
            ++n;
        fetched = n;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(rs.consumerWaiting() && listened.load() > 0) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_TRUE(rs.consumerWaiting()) << "the wait for the end is a wait";
    EXPECT_LT(fetched.load(), 0) << "the fetch at the end returns only once the query is finished";
    EXPECT_GT(listened.load(), 0) << "the producer is told when the consumer begins to wait";
    rs.finalize(false);
    consumer.join();
    EXPECT_EQ(fetched.load(), 1);
    EXPECT_FALSE(rs.consumerWaiting());
}
