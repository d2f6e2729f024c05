// DRDA statements against the live Derby server of scripts/test-server.sh:
// DDL and DML with update counts, every type through parameters and back,
// many parameters, results over many blocks and of a million rows, LOBs,
// server errors at execute, in a later block and at commit, and statements
// streaming side by side on one connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"
#include "drdalib/dutil.h"
#include "support/LastError.h"
#include "support/LiveConnect.h"
#include "support/LiveServer.h"
#include "support/ProcessThreads.h"
#include "driver/SQL/SqlLexer.h"

using drda::DRDA_Interface;
using drda::DRDA_Statement;
using drda::DRDAException;
using drda::util::DRDAUtil;

using tavlor_test::ConnectLive;
using tavlor_test::LastState;
using tavlor_test::RunLive;
using tavlor_test::Stmt;

namespace {

// The drop's result is ignored, so a table left over from an earlier run is removed and a missing
// table is no error.
void dropTable(DRDA_Interface& di, const std::string& name) { RunLive(di, "DROP TABLE " + name); }

// A value as text: integers and decimals decoded, everything else its bytes;
// "NULL" for null.
std::string text(DRDA_Statement& st, int col)
{
    // A missing result is reported as "NULL", just like an SQL null, so the two cannot be told
    // apart in the text.
    drda::iresult::IResult* v = st.getResultSet().getColumnResult(col);
    if (!v || v->isNull())
        return "NULL";
    const UCHAR* p = static_cast<const UCHAR*>(v->getBuffer());
    size_t n = v->getLength();
    const drda::DRDA_Column& c = st.getResultSet().getColumn(col);
    // The low bit of the type code is cleared, so a code and its odd twin reach the same case.
    // Codes without a case come back as their raw bytes, floating point ones included.
    switch (c.__type & ~1) {
    case 500: return std::to_string(DRDAUtil::MakeShort(p));
    case 496: return std::to_string(DRDAUtil::MakeInt(p));
    case 492: return std::to_string(DRDAUtil::MakeLong(p));
    case 484:
    case 504: {
        std::string d = DRDAUtil::ConvertDecimalToString(reinterpret_cast<const char*>(p), c.__precision, c.__scale);
        size_t at = d[0] == '-' ? 1 : 0;
        // The loop strips zeros after an optional minus sign as long as the next character is not
        // the point. For example, "-000123.45" becomes "-123.45" and "000.5" becomes "0.5".
        while (d.size() > at + 1 && d[at] == '0' && d[at + 1] != '.')
            d.erase(at, 1);
        return d;
    }
    default: return std::string(reinterpret_cast<const char*>(p), n);
    }
}

// All rows of a query as text, columns joined with '|'.
std::vector<std::string> query(DRDA_Interface& di, std::string sql, bool autoCommit = true)
{
    Stmt s(di);
    // Failures are non-fatal expectations carrying the SQL text and its SQLSTATE, because a gtest
    // helper that returns a value cannot use ASSERT.
    EXPECT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, autoCommit)) << sql << ": " << LastState(s.st);
    EXPECT_TRUE(s->execute(true)) << sql << ": " << LastState(s.st);
    std::vector<std::string> out;
    drda::DRDA_ResultSet& rs = s->getResultSet();
    while (rs.fetch()) {
        std::string row;
        for (int c = 0; c < rs.getNumColumns(); ++c)
            row += (c ? "|" : "") + text(s.st, c);
        out.push_back(row);
    }
    return out;
}

// Pushes the value's own bytes in host order with sizeof T as the length, so the template argument
// picks the width the parameter receives.
template <typename T> void pushNumber(DRDA_Statement& st, int idx, T v)
{
    st.pushParamData(idx, reinterpret_cast<const char*>(&v), sizeof v);
}
void pushText(DRDA_Statement& st, int idx, const std::string& v)
{
    // The length comes from the string's size, so embedded zero bytes are sent and an empty string
    // pushes a zero-length value.
    st.pushParamData(idx, v.data(), static_cast<unsigned>(v.size()));
}

} // namespace

