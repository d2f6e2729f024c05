// Statements through the unixODBC driver manager against the live server:
// what pyodbc does not reach (several results, pieces of a value, data at
// execution, parameter arrays with a failing set or values of every type,
// the declared scale of a decimal parameter,
// cancel from a second thread,
// the commit mode switched after prepare, freeing a statement in the middle of
// a large result, a large result read whole or closed after its first row,
// a procedure's result set, errors in a later block, texts the
// server must see unchanged, a query executed again after its table was
// made again with other columns, texts of different shapes on one handle,
// the same text prepared again,
// texts run again from two handles).
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using tavlor_test::DiagText;
using tavlor_test::FirstDiag;
using tavlor_test::LiveServer;
using tavlor_test::OdbcDiag;
using tavlor_test::OdbcEnv;
using tavlor_test::SqlText;

namespace {

std::string diagState(SQLSMALLINT type, SQLHANDLE h, SQLINTEGER* rowNumber = nullptr)
{
    const OdbcDiag d = FirstDiag(type, h);
    if (!d.found)
        return "";
    if (rowNumber) {
        SQLLEN row = 0;
        SQLGetDiagField(type, h, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        *rowNumber = static_cast<SQLINTEGER>(row);
    }
    return d.state;
}

class OdbcStatements : public tavlor_test::OdbcSuiteTest {
protected:
    void SetUp() override
    {
        OdbcSuiteTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        dbc = Connect();
        ASSERT_NE(nullptr, dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    void TearDown() override
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        for (SQLHDBC h : connections) {
            SQLDisconnect(h);
            SQLFreeHandle(SQL_HANDLE_DBC, h);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    SQLHDBC Connect(const std::string& extra = "")
    {
        SQLHDBC h = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &h)))
            return nullptr;
        if (!SQL_SUCCEEDED(tavlor_test::DriverConnect(h, odbc->dsnLessLogin(extra)))) {
            ADD_FAILURE() << DiagText(SQL_HANDLE_DBC, h);
            SQLFreeHandle(SQL_HANDLE_DBC, h);
            return nullptr;
        }
        connections.push_back(h);
        return h;
    }

    // Runs `sql` on a fresh statement of `conn`, ignoring any error.
    static void Quiet(SQLHDBC conn, const char* sql)
    {
        SQLHSTMT s = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn, &s);
        SQLExecDirect(s, SqlText(sql), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }

    void Exec(const char* sql)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_STMT(SQLExecDirect(stmt, SqlText(sql), SQL_NTS), stmt);
    }

    SQLINTEGER CountOn(SQLHDBC conn, const char* sql)
    {
        SQLHSTMT s = nullptr;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn, &s)));
        SQLINTEGER n = -1;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s, SqlText(sql), SQL_NTS))) << DiagText(SQL_HANDLE_STMT, s);
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(s));
        SQLGetData(s, 1, SQL_C_SLONG, &n, 0, &ind);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return n;
    }

    void Table(const char* name, const char* columns)
    {
        Quiet(dbc, (std::string("DROP TABLE ") + name).c_str());
        Exec((std::string("CREATE TABLE ") + name + " " + columns).c_str());
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    std::vector<SQLHDBC> connections;
};

const char* kLongCount = "SELECT COUNT(*) FROM SYS.SYSCOLUMNS a, SYS.SYSCOLUMNS b, SYS.SYSCOLUMNS c";

TEST_F(OdbcStatements, SeveralResultsInOneText)
{
    Table("ODBC_MR", "(ID INT)");
    OK_STMT(SQLExecDirect(stmt, SqlText("INSERT INTO ODBC_MR VALUES (1), (2); SELECT ID FROM ODBC_MR ORDER BY ID; "
                                     "DELETE FROM ODBC_MR"),
                          SQL_NTS),
            stmt);
    SQLLEN count = 0;
    SQLSMALLINT cols = -1;
    OK_STMT(SQLRowCount(stmt, &count), stmt);
    EXPECT_EQ(2, count);
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    EXPECT_EQ(0, cols);

    OK_STMT(SQLMoreResults(stmt), stmt);
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    EXPECT_EQ(1, cols);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    OK_STMT(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind), stmt);
    std::vector<SQLINTEGER> ids;
    while (SQLFetch(stmt) == SQL_SUCCESS)
        ids.push_back(id);
    EXPECT_EQ((std::vector<SQLINTEGER>{1, 2}), ids);

    OK_STMT(SQLMoreResults(stmt), stmt);
    OK_STMT(SQLRowCount(stmt, &count), stmt);
    EXPECT_EQ(2, count);
    EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(stmt));
}

// Reads column `column` of the current row with SQLGetData in pieces of
// `bufferSize` bytes; `pieces` counts the calls that delivered bytes.
std::string ReadInPieces(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN bufferSize, int& pieces)
{
    std::vector<char> buf(static_cast<size_t>(bufferSize));
    std::string got;
    SQLLEN ind = 0;
    SQLRETURN rc;
    pieces = 0;
    while ((rc = SQLGetData(s, column, cType, buf.data(), bufferSize, &ind)) != SQL_NO_DATA) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, s);
        if (!SQL_SUCCEEDED(rc))
            break;
        ++pieces;
        if (cType == SQL_C_CHAR) {
            got += buf.data(); // each piece carries a terminator
        } else {
            const SQLLEN n = (ind == SQL_NO_TOTAL || ind > bufferSize) ? bufferSize : ind;
            got.append(buf.data(), static_cast<size_t>(n));
        }
    }
    return got;
}

TEST_F(OdbcStatements, GetDataInSmallPieces)
{
    Table("ODBC_PIECES", "(T VARCHAR(100), B VARCHAR(40) FOR BIT DATA, C CLOB(1M))");
    const std::string text = "añb€c😀d日本語e";
    std::string clob;
    for (int i = 0; i < 3000; ++i)
        clob += "ü€x";
    const std::string binary("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12);
    Exec(("INSERT INTO ODBC_PIECES VALUES ('" + text + "', X'000102030405060708090A0B', '" + clob + "')").c_str());
    Exec("SELECT T, B, C FROM ODBC_PIECES");
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    int pieces = 0;
    // Small buffers: no character is split between two pieces.
    EXPECT_EQ(text, ReadInPieces(stmt, 1, SQL_C_CHAR, 5, pieces));
    EXPECT_GT(pieces, 3);
    EXPECT_EQ(binary, ReadInPieces(stmt, 2, SQL_C_BINARY, 5, pieces));
    EXPECT_EQ(3, pieces);
    EXPECT_EQ(clob, ReadInPieces(stmt, 3, SQL_C_CHAR, 4096, pieces));
    EXPECT_GT(pieces, 3);
}

TEST_F(OdbcStatements, EmptyValuesAreNotNull)
{
    Table("ODBC_EMPTY", "(ID INT, T VARCHAR(10) NOT NULL, B VARCHAR(10) FOR BIT DATA NOT NULL)");
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_EMPTY VALUES (?, ?, ?)"), SQL_NTS), stmt);
    SQLINTEGER id = 1;
    char t[1] = {0};
    unsigned char b[1] = {0};
    SQLLEN zero = 0, idLen = 0;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), stmt);
    OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, t, 0, &zero), stmt);
    OK_STMT(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, b, 0, &zero), stmt);
    OK_STMT(SQLExecute(stmt), stmt);
    EXPECT_EQ(1, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_EMPTY WHERE T = '' AND LENGTH(B) = 0"));

    SQLLEN nullInd = SQL_NULL_DATA;
    OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, t, 0, &nullInd), stmt);
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("23502", diagState(SQL_HANDLE_STMT, stmt));
}

