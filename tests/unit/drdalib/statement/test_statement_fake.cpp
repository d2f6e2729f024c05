// DRDA statements and their reader threads against the scripted fake server:
// request sequences and correlators, failure forms, protocol variants Derby
// never sends, and the races between the caller, the reader and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"
#include "support/FakeDrdaServer.h"
#include "support/FakeSession.h"
#include "support/LastError.h"
#include "driver/SQL/SqlLexer.h"

using drda::DRDA_Interface;
using drda::DRDA_Statement;
using drda::DRDAException;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::FakeSession;
using tavlor_test::loggedIn;
using tavlor_test::Gate;
using tavlor_test::Script;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::be32;
using frames::be64;
using frames::cat;
using frames::column;
using frames::ddm;
using frames::dss;
using frames::ok;
using frames::pair;
using frames::replyMsg;
using frames::sqlca;
using frames::sqlcard;
using frames::sqldard;
using tavlor_test::LastState;

namespace {

const uint16_t OPNQRY = 0x200C, PRPSQLSTT = 0x200D, DSCSQLSTT = 0x2008, EXCSQLIMM = 0x200A, EXCSQLSTT = 0x200B, CNTQRY = 0x2006,
               CLSQRY = 0x2005, RDBCMM = 0x200E, SQLSTT = 0x2414, SQLDTA = 0x2412, EXTDTA = 0x146C;

// ---- reply frames ----

Bytes enduowrm(uint8_t fmt, uint16_t corr) { return dss(fmt, corr, ddm(0x220C, cat({ddm(0x1149, be16(4)), ddm(0x2115, {1})}))); }
Bytes committed(uint16_t corr) { return cat({enduowrm(0x52, corr), ok(0x03, corr)}); }

// The query chain of one INTEGER column (DB2 496): OPNQRYRM, SQLCINRD,
// QRYDSC and, when `block` is not empty, the first QRYDTA.
Bytes openQuery(uint64_t insid, const Bytes& block, bool endsChain = true, uint16_t corr = 1)
{
    Bytes cinrd = cat({{0x00}, be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0),
                       be16(1), column("ID", 496, 4)});
    Bytes qrydsc = {0x06, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x09, 0x71, 0xE0, 0x54, 0x00, 0x01,
                    0xD0, 0x00, 0x01, 0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
    Bytes opn = ddm(0x2205, cat({ddm(0x1149, be16(0)), ddm(0x2102, be16(0x2417)), ddm(0x215B, be64(insid))}));
    Bytes out = cat({dss(0x52, corr, ddm(0x2219, ddm(0x1149, be16(0)))), ok(0x53, corr), dss(0x52, corr, opn),
                     dss(0x53, corr, ddm(0x240B, cinrd)), dss(block.empty() ? 0x03 : 0x53, corr, ddm(0x241A, qrydsc))});
    if (!block.empty())
        out = cat({out, dss(endsChain ? 0x03 : 0x53, corr, ddm(0x241B, block))});
    return out;
}

// A session's script up to an open query: the prepare answered, then the
// first EXCSQLSTT with the query `insid` (see openQuery).
Script queryOpened(uint64_t insid, const Bytes& block)
{
    return loggedIn().reply(PRPSQLSTT, ok(0x03, 1)).reply(EXCSQLSTT, openQuery(insid, block));
}

// A query opened with QRYCLSIMP, as the driver opens one with Derby: the
// prepare answered, then the OPNQRY with the query `insid`. The server ends
// such a query with ENDQRYRM chained behind its last block (lastBlock).
Script queryOpenedToClose(uint64_t insid, const Bytes& block)
{
    return loggedIn().reply(PRPSQLSTT, ok(0x03, 1)).reply(OPNQRY, openQuery(insid, block));
}

Bytes lastBlock(uint16_t corr, const Bytes& block)
{
    return cat({dss(0x53, corr, ddm(0x241B, block)), dss(0x52, corr, ddm(0x220B, ddm(0x1149, be16(4)))),
                dss(0x03, corr, ddm(0x2408, {0xFF}))});
}

// Rows of the INTEGER column from `first`: FF (no SQLCA), 00 (the data
// group is present), the value.
const size_t ROW_BYTES = 6;
Bytes rows(int32_t first, int n)
{
    Bytes b;
    b.reserve(ROW_BYTES * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Bytes v = be32(static_cast<uint32_t>(first + i));
        b.push_back(0xFF);
        b.push_back(0x00);
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

// The end-of-data row; `proc` is the server's SQLERRPROC (its version).
Bytes endOfData(const std::string& proc = "CSS10140") { return cat({sqlca(100, "02000", "", 0, proc), {0xFF}}); }

Bytes qrydta(uint16_t corr, const Bytes& block) { return dss(0x03, corr, ddm(0x241B, block)); }

uint16_t sectionOf(const frames::Frame& f) { return f.data.size() > 77 ? uint16_t(f.data[76] << 8 | f.data[77]) : 0; }

// Fetches to the end: the number of rows, or -1 when a fetch raised.
int drain(drda::DRDA_ResultSet& rs)
{
    int n = 0;
    try {
        while (rs.fetch())
            ++n;
    } catch (const DRDAException&) {
        return -1;
    }
    return n;
}

typedef std::vector<std::pair<uint16_t, uint16_t>> Seq;

} // namespace

TEST(FakeStatement, PrepareDescribeAndImmediateFrames)
{
    Bytes param = column("P", 497, 4);
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, cat({replyMsg(0x52, 1, 0x2213, 0), sqldard(0x03, 1, {})}))
                  .reply(PRPSQLSTT, cat({ok(0x43, 1), sqldard(0x03, 2, {param})}))
                  .reply(EXCSQLIMM, cat({replyMsg(0x52, 1, 0x2218, 0), ok(0x43, 1, 3), committed(2)})));
    DRDA_Statement& st = s.di.allocStatement();
    EXPECT_EQ(st.section(), 1);

    std::string q = "SELECT X FROM T";
    EXPECT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    std::string withMarker = "UPDATE T SET X = 1 WHERE Y = ?";
    EXPECT_TRUE(st.prepare(withMarker, Tavlor::DescribeStatement(withMarker), false, true));
    EXPECT_EQ(st.getNumParams(), 1);
    EXPECT_EQ(st.getParam(0).__type, 497);

    std::string ins = "  -- note\nINSERT INTO T VALUES (1)";
    size_t before = s.requests().size();
    EXPECT_TRUE(st.prepare(ins, Tavlor::DescribeStatement(ins), true, true));
    EXPECT_EQ(s.requests().size(), before) << "deferred: nothing sent";
    st.cancel(); // while nothing runs: no effect on the next execution
    EXPECT_TRUE(st.execute(true));
    EXPECT_EQ(st.getUpdateCount(), 3u);
    st.close();
    s.di.disconnect();
    ASSERT_TRUE(s.server.waitFinished(0));

