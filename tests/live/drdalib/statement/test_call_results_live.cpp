// A CALL of a Java procedure with two dynamic result sets, against the live
// Derby server of scripts/test-server.sh (class TavlorProcs on its class
// path): the statement serves the first result set, closes the second query
// (an open cursor on a table keeps Derby from dropping that table), and the
// connection and the statement stay usable.
#include <gtest/gtest.h>

#include <string>

#include "drdalib/dconnection.h"
#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"
#include "drdalib/dutil.h"
#include "support/LastError.h"
#include "support/LiveConnect.h"
#include "support/LiveServer.h"
#include "driver/SQL/SqlLexer.h"

using drda::DRDA_Interface;
using drda::DRDA_Statement;
using drda::util::DRDAUtil;
using tavlor_test::ConnectLive;
using tavlor_test::LastState;
using tavlor_test::RunLive;
using tavlor_test::Stmt;

namespace {

const char* kCreate = "CREATE PROCEDURE DRDA_TWO_RESULTS(IN Q VARCHAR(100)) DYNAMIC RESULT SETS 2 LANGUAGE JAVA "
                      "PARAMETER STYLE JAVA READS SQL DATA EXTERNAL NAME 'TavlorProcs.twoResults'";

// Executes the prepared CALL and expects exactly the first result set: one
// INTEGER column holding 1 in a single row.
void expectFirstResultOnly(DRDA_Statement& st)
{
    ASSERT_TRUE(st.execute(true)) << LastState(st);
    drda::DRDA_ResultSet& rs = st.getResultSet();
    ASSERT_EQ(1, rs.getNumColumns());
    EXPECT_EQ(496, rs.getColumn(0).__type & ~1);
    ASSERT_TRUE(rs.fetch());
    drda::iresult::IResult* v = rs.getColumnResult(0);
    ASSERT_TRUE(v && !v->isNull());
    EXPECT_EQ(1, DRDAUtil::MakeInt(static_cast<const UCHAR*>(v->getBuffer())));
    EXPECT_FALSE(rs.fetch());
}

} // namespace

TEST(LiveCall, TwoDynamicResultSetsServeTheFirstAndCloseTheSecond)
{
    TAVLOR_LIVE_SERVER(srv);
    auto di = ConnectLive(srv);
    ASSERT_TRUE(di);
    RunLive(*di, "DROP PROCEDURE DRDA_TWO_RESULTS");
    ASSERT_TRUE(RunLive(*di, kCreate));

    for (bool autoCommit : {true, false}) {
        SCOPED_TRACE(autoCommit ? "auto-commit" : "manual commit");
        RunLive(*di, "DROP TABLE DRDA_CALL_ROWS");
        ASSERT_TRUE(RunLive(*di, "CREATE TABLE DRDA_CALL_ROWS (V VARCHAR(10))"));
        ASSERT_TRUE(RunLive(*di, "INSERT INTO DRDA_CALL_ROWS VALUES ('two'), ('three')"));
        {
            // The same prepared statement three times, each execution
            // serving its first result set anew.
            Stmt s(*di);
            std::string sql = "CALL DRDA_TWO_RESULTS('SELECT V FROM DRDA_CALL_ROWS')";
            ASSERT_TRUE(s->prepare(sql, Tavlor::DescribeStatement(sql), false, autoCommit)) << LastState(s.st);
            ASSERT_TRUE(s->isCall());
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                expectFirstResultOnly(s.st);
            }
        }
        if (!autoCommit) {
            ASSERT_TRUE(di->commit());
        }
        // No cursor is left open on the table of the second result set.
        std::string state;
        ASSERT_TRUE(RunLive(*di, "DROP TABLE DRDA_CALL_ROWS", autoCommit, &state)) << state;
        if (!autoCommit) {
            ASSERT_TRUE(di->commit());
        }

        // The connection goes on.
        Stmt q(*di);
        std::string sql = "VALUES 'after'";
        ASSERT_TRUE(q->prepare(sql, Tavlor::DescribeStatement(sql), true, true)) << LastState(q.st);
        ASSERT_TRUE(q->execute(true)) << LastState(q.st);
        ASSERT_TRUE(q->getResultSet().fetch());
        drda::iresult::IResult* v = q->getResultSet().getColumnResult(0);
        ASSERT_TRUE(v && !v->isNull());
        EXPECT_EQ("after", std::string(static_cast<const char*>(v->getBuffer()), v->getLength()));
        EXPECT_FALSE(q->getResultSet().fetch());
    }
    ASSERT_TRUE(RunLive(*di, "DROP PROCEDURE DRDA_TWO_RESULTS"));
}
