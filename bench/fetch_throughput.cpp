// Fetch throughput of the DRDA library next to Derby's JDBC client, reading
// every column of a 1,000,000-row table of mixed types from the live Derby
// server of scripts/test-server.sh (source its environment file first).
//
//   bench_fetch_throughput [ROUNDS]
//
// The table BENCH_MIX is created and filled on the first run and kept. Each
// round reads it once through this library and once through the JDBC client
// (a JVM started per round; only its execute-and-fetch time counts). The best
// round of each is reported, with the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "drdalib/drda.h"

using namespace bench;
using drda::DRDA_Interface;
using drda::DRDA_Statement;
using drda::util::DRDAUtil;

namespace {

// Prepares and executes one statement, then drains any result set so the statement runs to its end
// before it is closed. It returns whether both prepare and execute succeeded, and fetch results do
// not affect that. On failure it prints the SQLSTATE unless quiet is set.
bool run(DRDA_Interface& di, std::string sql, bool quiet = false)
{
    DRDA_Statement& st = di.allocStatement();
    // The && means execute only runs after a successful prepare, so ok is false as soon as either
    // step fails.
    bool ok = st.prepare(sql, true, true) && st.execute(true);
    if (ok && st.getResultSet().getNumColumns() > 0)
        while (st.getResultSet().fetch()) {
        }
    if (!ok && !quiet) {
        std::string state;
        std::vector<std::string> tokens;
        st.getLastError(state, tokens);
        std::fprintf(stderr, "%s: SQLSTATE %s\n", sql.c_str(), state.c_str());
    }
    // The statement is closed on both the success and the failure path.
    st.close();
    return ok;
}

// Returns the number of rows in TABLE, or -1 when prepare, execute or the first fetch fails, or
// when anything throws. The count is decoded from column 0's buffer as an integer.
long long countRows(DRDA_Interface& di)
{
    DRDA_Statement& st = di.allocStatement();
    std::string sql = std::string("SELECT COUNT(*) FROM ") + TABLE;
    long long n = -1;
    try {
        if (st.prepare(sql, true, true) && st.execute(true) && st.getResultSet().fetch()) {
            auto* v = st.getResultSet().getColumnResult(0);
            n = DRDAUtil::MakeInt(static_cast<const UCHAR*>(v->getBuffer()));
            // The remaining fetches finish the cursor before the statement is closed.
            while (st.getResultSet().fetch()) {
            }
        }
    } catch (const std::exception&) {
    }
    st.close();
    return n;
}

// When the table already holds exactly ROWS rows it is kept. Otherwise both tables are dropped and
// rebuilt. The drops run quietly because the tables may not exist yet.
bool ensureTable(DRDA_Interface& di)
{
    if (countRows(di) == ROWS)
        return true;
    std::fprintf(stderr, "creating %s (%lld rows)...\n", TABLE, ROWS);
    run(di, std::string("DROP TABLE ") + TABLE, true);
    run(di, "DROP TABLE BENCH_K", true);
    // Builds a single multi-row insert of the keys 0 to 999: "VALUES (0), (1), ..., (999)".
    std::string k = "INSERT INTO BENCH_K VALUES (0)";
    for (int i = 1; i < 1000; ++i)
        k += ", (" + std::to_string(i) + ")";
    // The cross join of BENCH_K with itself yields 1000 × 1000 = 1,000,000 rows. The key A.I *
    // 1000 + B.I runs from 0 to 999,999; for example A.I = 2 and B.I = 5 give 2005. Setup only
    // counts as done when the final count equals ROWS.
    return run(di, "CREATE TABLE BENCH_K (I INTEGER)") && run(di, k) &&
           run(di, std::string("CREATE TABLE ") + TABLE +
                       " (C_INT INTEGER, C_BIG BIGINT, C_DEC DECIMAL(15,2), C_DBL DOUBLE, C_VC VARCHAR(40), C_CH CHAR(10), "
                       "C_TS TIMESTAMP)") &&
           run(di, std::string("INSERT INTO ") + TABLE +
                       " SELECT A.I * 1000 + B.I, CAST(A.I * 1000 + B.I AS BIGINT) * 7919, "
                       "CAST(A.I * 1000 + B.I AS DECIMAL(15,2)) / 100, (A.I * 1000 + B.I) * 0.5, "
                       "'row-' || TRIM(CHAR(A.I * 1000 + B.I)), 'abcdefghij', CURRENT_TIMESTAMP "
                       "FROM BENCH_K A, BENCH_K B") &&
           run(di, "DROP TABLE BENCH_K") && countRows(di) == ROWS;
}

// bytes is the sum of the value lengths of all non-null cells that the library reader saw.
struct Result {
    long long rows = 0;
    long long bytes = 0;
    double seconds = 0;
};

// Reads every column of every row: numbers decoded, text and timestamps
// touched byte by byte.
Result readOurs(DRDA_Interface& di)
{
    Result r;
    DRDA_Statement& st = di.allocStatement();
    std::string sql = std::string("SELECT * FROM ") + TABLE;
    // The clock starts before prepare, so prepare, execute and every fetch are timed.
    auto start = std::chrono::steady_clock::now();
    long long check = 0;
    if (st.prepare(sql, true, true) && st.execute(true)) {
        drda::DRDA_ResultSet& rs = st.getResultSet();
        const int n = rs.getNumColumns();
        while (rs.fetch()) {
            for (int c = 0; c < n; ++c) {
                drda::iresult::IResult* v = rs.getColumnResult(c);
                // A null cell adds neither bytes nor checksum.
                if (v->isNull())
                    continue;
                const UCHAR* p = static_cast<const UCHAR*>(v->getBuffer());
                size_t len = v->getLength();
                r.bytes += static_cast<long long>(len);
                // The column index chooses how a value is decoded. Indexes 0 (INTEGER), 1 (BIGINT)
                // and 3 (DOUBLE) are decoded as numbers. DECIMAL, VARCHAR, CHAR and TIMESTAMP are
                // summed byte by byte.
                switch (c) {
                case 0: check += DRDAUtil::MakeInt(p); break;
                case 1: check += DRDAUtil::MakeLong(p); break;
                case 3: check += static_cast<long long>(DRDAUtil::MakeDouble(reinterpret_cast<const char*>(p))); break;
                default:
                    for (size_t i = 0; i < len; ++i)
                        check += p[i];
                    break;
                }
            }
            ++r.rows;
        }
    }
    // The time is recorded even when prepare or execute fails; rows then stays 0.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.close();
    // Printing depends on the checksum, so the value reads stay in use and cannot be dropped.
    if (check == 42)
        std::fprintf(stderr, " ");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    Server srv;
    if (!serverFromEnvironment(srv))
        return 2;
    // Defaults to 3 rounds. A non-numeric or non-positive argument gives 1, because atoi yields 0
    // and max raises it.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // One library connection is reused for every round.
    auto di = connectLibrary(srv);
    if (!di || !ensureTable(*di)) {
        std::fprintf(stderr, "could not connect or set up %s\n", TABLE);
        return 1;
    }
    Result ours, jdbc;
    for (int i = 0; i < rounds; ++i) {
        Result a = readOurs(*di);
        Result b = readJdbc<Result>(srv);
        std::printf("round %d: library %lld rows in %.3f s, JDBC %lld rows in %.3f s\n", i + 1, a.rows, a.seconds,
                    b.rows, b.seconds);
        // Only a round that returned all ROWS rows can become the best; seconds == 0 means no best
        // has been kept yet.
        if (a.rows == ROWS && (ours.seconds == 0 || a.seconds < ours.seconds))
            ours = a;
        if (b.rows == ROWS && (jdbc.seconds == 0 || b.seconds < jdbc.seconds))
            jdbc = b;
    }
    if (ours.seconds <= 0 || jdbc.seconds <= 0) {
        std::fprintf(stderr, "a reader did not return every row\n");
        return 1;
    }
    // Megabytes come from the library's value bytes. The JDBC rate reuses them because readJdbc's
    // byte count is read and dropped.
    double mb = static_cast<double>(ours.bytes) / 1e6;
    std::printf("library: %.0f rows/s, %.1f MB/s (%lld value bytes)\n", ours.rows / ours.seconds, mb / ours.seconds,
                ours.bytes);
    std::printf("JDBC:    %.0f rows/s, %.1f MB/s (same bytes)\n", jdbc.rows / jdbc.seconds, mb / jdbc.seconds);
    // The ratio is seconds divided the other way round. For example, JDBC 3.0 s and library 1.5 s
    // print 2.00, so above 1 the library is faster.
    std::printf("ratio (library / JDBC rows per second): %.2f\n", jdbc.seconds / ours.seconds);
    return 0;
}
