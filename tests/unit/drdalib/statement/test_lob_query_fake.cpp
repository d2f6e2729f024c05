// A query whose parameters carry LOB values, against the scripted fake server:
// it is opened with OPNQRY (the server reads every LOB value before the rows
// are made), its columns are those the prepare described, and a failure to
// open (OPNQFLRM with the SQLCARD in the same DSS) reports the server's
// SQLSTATE and leaves the connection in step; an open that describes the
// columns anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"
#include "support/FakeDrdaServer.h"
#include "driver/SQL/SqlLexer.h"
#include "support/FakeSession.h"
#include "support/LastError.h"

using drda::DRDA_Interface;
using drda::DRDA_Statement;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::FakeSession;
using tavlor_test::LastState;
using tavlor_test::loggedIn;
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
using frames::sqlca;
using frames::sqldard;

namespace {

const uint16_t PRPSQLSTT = 0x200D, DSCSQLSTT = 0x2008, EXCSQLSTT = 0x200B, OPNQRY = 0x200C, CLSQRY = 0x2005,
               SQLDTA = 0x2412, EXTDTA = 0x146C, OPNQFLRM = 0x2212;

// OPNQRYRM, the descriptor of one INTEGER column and one block: the row 7,
// then the end of the data. `described`: with the column description
// (SQLCINRD) that EXCSQLSTT's reply carries and OPNQRY's does not.
Bytes opened(bool described = false)
{
    Bytes qrydsc = {0x06, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x09, 0x71, 0xE0, 0x54, 0x00, 0x01,
                    0xD0, 0x00, 0x01, 0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
    Bytes row = cat({{0xFF, 0x00}, be32(7)});
    Bytes eod = cat({sqlca(100, "02000"), {0xFF}});
    Bytes opn = ddm(0x2205, cat({ddm(0x1149, be16(0)), ddm(0x2102, be16(0x2417)), ddm(0x215B, be64(4))}));
    Bytes cinrd = cat({{0x00}, be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0),
                       be16(1), column("N", 496, 4)});
    return cat({dss(0x52, 1, opn), described ? dss(0x53, 1, ddm(0x240B, cinrd)) : Bytes(),
                dss(0x53, 1, ddm(0x241A, qrydsc)), dss(0x03, 1, ddm(0x241B, cat({row, eod})))});
}

// The server's answer to a query that cannot be opened: OPNQFLRM and its
// SQLCARD in one DSS.
Bytes openFailed(const std::string& state)
{
    return dss(0x02, 1, cat({ddm(OPNQFLRM, ddm(0x1149, be16(8))), ddm(0x2408, sqlca(-20001, state))}));
}

} // namespace

