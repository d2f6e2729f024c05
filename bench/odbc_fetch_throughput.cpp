// Fetch throughput of the ODBC path (the unixODBC driver manager and the
// built driver) next to the DRDA library alone and Derby's JDBC client, all
// reading every column of the 1,000,000-row table BENCH_MIX in the same run
// from the live Derby server of scripts/test-server.sh (source its
// environment file first; bench_fetch_throughput creates the table).
//
//   bench_odbc_fetch_throughput [ROUNDS]
//
// ODBC readers: columns bound one row at a time (SQLBindCol + SQLFetch), the
// same with a rowset of 500 rows bound column-wise, and SQLGetData per cell.
// Each binds or gets each column in its natural C type (integers, double,
// text, timestamp struct; the decimal as text). The best round of each
// reader is reported, with its ratio to JDBC.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <type_traits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "BenchCommon.h"
#include "drdalib/drda.h"

using namespace bench;

namespace {

// seconds stays 0 for a reader that has not yet had a full run; main relies on this.
struct Result {
    long long rows = 0;
    double seconds = 0;
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private driver-manager configuration naming the built driver.
bool writeOdbcIni(const Server& srv, std::string& folder)
{
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory with it.
    char tmpl[] = "/tmp/tavlor-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    folder = tmpl;
    FILE* f = std::fopen((folder + "/odbcinst.ini").c_str(), "w");
    if (!f)
        return false;
    // The section name written here is what odbc.ini's Driver= line refers to.
    std::fprintf(f, "[Tavlor]\nDriver=%s\n", TAVLOR_DRIVER_LIBRARY);
    std::fclose(f);
    f = std::fopen((folder + "/odbc.ini").c_str(), "w");
    if (!f)
        return false;
    // DSN "bench" carries the host (as URL), the port and the credentials; no database name is
    // written.
    std::fprintf(f, "[bench]\nDriver=Tavlor\nURL=%s\nPORT=%s\nUID=%s\nPWD=%s\n", srv.host.c_str(), srv.port.c_str(),
                 srv.uid.c_str(), srv.pwd.c_str());
    std::fclose(f);
    // These variables point unixODBC at the two files. They must be set before the first
    // environment handle is allocated, so writeOdbcIni has to run before Odbc::connect.
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return true;
}

// The driver manager's functions, taken from libodbc at run time: the
// benchmark also links the kit (for the library reader), whose own ODBC entry
// points would otherwise shadow the driver manager's.
struct DriverManager {
    // dm is a global, so these pointers start as null; load must succeed before any of them is
    // called.
    SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
    SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*Connect)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
    SQLRETURN (*Disconnect)(SQLHDBC);
    SQLRETURN (*SetStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    SQLRETURN (*Fetch)(SQLHSTMT);
    SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*);