TEST_F(OdbcStatements, TimestampsKeepTheirNanoseconds)
{
    Table("ODBC_TS", "(TS TIMESTAMP)");
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_TS VALUES (?)"), SQL_NTS), stmt);
    SQLSMALLINT type = 0, digits = -1, nullable = 0;
    SQLULEN size = 0;
    OK_STMT(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), stmt);
    EXPECT_EQ(SQL_TYPE_TIMESTAMP, type);
    EXPECT_EQ(9, digits);
    SQL_TIMESTAMP_STRUCT in = {2015, 6, 30, 23, 59, 59, 123456789};
    SQLLEN len = 0;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &in, 0, &len),
            stmt);
    OK_STMT(SQLExecute(stmt), stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    Exec("SELECT TS FROM ODBC_TS");
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    SQL_TIMESTAMP_STRUCT out = {};
    OK_STMT(SQLGetData(stmt, 1, SQL_C_TYPE_TIMESTAMP, &out, sizeof out, &len), stmt);
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
}

TEST_F(OdbcStatements, DataAtExecutionInChunks)
{
    Table("ODBC_DAE", "(ID INT, T VARCHAR(100), C CLOB(1M))");
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_DAE VALUES (?, ?, ?)"), SQL_NTS), stmt);
    SQLINTEGER id = 7;
    SQLLEN idLen = 0;
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), stmt);
    OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, (SQLPOINTER)2, 0, &atExec),
            stmt);
    OK_STMT(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1000000, 0, (SQLPOINTER)3, 0,
                             &atExec),
            stmt);
    ASSERT_EQ(SQL_NEED_DATA, SQLExecute(stmt));
    std::string wantClob;
    SQLPOINTER token = nullptr;
    SQLRETURN rc;
    while ((rc = SQLParamData(stmt, &token)) == SQL_NEED_DATA) {
        if (token == (SQLPOINTER)2) {
            // Three chunks, one of them empty.
            OK_STMT(SQLPutData(stmt, SqlText("ab"), 2), stmt);
            OK_STMT(SQLPutData(stmt, SqlText(""), 0), stmt);
            OK_STMT(SQLPutData(stmt, SqlText("c€"), SQL_NTS), stmt);
        } else {
            const std::string chunk(5000, 'q');
            for (int i = 0; i < 40; ++i) {
                OK_STMT(SQLPutData(stmt, SqlText(chunk.c_str()), static_cast<SQLLEN>(chunk.size())), stmt);
                wantClob += chunk;
            }
        }
    }
    OK_STMT(rc, stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    Exec("SELECT T, LENGTH(C) FROM ODBC_DAE WHERE ID = 7");
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    char t[101] = {0};
    SQLINTEGER clobLen = 0;
    SQLLEN ind = 0;
    OK_STMT(SQLGetData(stmt, 1, SQL_C_CHAR, t, sizeof t, &ind), stmt);
    OK_STMT(SQLGetData(stmt, 2, SQL_C_SLONG, &clobLen, 0, &ind), stmt);
    EXPECT_STREQ("abc€", t);
    EXPECT_EQ(static_cast<SQLINTEGER>(wantClob.size()), clobLen);
}

TEST_F(OdbcStatements, AbandonedDataAtExecutionLeavesNothingBehind)
{
    Table("ODBC_DAE2", "(A VARCHAR(20), B VARCHAR(20))");
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_DAE2 VALUES (?, ?)"), SQL_NTS), stmt);
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, (SQLPOINTER)1, 0, &atExec),
            stmt);
    OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, (SQLPOINTER)2, 0, &atExec),
            stmt);
    SQLPOINTER token = nullptr;
    // First sequence: A is complete, B is under way when the application cancels.
    ASSERT_EQ(SQL_NEED_DATA, SQLExecute(stmt));
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    OK_STMT(SQLPutData(stmt, SqlText("old"), SQL_NTS), stmt);
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    OK_STMT(SQLPutData(stmt, SqlText("stale"), SQL_NTS), stmt);
    OK_STMT(SQLCancel(stmt), stmt);
    // Second sequence: only its own values reach the server.
    ASSERT_EQ(SQL_NEED_DATA, SQLExecute(stmt));
    while (SQLParamData(stmt, &token) == SQL_NEED_DATA)
        OK_STMT(SQLPutData(stmt, SqlText(token == (SQLPOINTER)1 ? "new" : "b"), SQL_NTS), stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(1, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_DAE2 WHERE A = 'new' AND B = 'b'"));
    EXPECT_EQ(1, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_DAE2"));
}

TEST_F(OdbcStatements, ParameterArrayWithAFailingSet)
{
    Table("ODBC_ARR", "(ID INT PRIMARY KEY)");
    Exec("INSERT INTO ODBC_ARR VALUES (3)");
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLINTEGER ids[4] = {1, 2, 3, 4};
    SQLLEN lens[4] = {0, 0, 0, 0};
    SQLUSMALLINT status[4] = {99, 99, 99, 99};
    SQLULEN processed = 0;
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0), stmt);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), stmt);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), stmt);
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, lens), stmt);
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText("INSERT INTO ODBC_ARR VALUES (?)"), SQL_NTS));
    SQLINTEGER row = 0;
    EXPECT_EQ("23505", diagState(SQL_HANDLE_STMT, stmt, &row));
    EXPECT_EQ(3, row);
    EXPECT_EQ(SQL_PARAM_SUCCESS, status[0]);
    EXPECT_EQ(SQL_PARAM_SUCCESS, status[1]);
    EXPECT_EQ(SQL_PARAM_ERROR, status[2]);
    EXPECT_EQ(SQL_PARAM_UNUSED, status[3]);
    EXPECT_EQ(3u, processed);
    // The sets before the failing one were committed (auto-commit), nothing after it ran.
    EXPECT_EQ(3, CountOn(Connect(), "SELECT COUNT(*) FROM ODBC_ARR"));

    // The same array without the clash: every set runs, the counts add up.
    ids[2] = 5;
    SQLFreeStmt(stmt, SQL_CLOSE);
    Exec("DELETE FROM ODBC_ARR");
    OK_STMT(SQLExecDirect(stmt, SqlText("INSERT INTO ODBC_ARR VALUES (?)"), SQL_NTS), stmt);
    SQLLEN count = 0;
    OK_STMT(SQLRowCount(stmt, &count), stmt);
    EXPECT_EQ(4, count);
}