    std::vector<Chain> req = s.requests();
    ASSERT_EQ(req.size(), 3u);
    // PRPSQLSTT chained to SQLSTT, both correlator 1.
    ASSERT_EQ(req[0].frames.size(), 2u);
    EXPECT_EQ(req[0].frames[0].data.size(), 88u);
    EXPECT_EQ(req[0].frames[0].format(), 0x51);
    EXPECT_EQ(req[0].frames[1].codePoint(), SQLSTT);
    EXPECT_EQ(req[0].frames[1].correlator(), 1);
    EXPECT_EQ(req[0].frames[1].format(), 0x03);
    // A text with a marker: DSCSQLSTT under correlator 2 ends the same chain.
    ASSERT_EQ(req[1].frames.size(), 3u);
    EXPECT_EQ(req[1].frames[1].format(), 0x43);
    EXPECT_EQ(req[1].frames[2].codePoint(), DSCSQLSTT);
    EXPECT_EQ(req[1].frames[2].data.size(), 83u);
    EXPECT_EQ(req[1].frames[2].correlator(), 2);
    EXPECT_EQ(req[1].frames[2].format(), 0x01);
    // In auto-commit mode the commit ends the execution's own chain, under
    // the next correlator.
    EXPECT_EQ(req[2].codePoint(), EXCSQLIMM);
    ASSERT_EQ(req[2].frames.size(), 3u);
    EXPECT_EQ(req[2].frames[0].format(), 0x51);
    EXPECT_EQ(req[2].frames[1].format(), 0x43);
    EXPECT_EQ(req[2].frames[2].data, (Bytes{0x00, 0x0A, 0xD0, 0x01, 0x00, 0x02, 0x00, 0x04, 0x20, 0x0E}));
    EXPECT_TRUE(s.failures().empty());
}