TEST(LiveStatement, DdlAndDmlUpdateCounts)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_DML");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_DML (ID INTEGER PRIMARY KEY, V VARCHAR(20))"));
    // The count is preset to 99, so a call that never writes it cannot pass the checks for 3 and
    // 2.
    UINT32 n = 99;
    ASSERT_TRUE(RunLive(*di, "INSERT INTO STMT_DML VALUES (1, 'A'), (2, 'B'), (3, 'C')", true, nullptr, &n));
    EXPECT_EQ(n, 3u);
    ASSERT_TRUE(RunLive(*di, "UPDATE STMT_DML SET V = 'X' WHERE ID >= 2", true, nullptr, &n));
    EXPECT_EQ(n, 2u);
    {
        // Prepared, with a parameter, executed twice.
        Stmt s(*di);
        std::string sql = "DELETE FROM STMT_DML WHERE ID = ?";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        ASSERT_EQ(s->getNumParams(), 1);
        pushNumber<int32_t>(s.st, 0, 1);
        ASSERT_TRUE(s->execute(true));
        EXPECT_EQ(s->getUpdateCount(), 1u);
        // The second execution deletes a key that does not exist, which must report an update
        // count of 0 rather than fail.
        pushNumber<int32_t>(s.st, 0, 42);
        ASSERT_TRUE(s->execute(true));
        EXPECT_EQ(s->getUpdateCount(), 0u);
    }
    // ID 1 was deleted, and IDs 2 and 3 both took 'X' from the update.
    EXPECT_EQ(query(*di, "SELECT ID, V FROM STMT_DML ORDER BY ID"), (std::vector<std::string>{"2|X", "3|X"}));
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_DML"));
}

TEST(LiveStatement, EveryTypeThroughParametersAndBack)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_TYPES");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_TYPES (K INTEGER, C1 SMALLINT, C2 INTEGER, C3 BIGINT, "
                         "C4 DECIMAL(31,5), C5 NUMERIC(10,2), C6 REAL, C7 DOUBLE, C8 CHAR(4), C9 VARCHAR(10), "
                         "C10 LONG VARCHAR, C11 CHAR(2) FOR BIT DATA, C12 VARCHAR(4) FOR BIT DATA, "
                         "C13 CLOB(1M), C14 BLOB(1M), C15 DATE, C16 TIME, C17 TIMESTAMP, C18 BOOLEAN)"));
    const int nCols = 19;
    {
        Stmt s(*di);
        std::string sql = "INSERT INTO STMT_TYPES VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true)) << LastState(s.st);
        // The statement describes one marker for the key and one for each of C1 to C18.
        ASSERT_EQ(s->getNumParams(), nCols);
        // Row 1: a value in every column.
        pushNumber<int32_t>(s.st, 0, 1);
        // The SMALLINT and INTEGER bounds, and the BIGINT minimum plus one, check the sign and
        // width of each integer encoding.
        pushNumber<int16_t>(s.st, 1, -32768);
        pushNumber<int32_t>(s.st, 2, 2147483647);
        pushNumber<int64_t>(s.st, 3, -9223372036854775807LL);
        // A 26-digit integer part with 5 decimals fills DECIMAL(31,5) to its full 31 digits.
        pushText(s.st, 4, "-12345678901234567890123456.54321");
        pushText(s.st, 5, "12345678.91");
        pushNumber<float>(s.st, 6, 1.5f);
        pushNumber<double>(s.st, 7, -2.25);
        pushText(s.st, 8, "ab");
        // The non-ASCII bytes in this VARCHAR must come back unchanged.
        pushText(s.st, 9, "h\xC3\xA9llo");
        pushText(s.st, 10, std::string(1000, 'L'));
        // The binary values hold zero and 0xFF bytes, so they have to travel by length rather than
        // as C strings.
        pushText(s.st, 11, std::string("\x00\xFF", 2));
        pushText(s.st, 12, std::string("\x01\x00\x02", 3));
        pushText(s.st, 13, "clob text");
        pushText(s.st, 14, std::string("\x00\x01\x02", 3));
        pushText(s.st, 15, "2024-02-29");
        pushText(s.st, 16, "23:59:58");
        pushText(s.st, 17, "2024-02-29-23.59.58.123456000");
        pushText(s.st, 18, std::string("\x01", 1));
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
        EXPECT_EQ(s->getUpdateCount(), 1u);
        // Row 2: NULL everywhere but the key.
        pushNumber<int32_t>(s.st, 0, 2);
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
        // Row 3: empty text and empty LOBs, kept apart from NULL.
        pushNumber<int32_t>(s.st, 0, 3);
        // Zero-length values go to C9, C10, C12, C13 and C14. C11 is left out, so an empty value
        // and a NULL sit side by side in the same row.
        for (int i : {9, 10, 12, 13, 14})
            s->pushParamData(i, "", 0);
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
    }
    // C6 and C7 are left out because text() has no floating point case. Their raw bytes are
    // checked in the block below.
    std::vector<std::string> rows =
        query(*di, "SELECT K,C1,C2,C3,C4,C5,C8,C9,C10,C11,C12,C13,C14,C15,C16,C17,C18 FROM STMT_TYPES ORDER BY K");
    ASSERT_EQ(rows.size(), 3u);
    // CHAR(4) pads "ab" with two spaces.
    std::string row1 = "1|-32768|2147483647|-9223372036854775807|-12345678901234567890123456.54321|"
                       "12345678.91|ab  |h\xC3\xA9llo|" +
                       std::string(1000, 'L') + "|" + std::string("\x00\xFF", 2) + "|" +
                       std::string("\x01\x00\x02", 3) + "|clob text|" + std::string("\x00\x01\x02", 3) +
                       "|2024-02-29|23:59:58|2024-02-29-23.59.58.123456000|" + std::string("\x01", 1);
    EXPECT_EQ(rows[0], row1);
    EXPECT_EQ(rows[1], "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
    // C9, C10, C12, C13 and C14 empty; C11 (never pushed) NULL.
    EXPECT_EQ(rows[2], "3|NULL|NULL|NULL|NULL|NULL|NULL|||NULL||||NULL|NULL|NULL|NULL");
    {
        // Floating point values, exactly.
        Stmt s(*di);
        std::string sql = "SELECT C6, C7 FROM STMT_TYPES WHERE K = 1";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        ASSERT_TRUE(s->execute(true));
        ASSERT_TRUE(s->getResultSet().fetch());
        auto* r = s->getResultSet().getColumnResult(0);
        auto* d = s->getResultSet().getColumnResult(1);
        // REAL comes back in 4 bytes and DOUBLE in 8. Both 1.5 and -2.25 are exact in binary, so
        // they compare equal after decoding.
        ASSERT_EQ(r->getLength(), 4u);
        ASSERT_EQ(d->getLength(), 8u);
        EXPECT_EQ(DRDAUtil::MakeFloat(static_cast<const char*>(r->getBuffer())), 1.5f);
        EXPECT_EQ(DRDAUtil::MakeDouble(static_cast<const char*>(d->getBuffer())), -2.25);
        EXPECT_FALSE(s->getResultSet().fetch());
    }
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_TYPES"));
}