TEST_F(OdbcStatements, LargeParameterArrayWithAFailingSetInTheMiddle)
{
    // Arrays larger than one flow of sets; the clash sits in the second
    // flow, and sets after it would clash too (or succeed): none of them
    // may leave a row behind.
    const int kSets = 2500, kClash = 1700;
    Table("ODBC_BIG", "(ID INT PRIMARY KEY)");
    std::vector<SQLINTEGER> ids(kSets);
    std::vector<SQLUSMALLINT> status(kSets, 99);
    SQLULEN processed = 0;
    struct Case {
        bool autoCommit;
        SQLULEN timeout; // with a statement timeout (last: it stays on the connection)
    } cases[] = {{true, 0}, {false, 0}, {true, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoCommit ? "auto-commit" : "manual commit");
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)c.timeout, 0), stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(SQLULEN)SQL_AUTOCOMMIT_ON, 0), dbc);
        SQLExecDirect(stmt, SqlText("DELETE FROM ODBC_BIG"), SQL_NTS); // no data on the first pass
        SQLFreeStmt(stmt, SQL_CLOSE);
        Exec("INSERT INTO ODBC_BIG VALUES (-1)");
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (!c.autoCommit) {
            OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), dbc);
        }
        for (int i = 0; i < kSets; ++i)
            ids[i] = i;
        ids[kClash - 1] = -1;       // clashes with the row already there
        ids[kClash + 10] = kClash;  // would clash with a set after the failing one
        std::fill(status.begin(), status.end(), SQLUSMALLINT(99));
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)kSets, 0), stmt);
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), stmt);
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), stmt);
        OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
                stmt);
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText("INSERT INTO ODBC_BIG VALUES (?)"), SQL_NTS));
        SQLINTEGER row = 0;
        EXPECT_EQ("23505", diagState(SQL_HANDLE_STMT, stmt, &row));
        EXPECT_EQ(kClash, row);
        EXPECT_EQ(SQLULEN(kClash), processed);
        EXPECT_EQ(SQL_PARAM_SUCCESS, status[0]);
        EXPECT_EQ(SQL_PARAM_SUCCESS, status[kClash - 2]);
        EXPECT_EQ(SQL_PARAM_ERROR, status[kClash - 1]);
        EXPECT_EQ(SQL_PARAM_UNUSED, status[kClash]);
        EXPECT_EQ(SQL_PARAM_UNUSED, status[kSets - 1]);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), stmt);
        // The row that was there and the sets before the failing one; no
        // row of a set after it.
        EXPECT_EQ(kClash, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_BIG"));
        EXPECT_EQ(0, CountOn(dbc, ("SELECT COUNT(*) FROM ODBC_BIG WHERE ID >= " + std::to_string(kClash - 1)).c_str()));
        if (!c.autoCommit) {
            // Still one open unit of work: a rollback undoes the sets before
            // the failure too, and leaves the row committed before.
            OK_DBC(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), dbc);
            EXPECT_EQ(1, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_BIG"));
        } else {
            EXPECT_EQ(kClash, CountOn(Connect(), "SELECT COUNT(*) FROM ODBC_BIG"));
        }
    }
    OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(SQLULEN)SQL_AUTOCOMMIT_ON, 0), dbc);
}

TEST_F(OdbcStatements, FailureInTheMiddleOfAText)
{
    Table("ODBC_CUT", "(ID INT PRIMARY KEY)");
    SQLHDBC other = Connect();
    ASSERT_NE(nullptr, other);
    const char* text = "INSERT INTO ODBC_CUT VALUES (1); INSERT INTO ODBC_CUT VALUES (1); INSERT INTO ODBC_CUT VALUES (2)";

    // Auto-commit: what ran before the failure is committed (the other
    // connection reads it without waiting for a lock), nothing after it runs.
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText(text), SQL_NTS));
    EXPECT_EQ("23505", diagState(SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(-20001, FirstDiag(SQL_HANDLE_STMT, stmt).native) << "the server's SQLCODE is the native error";
    EXPECT_EQ(1, CountOn(other, "SELECT COUNT(*) FROM ODBC_CUT"));

    // Manual commit: the transaction stays open, and a rollback undoes the
    // statements before the failure.
    Exec("DELETE FROM ODBC_CUT");
    SQLFreeStmt(stmt, SQL_CLOSE);
    OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), dbc);
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText(text), SQL_NTS));
    EXPECT_EQ(1, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_CUT"));
    OK_DBC(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), dbc);
    EXPECT_EQ(0, CountOn(other, "SELECT COUNT(*) FROM ODBC_CUT"));
}

TEST_F(OdbcStatements, ParameterArrayOverAQueryIsRefused)
{
    OK_STMT(SQLPrepare(stmt, SqlText("SELECT TABLENAME FROM SYS.SYSTABLES WHERE TABLENAME > ?"), SQL_NTS), stmt);
    char names[2][8] = {"A", "B"};
    SQLLEN lens[2] = {SQL_NTS, SQL_NTS};
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names, 8, lens), stmt);
    OK_STMT(SQLExecute(stmt), stmt);
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    OK_STMT(SQLCloseCursor(stmt), stmt);
    // Two sets would leave the rows of the first unreachable: refused, also
    // after the cursor was closed.
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), stmt);
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("HYC00", diagState(SQL_HANDLE_STMT, stmt));
}