    bool load()
    {
        // RTLD_LOCAL keeps libodbc's symbols out of global lookup, so they do not clash with the
        // kit's same-named entry points. The unversioned file name is tried if the versioned one
        // is missing.
        void* h = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            h = dlopen("libodbc.so", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return false;
        bool ok = true;
        // Casts each dlsym result to the member's own pointer type. Every lookup still runs after
        // a miss, but ok stays false from the first missing symbol on.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            ok = ok && fn != nullptr;
        };
        get(AllocHandle, "SQLAllocHandle");
        get(FreeHandle, "SQLFreeHandle");
        get(SetEnvAttr, "SQLSetEnvAttr");
        get(Connect, "SQLConnect");
        get(Disconnect, "SQLDisconnect");
        get(SetStmtAttr, "SQLSetStmtAttr");
        get(BindCol, "SQLBindCol");
        get(ExecDirect, "SQLExecDirect");
        get(Fetch, "SQLFetch");
        get(GetData, "SQLGetData");
        get(GetDiagRec, "SQLGetDiagRec");
        return ok;
    }
} dm;

// Owns one environment handle and one connection handle. connect stops at its first failing step
// and leaves the handles allocated so far to the destructor, which disconnects and frees the
// connection before the environment.
struct Odbc {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ~Odbc()
    {
        if (dbc) {
            dm.Disconnect(dbc);
            dm.FreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            dm.FreeHandle(SQL_HANDLE_ENV, env);
    }
    bool connect()
    {
        // The ODBC 3 version must be set on the environment before a connection handle is
        // allocated from it. The connect uses DSN "bench" with the credentials from odbc.ini.
        return SQL_SUCCEEDED(dm.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) &&
               SQL_SUCCEEDED(dm.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)) &&
               SQL_SUCCEEDED(dm.AllocHandle(SQL_HANDLE_DBC, env, &dbc)) &&
               SQL_SUCCEEDED(dm.Connect(dbc, (SQLCHAR*)"bench", SQL_NTS, nullptr, 0, nullptr, 0));
    }
};

// The explicit column order matches the bind positions 1 to 7 in both ODBC readers.
const char* SELECT_ALL = "SELECT C_INT, C_BIG, C_DEC, C_DBL, C_VC, C_CH, C_TS FROM BENCH_MIX";

// One row's buffers, in the C types each column is read as.
struct RowBuffers {
    // Text buffers hold DECIMAL(15,2), VARCHAR(40) and CHAR(10) as characters, each with room for
    // the terminator.
    SQLINTEGER i;
    SQLBIGINT big;
    char dec[24];
    double dbl;
    char vc[48];
    char ch[16];
    SQL_TIMESTAMP_STRUCT ts;
};

// Binds all seven columns column-wise, so each column gets its own array of rowset values. A
// rowset of 1 is plain one-row-per-fetch binding; 500 fetches blocks of 500 rows.
Result readBound(Odbc& o, SQLULEN rowset)
{
    Result r;
    SQLHSTMT st = nullptr;
    dm.AllocHandle(SQL_HANDLE_STMT, o.dbc, &st);
    std::vector<SQLINTEGER> i(rowset);
    std::vector<SQLBIGINT> big(rowset);
    // The per-row width of each text array (24, 48, 16) is also the buffer length given to
    // BindCol. In column-wise binding that length is the stride between rows.
    std::vector<char> dec(rowset * 24), vc(rowset * 48), ch(rowset * 16);
    std::vector<double> dbl(rowset);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(rowset);
    // Holds seven indicator arrays of rowset entries end to end, and column c's array starts at c
    // * rowset. For example, with rowset 500 the third column's indicators start at 1000.
    std::vector<SQLLEN> ind(rowset * 7);
    SQLULEN fetched = 0;
    // By ODBC convention, the row count is passed as the pointer value itself.
    dm.SetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
    // fetched receives the number of rows each fetch returned. For 1,000,000 rows at 500 per block
    // that is 2000 fetches of 500.
    dm.SetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    dm.BindCol(st, 1, SQL_C_SLONG, i.data(), 0, &ind[0 * rowset]);
    dm.BindCol(st, 2, SQL_C_SBIGINT, big.data(), 0, &ind[1 * rowset]);
    dm.BindCol(st, 3, SQL_C_CHAR, dec.data(), 24, &ind[2 * rowset]);
    dm.BindCol(st, 4, SQL_C_DOUBLE, dbl.data(), 0, &ind[3 * rowset]);
    dm.BindCol(st, 5, SQL_C_CHAR, vc.data(), 48, &ind[4 * rowset]);
    dm.BindCol(st, 6, SQL_C_CHAR, ch.data(), 16, &ind[5 * rowset]);
    dm.BindCol(st, 7, SQL_C_TYPE_TIMESTAMP, ts.data(), 0, &ind[6 * rowset]);
    long long check = 0;
    // The clock starts after binding, so only execute and the fetches are timed.
    auto start = Clock::now();
    if (SQL_SUCCEEDED(dm.ExecDirect(st, (SQLCHAR*)SELECT_ALL, SQL_NTS))) {
        // The loop ends on SQL_NO_DATA and also on any error.
        while (SQL_SUCCEEDED(dm.Fetch(st))) {
            for (SQLULEN k = 0; k < fetched; ++k)
                check += i[k] + ts[k].second;
            r.rows += static_cast<long long>(fetched);
        }
    }
    r.seconds = since(start);
    // Freeing the statement handle also closes its cursor.
    dm.FreeHandle(SQL_HANDLE_STMT, st);
    if (check == 42)
        std::fprintf(stderr, " ");
    return r;
}

// One SQLFetch per row, then every column is pulled with SQLGetData into a single RowBuffers. One
// indicator is shared by all columns and never read.
Result readGetData(Odbc& o)
{
    Result r;
    SQLHSTMT st = nullptr;
    dm.AllocHandle(SQL_HANDLE_STMT, o.dbc, &st);
    RowBuffers b;
    SQLLEN ind = 0;
    long long check = 0;
    auto start = Clock::now();
    if (SQL_SUCCEEDED(dm.ExecDirect(st, (SQLCHAR*)SELECT_ALL, SQL_NTS))) {
        while (SQL_SUCCEEDED(dm.Fetch(st))) {
            // Return codes are not checked; only the integer and the timestamp seconds feed the
            // checksum.
            dm.GetData(st, 1, SQL_C_SLONG, &b.i, 0, &ind);
            dm.GetData(st, 2, SQL_C_SBIGINT, &b.big, 0, &ind);
            dm.GetData(st, 3, SQL_C_CHAR, b.dec, sizeof b.dec, &ind);
            dm.GetData(st, 4, SQL_C_DOUBLE, &b.dbl, 0, &ind);
            dm.GetData(st, 5, SQL_C_CHAR, b.vc, sizeof b.vc, &ind);
            dm.GetData(st, 6, SQL_C_CHAR, b.ch, sizeof b.ch, &ind);
            dm.GetData(st, 7, SQL_C_TYPE_TIMESTAMP, &b.ts, 0, &ind);
            check += b.i + b.ts.second;
            ++r.rows;
        }
    }
    r.seconds = since(start);
    dm.FreeHandle(SQL_HANDLE_STMT, st);
    if (check == 42)
        std::fprintf(stderr, " ");
    return r;
}

// The DRDA library alone: rows parsed, every value touched.
Result readLibrary(drda::DRDA_Interface& di)
{
    Result r;
    drda::DRDA_Statement& st = di.allocStatement();
    std::string sql = SELECT_ALL;
    long long check = 0;
    auto start = Clock::now();
    if (st.prepare(sql, true, true) && st.execute(true)) {
        drda::DRDA_ResultSet& rs = st.getResultSet();
        const int n = rs.getNumColumns();
        while (rs.fetch()) {
            for (int c = 0; c < n; ++c) {
                drda::iresult::IResult* v = rs.getColumnResult(c);
                // The buffer is taken even for a null cell, but its length is then treated as 0,
                // so no byte of it is read.
                const UCHAR* p = static_cast<const UCHAR*>(v->getBuffer());
                const size_t len = v->isNull() ? 0 : v->getLength();
                for (size_t k = 0; k < len; ++k)
                    check += p[k];
            }
            ++r.rows;
        }
    }
    r.seconds = since(start);
    st.close();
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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // The driver manager must be loaded before any ODBC call, including the one in the Odbc
    // destructor.
    if (!dm.load()) {
        std::fprintf(stderr, "the unixODBC driver manager (libodbc.so.2) cannot be loaded\n");
        return 1;
    }
    std::string folder;
    Odbc odbc;
    auto di = connectLibrary(srv);
    // The configuration is written only after the library connected. The same message covers
    // either failure.
    if (!di || !writeOdbcIni(srv, folder)) {
        std::fprintf(stderr, "could not connect the library\n");
        return 1;
    }
    if (!odbc.connect()) {
        SQLCHAR state[6] = {0}, msg[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // The diagnostic comes from the connection handle; connect leaves it allocated when the
        // later steps fail.
        dm.GetDiagRec(SQL_HANDLE_DBC, odbc.dbc, 1, state, &native, msg, sizeof msg, &len);
        std::fprintf(stderr, "could not connect through ODBC: %s %s\n", state, msg);
        return 1;
    }

    // The order of names matches now[] and best[]. Index 4, JDBC, is the baseline of every ratio.
    const char* names[] = {"library", "ODBC bound", "ODBC bound x500", "ODBC GetData", "JDBC"};
    Result best[5];
    for (int round = 0; round < rounds; ++round) {
        // Within a round the five readers run one after another in this fixed order.
        Result now[5] = {readLibrary(*di), readBound(odbc, 1), readBound(odbc, 500), readGetData(odbc),
                         readJdbc<Result>(srv)};
        std::printf("round %d:", round + 1);
        for (int k = 0; k < 5; ++k) {
            // A comma follows each of the first four readers and a newline follows the last.
            std::printf(" %s %.3f s%s", names[k], now[k].seconds, k < 4 ? "," : "\n");
            // Only a run that returned all ROWS rows can become the best; seconds == 0 means none
            // has been kept yet.
            if (now[k].rows == ROWS && (best[k].seconds == 0 || now[k].seconds < best[k].seconds))
                best[k] = now[k];
        }
    }
    for (int k = 0; k < 5; ++k) {
        // A reader without a single full round makes the whole run fail.
        if (best[k].seconds <= 0) {
            std::fprintf(stderr, "%s did not return %lld rows (is %s there? bench_fetch_throughput creates it)\n",
                         names[k], ROWS, TABLE);
            return 1;
        }
    }
    // The ratio is JDBC's best time divided by the reader's, so the JDBC line shows 1.00. For
    // example, JDBC 2.4 s and a reader at 1.2 s give 2.00 x.
    for (int k = 0; k < 5; ++k)
        std::printf("%-16s %8.0f rows/s  %.2f x JDBC\n", names[k], best[k].rows / best[k].seconds,
                    best[4].seconds / best[k].seconds);
    return 0;
}