// Only parameter markers have the parameters described: a "?" inside a
// literal, a delimited identifier or a comment is none, and the server would
// describe no parameter for it.
TEST(FakeStatement, QuestionMarksThatAreNoMarkersDescribeNothing)
{
    const char* texts[] = {
        "SELECT '?' FROM T",
        "SELECT \"A?\" FROM T",
        "SELECT A FROM T /* ? /* ? */ ? */ -- ?\n",
        "SELECT A FROM T -- note\r",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        FakeSession s(loggedIn().reply(PRPSQLSTT, cat({ok(0x43, 1), sqldard(0x03, 1, {column("A", 449, 1)})})));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = text;
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, true));
        EXPECT_EQ(st.getNumParams(), 0);
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        std::vector<Chain> req = s.requests();
        ASSERT_EQ(req.size(), 1u);
        ASSERT_EQ(req[0].frames.size(), 2u) << "PRPSQLSTT and SQLSTT, no DSCSQLSTT";
        EXPECT_EQ(req[0].frames[1].codePoint(), SQLSTT);
        EXPECT_EQ(req[0].frames[1].format(), 0x03);
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, ParameterDataLobsAndNullVersusEmpty)
{
    Bytes blob = column("B", 405, 100), clob = column("C", 408, 100);
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, cat({ok(0x43, 1), sqldard(0x03, 2, {blob, clob})}))
                  .reply(EXCSQLSTT, ok(0x03, 1, 1))
                  .reply(EXCSQLSTT, ok(0x03, 1, 1)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "INSERT INTO T VALUES (?, ?)";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
    st.pushParamData(0, "\x01\x02", 2);
    st.pushParamData(0, "\x03", 1);
    st.pushParamData(1, "ab", 2);
    EXPECT_TRUE(st.execute(true));
    // Second execution: parameter 0 pushed with no bytes (empty), 1 not at all (null).
    st.pushParamData(0, nullptr, 0);
    EXPECT_TRUE(st.execute(true));
    st.close();
    s.di.disconnect();
    ASSERT_TRUE(s.server.waitFinished(0));

    std::vector<Chain> req = s.requests();
    ASSERT_EQ(req.size(), 3u);
    const Chain& first = req[1];
    ASSERT_EQ(first.frames.size(), 4u);
    EXPECT_EQ(first.frames[0].format(), 0x51);
    EXPECT_EQ(first.frames[1].codePoint(), SQLDTA);
    EXPECT_EQ(first.frames[1].format(), 0x53);
    EXPECT_EQ(first.frames[2].codePoint(), EXTDTA);
    EXPECT_EQ(first.frames[2].format(), 0x53);
    EXPECT_EQ(first.frames[3].format(), 0x03);
    for (const auto& f : first.frames)
        EXPECT_EQ(f.correlator(), 1);
    const Bytes& e1 = first.frames[2].data;
    EXPECT_EQ(Bytes(e1.end() - 5, e1.end()), (Bytes{0x00, 0x01, 0x02, 0x03, 0x7F}));
    const Bytes& e2 = first.frames[3].data;
    EXPECT_EQ(Bytes(e2.end() - 3, e2.end()), (Bytes{'a', 'b', 0x7F}));

    // Empty BLOB: no EXTDTA, a present value of length 0; null CLOB: FF.
    const Chain& second = req[2];
    ASSERT_EQ(second.frames.size(), 2u);
    const Bytes& d = second.frames[1].data;
    EXPECT_EQ(Bytes(d.end() - 6, d.end()), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, RefusedParameterSendsNothing)
{
    struct Case {
        const char* name;
        uint16_t type;
        uint64_t length;
        std::string value;
        const char* state;
    };
    const Case cases[] = {
        {"decimal too large", 485, (5 << 8) | 2, "12345.6", "22003"},
        {"integer of 3 bytes", 497, 4, "abc", "22018"},
        {"date of 9 bytes", 385, 10, "2020-01-1", "22007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession s(loggedIn()
                      .reply(PRPSQLSTT, cat({ok(0x43, 1), sqldard(0x03, 2, {column("P", c.type, c.length)})}))
                      .reply(EXCSQLSTT, ok(0x03, 1, 1)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "INSERT INTO T VALUES (?)";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
        st.pushParamData(0, c.value.data(), static_cast<unsigned>(c.value.size()));
        EXPECT_FALSE(st.execute(true));
        EXPECT_EQ(LastState(st), c.state);
        EXPECT_EQ(s.requests().size(), 1u);
        // The connection is still in step: a null value goes through.
        EXPECT_TRUE(st.execute(true));
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_EQ(s.requests().size(), 2u);
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, FailureFormsOfTheFirstChain)
{
    struct Case {
        const char* name;
        Bytes reply;
        bool ok;
        const char* state;
    };
    const Case cases[] = {
        {"lone SQLCARD -20001", sqlcard(0x03, 1, -20001, "23505", "dup\x14" "23505"), false, "23505"},
        {"SQLCARD -1", sqlcard(0x03, 1, -1, "42000"), false, "42000"},
        {"SQLERRRM 8 and SQLCARD", cat({replyMsg(0x52, 1, 0x2213, 8), sqlcard(0x03, 1, -20001, "22012")}), false,
         "22012"},
        {"error, then a success SQLCARD", cat({sqlcard(0x53, 1, -20001, "22012"), ok(0x03, 1)}), false, "22012"},
        {"warning", sqlcard(0x03, 1, 100, "02000"), true, "02000"},
        {"PBSD mid-chain", cat({replyMsg(0x52, 1, 0xC000, 0), ok(0x03, 1, 1)}), true, "     "},
        {"unnamed reply mid-chain", cat({replyMsg(0x52, 1, 0x1234, 0), ok(0x03, 1, 1)}), false, "HY000"},
        {"CMDCHKRM alone", replyMsg(0x02, 1, 0x1254, 8), false, "HY000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession s(loggedIn().reply(EXCSQLIMM, c.reply).reply(EXCSQLIMM, ok(0x03, 1, 7)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "DELETE FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, false));
        EXPECT_EQ(st.execute(true), c.ok);
        EXPECT_EQ(LastState(st), c.state);
        // The next exchange gets its own reply.
        EXPECT_TRUE(st.execute(true));
        EXPECT_EQ(st.getUpdateCount(), 7u);
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, CommitFailureFailsTheExecute)
{
    FakeSession s(loggedIn().reply(
        EXCSQLIMM, cat({ok(0x43, 1, 1), enduowrm(0x52, 2), sqlcard(0x03, 2, -20001, "23505")})));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "INSERT INTO T VALUES (1)";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    EXPECT_FALSE(st.execute(true));
    EXPECT_EQ(LastState(st), "23505");
    st.close();
}

TEST(FakeStatement, FailedAutoCommitAfterAQuery)
{
    auto refusedWith = [](uint16_t corr) {
        return cat({enduowrm(0x52, corr), sqlcard(0x03, corr, -20001, "23506", "deferred")});
    };
    {
        // The end of the data comes with the execute: the execute fails.
        FakeSession s(queryOpened(9, cat({rows(1, 2), endOfData()}))
                      .reply(CLSQRY, ok(0x03, 2))
                      .reply(RDBCMM, refusedWith(3)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        EXPECT_FALSE(st.execute(true));
        EXPECT_EQ(LastState(st), "23506");
        st.close();
    }
    {
        // The reader commits: the rows stay readable, the fetch at the end raises.
        FakeSession s(queryOpened(9, rows(1, 2))
                      .reply(CNTQRY, qrydta(1, cat({rows(3, 1), endOfData()})))
                      .reply(CLSQRY, ok(0x03, 2))
                      .reply(RDBCMM, refusedWith(3)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        ASSERT_TRUE(st.execute(true));
        drda::DRDA_ResultSet& rs = st.getResultSet();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(rs.fetch());
        EXPECT_THROW(rs.fetch(), DRDAException);
        EXPECT_EQ(LastState(st), "23506");
        st.close();
    }
}

TEST(FakeStatement, SoleQueryCommitsWithoutWaiting)
{
    // A query alone in its unit of work, its rows all in the first block:
    // its RDBCMM goes out and the execute returns; the commit's replies are
    // read by the connection's next exchange, before that exchange's own. A
    // refused commit of such a unit of work (it only read) fails nothing.
    auto refused = [](uint16_t corr) {
        return cat({enduowrm(0x52, corr), sqlcard(0x03, corr, -20001, "23506", "deferred")});
    };
    struct Case {
        const char* name;
        Bytes commitReply;
    } cases[] = {{"commit done", committed(2)}, {"commit refused", refused(2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes query = cat({ok(0x43, 1), openQuery(9, cat({rows(1, 2), endOfData()}), true, 2)});
        FakeSession s(loggedIn()
                          .reply(PRPSQLSTT, query)
                          .reply(RDBCMM, c.commitReply)
                          .reply(PRPSQLSTT, query)
                          .reply(RDBCMM, committed(2))
                          .reply(EXCSQLIMM, cat({ok(0x43, 1, 1), committed(2)})));
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(true);
        st.setSoleStatement(true);
        std::string q = "SELECT ID FROM T";
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
            ASSERT_TRUE(st.execute(true)) << LastState(st);
            EXPECT_EQ(drain(st.getResultSet()), 2);
        }
        // A statement without rows waits for its commit, as ever.
        std::string ins = "INSERT INTO T VALUES (1)";
        ASSERT_TRUE(st.prepare(ins, Tavlor::DescribeStatement(ins), true, true));
        ASSERT_TRUE(st.execute(true)) << LastState(st);
        EXPECT_EQ(st.getUpdateCount(), 1u);
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_EQ(s.sequence(), (Seq{{PRPSQLSTT, 1}, {RDBCMM, 2}, {PRPSQLSTT, 1}, {RDBCMM, 2}, {EXCSQLIMM, 1}}));
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, LostConnection)
{
    Bytes cut = ok(0x03, 1);
    cut.resize(20);
    FakeSession s(loggedIn().expect(PRPSQLSTT).send(cut).close());
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT 1 FROM T";
    EXPECT_FALSE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
    EXPECT_EQ(LastState(st), "08S01");
    EXPECT_FALSE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
    st.close();
}

TEST(FakeStatement, LostConnectionWhileClosingTheQuery)
{
    FakeSession s(queryOpened(9, cat({rows(1, 2), endOfData()}))
                  .expect(CLSQRY)
                  .close());
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, false));
    EXPECT_FALSE(st.execute(true));
    EXPECT_EQ(LastState(st), "08S01");
    EXPECT_EQ(drain(st.getResultSet()), -1);
    st.close();
}

TEST(FakeStatement, EndOfDataInTheFirstBlock)
{
    // Servers of two versions: the version characters of SQLERRPROC vary.
    for (const char* proc : {"CSS10140", "CSS10090"}) {
        SCOPED_TRACE(proc);
        FakeSession s(queryOpened(5, cat({rows(1, 3), endOfData(proc)}))
                      .reply(CLSQRY, ok(0x03, 2))
                      .reply(RDBCMM, committed(3)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        ASSERT_TRUE(st.execute(true));
        EXPECT_EQ(s.sequence(), (Seq{{PRPSQLSTT, 1}, {EXCSQLSTT, 1}, {CLSQRY, 2}, {RDBCMM, 3}}));
        EXPECT_EQ(drain(st.getResultSet()), 3);
        st.close();
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, ReaderFetchesClosesAndCommits)
{
    // Blocks: the first with the execute, then a compressed one, then the end.
    FakeSession s(queryOpened(9, rows(1, 2))
                  .reply(CNTQRY, frames::compressedDss(0x03, 1, ddm(0x241B, rows(3, 2))))
                  .reply(CNTQRY, cat({qrydta(2, cat({rows(5, 1), endOfData()}))}))
                  .reply(CLSQRY, ok(0x03, 3))
                  .reply(RDBCMM, committed(4)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    EXPECT_EQ(drain(st.getResultSet()), 5);
    EXPECT_EQ(s.sequence(),
              (Seq{{PRPSQLSTT, 1}, {EXCSQLSTT, 1}, {CNTQRY, 1}, {CNTQRY, 2}, {CLSQRY, 3}, {RDBCMM, 4}}));
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

// The QRYBLKSZ (0x2114) a request asks for; 0 when it has none.
uint32_t blockSizeOf(const Chain& c)
{
    const Bytes& d = c.frames.front().data;
    for (size_t i = 0; i + 8 <= d.size(); ++i)
        if (d[i] == 0x00 && d[i + 1] == 0x08 && d[i + 2] == 0x21 && d[i + 3] == 0x14)
            return uint32_t(d[i + 4]) << 24 | uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
    return 0;
}

TEST(FakeStatement, BlocksGrowFromASmallFirstUnlessASizeIsSet)
{
    // The query is read twice on one statement: the second execution starts
    // small again.
    const uint32_t dflt = drda::QRYBLKSZ_DEFAULT;
    struct Case {
        uint32_t set;                 // 0: none set
        std::vector<uint32_t> sizes;  // asked for by EXCSQLSTT, then by each CNTQRY
    } cases[] = {
        {0, {32767, 32767, 65534, 131068, 262136, 524272, 1048544, dflt}},
        {65536, {65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536}},
        {dflt, {dflt, dflt, dflt, dflt, dflt, dflt, dflt, dflt}},
    };
    const int blocks = 7; // CNTQRYs per read
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Script script = queryOpened(9, rows(1, 2));
        for (int run = 0; run < 2; ++run) {
            if (run)
                script.reply(EXCSQLSTT, openQuery(9, rows(1, 2)));
            for (uint16_t b = 1; b <= blocks; ++b)
                script.reply(CNTQRY, qrydta(b, b < blocks ? rows(1 + 2 * b, 2) : cat({rows(1 + 2 * b, 2), endOfData()})));
            script.reply(CLSQRY, ok(0x03, blocks + 1)).reply(RDBCMM, committed(blocks + 2));
        }
        FakeSession s(script);
        if (c.set)
            s.di.setQryBlkSz(c.set);
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, true));
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(st.execute(true));
            EXPECT_EQ(drain(st.getResultSet()), 2 + 2 * blocks);
        }
        st.close();
        std::vector<uint32_t> asked;
        for (const Chain& r : s.requests())
            if (r.codePoint() == EXCSQLSTT || r.codePoint() == CNTQRY)
                asked.push_back(blockSizeOf(r));
        std::vector<uint32_t> expected = c.sizes;
        expected.insert(expected.end(), c.sizes.begin(), c.sizes.end());
        EXPECT_EQ(asked, expected);
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, QueryClosedByTheServerNeedsNoClose)
{
    // Asked to close a query itself, the server does so after the last row:
    // in the first block (nothing said) or in a later one (ENDQRYRM). No
    // CLSQRY goes out either way; the commit still does.
    const Bytes endqryrm = cat({dss(0x52, 1, ddm(0x220B, ddm(0x1149, be16(4)))), dss(0x03, 1, ddm(0x2408, {0xFF}))});
    struct Case {
        const char* name;
        Bytes first;      // the rows of the open's block
        Bytes later;      // the CNTQRY's reply; empty: none asked for
        int rows;
        Seq expected;
    } cases[] = {
        {"end in the first block", cat({rows(1, 2), endOfData()}), {}, 2, Seq{{PRPSQLSTT, 1}, {RDBCMM, 2}}},
        {"end in a later block", rows(1, 2), cat({dss(0x53, 1, ddm(0x241B, cat({rows(3, 1), endOfData()}))), endqryrm}),
         3, Seq{{PRPSQLSTT, 1}, {CNTQRY, 1}, {RDBCMM, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A direct query: its prepare and its open in one chain.
        Script script = loggedIn().reply(PRPSQLSTT, cat({ok(0x43, 1), openQuery(9, c.first, true, 2)}));
        if (!c.later.empty())
            script.reply(CNTQRY, c.later);
        FakeSession s(script.reply(RDBCMM, committed(2)));
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(true);
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        ASSERT_TRUE(st.execute(true));
        EXPECT_EQ(drain(st.getResultSet()), c.rows);
        st.close();
        EXPECT_EQ(s.sequence(), c.expected);
        std::vector<Chain> req = s.requests();
        ASSERT_GE(req.size(), 2u);
        ASSERT_EQ(req[0].frames.size(), 3u);
        EXPECT_EQ(req[0].frames[2].codePoint(), OPNQRY);
        EXPECT_EQ(req[0].frames[2].correlator(), 2);
        const Bytes qryclsimp = {0x00, 0x05, 0x21, 0x5D, 0x01};
        const Bytes& open = req[0].frames[2].data;
        EXPECT_NE(std::search(open.begin(), open.end(), qryclsimp.begin(), qryclsimp.end()), open.end());
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, ChainedRepliesCutShort)
{
    // A chain that carries a direct query's prepare with its open, or an
    // execution with its commit, answered only up to the first request: the
    // execution fails (nothing is taken as opened or committed), and the
    // statement runs its next execution.
    struct Case {
        const char* name;
        const char* sql;
        uint16_t request; // the chain's first command
        Bytes cutShort;
        Bytes whole;
        Seq expected;
    } cases[] = {
        {"a prepare without its open", "SELECT ID FROM T", PRPSQLSTT, sqldard(0x03, 1, {column("ID", 496, 4)}),
         cat({ok(0x43, 1), openQuery(9, cat({rows(1, 2), endOfData()}), true, 2)}),
         Seq{{PRPSQLSTT, 1}, {PRPSQLSTT, 1}, {RDBCMM, 2}}},
        {"an execution without its commit", "DELETE FROM T", EXCSQLIMM, ok(0x03, 1, 2),
         cat({ok(0x43, 1, 2), committed(2)}), Seq{{EXCSQLIMM, 1}, {EXCSQLIMM, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = loggedIn().reply(c.request, c.cutShort).reply(c.request, c.whole);
        if (c.request == PRPSQLSTT)
            script.reply(RDBCMM, committed(2));
        FakeSession s(script);
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(true);
        std::string q = c.sql;
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        EXPECT_FALSE(st.execute(true));
        EXPECT_EQ(LastState(st), "HY000");
        ASSERT_TRUE(st.execute(true)) << LastState(st);
        if (c.request == PRPSQLSTT) {
            EXPECT_EQ(st.getResultSet().getNumColumns(), 1);
            EXPECT_EQ(drain(st.getResultSet()), 2);
        } else {
            EXPECT_EQ(st.getUpdateCount(), 2u);
        }
        st.close();
        EXPECT_EQ(s.sequence(), c.expected);
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, SplitEndOfDataIsSeenWhenItsLastByteArrives)
{
    // The end-of-data row split over two blocks is at the tail of neither;
    // the rows themselves show the end once its last byte has arrived, so no
    // further CNTQRY goes out.
    Bytes eod = endOfData();
    Bytes head(eod.begin(), eod.begin() + 30), tail(eod.begin() + 30, eod.end());
    FakeSession s(queryOpened(9, rows(1, 2))
                  .reply(CNTQRY, qrydta(1, cat({rows(3, 2), head})))
                  .reply(CNTQRY, qrydta(2, tail))
                  .reply(CLSQRY, ok(0x03, 3))
                  .reply(RDBCMM, committed(4)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    EXPECT_EQ(drain(st.getResultSet()), 4);
    EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, 4}));
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, LobValuesInTheFirstChainAndFromTheReader)
{
    // One nullable BLOB column (DB2 405, FD:OCA C9). A row holds the 4-byte
    // placeholder (00 00 00 00 for an empty value); each filled value follows
    // its row as an EXTDTA object (00, then the bytes).
    Bytes cinrd = cat({{0x00}, be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0),
                       be16(1), column("B", 405, 1 << 20)});
    Bytes qrydsc = {0x06, 0x76, 0xD0, 0xC9, 0x80, 0x04, 0x09, 0x71, 0xE0, 0x54, 0x00, 0x01,
                    0xD0, 0x00, 0x01, 0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
    auto row = [](bool empty) {
        return Bytes{0xFF, 0x00, 0x00, 0x00, 0x00, empty ? uint8_t(0) : uint8_t(0x80), empty ? uint8_t(0) : uint8_t(0x04)};
    };
    auto extdta = [](uint8_t fmt, uint16_t corr, const std::string& v) {
        return dss(fmt, corr, ddm(0x146C, cat({{0x00}, frames::text(v)})));
    };
    Bytes opn = ddm(0x2205, cat({ddm(0x1149, be16(0)), ddm(0x215B, be64(3))}));
    Bytes first = cat({dss(0x52, 1, opn), dss(0x53, 1, ddm(0x240B, cinrd)), dss(0x53, 1, ddm(0x241A, qrydsc)),
                       dss(0x53, 1, ddm(0x241B, row(false))), extdta(0x03, 1, "first")});
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, ok(0x03, 1))
                  .reply(EXCSQLSTT, first)
                  .reply(CNTQRY, qrydta(1, row(true)))
                  .reply(CNTQRY, cat({dss(0x53, 2, ddm(0x241B, row(false))), extdta(0x03, 2, "third")}))
                  .reply(CNTQRY, qrydta(3, endOfData()))
                  .reply(CLSQRY, ok(0x03, 4))
                  .reply(RDBCMM, committed(5)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT B FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    drda::DRDA_ResultSet& rs = st.getResultSet();
    for (const char* expected : {"first", "", "third"}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(rs.fetch());
        drda::iresult::IResult* v = rs.getColumnResult(0);
        ASSERT_FALSE(v->isNull());
        ASSERT_EQ(v->getLength(), std::strlen(expected));
        EXPECT_EQ(std::string(static_cast<const char*>(v->getBuffer()), v->getLength()), expected);
    }
    EXPECT_FALSE(rs.fetch());
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, NotTheEndOfItsChainReadsAtOnceWithoutCommit)
{
    FakeSession s(queryOpened(9, rows(1, 2))
                  .reply(CNTQRY, qrydta(2, rows(3, 2)))
                  .reply(CNTQRY, qrydta(3, endOfData()))
                  .reply(CLSQRY, ok(0x03, 4)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(false));
    EXPECT_EQ(s.sequence(), (Seq{{PRPSQLSTT, 1}, {EXCSQLSTT, 1}, {CNTQRY, 2}, {CNTQRY, 3}, {CLSQRY, 4}}));
    EXPECT_EQ(drain(st.getResultSet()), 4);
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, ErrorOnTheReaderThread)
{
    struct Case {
        const char* name;
        Bytes reply;
        const char* state;
    };
    const Case cases[] = {
        {"ABNUOWRM and SQLCARD", cat({replyMsg(0x52, 1, 0x220D, 8), sqlcard(0x03, 1, -20001, "22012")}), "22012"},
        {"SQLERRRM 8", cat({replyMsg(0x52, 1, 0x2213, 8), sqlcard(0x03, 1, -1, "58009")}), "58009"},
        {"unnamed reply, then a block", cat({replyMsg(0x52, 1, 0x1234, 0), qrydta(1, rows(3, 1))}), "HY000"},
        {"PBSD after the block is fine", cat({dss(0x53, 1, ddm(0x241B, rows(3, 1))), replyMsg(0x02, 1, 0xC000, 0)}),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = queryOpened(9, rows(1, 2))
                            .reply(CNTQRY, c.reply);
        if (c.state)
            script.reply(CLSQRY, ok(0x03, 2)).reply(RDBCMM, committed(3));
        else
            script.reply(CNTQRY, qrydta(2, endOfData())).reply(CLSQRY, ok(0x03, 3)).reply(RDBCMM, committed(4));
        FakeSession s(std::move(script));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        ASSERT_TRUE(st.execute(true));
        int n = drain(st.getResultSet());
        if (c.state) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(LastState(st), c.state);
            // The query was closed and the unit of work ended all the same.
            EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, 3}));
        } else {
            EXPECT_EQ(n, 3);
        }
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, ProtocolErrorOnTheReaderThread)
{
    Bytes bad = qrydta(1, rows(3, 1));
    bad[7] = 0x40; // DDM length beyond the frame
    FakeSession s(queryOpened(9, rows(1, 2)).reply(CNTQRY, bad));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    EXPECT_EQ(drain(st.getResultSet()), -1);
    EXPECT_TRUE(s.di.network().broken());
    // The thread survived: the statement still closes.
    st.close();
}

TEST(FakeStatement, CallWithTwoResultSetsServesTheFirst)
{
    // The server names each result set of a CALL in the PKGSNLST of its
    // RSLSETRM and finds a result set by that name: the extra query must be
    // closed under its own name (under the statement's, the server would
    // close the first result set again). Without a list the statement's
    // name is all there is.
    const Bytes ownName = {'S', 'Y', 'S', 'L', 'V', 'L', '0', '1'};
    const Bytes firstName = cat({Bytes(54, 0x40), ownName, be16(1)});
    const Bytes secondName = cat({Bytes(54, 0x40), {'S', 'Y', 'S', 'L', 'V', 'L', '0', '2'}, be16(1)});
    auto holds = [](const Bytes& frame, const Bytes& part) {
        return std::search(frame.begin(), frame.end(), part.begin(), part.end()) != frame.end();
    };
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "names listed" : "no list");
        Bytes second = openQuery(77, rows(100, 5));
        Bytes first = openQuery(66, cat({rows(1, 2), endOfData()}), false);
        if (listed) {
            Bytes list = ddm(0x2139, cat({ddm(0x2113, firstName), ddm(0x2113, secondName)}));
            first = cat({dss(0x52, 1, ddm(0x2219, cat({ddm(0x1149, be16(0)), list}))), first});
        }
        FakeSession s(loggedIn()
                      .reply(PRPSQLSTT, ok(0x03, 1))
                      .reply(EXCSQLSTT, cat({first, second}))
                      .reply(CLSQRY, ok(0x03, 2))
                      .reply(CLSQRY, ok(0x03, 3))
                      .reply(RDBCMM, committed(4)));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "CALL P()";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
        EXPECT_TRUE(st.isCall());
        ASSERT_TRUE(st.execute(true));
        EXPECT_EQ(drain(st.getResultSet()), 2);
        std::vector<Chain> req = s.requests();
        ASSERT_EQ(req.size(), 5u);
        // The extra query is closed by its own id and name, the served one
        // under the statement's name.
        const Bytes& cls = req[2].frames[0].data;
        EXPECT_EQ(Bytes(cls.end() - 8, cls.end()), be64(77));
        EXPECT_EQ(listed, holds(cls, secondName));
        EXPECT_TRUE(holds(cls, listed ? secondName : ownName));
        const Bytes& cls2 = req[3].frames[0].data;
        EXPECT_EQ(Bytes(cls2.end() - 8, cls2.end()), be64(66));
        EXPECT_TRUE(holds(cls2, ownName));
        st.close();
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, CancelDuringARead)
{
    auto gate = std::make_shared<Gate>();
    FakeSession s(queryOpened(9, rows(1, 2))
                  .expect(CNTQRY)
                  .stall(gate)
                  .send(qrydta(1, rows(3, 2)))
                  .reply(CLSQRY, ok(0x03, 2))
                  .reply(RDBCMM, committed(3)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    gate->waitReached();
    st.cancel();
    gate->release();
    // The rows received stay readable; the fetch short of bytes raises.
    EXPECT_EQ(drain(st.getResultSet()), -1);
    EXPECT_EQ(LastState(st), "HY008");
    // The reader ends the query after the exchange in progress.
    WaitForSingleObject(st.getResultSet().finalizedEvent(), INFINITE);
    EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, 3}));
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, CancelDuringASynchronousRead)
{
    auto gate = std::make_shared<Gate>();
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, ok(0x03, 1))
                  .expect(EXCSQLSTT)
                  .send(openQuery(9, rows(1, 2)))
                  .expect(CNTQRY)
                  .stall(gate)
                  .send(qrydta(2, rows(3, 2)))
                  .reply(CLSQRY, ok(0x03, 3)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    std::thread canceller([&] {
        gate->waitReached();
        st.cancel();
        gate->release();
    });
    EXPECT_TRUE(st.execute(false));
    canceller.join();
    EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{CLSQRY, 3}));
    EXPECT_EQ(drain(st.getResultSet()), -1);
    EXPECT_EQ(LastState(st), "HY008");
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, CloseRightAfterTheHandOffStillClosesAndCommits)
{
    // However many CNTQRY requests go out before the stop is seen, the close
    // step follows. (Steps the client never reaches end the script when it
    // disconnects.)
    Script script = queryOpened(9, rows(1, 2));
    for (int i = 0; i < 500; ++i)
        script.expect().send([](const Chain& last) {
            uint16_t corr = last.frames[0].correlator();
            switch (last.codePoint()) {
            case CNTQRY: return qrydta(corr, rows(3, 1));
            case CLSQRY: return ok(0x03, corr);
            default: return committed(corr);
            }
        });
    FakeSession s(std::move(script));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    st.close();
    s.di.disconnect();
    ASSERT_TRUE(s.server.waitFinished(0));
    Seq seq = s.sequence();
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq[seq.size() - 2].first, CLSQRY);
    EXPECT_EQ(seq.back().first, RDBCMM);
}

TEST(FakeStatement, ReexecuteDuringAReadKeepsTheOldRowsOut)
{
    auto gate = std::make_shared<Gate>();
    FakeSession s(queryOpened(9, rows(1, 2))
                  .expect(CNTQRY)
                  .stall(gate)
                  .send(qrydta(1, rows(3, 2)))
                  .reply(CLSQRY, ok(0x03, 2))
                  .reply(RDBCMM, committed(3))
                  .reply(EXCSQLSTT, openQuery(10, cat({rows(500, 1), endOfData()})))
                  .reply(CLSQRY, ok(0x03, 2))
                  .reply(RDBCMM, committed(3)));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    gate->waitReached();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->release();
    });
    ASSERT_TRUE(st.execute(true));
    releaser.join();
    drda::DRDA_ResultSet& rs = st.getResultSet();
    ASSERT_TRUE(rs.fetch());
    drda::iresult::IResult* v = rs.getColumnResult(0);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getLength(), 4u);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(v->getBuffer()), static_cast<uint8_t*>(v->getBuffer()) + 4), be32(500));
    EXPECT_FALSE(rs.fetch());
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, TwoStatementsShareTheSocket)
{
    // Each CNTQRY gets a block of its own section's rows; the fifth ends it.
    const int blocks = 5;
    // A's reader races B's prepare and execute: every reply after A's
    // execute is computed from the request it answers.
    Script script = queryOpened(1, rows(0, 1));
    auto counts = std::make_shared<std::vector<int>>(3, 0);
    for (int i = 0; i < 2 + 2 * (blocks + 2); ++i) {
        script.expect().send([counts](const Chain& last) {
            uint16_t corr = last.frames[0].correlator();
            uint16_t section = sectionOf(last.frames[0]);
            switch (last.codePoint()) {
            case PRPSQLSTT: return ok(0x03, corr);
            case EXCSQLSTT: return openQuery(section, rows(0, 1));
            case CNTQRY: {
                int k = ++(*counts)[section];
                Bytes b = rows(section * 1000 + k, 1);
                return qrydta(corr, k == blocks ? cat({b, endOfData()}) : b);
            }
            case CLSQRY: return ok(0x03, corr);
            default: return committed(corr);
            }
        });
    }
    FakeSession s(std::move(script));
    DRDA_Statement& a = s.di.allocStatement();
    DRDA_Statement& b = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(a.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(a.execute(true));
    ASSERT_TRUE(b.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(b.execute(true));
    int na = 0, nb = 0;
    std::thread ta([&] { na = drain(a.getResultSet()); });
    nb = drain(b.getResultSet());
    ta.join();
    EXPECT_EQ(na, blocks + 1);
    EXPECT_EQ(nb, blocks + 1);
    a.close();
    b.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, ReadAheadStopsAboveTheHighMarkAndResumesBelowTheLow)
{
    // 2000 rows per block; high mark 4 blocks, low mark 1 block. A query the
    // server closes itself has each block that ends its reply asked for
    // ahead of its parse; the mark bounds that reader all the same.
    const int perBlock = 2000, blocks = 40;
    const size_t blockBytes = perBlock * ROW_BYTES;
    for (bool closedByServer : {false, true}) {
        SCOPED_TRACE(closedByServer ? "opened with QRYCLSIMP" : "closed by the client");
        Script script = closedByServer ? queryOpenedToClose(1, rows(0, perBlock)) : queryOpened(1, rows(0, perBlock));
        auto sent = std::make_shared<std::atomic<int>>(1);
        for (int i = 0; i < blocks + 2; ++i) {
            script.expect().send([sent, closedByServer](const Chain& last) {
                uint16_t corr = last.frames[0].correlator();
                if (last.codePoint() == CNTQRY) {
                    int k = ++*sent;
                    Bytes b = rows(k * perBlock, perBlock);
                    if (k < blocks)
                        return qrydta(corr, b);
                    return closedByServer ? lastBlock(corr, cat({b, endOfData()})) : qrydta(corr, cat({b, endOfData()}));
                }
                return last.codePoint() == CLSQRY ? ok(0x03, corr) : committed(corr);
            });
        }
        FakeSession s(std::move(script));
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(closedByServer);
        st.setReadAhead(4 * blockBytes, blockBytes);
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), !closedByServer, true));
        ASSERT_TRUE(st.execute(true));
        // The consumer stalls: the reader stops once it holds more than the mark
        // (the first block and four more), and asks for nothing while it waits.
        for (int i = 0; i < 2000 && sent->load() < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sent->load(), 5);
        EXPECT_EQ(drain(st.getResultSet()), blocks * perBlock);
        st.close();
        EXPECT_TRUE(s.failures().empty());
        if (closedByServer) {
            // No request went out past the end of the query.
            EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, uint16_t(blocks)}));
        }
    }
}

TEST(FakeStatement, EndOfDataSplitWhileTheReaderHoldsMoreThanItsMark)
{
    // The end-of-data row comes split over two blocks, the second shorter
    // than the row, while the reader holds more than its high mark. The
    // consumer parses every row, the end included, and its fetch must come
    // back once the query is closed.
    const int perBlock = 2000;
    Bytes eod = endOfData();
    Bytes head(eod.begin(), eod.begin() + 40), tail(eod.begin() + 40, eod.end());
    FakeSession s(queryOpened(1, rows(0, perBlock))
                  .reply(CNTQRY, qrydta(1, cat({rows(perBlock, perBlock), head})))
                  .reply(CNTQRY, qrydta(2, tail))
                  .reply(CLSQRY, ok(0x03, 3))
                  .reply(RDBCMM, committed(4)));
    DRDA_Statement& st = s.di.allocStatement();
    // The mark lies between the bytes of the first two blocks and those of all
    // three: the reader takes both blocks, then holds more than its mark.
    st.setReadAhead(2 * perBlock * ROW_BYTES + 50, perBlock * ROW_BYTES / 4);
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    // The consumer starts only once the reader has every block.
    for (int i = 0; i < 400 && s.requests().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto fetched = std::async(std::launch::async, [&] { return drain(st.getResultSet()); });
    if (fetched.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the fetch at the end of the data does not return";
        std::_Exit(1); // the blocked threads cannot be joined
    }
    EXPECT_EQ(fetched.get(), 2 * perBlock);
    st.close();
    EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, 4}));
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, RowsWithoutBytesAreRefusedAtTheFirstBlock)
{
    // A descriptor whose row reads nothing: the first block is refused
    // rather than read as rows for ever.
    Bytes cinrd = cat({{0x00}, be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0),
                       be16(1), column("ID", 496, 4)});
    Bytes rowsWithoutEnd = {0x06, 0x71, 0xF0, 0x99, 0x00, 0x00};
    Bytes opn = ddm(0x2205, cat({ddm(0x1149, be16(0)), ddm(0x215B, be64(1))}));
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, ok(0x03, 1))
                  .reply(EXCSQLSTT, cat({dss(0x52, 1, opn), dss(0x53, 1, ddm(0x240B, cinrd)),
                                         dss(0x53, 1, ddm(0x241A, rowsWithoutEnd)), qrydta(1, rows(1, 3))})));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    bool executed = false;
    try {
        executed = st.execute(true);
    } catch (const DRDAException&) {
    }
    EXPECT_FALSE(executed);
    EXPECT_EQ(drain(st.getResultSet()), -1) << "no row is reported";
    st.close();
}