TEST_F(OdbcStatements, ParameterArrayValuesComeBackExactly)
{
    // Every column type through one parameter array, bound as text the way
    // many applications bind, read back as text. The sets carry the limits
    // of each type, every decimal scale, multibyte and empty text, a NULL in
    // every column, and one set too large for a single frame in the middle
    // of the others.
    std::string wide;
    for (int i = 0; i < 16000; ++i)
        wide += "\xc3\xa9"; // é: 32000 bytes
    struct Column {
        const char* name;
        const char* type;
        std::vector<std::optional<std::string>> values; // one per set; nullopt is NULL
    };
    const std::vector<Column> columns = {
        {"I", "INT", {"-2147483648", "2147483647", "0", std::nullopt, "7"}},
        {"BI", "BIGINT", {"-9223372036854775808", "9223372036854775807", "0", std::nullopt, "-1"}},
        {"SM", "SMALLINT", {"-32768", "32767", "0", std::nullopt, "12"}},
        {"DB", "DOUBLE", {"0.25", "-3.5", "1e+20", std::nullopt, "0.1"}},
        {"R", "REAL", {"1.5", "-0.25", "3", std::nullopt, "0"}},
        {"D0", "DECIMAL(31,0)",
         {"-9999999999999999999999999999999", "1234567890123456789012345678901", "0", std::nullopt, "-1"}},
        {"D5", "DECIMAL(5,2)", {"-999.99", "0.29", "1.05", std::nullopt, "-0.01"}},
        {"D31", "DECIMAL(31,31)",
         {"0.1234567890123456789012345678901", "-0.0000000000000000000000000000001", "0.9999999999999999999999999999999",
          std::nullopt, "-0.5000000000000000000000000000000"}},
        {"N", "NUMERIC(9,3)", {"-123456.789", "0.001", "5.000", std::nullopt, "999999.999"}},
        {"V", "VARCHAR(40)", {"h\xc3\xa9llo w\xc3\xb6rld \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac", "", "a'b\"c", std::nullopt, " "}},
        {"FB", "CHAR(4) FOR BIT DATA", {"00FF10AB", "7F000001", "FFFFFFFF", std::nullopt, "00000000"}},
        {"DT", "DATE", {"0001-01-01", "9999-12-31", "2024-02-29", std::nullopt, "1970-01-01"}},
        {"TM", "TIME", {"00:00:00", "23:59:59", "12:34:56", std::nullopt, "01:02:03"}},
        {"TS", "TIMESTAMP",
         {"2015-06-30 23:59:59.123456789", "1970-01-01 00:00:00", "2000-01-01 00:00:00.5", std::nullopt,
          "1999-12-31 23:59:59.000000001"}},
        {"L", "VARCHAR(32672)", {"x", "", wide, std::nullopt, "y"}},
    };
    const size_t kSets = 5;
    std::string ddl = "(ID INT";
    std::string insert = "INSERT INTO ODBC_VALS VALUES (?";
    for (const Column& c : columns) {
        ddl += std::string(", ") + c.name + " " + c.type;
        insert += ", ?";
    }
    Table("ODBC_VALS", (ddl + ")").c_str());

    SQLINTEGER ids[kSets];
    std::vector<std::vector<char>> buffers(columns.size());
    std::vector<std::vector<SQLLEN>> lens(columns.size(), std::vector<SQLLEN>(kSets));
    std::vector<SQLUSMALLINT> status(kSets, 99);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kSets, 0), stmt);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), stmt);
    OK_STMT(SQLPrepare(stmt, SqlText((insert + ")").c_str()), SQL_NTS), stmt);
    for (size_t s = 0; s < kSets; ++s)
        ids[s] = static_cast<SQLINTEGER>(s + 1);
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), stmt);
    for (size_t c = 0; c < columns.size(); ++c) {
        size_t width = 1;
        for (const auto& v : columns[c].values)
            width = std::max(width, v ? v->size() + 1 : 1);
        buffers[c].assign(width * kSets, '\0');
        for (size_t s = 0; s < kSets; ++s) {
            const auto& v = columns[c].values[s];
            if (v)
                std::memcpy(&buffers[c][s * width], v->data(), v->size());
            lens[c][s] = v ? static_cast<SQLLEN>(v->size()) : SQL_NULL_DATA;
        }
        OK_STMT(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(c + 2), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 width, 0, buffers[c].data(), static_cast<SQLLEN>(width), lens[c].data()),
                stmt);
    }
    OK_STMT(SQLExecute(stmt), stmt);
    for (size_t s = 0; s < kSets; ++s)
        EXPECT_EQ(SQL_PARAM_SUCCESS, status[s]) << "set " << s + 1;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), stmt);

    Exec("SELECT * FROM ODBC_VALS ORDER BY ID");
    std::vector<char> cell(wide.size() * 2 + 1);
    for (size_t s = 0; s < kSets; ++s) {
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << "set " << s + 1;
        for (size_t c = 0; c < columns.size(); ++c) {
            SCOPED_TRACE(std::string(columns[c].name) + " of set " + std::to_string(s + 1));
            SQLLEN ind = 0;
            OK_STMT(SQLGetData(stmt, static_cast<SQLUSMALLINT>(c + 2), SQL_C_CHAR, cell.data(),
                               static_cast<SQLLEN>(cell.size()), &ind),
                    stmt);
            const auto& want = columns[c].values[s];
            if (!want) {
                EXPECT_EQ(SQL_NULL_DATA, ind);
                continue;
            }
            ASSERT_NE(SQL_NULL_DATA, ind);
            EXPECT_EQ(*want, std::string(cell.data(), static_cast<size_t>(ind)));
        }
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
    SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(OdbcStatements, DeclaredDecimalDigitsCutAnExactParameter)
{
    // SQLBindParameter's DecimalDigits is the scale of the parameter's declared
    // SQL_DECIMAL type: digits past it are cut with 01S07 before the value
    // reaches the column, even where the column keeps more. A declared scale
    // at or above the column's leaves the value whole.
    Table("ODBC_DEC_SCALE", "(ID INT, D DECIMAL(9,3))");
    const struct {
        SQLSMALLINT cType;
        const char* text; // the value as text; as a double for SQL_C_DOUBLE
        SQLSMALLINT digits;
        const char* stored;
        bool cut; // SQL_SUCCESS_WITH_INFO with 01S07
    } cases[] = {
        {SQL_C_CHAR, "2.345", 1, "2.300", true},   {SQL_C_CHAR, "-7.5", 0, "-7.000", true},
        {SQL_C_DOUBLE, "1.125", 2, "1.120", true}, {SQL_C_CHAR, "2.300", 1, "2.300", false},
        {SQL_C_CHAR, "2.345", 3, "2.345", false},  {SQL_C_CHAR, "2.345", 5, "2.345", false},
    };
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_DEC_SCALE VALUES (?, ?)"), SQL_NTS), stmt);
    SQLINTEGER id = 0;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), stmt);
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        double d = std::strtod(c.text, nullptr);
        SQLLEN len = c.cType == SQL_C_CHAR ? SQL_NTS : 0;
        void* value = c.cType == SQL_C_CHAR ? static_cast<void*>(const_cast<char*>(c.text)) : &d;
        OK_STMT(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, c.cType, SQL_DECIMAL, 9, c.digits, value, 0, &len), stmt);
        const SQLRETURN rc = SQLExecute(stmt);
        EXPECT_EQ(c.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, rc) << DiagText(SQL_HANDLE_STMT, stmt);
        if (c.cut) {
            EXPECT_EQ("01S07", diagState(SQL_HANDLE_STMT, stmt));
        }
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    Exec("SELECT D FROM ODBC_DEC_SCALE ORDER BY ID");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        char text[32] = {0};
        SQLLEN ind = 0;
        OK_STMT(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), stmt);
        EXPECT_STREQ(c.stored, text);
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
    SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(OdbcStatements, ParameterArrayOfNinetyParameters)
{
    // More parameters than one group of the parameter descriptor holds.
    const int kCols = 90, kSets = 3;
    std::string ddl = "(C1 INT", insert = "INSERT INTO ODBC_WIDE VALUES (?";
    for (int c = 2; c <= kCols; ++c) {
        ddl += ", C" + std::to_string(c) + " INT";
        insert += ", ?";
    }
    Table("ODBC_WIDE", (ddl + ")").c_str());
    std::vector<SQLINTEGER> values(kCols * kSets);
    std::vector<SQLLEN> inds(kCols * kSets, 0);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kSets, 0), stmt);
    OK_STMT(SQLPrepare(stmt, SqlText((insert + ")").c_str()), SQL_NTS), stmt);
    for (int c = 0; c < kCols; ++c) {
        for (int s = 0; s < kSets; ++s) {
            values[c * kSets + s] = (s + 1) * 1000 + c;
            inds[c * kSets + s] = c == s * 40 ? SQL_NULL_DATA : 0; // a NULL in each set, in different groups
        }
        OK_STMT(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                 0, &values[c * kSets], 0, &inds[c * kSets]),
                stmt);
    }
    OK_STMT(SQLExecute(stmt), stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    OK_STMT(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), stmt);
    Exec("SELECT * FROM ODBC_WIDE ORDER BY C2");
    for (int s = 0; s < kSets; ++s) {
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        for (int c = 0; c < kCols; ++c) {
            SQLINTEGER v = 0;
            SQLLEN ind = 0;
            OK_STMT(SQLGetData(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_SLONG, &v, 0, &ind), stmt);
            if (c == s * 40)
                EXPECT_EQ(SQL_NULL_DATA, ind) << "C" << c + 1 << " of set " << s + 1;
            else
                EXPECT_EQ((s + 1) * 1000 + c, v) << "C" << c + 1 << " of set " << s + 1;
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(OdbcStatements, CancelFromAnotherThreadStopsOnlyTheRunningExecution)
{
    OK_STMT(SQLPrepare(stmt, SqlText(kLongCount), SQL_NTS), stmt);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done.load()) {
            SQLCancel(stmt);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const SQLRETURN rc = SQLExecute(stmt);
    const std::string state = rc == SQL_ERROR ? diagState(SQL_HANDLE_STMT, stmt) : "";
    done = true;
    canceller.join();
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_EQ("HY008", state);

    // The cancel does not stick: the same prepared statement runs again.
    SQLFreeStmt(stmt, SQL_CLOSE);
    OK_STMT(SQLFreeHandle(SQL_HANDLE_STMT, stmt), stmt);
    stmt = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    OK_STMT(SQLPrepare(stmt, SqlText("SELECT COUNT(*) FROM SYS.SYSTABLES"), SQL_NTS), stmt);
    OK_STMT(SQLExecute(stmt), stmt);
    SQLCancel(stmt); // nothing runs: no effect on the next execution
    SQLFreeStmt(stmt, SQL_CLOSE);
    OK_STMT(SQLExecute(stmt), stmt);
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
}

TEST_F(OdbcStatements, CommitModeIsReadAtEachExecution)
{
    Table("ODBC_AC", "(ID INT)");
    SQLHDBC other = Connect();
    ASSERT_NE(nullptr, other);

    // Prepared in auto-commit mode, executed in manual mode: the rollback undoes it.
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_AC VALUES (1)"), SQL_NTS), stmt);
    OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), dbc);
    OK_STMT(SQLExecute(stmt), stmt);
    OK_DBC(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), dbc);
    EXPECT_EQ(0, CountOn(other, "SELECT COUNT(*) FROM ODBC_AC"));

    // Prepared in manual mode, executed in auto-commit mode: committed at once.
    OK_STMT(SQLPrepare(stmt, SqlText("INSERT INTO ODBC_AC VALUES (2)"), SQL_NTS), stmt);
    OK_DBC(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), dbc);
    OK_DBC(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), dbc);
    OK_STMT(SQLExecute(stmt), stmt);
    EXPECT_EQ(1, CountOn(other, "SELECT COUNT(*) FROM ODBC_AC"));
}

