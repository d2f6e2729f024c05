// Runs the workloads whose server frames seed the fuzz corpus against the local Derby server, with the
// driver's file logger at LOG_TRACE: every frame sent and received is dumped to the log, which
// capture-corpus.py then reads. Each workload is framed by the records "capture: begin NAME" and
// "capture: end NAME". The session workload is the session of the session target (fuzz_support.h), so that
// its server frames answer exactly the requests that target's client sends.
//
//   fuzz_capture LOG_FILE      (server from TAVLOR_TEST_HOST, TAVLOR_TEST_PORT, TAVLOR_TEST_UID, TAVLOR_TEST_PWD)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kit/dsi/DSIFileLogger.h"
#include "driver/SQL/SqlLexer.h"

using namespace tavlor_fuzz;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "fuzz_capture: %s is not set (source the test servers' env file)\n", name);
        std::exit(2);
    }
    return v;
}

struct Server {
    std::string hostAndPort = env("TAVLOR_TEST_HOST") + ":" + env("TAVLOR_TEST_PORT");
    std::string uid = env("TAVLOR_TEST_UID");
    std::string pwd = env("TAVLOR_TEST_PWD");
};

void mark(drda::DRDA_Interface& di, const char* what, const std::string& name)
{
    DRDA_LOG_DEBUG(di.logger(), "capture: %s %s", what, name.c_str());
}

// Connects (attribute exchange included); with `login`, logs in too.
std::unique_ptr<drda::DRDA_Interface> open(Simba::Support::ILogger* log, const Server& srv, bool login,
                                           UINT32 qryBlkSz = 0)
{
    std::unique_ptr<drda::DRDA_Interface> di(new drda::DRDA_Interface(log));
    if (qryBlkSz)
        di->setQryBlkSz(qryBlkSz);
    // The first login tells whether the server wants Derby's product id; the connection then keeps it.
    drda::net::SSL_Config cfg;
    if (!di->connect(srv.hostAndPort.c_str(), cfg))
        return nullptr;
    if (!di->login(srv.uid.c_str(), srv.pwd.c_str(), false, "", false)) {
        di->disconnect();
        if (!di->shouldRetry() || !di->connect(srv.hostAndPort.c_str(), cfg))
            return nullptr;
        if (!login)
            return di;
        if (!di->login(srv.uid.c_str(), srv.pwd.c_str(), false, "", false))
            return nullptr;
        return di;
    }
    if (login)
        return di;
    di->disconnect();
    if (!di->connect(srv.hostAndPort.c_str(), cfg))
        return nullptr;
    return di;
}

// One statement run directly; its rows, if any, fetched and dropped. False when it failed.
bool run(drda::DRDA_Interface& di, const std::string& text, bool autoCommit = true)
{
    drda::DRDA_Statement& st = di.allocStatement();
    std::string sql = text;
    bool ok = false;
    tolerate("statement", [&] {
        ok = st.prepare(sql, Tavlor::DescribeStatement(sql), false, autoCommit) && st.execute(true);
        if (ok && st.getResultSet().getNumColumns() > 0)
            fetchAll(st.getResultSet(), size_t(1) << 30);
    });
    st.close();
    return ok;
}