TEST(FakeStatement, CloseWhileReadAheadIsPaused)
{
    const int perBlock = 2000;
    Script script = queryOpened(1, rows(0, perBlock));
    for (int i = 0; i < 3; ++i)
        script.reply(CNTQRY, qrydta(static_cast<uint16_t>(i + 1), rows(0, perBlock)));
    script.reply(CLSQRY, ok(0x03, 4)).reply(RDBCMM, committed(5));
    FakeSession s(std::move(script));
    DRDA_Statement& st = s.di.allocStatement();
    st.setReadAhead(3 * perBlock * ROW_BYTES, perBlock * ROW_BYTES);
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    while (s.requests().size() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    st.close();
    s.di.disconnect();
    ASSERT_TRUE(s.server.waitFinished(0));
    Seq seq = s.sequence();
    ASSERT_EQ(seq.size(), 7u);
    EXPECT_EQ(seq[5], (std::pair<uint16_t, uint16_t>{CLSQRY, 4}));
    EXPECT_EQ(seq[6], (std::pair<uint16_t, uint16_t>{RDBCMM, 5}));
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, BlocksAskedForAheadOfTheirParse)
{
    // A block that ends its reply is not the last of a query opened with
    // QRYCLSIMP, so the reader asks for the next one before it parses this
    // one. Whatever that next reply holds surfaces as it would have, and the
    // statement runs its next execution on the same connection.
    const Bytes qrynoprm = cat({replyMsg(0x52, 3, 0x2202, 8), sqlcard(0x03, 3, -501, "24501")});
    struct Case {
        const char* name;
        Bytes second;    // the reply to the CNTQRY asked for ahead
        Bytes afterward; // the reply to the request after it, if one is made
        int rows;        // -1: a fetch raises
        const char* state;
        Seq tail;        // the requests after the two CNTQRY
    } cases[] = {
        {"the server ends the query", lastBlock(2, cat({rows(5, 2), endOfData()})), committed(3), 6, nullptr,
         Seq{{RDBCMM, 3}}},
        {"a server error in the later block", cat({replyMsg(0x52, 2, 0x220D, 8), sqlcard(0x03, 2, -20001, "22012")}),
         ok(0x03, 3), -1, "22012", Seq{{CLSQRY, 3}, {RDBCMM, 4}}},
        // Derby never does this; a server that does has the extra request's
        // reply dropped and the query closed.
        {"the data ends in a block that ends its reply", qrydta(2, cat({rows(5, 2), endOfData()})), qrynoprm, 6,
         nullptr, Seq{{CNTQRY, 3}, {CLSQRY, 4}, {RDBCMM, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = queryOpenedToClose(9, rows(1, 2)).reply(CNTQRY, qrydta(1, rows(3, 2))).reply(CNTQRY, c.second);
        script.expect().send(c.afterward);
        for (size_t i = 1; i < c.tail.size(); ++i)
            script.expect().send([](const Chain& last) {
                uint16_t corr = last.frames[0].correlator();
                return last.codePoint() == RDBCMM ? committed(corr) : ok(0x03, corr);
            });
        script.reply(OPNQRY, openQuery(10, cat({rows(100, 1), endOfData()}))).reply(RDBCMM, committed(2));
        FakeSession s(std::move(script));
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(true);
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, true));
        ASSERT_TRUE(st.execute(true));
        EXPECT_EQ(drain(st.getResultSet()), c.rows);
        if (c.state) {
            EXPECT_EQ(LastState(st), c.state);
        }
        WaitForSingleObject(st.getResultSet().finalizedEvent(), INFINITE);
        Seq expected{{PRPSQLSTT, 1}, {OPNQRY, 1}, {CNTQRY, 1}, {CNTQRY, 2}};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(s.sequence(), expected);
        ASSERT_TRUE(st.execute(true)) << LastState(st);
        EXPECT_EQ(drain(st.getResultSet()), 1);
        st.close();
        EXPECT_TRUE(s.failures().empty());
        EXPECT_FALSE(s.di.network().broken());
    }
}

TEST(FakeStatement, ABlockAskedForAheadIsReadBeforeTheQueryCloses)
{
    // The consumer closes the cursor, or cancels, while the CNTQRY the reader
    // sent ahead waits for its reply: that reply is read, then CLSQRY and the
    // commit go out, and the connection serves its next statement.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "close");
        auto gate = std::make_shared<Gate>();
        FakeSession s(queryOpenedToClose(9, rows(1, 2))
                      .reply(CNTQRY, qrydta(1, rows(3, 2)))
                      .expect(CNTQRY)
                      .stall(gate)
                      .send(qrydta(2, rows(5, 2)))
                      .reply(CLSQRY, ok(0x03, 3))
                      .reply(RDBCMM, committed(4))
                      .reply(PRPSQLSTT, ok(0x03, 1))
                      .reply(OPNQRY, openQuery(10, cat({rows(100, 1), endOfData()})))
                      .reply(RDBCMM, committed(2)));
        DRDA_Statement& st = s.di.allocStatement();
        st.setImplicitClose(true);
        std::string q = "SELECT ID FROM T";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, true));
        ASSERT_TRUE(st.execute(true));
        gate->waitReached();
        if (cancel) {
            st.cancel();
            gate->release();
            EXPECT_EQ(drain(st.getResultSet()), -1);
            EXPECT_EQ(LastState(st), "HY008");
            WaitForSingleObject(st.getResultSet().finalizedEvent(), INFINITE);
            st.close();
        } else {
            std::thread releaser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                gate->release();
            });
            st.close();
            releaser.join();
        }
        EXPECT_EQ(s.sequence().back(), (std::pair<uint16_t, uint16_t>{RDBCMM, 4}));
        DRDA_Statement& next = s.di.allocStatement();
        next.setImplicitClose(true);
        ASSERT_TRUE(next.prepare(q, Tavlor::DescribeStatement(q), false, true));
        ASSERT_TRUE(next.execute(true)) << LastState(next);
        EXPECT_EQ(drain(next.getResultSet()), 1);
        next.close();
        EXPECT_TRUE(s.failures().empty());
    }
}