TEST_F(OdbcStatements, FreeingInTheMiddleOfALargeResult)
{
    for (int round = 0; round < 3; ++round) {
        SQLHSTMT s = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)));
        OK_STMT(SQLExecDirect(s, SqlText("SELECT a.TABLEID, b.TABLENAME FROM SYS.SYSTABLES a, SYS.SYSTABLES b, "
                                      "SYS.SYSTABLES c, SYS.SYSTABLES d"),
                              SQL_NTS),
                s);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(s));
        if (round == 1) {
            // Close first, then execute another query on the same handle.
            OK_STMT(SQLCloseCursor(s), s);
            OK_STMT(SQLExecDirect(s, SqlText("SELECT COUNT(*) FROM SYS.SYSTABLES"), SQL_NTS), s);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(s));
        }
        OK_STMT(SQLFreeHandle(SQL_HANDLE_STMT, s), s);
    }
    // The connection is still in a sound state.
    EXPECT_GT(CountOn(dbc, "SELECT COUNT(*) FROM SYS.SYSTABLES"), 0);
}

TEST_F(OdbcStatements, LargeResultReadWholeOrClosedAfterItsFirstRow)
{
    // Several MiB of rows: the blocks the driver asks for after the first
    // grow up to the query block size. Read whole, every row arrives once,
    // in order and intact; closed after the first row, the close returns
    // while the server would still have megabytes to send.
    Table("ODBC_BLOCKS", "(N INT, S VARCHAR(240))");
    const std::string pad(200, 'x');
    Exec(("INSERT INTO ODBC_BLOCKS SELECT R, CAST(R AS CHAR(11)) || '" + pad + "' || CAST(R AS CHAR(11)) FROM "
          "(SELECT ROW_NUMBER() OVER () AS R FROM SYS.SYSCOLUMNS a, SYS.SYSTABLES b, "
          "(VALUES 1, 2, 3, 4, 5, 6, 7, 8) AS c(K)) AS t")
             .c_str());
    const SQLINTEGER total = CountOn(dbc, "SELECT COUNT(*) FROM ODBC_BLOCKS");
    ASSERT_GT(total, 10000); // above 2.5 MB of rows

    Exec("SELECT N, S FROM ODBC_BLOCKS ORDER BY N");
    SQLINTEGER n = 0;
    char text[256];
    SQLLEN nInd = 0, sInd = 0;
    OK_STMT(SQLBindCol(stmt, 1, SQL_C_SLONG, &n, 0, &nInd), stmt);
    OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &sInd), stmt);
    SQLINTEGER expected = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        ++expected;
        char want[256];
        std::snprintf(want, sizeof want, "%-11d%s%-11d", expected, pad.c_str(), expected);
        if (n != expected || std::strcmp(text, want) != 0) {
            ADD_FAILURE() << "row " << expected << ": " << n << " '" << text << "'";
            break;
        }
    }
    EXPECT_EQ(SQL_NO_DATA, rc) << DiagText(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(total, expected);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_CLOSE);

    struct Close {
        const char* name;
        SQLRETURN (*close)(SQLHSTMT);
    } closes[] = {
        {"SQLCloseCursor", [](SQLHSTMT h) { return SQLCloseCursor(h); }},
        {"SQLFreeStmt(SQL_CLOSE)", [](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }},
    };
    for (const Close& c : closes) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            OK_STMT(SQLExecDirect(stmt, SqlText("SELECT N, S FROM ODBC_BLOCKS"), SQL_NTS), stmt);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
            const auto start = std::chrono::steady_clock::now();
            OK_STMT(c.close(stmt), stmt);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
    }
    // The statement and the connection go on.
    EXPECT_EQ(total, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_BLOCKS"));
    Exec("SELECT MAX(N) FROM ODBC_BLOCKS");
    SQLINTEGER max = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    OK_STMT(SQLGetData(stmt, 1, SQL_C_SLONG, &max, 0, &ind), stmt);
    EXPECT_EQ(total, max);
    Quiet(dbc, "DROP TABLE ODBC_BLOCKS");
}

TEST_F(OdbcStatements, ProcedureResultSetIsDescribedAfterExecution)
{
    OK_STMT(SQLPrepare(stmt, SqlText("CALL SYSIBM.SQLTABLES(NULL, 'SYS', 'SYSTABLES', NULL, NULL)"), SQL_NTS), stmt);
    SQLSMALLINT cols = -1;
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    EXPECT_EQ(0, cols); // a call describes its result set only when it runs
    OK_STMT(SQLExecute(stmt), stmt);
    OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
    EXPECT_GE(cols, 5);
    char name[129] = {0};
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    OK_STMT(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind), stmt);
    EXPECT_STREQ("SYSTABLES", name);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
}

// A prepared query executed again keeps its description and its bound
// column; each execution reads the rows as they are then.
TEST_F(OdbcStatements, ReexecutedQueryKeepsItsDescriptionAndReadsNewValues)
{
    Table("ODBC_REEXEC", "(ID INT, NAME VARCHAR(20))");
    Exec("INSERT INTO ODBC_REEXEC VALUES (1, 'one')");
    SQLFreeStmt(stmt, SQL_CLOSE);
    OK_STMT(SQLPrepare(stmt, SqlText("SELECT ID, NAME FROM ODBC_REEXEC"), SQL_NTS), stmt);
    char text[64];
    SQLLEN ind = 0;
    OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), stmt);
    struct Step {
        const char* change; // run on another statement before the execution
        const char* name;   // NAME read back (null: SQL NULL)
    };
    const Step steps[] = {
        {nullptr, "one"},
        {"UPDATE ODBC_REEXEC SET NAME = 'twenty characters ok'", "twenty characters ok"},
        {"UPDATE ODBC_REEXEC SET NAME = NULL", nullptr},
        {"UPDATE ODBC_REEXEC SET NAME = ''", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change ? step.change : "first execution");
        if (step.change)
            Quiet(dbc, step.change);
        OK_STMT(SQLExecute(stmt), stmt);
        SQLSMALLINT cols = -1;
        OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
        EXPECT_EQ(2, cols);
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        OK_STMT(SQLDescribeCol(stmt, 2, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), stmt);
        EXPECT_EQ(SQL_VARCHAR, type);
        EXPECT_EQ(20u, size);
        EXPECT_STREQ("NAME", reinterpret_cast<char*>(name));
        std::strcpy(text, "stale");
        ind = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
        if (step.name) {
            EXPECT_STREQ(step.name, text);
            EXPECT_EQ(static_cast<SQLLEN>(std::strlen(step.name)), ind);
        } else {
            EXPECT_EQ(SQL_NULL_DATA, ind);
        }
        SQLINTEGER id = 0;
        OK_STMT(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind), stmt);
        EXPECT_EQ(1, id);
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    Quiet(dbc, "DROP TABLE ODBC_REEXEC");
}