void setUp(drda::DRDA_Interface& di)
{
    run(di, "DROP TABLE FUZZ_ROWS");
    bool ok = run(di, "CREATE TABLE FUZZ_ROWS (ID INT NOT NULL PRIMARY KEY, SMALL SMALLINT, BIG BIGINT, "
                      "AMOUNT DECIMAL(9,2), WIDE DECIMAL(31,6), RATIO DOUBLE, REALV REAL, NAME VARCHAR(40), "
                      "CODE CHAR(4), DAY DATE, TOD TIME, STAMP TIMESTAMP, FLAG BOOLEAN, BITS VARCHAR(8) FOR BIT "
                      "DATA, DOC CLOB(64K), DATA BLOB(64K))");
    for (int i = 1; ok && i <= 24; ++i) {
        char sql[1024];
        if (i % 5 == 0) {
            std::snprintf(sql, sizeof sql, "INSERT INTO FUZZ_ROWS (ID) VALUES (%d)", i);
        } else {
            std::snprintf(sql, sizeof sql,
                          "INSERT INTO FUZZ_ROWS VALUES (%d, %d, %lld, %d.%02d, -%d.000123, %d.25e%d, %d.5, "
                          "'name %d %s', 'C%02d', '2024-01-%02d', '12:%02d:07', '2024-02-%02d 10:11:12.%06d', %s, "
                          "X'%02x00ff', '%s', CAST(X'%02x0102' AS BLOB))",
                          i, i * 7 - 50, static_cast<long long>(i) * 1000000007LL, i * 13, i, i * 1001, i, i % 9,
                          i, i, i % 3 == 0 ? "\xc3\x86r\xc3\xb8" : "plain", i, i, i, i, i * 111,
                          i % 2 ? "TRUE" : "FALSE", i, i % 4 == 0 ? "" : "clob text of the row", i);
        }
        ok = run(di, sql);
    }
    if (!ok) {
        std::fprintf(stderr, "fuzz_capture: the table FUZZ_ROWS could not be set up\n");
        std::exit(1);
    }
    run(di, "DROP PROCEDURE FUZZ_TWO_RESULTS");
    run(di, "CREATE PROCEDURE FUZZ_TWO_RESULTS(IN Q VARCHAR(100)) DYNAMIC RESULT SETS 2 LANGUAGE JAVA "
            "PARAMETER STYLE JAVA READS SQL DATA EXTERNAL NAME 'TavlorProcs.twoResults'");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_capture LOG_FILE\n");
        return 2;
    }
    Server srv;
    {
        std::unique_ptr<drda::DRDA_Interface> di = open(nullptr, srv, true);
        if (!di) {
            std::fprintf(stderr, "fuzz_capture: cannot log in to %s\n", srv.hostAndPort.c_str());
            return 1;
        }
        setUp(*di);
        di->disconnect();
    }

    Simba::DSI::DSIFileLogger log(argv[1]);
    log.SetLogLevel(Simba::Support::LOG_TRACE);
    log.SetRotation(0, 0);

    // The session of the session target, from its login on, over small blocks so that its reader thread
    // fetches several of them.
    {
        std::unique_ptr<drda::DRDA_Interface> di = open(&log, srv, false, 2048);
        if (!di)
            return 1;
        mark(*di, "begin", "session");
        SessionPlan plan{srv.uid, srv.pwd, "SELECT * FROM FUZZ_ROWS WHERE ID > ?"};
        size_t rows = runSession(*di, plan, size_t(1) << 30);
        mark(*di, "end", "session");
        std::printf("fuzz_capture: session of %zu rows\n", rows);
    }

    // Queries for the row target, and other replies for the frame target.
    std::unique_ptr<drda::DRDA_Interface> di = open(&log, srv, true, 4096);
    if (!di)
        return 1;
    const struct {
        const char* name;
        const char* sql;
    } queries[] = {
        {"all-types", "SELECT * FROM FUZZ_ROWS"},
        {"numbers", "SELECT ID, SMALL, BIG, AMOUNT, WIDE, RATIO, REALV FROM FUZZ_ROWS WHERE ID < 8"},
        {"texts", "SELECT NAME, CODE, DAY, TOD, STAMP, FLAG, BITS FROM FUZZ_ROWS ORDER BY ID DESC"},
        {"lobs", "SELECT ID, DOC, DATA FROM FUZZ_ROWS WHERE ID < 12"},
        {"wide-row",
         "SELECT ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, "
         "ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, "
         "ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, "
         "ID, ID, ID, ID, ID, ID, ID, ID, ID, ID, NAME FROM FUZZ_ROWS WHERE ID < 4"},
        {"empty", "SELECT ID, NAME FROM FUZZ_ROWS WHERE ID < 0"},
        {"values", "VALUES (1, 'one', CAST(NULL AS INT)), (2, 'two', 3)"},
        {"call", "CALL FUZZ_TWO_RESULTS('SELECT NAME FROM FUZZ_ROWS WHERE ID < 3')"},
    };
    for (const auto& q : queries) {
        mark(*di, "begin", q.name);
        run(*di, q.sql);
        mark(*di, "end", q.name);
    }
    mark(*di, "begin", "replies");
    run(*di, "SELEC 1");                                  // a refused prepare
    run(*di, "SELECT NOPE FROM FUZZ_ROWS");               // an unknown column
    run(*di, "UPDATE FUZZ_ROWS SET SMALL = SMALL + 1 WHERE ID < 3", false);
    tolerate("commit", [&] { di->commit(); });
    run(*di, "DELETE FROM FUZZ_ROWS WHERE ID = 1", false);
    tolerate("rollback", [&] { di->rollback(); });
    run(*di, "INSERT INTO FUZZ_ROWS (ID) VALUES (2)");    // a duplicate key
    mark(*di, "end", "replies");
    di->disconnect();
    return 0;
}