TEST(LiveStatement, NinetyParameters)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    const int n = 90;
    dropTable(*di, "STMT_WIDE");
    // One loop builds all three texts: the DDL for C0 to C89, the INSERT with 90 markers and the
    // SELECT list.
    std::string ddl = "CREATE TABLE STMT_WIDE (", ins = "INSERT INTO STMT_WIDE VALUES (", sel = "SELECT ";
    for (int i = 0; i < n; ++i) {
        ddl += (i ? ", C" : "C") + std::to_string(i) + " INTEGER";
        ins += i ? ",?" : "?";
        sel += (i ? ", C" : "C") + std::to_string(i);
    }
    ASSERT_TRUE(RunLive(*di, ddl + ")"));
    {
        Stmt s(*di);
        std::string sql = ins + ")";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        ASSERT_EQ(s->getNumParams(), n);
        // Every seventh column (C0, C7 up to C84, 13 in all) is not pushed and comes back NULL.
        // The rest hold three times their index; for example, C10 holds 30.
        for (int i = 0; i < n; ++i)
            if (i % 7)
                pushNumber<int32_t>(s.st, i, i * 3);
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
    }
    std::vector<std::string> rows = query(*di, sel + " FROM STMT_WIDE");
    ASSERT_EQ(rows.size(), 1u);
    std::string expected;
    for (int i = 0; i < n; ++i)
        expected += (i ? "|" : "") + (i % 7 ? std::to_string(i * 3) : std::string("NULL"));
    EXPECT_EQ(rows[0], expected);
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_WIDE"));
}