// A query executed again after its table was made again with other columns
// describes and reads the result the server returns now, prepared once or run
// directly on the same handle; the columns stay bound: a bound column the new
// result lacks fails the fetch (07009) without taking the row, and a value of
// a changed type converts as its new type does or fails as it does.
TEST_F(OdbcStatements, QueryExecutedAgainFollowsATableMadeAgain)
{
    struct Column {
        const char* name;
        SQLSMALLINT type;
    };
    struct Case {
        const char* what;
        const char* columns;            // the table made again
        const char* row;                // its one row
        std::vector<Column> described;  // what the execution describes
        const char* state;              // the fetch fails with it; null: succeeds
        SQLINTEGER id;                  // column 1 read as SQL_C_SLONG
        const char* text;               // column 2 read as SQL_C_CHAR
    };
    const Case cases[] = {
        {"same columns", "(ID INT, NAME VARCHAR(20))", "(2, 'two')",
         {{"ID", SQL_INTEGER}, {"NAME", SQL_VARCHAR}}, nullptr, 2, "two"},
        {"columns renamed", "(NUM INT, LABEL VARCHAR(20))", "(3, 'three')",
         {{"NUM", SQL_INTEGER}, {"LABEL", SQL_VARCHAR}}, nullptr, 3, "three"},
        {"column added", "(ID INT, NAME VARCHAR(20), EXTRA CHAR(3))", "(4, 'four', 'xyz')",
         {{"ID", SQL_INTEGER}, {"NAME", SQL_VARCHAR}, {"EXTRA", SQL_CHAR}}, nullptr, 4, "four"},
        {"column added in front", "(PRE INT, ID INT, NAME VARCHAR(20))", "(5, 55, 'five')",
         {{"PRE", SQL_INTEGER}, {"ID", SQL_INTEGER}, {"NAME", SQL_VARCHAR}}, nullptr, 5, "55"},
        {"bound column removed", "(ID INT)", "(6)", {{"ID", SQL_INTEGER}}, "07009", 6, nullptr},
        {"types changed, values convert", "(ID VARCHAR(10), NAME INT)", "('7', 77)",
         {{"ID", SQL_VARCHAR}, {"NAME", SQL_INTEGER}}, nullptr, 7, "77"},
        {"type changed, value does not convert", "(ID VARCHAR(10), NAME VARCHAR(20))", "('eight', 'x')",
         {{"ID", SQL_VARCHAR}, {"NAME", SQL_VARCHAR}}, "22018", 0, nullptr},
        {"text became a LOB", "(ID INT, NAME CLOB(1K))", "(9, 'nine')",
         {{"ID", SQL_INTEGER}, {"NAME", SQL_LONGVARCHAR}}, nullptr, 9, "nine"},
    };
    const char* query = "SELECT * FROM ODBC_REMADE";
    for (const bool prepared : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (prepared ? ", prepared" : ", run directly"));
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_UNBIND);
            Table("ODBC_REMADE", "(ID INT, NAME VARCHAR(20))");
            Exec("INSERT INTO ODBC_REMADE VALUES (1, 'one')");
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLINTEGER id = 0;
            char text[64];
            SQLLEN idInd = 0, textInd = 0;
            OK_STMT(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idInd), stmt);
            OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &textInd), stmt);
            auto run = [&] {
                return prepared ? SQLExecute(stmt) : SQLExecDirect(stmt, SqlText(query), SQL_NTS);
            };
            if (prepared) {
                OK_STMT(SQLPrepare(stmt, SqlText(query), SQL_NTS), stmt);
            }
            OK_STMT(run(), stmt);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(1, id);
            EXPECT_STREQ("one", text);
            SQLFreeStmt(stmt, SQL_CLOSE);

            Quiet(dbc, "DROP TABLE ODBC_REMADE");
            Quiet(dbc, (std::string("CREATE TABLE ODBC_REMADE ") + c.columns).c_str());
            Quiet(dbc, (std::string("INSERT INTO ODBC_REMADE VALUES ") + c.row).c_str());
            OK_STMT(run(), stmt);
            SQLSMALLINT count = -1;
            OK_STMT(SQLNumResultCols(stmt, &count), stmt);
            ASSERT_EQ(static_cast<SQLSMALLINT>(c.described.size()), count);
            for (size_t i = 0; i < c.described.size(); ++i) {
                const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
                SQLCHAR name[64] = {0};
                SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                OK_STMT(SQLDescribeCol(stmt, n, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), stmt);
                EXPECT_STREQ(c.described[i].name, reinterpret_cast<char*>(name)) << "column " << n;
                EXPECT_EQ(c.described[i].type, type) << "column " << n;
                char attrName[64] = {0};
                SQLLEN attrType = 0;
                OK_STMT(SQLColAttribute(stmt, n, SQL_DESC_NAME, attrName, sizeof attrName, nullptr, nullptr), stmt);
                OK_STMT(SQLColAttribute(stmt, n, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &attrType), stmt);
                EXPECT_STREQ(c.described[i].name, attrName) << "column " << n;
                EXPECT_EQ(c.described[i].type, attrType) << "column " << n;
            }
            id = -1;
            std::strcpy(text, "stale");
            const SQLRETURN rc = SQLFetch(stmt);
            if (c.state) {
                EXPECT_EQ(SQL_ERROR, rc);
                EXPECT_EQ(c.state, diagState(SQL_HANDLE_STMT, stmt));
            } else {
                ASSERT_EQ(SQL_SUCCESS, rc) << DiagText(SQL_HANDLE_STMT, stmt);
                EXPECT_EQ(c.id, id);
                EXPECT_STREQ(c.text, text);
                EXPECT_EQ(static_cast<SQLLEN>(std::strlen(c.text)), textInd);
            }
            if (c.state && std::string(c.state) == "07009") {
                // Unbound, the column the result lacks no longer stands in
                // the way, and the row is still there.
                OK_STMT(SQLBindCol(stmt, 2, SQL_C_CHAR, nullptr, 0, nullptr), stmt);
                ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
                EXPECT_EQ(c.id, id);
            }
            EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
    }
    SQLFreeStmt(stmt, SQL_UNBIND);

    // Without its table the prepared query fails as the server says; the
    // table made again, it runs and describes what it returns.
    OK_STMT(SQLPrepare(stmt, SqlText(query), SQL_NTS), stmt);
    Quiet(dbc, "DROP TABLE ODBC_REMADE");
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("42X05", diagState(SQL_HANDLE_STMT, stmt));
    Quiet(dbc, "CREATE TABLE ODBC_REMADE (WHEN_MADE DATE)");
    Quiet(dbc, "INSERT INTO ODBC_REMADE VALUES (DATE('2026-12-13'))");
    OK_STMT(SQLExecute(stmt), stmt);
    SQLSMALLINT count = -1;
    OK_STMT(SQLNumResultCols(stmt, &count), stmt);
    EXPECT_EQ(1, count);
    SQL_DATE_STRUCT made = {};
    SQLLEN madeInd = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagText(SQL_HANDLE_STMT, stmt);
    OK_STMT(SQLGetData(stmt, 1, SQL_C_TYPE_DATE, &made, sizeof made, &madeInd), stmt);
    EXPECT_EQ(2026, made.year);
    EXPECT_EQ(12, made.month);
    EXPECT_EQ(13, made.day);
    SQLFreeStmt(stmt, SQL_CLOSE);
    Quiet(dbc, "DROP TABLE ODBC_REMADE");
}