TEST(FakeStatement, ConnectionLostWhileABlockAskedForAheadIsInFlight)
{
    // The server goes away after a block whose next one was asked for: the
    // rows received are fetched, and the fetch past them reports the loss.
    FakeSession s(queryOpenedToClose(9, rows(1, 2)).reply(CNTQRY, qrydta(1, rows(3, 2))).expect(CNTQRY).reset());
    DRDA_Statement& st = s.di.allocStatement();
    st.setImplicitClose(true);
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, true));
    ASSERT_TRUE(st.execute(true));
    drda::DRDA_ResultSet& rs = st.getResultSet();
    int n = 0;
    EXPECT_THROW(
        {
            while (rs.fetch())
                ++n;
        },
        DRDAException);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(s.di.network().broken());
    st.close();
}

namespace {

bool contains(const Bytes& frame, const std::string& text)
{
    const Bytes part = frames::text(text);
    return std::search(frame.begin(), frame.end(), part.begin(), part.end()) != frame.end();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const uint16_t EXCSQLSET = 0x2014;

} // namespace

TEST(FakeStatement, TheStatementTimeoutGoesToTheServerAheadOfEachExecution)
{
    // The server keeps a timeout on its statement objects: once one was given
    // on the connection, every execution carries one, 0 included. Its
    // cancellation (XCL52) is the execution's error.
    FakeSession s(loggedIn()
                  .reply(PRPSQLSTT, ok(0x03, 1))
                  .reply(EXCSQLSET, cat({ok(0x42, 1), sqlcard(0x02, 1, -952, "XCL52", "XCL52.S")}))
                  .reply(EXCSQLSET, cat({ok(0x42, 1), ok(0x02, 1, 1)})));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "UPDATE T SET A = 1";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
    st.setQueryTimeout(5);
    EXPECT_FALSE(st.execute(true));
    EXPECT_EQ(LastState(st), "XCL52");
    st.setQueryTimeout(0);
    EXPECT_TRUE(st.execute(true));
    EXPECT_EQ(st.getUpdateCount(), 1u);

    std::vector<Chain> req = s.requests();
    ASSERT_EQ(req.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(req[i].frames.size(), 3u);
        EXPECT_EQ(req[i].frames[0].codePoint(), EXCSQLSET);
        EXPECT_EQ(req[i].frames[2].codePoint(), EXCSQLSTT);
        EXPECT_TRUE(contains(req[i].frames[1].data, i == 1 ? "SET STATEMENT_TIMEOUT 5" : "SET STATEMENT_TIMEOUT 0"));
    }
    st.close();
    EXPECT_TRUE(s.failures().empty());
}

TEST(FakeStatement, AnExecutionPastItsTimeoutEndsWhenTheServerDoesNotAnswer)
{
    auto gate = std::make_shared<Gate>();
    FakeSession s(loggedIn().reply(PRPSQLSTT, ok(0x03, 1)).expect(EXCSQLSET).stall(gate));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "CALL SLEEPER()";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    st.setQueryTimeout(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(st.execute(true));
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 10.0);
    EXPECT_EQ(LastState(st), "HYT00");
    // The connection is shut down: the next call fails at once.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(st.execute(true));
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(LastState(st), "08S01");
    gate->release();
    st.close();
}

TEST(FakeStatement, CancelWakesAConsumerWaitingForRowsAndAbortWakesTheReader)
{
    auto gate = std::make_shared<Gate>();
    FakeSession s(queryOpened(9, rows(1, 2)).expect(CNTQRY).stall(gate));
    DRDA_Statement& st = s.di.allocStatement();
    std::string q = "SELECT ID FROM T";
    ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), true, true));
    ASSERT_TRUE(st.execute(true));
    gate->waitReached();
    int fetched = 0;
    std::thread consumer([&] { fetched = drain(st.getResultSet()); });
    while (!st.getResultSet().consumerWaiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    st.cancel(); // the server stays silent
    consumer.join();
    EXPECT_EQ(fetched, -1);
    EXPECT_EQ(LastState(st), "HY008");
    // The reader is still blocked on the socket until the connection is aborted.
    s.di.network().abort();
    const auto start = std::chrono::steady_clock::now();
    st.close();
    EXPECT_LT(secondsSince(start), 5.0);
    gate->release();
}