TEST(LiveStatement, SmallBlocksErrorsInALaterBlockAndTwoStreams)
{
    TAVLOR_LIVE_SERVER(srv);
    // The second argument asks for 512-byte query blocks, so 6000 rows span hundreds of blocks and
    // errors and ends fall in later blocks.
    auto di = ConnectLive(srv, 512);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_SEQ");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_SEQ (I INTEGER PRIMARY KEY, T VARCHAR(40))"));
    {
        Stmt s(*di);
        std::string sql = "INSERT INTO STMT_SEQ VALUES (?, ?)";
        // Prepared without auto-commit, so all 6000 inserts stay in one transaction until the
        // commit below.
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, false));
        for (int i = 0; i < 6000; ++i) {
            pushNumber<int32_t>(s.st, 0, i);
            pushText(s.st, 1, "row " + std::to_string(i));
            ASSERT_TRUE(s->execute(i == 5999)) << LastState(s.st);
        }
    }
    ASSERT_TRUE(di->commit());

    // Every row once, in order, over hundreds of 512-byte blocks.
    std::vector<std::string> rows = query(*di, "SELECT I, T FROM STMT_SEQ ORDER BY I");
    ASSERT_EQ(rows.size(), 6000u);
    // Samples every 997th row: 0, 997 and so on up to 5982, seven rows in all.
    for (int i = 0; i < 6000; i += 997)
        EXPECT_EQ(rows[i], std::to_string(i) + "|row " + std::to_string(i));

    // FOR UPDATE runs one row per CNTQRY; the end comes in a block of its own.
    {
        std::vector<std::string> upd = query(*di, "SELECT I FROM STMT_SEQ WHERE I < 300 FOR UPDATE");
        // 300 rows ending in "299" show that the single-row blocks and the separate end block lose
        // no row.
        ASSERT_EQ(upd.size(), 300u);
        EXPECT_EQ(upd.back(), "299");
    }

    // A division by zero in row 5000 comes in a later block: the fetch raises.
    {
        Stmt s(*di);
        // The divisor is zero only for I = 5000. With no ORDER BY, n counts the rows delivered
        // before the failing one.
        std::string sql = "SELECT I, 10 / (I - 5000) FROM STMT_SEQ";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        ASSERT_TRUE(s->execute(true));
        int n = 0;
        EXPECT_THROW(
            {
                while (s->getResultSet().fetch())
                    ++n;
            },
            DRDAException);
        // More than 100 rows before the throw shows that whole earlier blocks were served before
        // the error arrived.
        EXPECT_LE(n, 5000);
        EXPECT_GT(n, 100);
        EXPECT_EQ(LastState(s.st), "22012");
    }

    // The reader thread of the failed read waits idle; the next statement
    // takes it (no new thread) and reads every row through it.
    {
        // The count is read before the new statement exists. Creating the statement must take one
        // idle reader, so the count drops by exactly one.
        const size_t idle = di->idleReaders();
        ASSERT_GE(idle, 1u);
        Stmt s(*di);
        EXPECT_EQ(di->idleReaders(), idle - 1);
        std::string sql = "SELECT I, T FROM STMT_SEQ ORDER BY I";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
        int n = 0;
        while (s->getResultSet().fetch()) {
            ASSERT_EQ(text(s.st, 0), std::to_string(n));
            ASSERT_EQ(text(s.st, 1), "row " + std::to_string(n));
            ++n;
        }
        EXPECT_EQ(n, 6000);
    }

    // Two statements stream side by side on the one socket.
    {
        // Fetches alternate between the two statements row by row, one ascending and one
        // descending. Row i of a must be i and row i of b must be 5999 - i.
        Stmt a(*di), b(*di);
        std::string qa = "SELECT I FROM STMT_SEQ ORDER BY I", qb = "SELECT I FROM STMT_SEQ ORDER BY I DESC";
        ASSERT_TRUE(a->prepare(qa, Tavlor::DescribeStatement(qa), true, true));
        ASSERT_TRUE(a->execute(true));
        ASSERT_TRUE(b->prepare(qb, Tavlor::DescribeStatement(qb), true, true));
        ASSERT_TRUE(b->execute(true));
        for (int i = 0; i < 6000; ++i) {
            ASSERT_TRUE(a->getResultSet().fetch());
            ASSERT_TRUE(b->getResultSet().fetch());
            ASSERT_EQ(text(a.st, 0), std::to_string(i));
            ASSERT_EQ(text(b.st, 0), std::to_string(5999 - i));
        }
        EXPECT_FALSE(a->getResultSet().fetch());
        EXPECT_FALSE(b->getResultSet().fetch());
    }

    // Closing and re-executing in the middle of a result.
    {
        Stmt s(*di);
        std::string sql = "SELECT I FROM STMT_SEQ ORDER BY I";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        ASSERT_TRUE(s->execute(true));
        ASSERT_TRUE(s->getResultSet().fetch());
        // Executing again while the first result is still open must restart it from row 0 and
        // deliver all 6000 rows.
        ASSERT_TRUE(s->execute(true));
        int n = 0;
        while (s->getResultSet().fetch()) {
            ASSERT_EQ(text(s.st, 0), std::to_string(n));
            ++n;
        }
        EXPECT_EQ(n, 6000);
    }
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_SEQ"));
    // The idle reader threads end with the connection.
    const int idle = static_cast<int>(di->idleReaders());
    EXPECT_GE(idle, 1);
    const int threads = tavlor_test::ThreadsOfProcess();
    di->disconnect();
    EXPECT_EQ(di->idleReaders(), 0u);
    EXPECT_EQ(tavlor_test::ThreadsOfProcessSettlingAt(threads - idle), threads - idle);
}