// One handle runs texts of different shapes in turn, prepared or direct:
// each text's statements are those of its own results, whatever the text
// before it had (more statements, fewer, a query left open after its first
// row, a prepare the server refused).
TEST_F(OdbcStatements, OneHandleRunsTextsOfEveryShapeInTurn)
{
    Table("ODBC_TURN", "(ID INT)");
    SQLFreeStmt(stmt, SQL_CLOSE);
    struct Step {
        const char* text;
        bool prepared;
        bool firstRowOnly; // close the query after its first row
        const char* results; // per result: "n" rows affected, or the IDs read; "!" a refused prepare
    };
    const Step steps[] = {
        {"INSERT INTO ODBC_TURN VALUES (1), (2); SELECT ID FROM ODBC_TURN ORDER BY ID; DELETE FROM ODBC_TURN WHERE ID = 1",
         false, false, "2|1,2|1"},
        {"SELECT ID FROM ODBC_TURN", true, false, "2"},
        {"SELECT a.TABLEID FROM SYS.SYSTABLES a, SYS.SYSTABLES b, SYS.SYSTABLES c", false, true, "?"},
        {"INSERT INTO ODBC_TURN VALUES (3)", false, false, "1"},
        {"SELECT ID FROM ODBC_TURN ORDER BY ID", false, false, "2,3"},
        {"SELECT ID FROM ODBC_NO_SUCH_TABLE", true, false, "!"},
        {"UPDATE ODBC_TURN SET ID = ID + 10; SELECT ID FROM ODBC_TURN ORDER BY ID", true, false, "2|12,13"},
        {"SELECT ID FROM ODBC_TURN WHERE ID > 12", true, false, "13"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        const SQLRETURN rc = step.prepared ? SQLPrepare(stmt, SqlText(step.text), SQL_NTS)
                                           : SQLExecDirect(stmt, SqlText(step.text), SQL_NTS);
        if (std::string(step.results) == "!") {
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("42X05", diagState(SQL_HANDLE_STMT, stmt));
            continue;
        }
        OK_STMT(rc, stmt);
        if (step.prepared) {
            OK_STMT(SQLExecute(stmt), stmt);
        }
        std::string got;
        do {
            SQLSMALLINT cols = -1;
            OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
            if (!got.empty())
                got += "|";
            if (cols == 0) {
                SQLLEN count = -1;
                OK_STMT(SQLRowCount(stmt, &count), stmt);
                got += std::to_string(count);
                continue;
            }
            std::string ids;
            SQLRETURN f;
            while ((f = SQLFetch(stmt)) == SQL_SUCCESS) {
                if (step.firstRowOnly) {
                    ids = "?";
                    break;
                }
                SQLINTEGER id = 0;
                SQLLEN ind = 0;
                OK_STMT(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind), stmt);
                ids += (ids.empty() ? "" : ",") + std::to_string(id);
            }
            if (!step.firstRowOnly) {
                EXPECT_EQ(SQL_NO_DATA, f) << DiagText(SQL_HANDLE_STMT, stmt);
            }
            got += ids;
            if (step.firstRowOnly)
                break;
        } while (SQLMoreResults(stmt) == SQL_SUCCESS);
        EXPECT_EQ(step.results, got);
        OK_STMT(SQLFreeStmt(stmt, SQL_CLOSE), stmt);
    }
    EXPECT_EQ(2, CountOn(dbc, "SELECT COUNT(*) FROM ODBC_TURN"));
    Quiet(dbc, "DROP TABLE ODBC_TURN");
}

// The same text prepared again on one handle is described and run as a new
// text would be: the columns of the table as it is now, the row count of
// this execution only, none of the values an abandoned execution pushed.
TEST_F(OdbcStatements, TheSameTextPreparedAgainStartsAfresh)
{
    Table("ODBC_AGAIN", "(ID INT)");
    Exec("INSERT INTO ODBC_AGAIN VALUES (1), (2)");
    SQLFreeStmt(stmt, SQL_CLOSE);
    const char* query = "SELECT * FROM ODBC_AGAIN";
    auto describe = [&]() {
        std::string shape;
        SQLSMALLINT cols = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLNumResultCols(stmt, &cols)));
        for (SQLSMALLINT c = 1; c <= cols; ++c) {
            SQLCHAR name[64] = {0};
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_TRUE(
                SQL_SUCCEEDED(SQLDescribeCol(stmt, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)));
            shape += std::string(shape.empty() ? "" : ",") + reinterpret_cast<char*>(name) + ":" + std::to_string(type);
        }
        return shape;
    };
    auto rows = [&]() {
        std::string got;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char v[32] = {0};
            SQLLEN ind = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, v, sizeof v, &ind)));
            got += std::string(got.empty() ? "" : ",") + v;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return got;
    };
    OK_STMT(SQLPrepare(stmt, SqlText(query), SQL_NTS), stmt);
    EXPECT_EQ("ID:4", describe());
    OK_STMT(SQLExecute(stmt), stmt);
    EXPECT_EQ("1,2", rows());

    Quiet(dbc, "DROP TABLE ODBC_AGAIN");
    Quiet(dbc, "CREATE TABLE ODBC_AGAIN (NAME VARCHAR(10), ID INT)");
    Quiet(dbc, "INSERT INTO ODBC_AGAIN VALUES ('x', 7)");
    OK_STMT(SQLPrepare(stmt, SqlText(query), SQL_NTS), stmt);
    EXPECT_EQ("NAME:12,ID:4", describe());
    OK_STMT(SQLExecute(stmt), stmt);
    EXPECT_EQ("x", rows());

    for (int round = 0; round < 2; ++round) {
        OK_STMT(SQLPrepare(stmt, SqlText("UPDATE ODBC_AGAIN SET ID = ID + 1"), SQL_NTS), stmt);
        OK_STMT(SQLExecute(stmt), stmt);
        SQLLEN count = -1;
        OK_STMT(SQLRowCount(stmt, &count), stmt);
        EXPECT_EQ(1, count) << "round " << round;
    }

    // An execution abandoned while its value was being sent, then the same
    // text prepared again and run with a bound value.
    const char* insert = "INSERT INTO ODBC_AGAIN VALUES (?, 20)";
    OK_STMT(SQLPrepare(stmt, SqlText(insert), SQL_NTS), stmt);
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)1, 0, &atExec),
            stmt);
    ASSERT_EQ(SQL_NEED_DATA, SQLExecute(stmt));
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    OK_STMT(SQLPutData(stmt, SqlText("stale"), SQL_NTS), stmt);
    OK_STMT(SQLCancel(stmt), stmt);
    OK_STMT(SQLPrepare(stmt, SqlText(insert), SQL_NTS), stmt);
    char fresh[] = "fresh";
    SQLLEN freshLen = SQL_NTS;
    OK_STMT(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, fresh, 0, &freshLen), stmt);
    OK_STMT(SQLExecute(stmt), stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    OK_STMT(SQLExecDirect(stmt, SqlText("SELECT NAME FROM ODBC_AGAIN WHERE ID = 20"), SQL_NTS), stmt);
    EXPECT_EQ("fresh", rows());

    // Run directly, the text is described by its run: after a run that
    // failed, the next describes the table as it is then.
    OK_STMT(SQLExecDirect(stmt, SqlText(query), SQL_NTS), stmt);
    EXPECT_EQ("NAME:12,ID:4", describe());
    SQLFreeStmt(stmt, SQL_CLOSE);
    Quiet(dbc, "DROP TABLE ODBC_AGAIN");
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(stmt, SqlText(query), SQL_NTS));
    EXPECT_EQ("42X05", diagState(SQL_HANDLE_STMT, stmt));
    Quiet(dbc, "CREATE TABLE ODBC_AGAIN (ID BIGINT)");
    Quiet(dbc, "INSERT INTO ODBC_AGAIN VALUES (5)");
    OK_STMT(SQLExecDirect(stmt, SqlText(query), SQL_NTS), stmt);
    EXPECT_EQ("ID:-5", describe());
    EXPECT_EQ("5", rows());
    Quiet(dbc, "DROP TABLE ODBC_AGAIN");
}