TEST(LobQuery, OpenedWithOpnqryAndTheColumnsOfThePrepare)
{
    struct Case {
        const char* name;
        const char* sql;
        uint16_t paramType; // DB2 type of the described parameter
        Bytes reply;        // to the execution
        bool ok;
        const char* state;
        uint16_t command; // the execution's first request
    };
    const Case cases[] = {
        {"query with a CLOB parameter", "SELECT LENGTH(CAST(? AS CLOB(1K))) FROM T", 409, opened(), true, "", OPNQRY},
        {"query that fails to open", "SELECT LENGTH(CAST(? AS CLOB(1K))) FROM T", 409, openFailed("22012"), false,
         "22012", OPNQRY},
        // Without a LOB value the query runs as before.
        {"query with a VARCHAR parameter", "SELECT LENGTH(CAST(? AS VARCHAR(9))) FROM T", 449,
         cat({dss(0x52, 1, ddm(0x2219, ddm(0x1149, be16(0)))), ok(0x53, 1),
              opened(true)}),
         true, "", EXCSQLSTT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = loggedIn()
                            .reply(PRPSQLSTT, cat({sqldard(0x43, 1, {column("N", 496, 4)}),
                                                    sqldard(0x03, 2, {column("P", c.paramType, 1024)})}))
                            .reply(c.command, c.reply);
        if (c.ok)
            script.reply(CLSQRY, ok(0x03, 2));
        FakeSession s(std::move(script));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = c.sql;
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
        st.pushParamData(0, "ab", 2);
        EXPECT_EQ(st.execute(true), c.ok);
        if (c.ok) {
            drda::DRDA_ResultSet& rs = st.getResultSet();
            ASSERT_EQ(rs.getNumColumns(), 1);
            ASSERT_TRUE(rs.fetch());
            drda::iresult::IResult* v = rs.getColumnResult(0);
            ASSERT_FALSE(v->isNull());
            ASSERT_EQ(v->getLength(), 4u);
            EXPECT_EQ(std::memcmp(v->getBuffer(), "\x00\x00\x00\x07", 4), 0);
            EXPECT_FALSE(rs.fetch());
        } else {
            EXPECT_EQ(LastState(st), c.state);
        }
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_TRUE(s.server.failures().empty());

        std::vector<Chain> req = s.requests();
        ASSERT_GE(req.size(), 2u);
        const Chain& exec = req[1]; // the prepare described the parameter in its own chain
        EXPECT_EQ(exec.codePoint(), c.command);
        ASSERT_GE(exec.frames.size(), 2u);
        EXPECT_EQ(exec.frames[1].codePoint(), SQLDTA);
        if (c.paramType == 409) {
            // The LOB value follows as an EXTDTA of its own, with its trailing status byte.
            ASSERT_EQ(exec.frames.size(), 3u);
            EXPECT_EQ(exec.frames[2].codePoint(), EXTDTA);
            const Bytes& e = exec.frames[2].data;
            EXPECT_EQ(Bytes(e.end() - 3, e.end()), (Bytes{'a', 'b', 0x7F}));
        }
    }
}

// A query the server had to prepare again (its table changed) is opened with
// an SQLDARD before its descriptor: those columns replace the prepare's, and
// the rows are read as them. Without one, rows of another number of values
// than the prepare's columns fail the execution instead of being read wrong.
TEST(LobQuery, TheOpenDescribesTheColumnsAnew)
{
    // Two INTEGER values per row: 7 and 8.
    const Bytes qrydsc = {0x09, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x09, 0x71, 0xE0,
                          0x54, 0x00, 0x01, 0xD0, 0x00, 0x01, 0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
    const Bytes row = cat({{0xFF, 0x00}, be32(7), be32(8)});
    const Bytes eod = cat({sqlca(100, "02000"), {0xFF}});
    const Bytes opn = ddm(0x2205, cat({ddm(0x1149, be16(0)), ddm(0x2102, be16(0x2417)), ddm(0x215B, be64(4))}));
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described ? "with an SQLDARD" : "without an SQLDARD");
        Script script =
            loggedIn()
                .reply(PRPSQLSTT, cat({sqldard(0x43, 1, {column("N", 496, 4)}),
                                       sqldard(0x03, 2, {column("P", 409, 1024)})}))
                .reply(OPNQRY, cat({dss(0x52, 1, opn),
                                    described ? sqldard(0x53, 1, {column("A", 496, 4), column("B", 496, 4)})
                                              : Bytes(),
                                    dss(0x53, 1, ddm(0x241A, qrydsc)), dss(0x03, 1, ddm(0x241B, cat({row, eod})))}))
                .reply(CLSQRY, ok(0x03, 2));
        FakeSession s(std::move(script));
        DRDA_Statement& st = s.di.allocStatement();
        std::string q = "SELECT * FROM T WHERE LENGTH(CAST(? AS CLOB(1K))) > 0";
        ASSERT_TRUE(st.prepare(q, Tavlor::DescribeStatement(q), false, false));
        ASSERT_EQ(st.getResultSet().getNumColumns(), 1);
        st.pushParamData(0, "ab", 2);
        ASSERT_EQ(st.execute(true), described);
        drda::DRDA_ResultSet& rs = st.getResultSet();
        if (described) {
            ASSERT_EQ(rs.getNumColumns(), 2);
            EXPECT_EQ(rs.getColumn(0).__name, "A");
            EXPECT_EQ(rs.getColumn(1).__name, "B");
            ASSERT_TRUE(rs.fetch());
            for (int i = 0; i < 2; ++i) {
                drda::iresult::IResult* v = rs.getColumnResult(i);
                ASSERT_NE(v, nullptr);
                ASSERT_EQ(v->getLength(), 4u);
                EXPECT_EQ(std::memcmp(v->getBuffer(), i == 0 ? "\x00\x00\x00\x07" : "\x00\x00\x00\x08", 4), 0);
            }
            EXPECT_FALSE(rs.fetch());
        } else {
            std::vector<std::string> tokens;
            EXPECT_EQ(LastState(st, &tokens), "HY000");
            ASSERT_FALSE(tokens.empty());
            EXPECT_NE(tokens[0].find("rows of 2 values for a query of 1 columns"), std::string::npos) << tokens[0];
        }
        st.close();
        s.di.disconnect();
        ASSERT_TRUE(s.server.waitFinished(0));
        EXPECT_TRUE(s.server.failures().empty());
    }
}