TEST(LiveStatement, ValuesEqualToTheEndOfDataRowAtBlockEnds)
{
    // Every row holds a VARCHAR FOR BIT DATA value made of the very bytes of
    // Derby's end-of-data row, and with 512-byte blocks every block ends
    // with such a value: the query still runs to its true end.
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv, 512);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_EODLIKE");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_EODLIKE (B VARCHAR(62) FOR BIT DATA)"));
    // The value is built from pieces of 5, 5, 8, 25, 11, 6 and 2 bytes, 62 in all, the column's
    // full width.
    std::string eod = std::string("\x00\x00\x00\x00\x64", 5) + "02000" + "CSS10140" + std::string(1 + 24, '\0') +
                      std::string(11, ' ') + std::string(6, '\0') + "\xFF\xFF";
    ASSERT_EQ(eod.size(), 62u);
    {
        Stmt s(*di);
        std::string sql = "INSERT INTO STMT_EODLIKE VALUES (?)";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        for (int i = 0; i < 60; ++i) {
            pushText(s.st, 0, eod);
            ASSERT_TRUE(s->execute(i == 59)) << LastState(s.st);
        }
    }
    Stmt s(*di);
    std::string sql = "SELECT B FROM STMT_EODLIKE";
    ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
    ASSERT_TRUE(s->execute(true)) << LastState(s.st);
    int n = 0;
    // A DRDAException is turned into a failure naming the row that failed, so the count check
    // below still runs.
    try {
        while (s->getResultSet().fetch()) {
            ASSERT_EQ(text(s.st, 0), eod);
            ++n;
        }
    } catch (const DRDAException& e) {
        ADD_FAILURE() << "fetch " << n + 1 << ": " << e.what() << " " << LastState(s.st);
    }
    EXPECT_EQ(n, 60);
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_EODLIKE"));
}

TEST(LiveStatement, AMillionRows)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_K");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_K (I INTEGER)"));
    // A single INSERT of the 1000 values 0 to 999.
    std::string values = "INSERT INTO STMT_K VALUES (0)";
    for (int i = 1; i < 1000; ++i)
        values += ", (" + std::to_string(i) + ")";
    ASSERT_TRUE(RunLive(*di, values));
    Stmt s(*di);
    // The cross join yields each number from 0 to 999999 exactly once, so the sum must be 999999 *
    // 1000000 / 2 = 499999500000.
    std::string sql = "SELECT A.I * 1000 + B.I FROM STMT_K A, STMT_K B";
    // A small read-ahead window: while nothing is consumed the reader holds
    // at most the window and the block that crossed it.
    const size_t high = size_t(256) << 10;
    // The high mark is 256 KiB and high / 4 gives a 64 KiB low mark, set before the statement is
    // prepared and executed.
    s->setReadAhead(high, high / 4);
    ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
    ASSERT_TRUE(s->execute(true));
    drda::DRDA_ResultSet& rs = s->getResultSet();
    // The pause lets the reader fill its window before anything is fetched. The check then allows
    // the window plus one default-size block.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(rs.unconsumedBytes(), high + drda::QRYBLKSZ_DEFAULT);
    long long count = 0, sum = 0;
    while (rs.fetch()) {
        auto* v = rs.getColumnResult(0);
        sum += DRDAUtil::MakeInt(static_cast<const UCHAR*>(v->getBuffer()));
        ++count;
    }
    EXPECT_EQ(count, 1000000);
    EXPECT_EQ(sum, 999999LL * 1000000 / 2);
    EXPECT_FALSE(rs.fetch());
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_K"));
}