TEST_F(OdbcStatements, ErrorInALaterBlockCarriesTheServerState)
{
    Table("ODBC_LATE", "(N INT)");
    Exec("INSERT INTO ODBC_LATE SELECT ROW_NUMBER() OVER () FROM SYS.SYSTABLES a, SYS.SYSTABLES b, "
         "SYS.SYSTABLES c");
    SQLLEN rows = 0;
    OK_STMT(SQLRowCount(stmt, &rows), stmt);
    ASSERT_GT(rows, 9000);
    // Small blocks and no ORDER BY: the rows stream, and the failing row
    // comes in a later block, read while the application fetches.
    SQLHDBC small = Connect(";QRYBLKSZ=512");
    ASSERT_NE(nullptr, small);
    SQLHSTMT s = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, small, &s)));
    OK_STMT(SQLExecDirect(s, SqlText("SELECT N, 1 / (N - 9000) FROM ODBC_LATE"), SQL_NTS), s);
    SQLRETURN rc;
    int fetched = 0;
    while ((rc = SQLFetch(s)) == SQL_SUCCESS)
        ++fetched;
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_EQ("22012", diagState(SQL_HANDLE_STMT, s));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    EXPECT_GT(fetched, 100);
    EXPECT_LT(fetched, 9000);
}

TEST_F(OdbcStatements, TextsTheServerMustSeeUnchanged)
{
    struct Case {
        const char* sql;
        const char* firstColumn;
    } cases[] = {
        {"-- a note first\nSELECT 1 AS ONE FROM SYSIBM.SYSDUMMY1", "ONE"},
        {"/* ; and ' inside */ SELECT 2 AS TWO FROM SYSIBM.SYSDUMMY1", "TWO"},
        {"SELECT 3 AS\"Mixed\" FROM SYSIBM.SYSDUMMY1", "Mixed"},
        {"values 4", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        OK_STMT(SQLExecDirect(stmt, SqlText(c.sql), SQL_NTS), stmt);
        char name[64] = {0};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        OK_STMT(SQLDescribeCol(stmt, 1, reinterpret_cast<SQLCHAR*>(name), sizeof name, &len, &type, &size, &digits,
                               &nullable),
                stmt);
        EXPECT_STREQ(c.firstColumn, name);
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    }
}

// Texts run again, from two handles in turn and more of them than the
// connection keeps translated, each give their own rows and native text
// every time: texts differing only in a literal's case or one character,
// escapes, LIMIT, a parameter marker.
TEST_F(OdbcStatements, TextsRunAgainGiveTheirOwnResultsEachTime)
{
    SQLHSTMT other = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other)));
    struct Case {
        const char* sql;
        const char* value;
    } cases[] = {
        {"VALUES 'a'", "a"},
        {"VALUES 'A'", "A"},
        {"values 'a'", "a"},
        {"VALUES {fn CONCAT('b', 'c')}", "bc"},
        {"VALUES {fn CONCAT('b', 'd')}", "bd"},
        {"SELECT CAST(TABLENAME AS VARCHAR(20)) FROM SYS.SYSTABLES WHERE TABLENAME LIKE 'SYSC%' ORDER BY 1 LIMIT 1",
         "SYSCHECKS"},
        {"SELECT CAST(TABLENAME AS VARCHAR(20)) FROM SYS.SYSTABLES WHERE TABLENAME LIKE 'SYSC%' ORDER BY 1 DESC "
         "LIMIT 1",
         "SYSCONSTRAINTS"},
        {"VALUES CAST(? AS VARCHAR(5))", "p"},
        {"VALUES 'f'", "f"},
        {"VALUES 'g'", "g"},
        {"VALUES 'h'", "h"},
        {"VALUES 'i'", "i"},
    };
    char param[] = "p";
    SQLLEN paramLen = SQL_NTS;
    std::vector<std::string> natives;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.sql) + ", round " + std::to_string(round));
            SQLHSTMT h = (round + i) % 2 ? other : stmt;
            SQLFreeStmt(h, SQL_CLOSE);
            OK_STMT(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, param, 0, &paramLen), h);
            OK_STMT(SQLExecDirect(h, SqlText(c.sql), SQL_NTS), h);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(h)) << DiagText(SQL_HANDLE_STMT, h);
            char value[32] = {0};
            SQLLEN ind = 0;
            OK_STMT(SQLGetData(h, 1, SQL_C_CHAR, value, sizeof value, &ind), h);
            EXPECT_STREQ(c.value, value);
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeStmt(h, SQL_RESET_PARAMS);

            SQLCHAR native[512] = {0};
            SQLINTEGER nativeLen = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLNativeSql(dbc, SqlText(c.sql), SQL_NTS, native, sizeof native, &nativeLen)));
            if (round == 0)
                natives.push_back(reinterpret_cast<char*>(native));
            else
                EXPECT_EQ(natives[i], reinterpret_cast<char*>(native));
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Where comments, literals and delimited identifiers end decides which "?" is
// a parameter, where a statement ends, which verb it has and whether it is a
// searched change: the driver reads the text as the server does. A "--"
// comment ends at a carriage return too, and block comments nest. A text
// with no statement in it runs nothing.
TEST_F(OdbcStatements, CommentsAndQuotesEndWhereTheServerEndsThem)
{
    Table("ODBC_LEX", "(ID INT)");
    Exec("INSERT INTO ODBC_LEX VALUES (3)");
    struct Case {
        const char* sql;
        SQLSMALLINT params;                  // SQLNumParams after SQLPrepare; each is bound to 7
        SQLRETURN executed;                  // what SQLExecDirect answers
        std::vector<std::vector<int>> rows;  // column 1 of each result with columns, in order
    } cases[] = {
        {"-- note\rSELECT 5 FROM SYSIBM.SYSDUMMY1", 0, SQL_SUCCESS, {{5}}},
        {"INSERT INTO ODBC_LEX -- note\rVALUES (?)", 1, SQL_SUCCESS, {}},
        {"SELECT COUNT(*) FROM ODBC_LEX -- note\r;SELECT MAX(ID) FROM ODBC_LEX", 0, SQL_SUCCESS, {{2}, {7}}},
        {"SELECT LENGTH('?'), 1 AS \"a?\" FROM SYSIBM.SYSDUMMY1 /* ? /* ? */ ? */ -- ?\n", 0, SQL_SUCCESS, {{1}}},
        {"DELETE FROM ODBC_LEX /* a /* b */ WHERE CURRENT OF C */ WHERE ID = -1", 0, SQL_NO_DATA, {}},
        {"VALUES CAST(? AS INT) + 1 -- '\n", 1, SQL_SUCCESS, {{8}}},
        // No statement at all: nothing runs, no result.
        {";", 0, SQL_SUCCESS, {}},
        {" /* only; a comment */ ; -- and a note\r", 0, SQL_SUCCESS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        OK_STMT(SQLPrepare(stmt, SqlText(c.sql), SQL_NTS), stmt);
        SQLSMALLINT params = -1;
        OK_STMT(SQLNumParams(stmt, &params), stmt);
        EXPECT_EQ(c.params, params);

        SQLINTEGER seven = 7;
        SQLLEN ind = 0;
        for (SQLUSMALLINT p = 1; p <= static_cast<SQLUSMALLINT>(c.params); ++p)
            OK_STMT(SQLBindParameter(stmt, p, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &seven, 0, &ind), stmt);
        EXPECT_EQ(c.executed, SQLExecDirect(stmt, SqlText(c.sql), SQL_NTS)) << DiagText(SQL_HANDLE_STMT, stmt);
        std::vector<std::vector<int>> rows;
        if (c.executed != SQL_NO_DATA) {
            do {
                SQLSMALLINT cols = 0;
                OK_STMT(SQLNumResultCols(stmt, &cols), stmt);
                if (cols == 0)
                    continue;
                rows.emplace_back();
                SQLINTEGER v = 0;
                SQLLEN vind = 0;
                while (SQLFetch(stmt) == SQL_SUCCESS) {
                    OK_STMT(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &vind), stmt);
                    rows.back().push_back(v);
                }
            } while (SQLMoreResults(stmt) == SQL_SUCCESS);
        }
        EXPECT_EQ(c.rows, rows);
    }
}

} // namespace