TEST(LiveStatement, LobColumnsAndLobParameters)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_LOB");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_LOB (K INTEGER, B BLOB(20M), C CLOB(20M))"));
    std::string big(10 * 1024 * 1024, '\0');
    // Each byte depends on its position and on which 8192-byte stretch it lies in, so a misplaced
    // or repeated chunk changes the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 13));
    struct Row {
        int k;
        const std::string* b; // null: NULL
        std::string c;
        bool cNull;
    };
    const std::string one("\x7F", 1), empty;
    // Empty, one-byte and 10 MiB BLOBs mix with NULL ones, and empty, short and 70000-character
    // CLOBs with a NULL one. Rows 2 and 6 differ only in whether the CLOB is NULL or empty.
    const Row data[] = {{1, &empty, "", false}, {2, nullptr, "", true}, {3, &one, "x", false},
                        {4, &big, std::string(70000, 'c'), false}, {5, &empty, "y", false}, {6, nullptr, "", false}};
    {
        Stmt s(*di);
        std::string sql = "INSERT INTO STMT_LOB VALUES (?, ?, ?)";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        for (const Row& r : data) {
            pushNumber<int32_t>(s.st, 0, r.k);
            // A null BLOB pointer or a set cNull leaves that parameter unpushed, and it is then
            // expected back as NULL.
            if (r.b)
                pushText(s.st, 1, *r.b);
            if (!r.cNull)
                pushText(s.st, 2, r.c);
            ASSERT_TRUE(s->execute(true)) << r.k << ": " << LastState(s.st);
        }
    }
    Stmt s(*di);
    std::string sql = "SELECT K, B, C FROM STMT_LOB ORDER BY K";
    ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
    ASSERT_TRUE(s->execute(true));
    drda::DRDA_ResultSet& rs = s->getResultSet();
    for (const Row& r : data) {
        SCOPED_TRACE(r.k);
        ASSERT_TRUE(rs.fetch());
        EXPECT_EQ(text(s.st, 0), std::to_string(r.k));
        auto* b = rs.getColumnResult(1);
        ASSERT_EQ(b->isNull(), r.b == nullptr);
        if (r.b) {
            ASSERT_EQ(b->getLength(), r.b->size());
            // The bytes are compared only for non-empty values; for an empty one, the length check
            // already decides.
            EXPECT_TRUE(r.b->empty() || std::memcmp(b->getBuffer(), r.b->data(), r.b->size()) == 0);
        }
        // CLOB text falls to text()'s raw-bytes case, so the 70000 characters are compared whole.
        EXPECT_EQ(text(s.st, 2), r.cNull ? "NULL" : r.c);
    }
    EXPECT_FALSE(rs.fetch());
}

TEST(LiveStatement, ServerErrors)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_ERR");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_ERR (ID INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(RunLive(*di, "INSERT INTO STMT_ERR VALUES (1)"));
    std::string state;
    // Inserting the existing key 1 again fails with 23505, and the misspelt verb below fails with
    // 42X01.
    EXPECT_FALSE(RunLive(*di, "INSERT INTO STMT_ERR VALUES (1)", true, &state));
    EXPECT_EQ(state, "23505");
    EXPECT_FALSE(RunLive(*di, "SELEKT 1", true, &state));
    EXPECT_EQ(state, "42X01");
    {
        Stmt s(*di);
        std::string sql = "SELECT NOPE FROM STMT_ERR";
        // With the flag false, the unknown column is reported by prepare itself, and the statement
        // stays usable for the texts that follow.
        EXPECT_FALSE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        EXPECT_EQ(LastState(s.st), "42X04");
        // Run directly, the query is prepared in the chain that opens it: the
        // same error comes with the execution, and the statement runs the
        // next text.
        EXPECT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        EXPECT_FALSE(s->execute(true));
        EXPECT_EQ(LastState(s.st), "42X04");
        sql = "SELECT ID FROM STMT_ERR";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
        EXPECT_EQ(s->getResultSet().getNumColumns(), 1);
        ASSERT_TRUE(s->getResultSet().fetch());
        EXPECT_FALSE(s->getResultSet().fetch());
        // With a marker the parameters are described in the prepare's own
        // chain: the prepare's error stands, and the statement takes the
        // next text with its parameter described.
        sql = "SELECT NOPE FROM STMT_ERR WHERE ID = ?";
        EXPECT_FALSE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        EXPECT_EQ(LastState(s.st), "42X04");
        sql = "SELECT ID, 'x' FROM STMT_ERR WHERE ID = ?";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true)) << LastState(s.st);
        ASSERT_EQ(s->getNumParams(), 1);
        // The marker compared with the INTEGER column ID is described with the code that text()
        // decodes as an integer.
        EXPECT_EQ(s->getParam(0).__type & ~1, 496);
        EXPECT_EQ(s->getResultSet().getNumColumns(), 2);
        pushNumber<int32_t>(s.st, 0, 1);
        ASSERT_TRUE(s->execute(true)) << LastState(s.st);
        ASSERT_TRUE(s->getResultSet().fetch());
        EXPECT_EQ(text(s.st, 0) + "|" + text(s.st, 1), "1|x");
        EXPECT_FALSE(s->getResultSet().fetch());
    }
    // A query run by execute-immediate (its verb in lower case is not seen).
    EXPECT_FALSE(RunLive(*di, "values 1", true, &state));
    EXPECT_EQ(state, "X0Y79");
    // A comment before the verb does not hide the query.
    EXPECT_EQ(query(*di, "-- leading comment\nVALUES 7"), std::vector<std::string>{"7"});
    // Division by zero in the first row.
    {
        Stmt s(*di);
        std::string sql = "SELECT 1 / (ID - 1) FROM STMT_ERR";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true));
        // The error may come with the execution or with the first fetch, and the state is 22012
        // either way.
        if (s->execute(true)) {
            EXPECT_THROW(s->getResultSet().fetch(), DRDAException);
        }
        EXPECT_EQ(LastState(s.st), "22012");
    }
    // The connection is still usable.
    EXPECT_EQ(query(*di, "SELECT ID FROM STMT_ERR"), std::vector<std::string>{"1"});
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_ERR"));
}

TEST(LiveStatement, DeferredConstraintFailsTheAutoCommit)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    dropTable(*di, "STMT_DEF");
    ASSERT_TRUE(RunLive(*di, "CREATE TABLE STMT_DEF (ID INTEGER, CONSTRAINT STMT_DEF_U UNIQUE (ID) "
                         "DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(RunLive(*di, "INSERT INTO STMT_DEF VALUES (1)"));
    std::string state;
    // The duplicate is only caught by the deferred constraint when the automatic commit runs, and
    // it is reported as 23506.
    EXPECT_FALSE(RunLive(*di, "INSERT INTO STMT_DEF VALUES (1)", true, &state));
    EXPECT_EQ(state, "23506");
    {
        // The same through a prepared statement.
        Stmt s(*di);
        std::string sql = "INSERT INTO STMT_DEF VALUES (?)";
        ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, true));
        pushNumber<int32_t>(s.st, 0, 1);
        EXPECT_FALSE(s->execute(true));
        EXPECT_EQ(LastState(s.st), "23506");
    }
    // One row remains, so the failed commit took the second insert back.
    EXPECT_EQ(query(*di, "SELECT COUNT(*) FROM STMT_DEF"), std::vector<std::string>{"1"});
    ASSERT_TRUE(RunLive(*di, "DROP TABLE STMT_DEF"));
}

TEST(LiveStatement, CatalogProcedureCall)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    Stmt s(*di);
    std::string sql = "CALL SYSIBM.SQLTABLES(?,?,?,?,?)";
    ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), true, true)) << LastState(s.st);
    ASSERT_TRUE(s->isCall());
    ASSERT_EQ(s->getNumParams(), 5);
    // Parameters 0 and 3 are not pushed and go as NULL. The pushed texts must come back in result
    // columns 1 and 2 of exactly one row.
    pushText(s.st, 1, "SYS");
    pushText(s.st, 2, "SYSTABLES");
    pushText(s.st, 4, "DATATYPE='ODBC'");
    ASSERT_TRUE(s->execute(true)) << LastState(s.st);
    drda::DRDA_ResultSet& rs = s->getResultSet();
    ASSERT_GE(rs.getNumColumns(), 5);
    ASSERT_TRUE(rs.fetch());
    EXPECT_EQ(text(s.st, 1), "SYS");
    EXPECT_EQ(text(s.st, 2), "SYSTABLES");
    EXPECT_FALSE(rs.fetch());
}
