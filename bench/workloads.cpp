// The driver against Derby's own JDBC client, workload by workload, in one
// run against one server (bench/run.sh starts it and loads the tables):
//
//   bench_workloads [ROUNDS [WORKLOAD...]]   (ROUNDS even, default 4)
//
// The server comes from the environment (TAVLOR_TEST_HOST, _PORT, _UID,
// _PWD; BENCH_SERVER_PID, when set, lets the server's CPU be reported).
// The JDBC side is one long-running JVM (JdbcBench.java) and the pyodbc side
// one long-running interpreter (pyodbc_bench.py), each driven by commands
// on a pipe, so their JIT and caches are warm: two untimed warm-up rounds
// run first. The timed rounds interleave the clients workload by workload
// (the client that goes first alternates from round to round); each
// client's median is reported, with the speed ratio JDBC time / driver time
// (above 1: the driver is faster) next to the goal for that workload.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Unlike bench::env, a variable that is set but empty also yields dflt.
std::string env(const char* name, const char* dflt = "")
{
    const char* v = std::getenv(name);
    return v && *v ? v : dflt;
}

// One run of a workload: seconds (negative when it failed) and the count it
// produced (rows, characters, operations) for the check against the other side.
struct Run {
    // Stays -1 unless the answer parses, and main only keeps positive times. The CPU fields and
    // tail stay -1 when they cannot be measured.
    double seconds = -1;
    long long count = 0;
    double serverCpu = -1; // seconds of the server's CPU during the run
    double clientCpu = -1; // seconds of the client process's CPU during the run (all its threads)
    double tail = -1;      // workloads timing single executions: their 90th percentile
};

// ---- the server's CPU ----

// CPU seconds (user + system, every thread) of a process so far, from /proc;
// -1 when it cannot be read.
double processCpuSeconds(const std::string& pid)
{
    // An empty pid, such as an unset BENCH_SERVER_PID, gives -1, and the CPU columns then print
    // "-".
    if (pid.empty())
        return -1;
    FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char line[4096];
    // Reads at most 4095 bytes so that the terminator always fits.
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The process name is in parentheses and may itself contain spaces or ')'. The last ')' is the
    // reliable start of the numeric fields.
    const char* p = std::strrchr(line, ')');
    if (!p)
        return -1;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    unsigned long long utime = 0, stime = 0;
    // p + 2 skips ") ". The pattern skips the state and fields 4 to 13, ten fields in all, then
    // reads utime and stime in clock ticks.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    // Ticks become seconds through the clock tick rate; for example, 250 ticks at 100 per second
    // give 2.5 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double serverCpuSeconds()
{
    // Because it is static, the variable is read once, on the first call, and that pid is used for
    // every later sample.
    static const std::string pid = env("BENCH_SERVER_PID");
    return processCpuSeconds(pid);
}

// ---- a helper process driven by lines on a pipe ----

class Child {
public:
    // Forks a child that runs argv. The child's stdin reads one pipe and its stdout writes the
    // other; the parent keeps the opposite ends as stdio streams for ask.
    bool start(const std::vector<std::string>& argv)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        // On a fork failure the pipes stay open and start returns false.
        __pid = fork();
        if (__pid < 0)
            return false;
        if (__pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // execvp searches PATH. If exec fails, _exit(127) ends the forked copy without running
            // exit handlers or flushing the parent's inherited stdio buffers.
            execvp(args[0], args.data());
            _exit(127);
        }
        // The parent closes the child's ends so that fgets sees end of file once the child exits,
        // instead of waiting forever.
        close(toChild[0]);
        close(fromChild[1]);
        __in = fdopen(toChild[1], "w");
        __out = fdopen(fromChild[0], "r");
        return __in && __out;
    }

    // Sends "quit" and closes the command stream so that the child can end, then reaps it. The
    // wait would block if the child never ended.
    ~Child()
    {
        if (__in) {
            std::fputs("quit\n", __in);
            std::fclose(__in);
        }
        if (__out)
            std::fclose(__out);
        if (__pid > 0)
            waitpid(__pid, nullptr, 0);
    }

    // Sends one command and reads the one-line answer.
    bool ask(const std::string& cmd, std::string& answer)
    {
        // The flush is needed so the command reaches the child before fgets blocks waiting for the
        // answer.
        if (std::fprintf(__in, "%s\n", cmd.c_str()) < 0 || std::fflush(__in) != 0)
            return false;
        char line[256];
        if (!std::fgets(line, sizeof line, __out))
            return false;
        answer = line;
        return true;
    }

    // Sends the workload name and parses the answer "seconds count [tail]". Server CPU and the
    // helper's own CPU are sampled around the request, so the figures include the pipe round trip.
    Run run(const std::string& workload)
    {
        Run r;
        std::string answer;
        // The helper's CPU is read through its pid, which covers every thread of the JVM or
        // interpreter.
        const std::string self = std::to_string(__pid);
        const double cpu0 = serverCpuSeconds(), own0 = processCpuSeconds(self);
        if (!ask(workload, answer))
            return r;
        const double cpu1 = serverCpuSeconds(), own1 = processCpuSeconds(self);
        // With fewer than two fields the run counts as failed; when the answer has only two, tail
        // stays -1.
        if (std::sscanf(answer.c_str(), "%lf %lld %lf", &r.seconds, &r.count, &r.tail) < 2)
            r.seconds = -1;
        // A CPU delta is recorded only when both samples could be read.
        if (cpu0 >= 0 && cpu1 >= 0)
            r.serverCpu = cpu1 - cpu0;
        if (own0 >= 0 && own1 >= 0)
            r.clientCpu = own1 - own0;
        return r;
    }

private:
    pid_t __pid = -1;
    FILE* __in = nullptr;
    FILE* __out = nullptr;
};

// ---- the driver through the unixODBC driver manager ----

struct DriverManager {
    // As in the fetch benchmark, every pointer starts as null in the global dm, and load must
    // succeed before any ODBC call.
    SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
    SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*Connect)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
    SQLRETURN (*Disconnect)(SQLHDBC);
    SQLRETURN (*SetStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*BindParameter)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                               SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    SQLRETURN (*Prepare)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    SQLRETURN (*Execute)(SQLHSTMT);
    SQLRETURN (*Fetch)(SQLHSTMT);
    SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                            SQLSMALLINT*);

    bool load()
    {
        // RTLD_LOCAL keeps libodbc's symbols out of global lookup; the unversioned file name is
        // tried if the versioned one is missing.
        void* h = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            h = dlopen("libodbc.so", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return false;
        bool ok = true;
        // Casts each dlsym result to the member's pointer type. All lookups run, and ok records
        // whether every one was found.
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
        get(BindParameter, "SQLBindParameter");
        get(ExecDirect, "SQLExecDirect");
        get(Prepare, "SQLPrepare");
        get(Execute, "SQLExecute");
        get(Fetch, "SQLFetch");
        get(FreeStmt, "SQLFreeStmt");
        get(GetData, "SQLGetData");
        get(GetDiagRec, "SQLGetDiagRec");
        return ok;
    }
} dm;

// A private driver-manager configuration naming the built driver, DSN "bench".
bool writeOdbcIni(std::string& folder)
{
    char tmpl[] = "/tmp/tavlor-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    folder = tmpl;
    FILE* f = std::fopen((folder + "/odbcinst.ini").c_str(), "w");
    if (!f)
        return false;
    // BENCH_DRIVER, when set and non-empty, replaces the built driver's path.
    std::fprintf(f, "[Tavlor]\nDriver=%s\n", env("BENCH_DRIVER", TAVLOR_DRIVER_LIBRARY).c_str());
    std::fclose(f);
    f = std::fopen((folder + "/odbc.ini").c_str(), "w");
    if (!f)
        return false;
    // The user and password default to "bench" to match the JDBC helper's arguments in main, so
    // both sides log in alike.
    std::fprintf(f, "[bench]\nDriver=Tavlor\nURL=%s\nPORT=%s\nUID=%s\nPWD=%s\n", env("TAVLOR_TEST_HOST").c_str(),
                 env("TAVLOR_TEST_PORT").c_str(), env("TAVLOR_TEST_UID", "bench").c_str(),
                 env("TAVLOR_TEST_PWD", "bench").c_str());
    // A query block size is written only when BENCH_QRYBLKSZ is set, so the driver otherwise uses
    // its own default.
    if (!env("BENCH_QRYBLKSZ").empty())
        std::fprintf(f, "QRYBLKSZ=%s\n", env("BENCH_QRYBLKSZ").c_str());
    std::fclose(f);
    // These must be set before henv is allocated and before the pyodbc helper starts; the helper
    // inherits the environment and opens DSN "bench".
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return true;
}

// Prints the first diagnostic record of the handle: a five-character SQLSTATE plus terminator, and
// the message.
void reportDiag(SQLSMALLINT type, SQLHANDLE h, const char* what)
{
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    dm.GetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    std::fprintf(stderr, "%s: %s %s\n", what, state, msg);
}

// main allocates henv and sets ODBC 3 on it before the first connectDsn call.
SQLHENV henv = nullptr;

// Opens a new connection to DSN "bench". On failure it reports the diagnostic, frees the handle
// and returns null. It serves both the shared hdbc and every iteration of connects().
SQLHDBC connectDsn()
{
    SQLHDBC dbc = nullptr;
    if (!SQL_SUCCEEDED(dm.AllocHandle(SQL_HANDLE_DBC, henv, &dbc)))
        return nullptr;
    if (!SQL_SUCCEEDED(dm.Connect(dbc, (SQLCHAR*)"bench", SQL_NTS, nullptr, 0, nullptr, 0))) {
        reportDiag(SQL_HANDLE_DBC, dbc, "connect");
        dm.FreeHandle(SQL_HANDLE_DBC, dbc);
        return nullptr;
    }
    return dbc;
}

// The one connection that every Stmt allocates its handle on; it must be connected before any
// workload runs.
SQLHDBC hdbc = nullptr;
// Every workload adds its checksum here, and main's final test keeps those reads in use.
long long sink = 0;

// Owns a statement handle on hdbc for one scope. ok passes a successful return through and
// otherwise reports the statement's diagnostic.
struct Stmt {
    SQLHSTMT h = nullptr;
    Stmt() { dm.AllocHandle(SQL_HANDLE_STMT, hdbc, &h); }
    ~Stmt() { dm.FreeHandle(SQL_HANDLE_STMT, h); }
    bool ok(SQLRETURN rc, const char* what)
    {
        if (SQL_SUCCEEDED(rc))
            return true;
        reportDiag(SQL_HANDLE_STMT, h, what);
        return false;
    }
};

// Its column order matches the bind positions in fetch5; firstRows binds only the first column,
// ID.
const char* SELECT_FIVE = "SELECT ID, NAME, AMOUNT, TS, RATE FROM BENCH_FIVE";

// Binds the five columns once and fetches every row. The clock covers ExecDirect through the last
// fetch, and count is the number of rows for the cross-check with JDBC. An ExecDirect failure
// leaves seconds at -1.
Run fetch5()
{
    Run r;
    Stmt st;
    SQLINTEGER id;
    char name[48], amount[24];
    SQL_TIMESTAMP_STRUCT ts;
    double rate;
    SQLLEN ind[5];
    dm.BindCol(st.h, 1, SQL_C_SLONG, &id, 0, &ind[0]);
    dm.BindCol(st.h, 2, SQL_C_CHAR, name, sizeof name, &ind[1]);
    dm.BindCol(st.h, 3, SQL_C_CHAR, amount, sizeof amount, &ind[2]);
    dm.BindCol(st.h, 4, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind[3]);
    dm.BindCol(st.h, 5, SQL_C_DOUBLE, &rate, 0, &ind[4]);
    auto start = Clock::now();
    if (!st.ok(dm.ExecDirect(st.h, (SQLCHAR*)SELECT_FIVE, SQL_NTS), "fetch5"))
        return r;
    long long check = 0;
    while (SQL_SUCCEEDED(dm.Fetch(st.h))) {
        // For the text columns, the indicators (their lengths) enter the checksum instead of the
        // characters.
        check += id + ind[1] + ind[2] + ts.fraction + static_cast<long long>(rate);
        ++r.count;
    }
    r.seconds = since(start);
    sink += check;
    return r;
}

// Binds all twenty columns of SELECT * by position, each in the C type its index gives. The
// checksum adds the numbers, date and time parts, and the text lengths.
Run fetch20()
{
    Run r;
    Stmt st;
    SQLINTEGER c1, c14;
    SQLBIGINT c2, c15;
    SQLSMALLINT c3;
    char c4[24], c5[24], c8[48], c9[16], c10[112], c16[24], c17[40], c19[4], c20[64];
    double c6, c18;
    float c7;
    SQL_DATE_STRUCT c11;
    SQL_TIME_STRUCT c12;
    SQL_TIMESTAMP_STRUCT c13;
    SQLLEN ind[20];
    dm.BindCol(st.h, 1, SQL_C_SLONG, &c1, 0, &ind[0]);
    dm.BindCol(st.h, 2, SQL_C_SBIGINT, &c2, 0, &ind[1]);
    dm.BindCol(st.h, 3, SQL_C_SSHORT, &c3, 0, &ind[2]);
    dm.BindCol(st.h, 4, SQL_C_CHAR, c4, sizeof c4, &ind[3]);
    dm.BindCol(st.h, 5, SQL_C_CHAR, c5, sizeof c5, &ind[4]);
    dm.BindCol(st.h, 6, SQL_C_DOUBLE, &c6, 0, &ind[5]);
    dm.BindCol(st.h, 7, SQL_C_FLOAT, &c7, 0, &ind[6]);
    dm.BindCol(st.h, 8, SQL_C_CHAR, c8, sizeof c8, &ind[7]);
    dm.BindCol(st.h, 9, SQL_C_CHAR, c9, sizeof c9, &ind[8]);
    dm.BindCol(st.h, 10, SQL_C_CHAR, c10, sizeof c10, &ind[9]);
    dm.BindCol(st.h, 11, SQL_C_TYPE_DATE, &c11, 0, &ind[10]);
    dm.BindCol(st.h, 12, SQL_C_TYPE_TIME, &c12, 0, &ind[11]);
    dm.BindCol(st.h, 13, SQL_C_TYPE_TIMESTAMP, &c13, 0, &ind[12]);
    dm.BindCol(st.h, 14, SQL_C_SLONG, &c14, 0, &ind[13]);
    dm.BindCol(st.h, 15, SQL_C_SBIGINT, &c15, 0, &ind[14]);
    dm.BindCol(st.h, 16, SQL_C_CHAR, c16, sizeof c16, &ind[15]);
    dm.BindCol(st.h, 17, SQL_C_CHAR, c17, sizeof c17, &ind[16]);
    dm.BindCol(st.h, 18, SQL_C_DOUBLE, &c18, 0, &ind[17]);
    dm.BindCol(st.h, 19, SQL_C_CHAR, c19, sizeof c19, &ind[18]);
    dm.BindCol(st.h, 20, SQL_C_CHAR, c20, sizeof c20, &ind[19]);
    auto start = Clock::now();
    if (!st.ok(dm.ExecDirect(st.h, (SQLCHAR*)"SELECT * FROM BENCH_TWENTY", SQL_NTS), "fetch20"))
        return r;
    long long check = 0;
    while (SQL_SUCCEEDED(dm.Fetch(st.h))) {
        check += c1 + c2 + c3 + static_cast<long long>(c6 + c7 + c18) + c11.day + c12.second + c13.fraction + c14 +
                 c15 + ind[3] + ind[4] + ind[7] + ind[8] + ind[9] + ind[15] + ind[16] + ind[18] + ind[19];
        ++r.count;
    }
    r.seconds = since(start);
    sink += check;
    return r;
}

// The median (and 90th percentile) of `times` runs from SQLExecDirect to the
// first row, or through the first row to the cursor's close (`timeClose`): an
// application that reads a few rows of a large result and closes it.
Run firstRows(int times, bool timeClose, const char* what)
{
    Run r;
    std::vector<double> t;
    Stmt st;
    SQLINTEGER id;
    SQLLEN ind;
    dm.BindCol(st.h, 1, SQL_C_SLONG, &id, 0, &ind);
    // One statement handle is reused. Closing the cursor each time is what lets the next
    // ExecDirect run on it.
    for (int i = 0; i < times; ++i) {
        auto start = Clock::now();
        // Any failure returns seconds -1, even after earlier iterations succeeded.
        if (!st.ok(dm.ExecDirect(st.h, (SQLCHAR*)SELECT_FIVE, SQL_NTS), what) || !SQL_SUCCEEDED(dm.Fetch(st.h)))
            return r;
        // Without timeClose the clock stops at the first row. With it, the time also covers
        // closing a cursor that still has most of its rows left.
        if (!timeClose)
            t.push_back(since(start));
        if (!st.ok(dm.FreeStmt(st.h, SQL_CLOSE), what))
            return r;
        if (timeClose)
            t.push_back(since(start));
        sink += id;
    }
    // Median index size/2 and p90 index size*9/10. For example, 9 runs give indexes 4 and 8, and
    // 41 runs give 20 and 36.
    std::sort(t.begin(), t.end());
    r.seconds = t[t.size() / 2];
    r.tail = t[t.size() * 9 / 10];
    // count is fixed at 1 so that the cross-check with JDBC compares like with like.
    r.count = 1;
    return r;
}

Run firstRow() { return firstRows(9, false, "first"); }
Run firstClose() { return firstRows(41, true, "firstclose"); }

// Every LOB value in pieces of 256 KiB through SQLGetData.
Run lobs(const char* sql, SQLSMALLINT ctype)
{
    Run r;
    Stmt st;
    // 256 KiB plus one byte, so that a full text piece still has room for its terminator.
    std::vector<char> buf(256 * 1024 + 1);
    auto start = Clock::now();
    if (!st.ok(dm.ExecDirect(st.h, (SQLCHAR*)sql, SQL_NTS), sql))
        return r;
    // Text offers the whole buffer, one byte of which goes to the terminator; binary offers 256
    // KiB with no terminator. Either way a full piece carries 262,144 bytes.
    const SQLLEN room = ctype == SQL_C_CHAR ? SQLLEN(buf.size()) : SQLLEN(buf.size() - 1);
    const SQLLEN piece = room - (ctype == SQL_C_CHAR ? 1 : 0);
    while (SQL_SUCCEEDED(dm.Fetch(st.h))) {
        for (;;) {
            SQLLEN ind = 0;
            // Each repeated call on column 1 returns the next piece. SQL_SUCCESS_WITH_INFO means
            // more of the value remains, and SQL_NO_DATA means the value was already read out.
            SQLRETURN rc = dm.GetData(st.h, 1, ctype, buf.data(), room, &ind);
            if (rc == SQL_NO_DATA)
                break;
            if (!st.ok(rc, "SQLGetData"))
                return r;
            // ind is the remaining length or SQL_NO_TOTAL. A 1 MiB value gives three full pieces,
            // then a last call with ind 262,144 and SQL_SUCCESS, for a total of 1,048,576.
            r.count += (ind == SQL_NO_TOTAL || ind > piece) ? piece : ind;
            if (rc == SQL_SUCCESS)
                break;
        }
    }
    r.seconds = since(start);
    return r;
}

// 100,000 rows through a parameter array of 1000 rows; the table is emptied first, untimed.
Run insert()
{
    Run r;
    {
        // The inner scope frees the truncate statement before the insert statement is allocated.
        Stmt t;
        if (!t.ok(dm.ExecDirect(t.h, (SQLCHAR*)"TRUNCATE TABLE BENCH_INS", SQL_NTS), "truncate"))
            return r;
    }
    // 100,000 rows go in 100 executions of 1000 rows each.
    const int N = 100000, ARRAY = 1000;
    std::vector<SQLINTEGER> id(ARRAY);
    std::vector<char> name(ARRAY * 24), amount(ARRAY * 24);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(ARRAY);
    std::vector<double> rate(ARRAY);
    // Only the text parameters get length arrays; the fixed-size parameters pass null.
    std::vector<SQLLEN> nameLen(ARRAY), amountLen(ARRAY);
    std::vector<SQLUSMALLINT> status(ARRAY);
    SQLULEN processed = 0;
    Stmt st;
    auto start = Clock::now();
    // With a parameter set size of ARRAY, each Execute sends whole arrays. The clock starts before
    // these attributes and the prepare, so both are timed.
    dm.SetStmtAttr(st.h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)ARRAY, 0);
    dm.SetStmtAttr(st.h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    dm.SetStmtAttr(st.h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    if (!st.ok(dm.Prepare(st.h, (SQLCHAR*)"INSERT INTO BENCH_INS VALUES (?, ?, ?, ?, ?)", SQL_NTS), "prepare"))
        return r;
    // In column-wise binding, the buffer length 24 given for name and amount is the stride between
    // rows.
    dm.BindParameter(st.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, id.data(), 0, nullptr);
    dm.BindParameter(st.h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name.data(), 24, nameLen.data());
    dm.BindParameter(st.h, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 15, 2, amount.data(), 24, amountLen.data());
    dm.BindParameter(st.h, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, ts.data(), 0,
                     nullptr);
    dm.BindParameter(st.h, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, rate.data(), 0, nullptr);
    for (int base = 0; base < N; base += ARRAY) {
        for (int k = 0; k < ARRAY; ++k) {
            const int i = base + k;
            id[k] = i;
            // snprintf returns the length it wrote, which becomes the text length sent;
            // "customer-12345" gives 14.
            nameLen[k] = std::snprintf(&name[k * 24], 24, "customer-%d", i);
            // i × 1.25 as text with two decimals; for example, i = 7 gives 875, which is "8.75".
            amountLen[k] = std::snprintf(&amount[k * 24], 24, "%lld.%02lld", i * 125LL / 100, i * 125LL % 100);
            const long long s = i; // seconds after 2020-01-01 00:00:00
            // Splits i seconds into day, hour, minute and second. For example, 90061 gives January
            // 2, 01:01:01. The largest i, 99999, still falls on January 2.
            ts[k] = SQL_TIMESTAMP_STRUCT{2020, 1, SQLUSMALLINT(1 + s / 86400), SQLUSMALLINT(s / 3600 % 24),
                                         SQLUSMALLINT(s / 60 % 60), SQLUSMALLINT(s % 60), 0};
            rate[k] = i * 0.5 + 0.25;
        }
        if (!st.ok(dm.Execute(st.h), "insert"))
            return r;
        // Adds the rows processed by this execution, so count should reach N for the cross-check
        // with JDBC.
        r.count += static_cast<long long>(processed);
    }
    r.seconds = since(start);
    return r;
}

// perOp divides by this count so that the report shows time per round trip.
const int SMALL_OPS = 1000;

// Each iteration executes, fetches one row and closes the cursor. count sums the returned values,
// so 1000 ones give 1000.
Run values1()
{
    Run r;
    Stmt st;
    SQLINTEGER v;
    SQLLEN ind;
    dm.BindCol(st.h, 1, SQL_C_SLONG, &v, 0, &ind);
    auto start = Clock::now();
    for (int i = 0; i < SMALL_OPS; ++i) {
        if (!st.ok(dm.ExecDirect(st.h, (SQLCHAR*)"VALUES 1", SQL_NTS), "VALUES 1") || !SQL_SUCCEEDED(dm.Fetch(st.h)))
            return r;
        r.count += v;
        // The cursor must be closed before the next ExecDirect on the same handle.
        dm.FreeStmt(st.h, SQL_CLOSE);
    }
    r.seconds = since(start);
    return r;
}

// Each iteration repeats prepare, bind, execute, fetch and close, and count is the number of keys
// that returned a row.
Run prepExec()
{
    Run r;
    Stmt st;
    SQLINTEGER key = 0;
    char name[48];
    SQLLEN ind;
    dm.BindCol(st.h, 1, SQL_C_CHAR, name, sizeof name, &ind);
    auto start = Clock::now();
    for (int i = 0; i < SMALL_OPS; ++i) {
        if (!st.ok(dm.Prepare(st.h, (SQLCHAR*)"SELECT NAME FROM BENCH_FIVE WHERE ID = ?", SQL_NTS), "prepare"))
            return r;
        dm.BindParameter(st.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
        // The bound key is read at Execute, so setting it after the bind still takes effect.
        key = i * 997;
        if (!st.ok(dm.Execute(st.h), "execute"))
            return r;
        if (SQL_SUCCEEDED(dm.Fetch(st.h)))
            ++r.count;
        dm.FreeStmt(st.h, SQL_CLOSE);
    }
    r.seconds = since(start);
    return r;
}

const int CONNECTS = 50;

// Opens and closes a fresh connection CONNECTS times, and count is the number completed. A failed
// connect returns seconds -1.
Run connects()
{
    Run r;
    auto start = Clock::now();
    for (int i = 0; i < CONNECTS; ++i) {
        SQLHDBC dbc = connectDsn();
        if (!dbc)
            return r;
        dm.Disconnect(dbc);
        dm.FreeHandle(SQL_HANDLE_DBC, dbc);
        ++r.count;
    }
    r.seconds = since(start);
    return r;
}

// ---- the table of workloads ----

struct Workload {
    const char* name;   // the command both sides know
    const char* label;  // the row of the report
    const char* unit;   // how the figures are shown
    double goal;        // the speed ratio to reach (JDBC time / driver time)
    // The function the driver side runs in this process; it is null for pyodbc workloads, which
    // run in the helper.
    Run (*driver)();
    bool pyodbc;        // the driver side is pyodbc_bench.py; the JDBC side is fetch5
};

Run clob() { return lobs("SELECT C FROM BENCH_CLOB", SQL_C_CHAR); }
Run blob() { return lobs("SELECT B FROM BENCH_BLOB", SQL_C_BINARY); }

// A goal below 1, such as 1 / 1.5, lets the driver take up to 1.5 times JDBC's time and still meet
// it.
const Workload WORKLOADS[] = {
    {"fetch5", "bound fetch 1M x 5 cols", "s", 1.5, fetch5, false},
    {"fetch20", "bound fetch 200k x 20 cols", "s", 2.0, fetch20, false},
    {"fetchall", "pyodbc fetchall 1M x 5", "s", 1.2, nullptr, true},
    {"first", "first row of 1M rows", "ms", 1 / 1.5, firstRow, false},
    {"firstclose", "first row of 1M rows, close", "ms", 1 / 1.5, firstClose, false},
    {"clob", "CLOB 200 x 1 MiB GetData", "s", 1.5, clob, false},
    {"blob", "BLOB 200 x 1 MiB GetData", "s", 1.5, blob, false},
    {"insert", "insert 100k, array 1000", "s", 1.0, insert, false},
    {"values1", "VALUES 1 round trip", "us", 1 / 1.2, values1, false},
    {"prepexec", "prepare+execute+fetch 1 par", "us", 1 / 1.2, prepExec, false},
    {"connect", "connect+disconnect", "ms", 1.0, connects, false},
};

// Seconds per operation for the workloads that repeat a small operation.
double perOp(const Workload& w)
{
    // Divides the total time into time per operation; for example, values1 taking 0.5 s is 0.5 /
    // 1000 s, which shown in us is 500.
    if (!std::strcmp(w.name, "values1") || !std::strcmp(w.name, "prepexec"))
        return SMALL_OPS;
    if (!std::strcmp(w.name, "connect"))
        return CONNECTS;
    return 1;
}

double scale(const char* unit)
{
    // Multiplier from seconds to the unit shown; any unit other than ms and us is left in seconds.
    return !std::strcmp(unit, "ms") ? 1e3 : !std::strcmp(unit, "us") ? 1e6 : 1;
}

// Takes its argument by value so that sorting leaves the caller's samples alone. An even count
// averages the two middle values, so {1, 2, 3, 4} gives 2.5; empty gives -1, which main treats as
// failure.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns the first line without its newline: "?" when the file cannot be opened, empty when it
// cannot be read.
std::string loadavg()
{
    FILE* f = std::fopen("/proc/loadavg", "r");
    char line[128] = "?";
    if (f) {
        if (!std::fgets(line, sizeof line, f))
            line[0] = 0;
        std::fclose(f);
    }
    std::string s = line;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // Whoever goes first in a round is slower on the small statements (both
    // clients alike, up to three times), so each client goes first in half
    // the rounds: an odd count is rounded up.
    const int asked = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    // An odd count is raised by one; for example, 5 becomes 6.
    const int rounds = asked + asked % 2;
    if (rounds != asked)
        std::printf("%d rounds, so that each client goes first in half of them\n", rounds);
    std::vector<const Workload*> chosen;
    for (const Workload& w : WORKLOADS) {
        // With no workload names, every workload is taken. Otherwise only the named ones run, in
        // the table's order, and unknown names match nothing.
        bool take = argc <= 2;
        for (int i = 2; i < argc; ++i)
            take = take || !std::strcmp(argv[i], w.name);
        if (take)
            chosen.push_back(&w);
    }
    if (env("TAVLOR_TEST_HOST").empty() || env("TAVLOR_TEST_PORT").empty()) {
        std::fprintf(stderr, "no server: use bench/run.sh, or set TAVLOR_TEST_HOST and TAVLOR_TEST_PORT\n");
        return 2;
    }
    if (!dm.load()) {
        std::fprintf(stderr, "the unixODBC driver manager (libodbc.so.2) cannot be loaded\n");
        return 1;
    }
    std::string folder;
    // The configuration must exist before henv is allocated and before the pyodbc helper starts.
    if (!writeOdbcIni(folder))
        return 1;

    Child jdbc;
    const std::string db = env("TAVLOR_TEST_DATABASE", "tavlordb");
    if (!jdbc.start({"java", "-cp", "/usr/share/java/derbyclient.jar", std::string(TAVLOR_BENCH_DIR) + "/JdbcBench.java",
                     env("TAVLOR_TEST_HOST"), env("TAVLOR_TEST_PORT"), db, env("TAVLOR_TEST_UID", "bench"),
                     env("TAVLOR_TEST_PWD", "bench")})) {
        std::fprintf(stderr, "the JDBC side cannot be started\n");
        return 1;
    }
    std::string answer;
    std::fprintf(stderr, "loading the tables (the first time takes a few minutes)...\n");
    // The JDBC helper loads the tables; anything but an answer starting with "ok" stops the run.
    if (!jdbc.ask("load", answer) || answer.compare(0, 2, "ok") != 0) {
        std::fprintf(stderr, "the tables cannot be loaded\n");
        return 1;
    }
    Child py;
    bool needPy = false;
    // The pyodbc helper is started only when a chosen workload needs it. An unstarted py does
    // nothing on destruction, because its streams are null and its pid is -1.
    for (const Workload* w : chosen)
        needPy = needPy || w->pyodbc;
    if (needPy && !py.start({"/usr/bin/python3", std::string(TAVLOR_BENCH_DIR) + "/pyodbc_bench.py", "bench"})) {
        std::fprintf(stderr, "the pyodbc side cannot be started\n");
        return 1;
    }
    // henv has to exist, with ODBC 3 set, before connectDsn, which all Stmt objects rely on
    // through hdbc.
    if (!SQL_SUCCEEDED(dm.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv)) ||
        !SQL_SUCCEEDED(dm.SetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)) ||
        !(hdbc = connectDsn()))
        return 1;

    std::printf("load average at start: %s\n", loadavg().c_str());
    // Rounds run from -warmups up to rounds - 1. The negative ones are warm-ups that are run but
    // not recorded.
    const int warmups = std::atoi(env("BENCH_WARMUP", "2").c_str());
    struct Figures {
        std::vector<double> driver, jdbc, driverCpu, jdbcCpu, driverCpuSec, jdbcCpuSec, driverOwn, jdbcOwn, driverTail, jdbcTail;
        long long driverCount = -1, jdbcCount = -1;
    };
    std::vector<Figures> figures(chosen.size());
    for (int round = -warmups; round < rounds; ++round) {
        if (round < 0)
            std::printf("warm-up round %d\n", round + warmups + 1);
        else
            std::printf("round %d:", round + 1);
        for (size_t i = 0; i < chosen.size(); ++i) {
            const Workload& w = *chosen[i];
            auto driverSide = [&] {
                if (!w.pyodbc) {
                    // "self" reads /proc/self/stat, the benchmark's own process, because the
                    // driver runs in-process.
                    const double cpu0 = serverCpuSeconds(), own0 = processCpuSeconds("self");
                    Run r = w.driver();
                    const double cpu1 = serverCpuSeconds(), own1 = processCpuSeconds("self");
                    if (cpu0 >= 0 && cpu1 >= 0)
                        r.serverCpu = cpu1 - cpu0;
                    if (own0 >= 0 && own1 >= 0)
                        r.clientCpu = own1 - own0;
                    return r;
                }
                return py.run(w.name);
            };
            // For pyodbc workloads JDBC runs fetch5, so pyodbc fetchall is measured against JDBC's
            // bound fetch.
            auto jdbcSide = [&] { return jdbc.run(w.pyodbc ? "fetch5" : w.name); };
            Run d, j;
            // Even rounds run the driver first and odd rounds JDBC first. The round number is
            // negative in warm-ups, so warm-up -1 gives -1 % 2 == -1 and JDBC goes first. The even
            // round count splits the timed rounds equally.
            if (round % 2 == 0) {
                d = driverSide();
                j = jdbcSide();
            } else {
                j = jdbcSide();
                d = driverSide();
            }
            std::fflush(stdout);
            if (round < 0)
                continue;
            // k turns a run's total seconds into the unit per operation.
            const double k = scale(w.unit) / perOp(w);
            std::printf(" %s %.3g/%.3g", w.name, d.seconds * k, j.seconds * k);
            Figures& f = figures[i];
            // p90 figures are kept only when both sides report one.
            if (d.tail > 0 && j.tail > 0) {
                std::printf(" (p90 %.3g/%.3g)", d.tail * k, j.tail * k);
                f.driverTail.push_back(d.tail);
                f.jdbcTail.push_back(j.tail);
            }
            // The first-row figures are medians of single executions: no busy share.
            if (!std::strcmp(w.name, "first") || !std::strcmp(w.name, "firstclose"))
                d.serverCpu = j.serverCpu = d.clientCpu = j.clientCpu = -1;
            // Failed runs are left out of every median. Busy is server CPU over wall time; for
            // example, 1.5 CPU seconds in 1 s is 150%.
            if (d.seconds > 0) {
                f.driver.push_back(d.seconds);
                if (d.serverCpu >= 0) {
                    f.driverCpu.push_back(d.serverCpu / d.seconds);
                    f.driverCpuSec.push_back(d.serverCpu);
                }
                if (d.clientCpu >= 0)
                    f.driverOwn.push_back(d.clientCpu);
            }
            if (j.seconds > 0) {
                f.jdbc.push_back(j.seconds);
                if (j.serverCpu >= 0) {
                    f.jdbcCpu.push_back(j.serverCpu / j.seconds);
                    f.jdbcCpuSec.push_back(j.serverCpu);
                }
                if (j.clientCpu >= 0)
                    f.jdbcOwn.push_back(j.clientCpu);
            }
            // The counts are overwritten every round, so the report checks the last round's.
            f.driverCount = d.count;
            f.jdbcCount = j.count;
        }
        if (round >= 0)
            std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\nmedians of %d interleaved rounds (driver / JDBC; speed ratio = JDBC time / driver time;\n"
                "server busy = the server's CPU over the wall time, 100%% = one core; server CPU = the\n"
                "server's CPU seconds per run of the workload; client CPU = the client process's, all its threads:\n"
                "the benchmark's own for the driver, the Python or Java helper's)\n\n",
                rounds);
    std::printf("%-29s %12s %12s %7s %7s  %s  %-25s  %-24s  %s\n", "workload", "driver", "JDBC", "ratio", "goal", "met",
                "server busy (driver/JDBC)", "server CPU (driver/JDBC)", "client CPU (driver/JDBC)");
    bool allMet = true;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const Workload& w = *chosen[i];
        const Figures& f = figures[i];
        const double d = median(f.driver), j = median(f.jdbc);
        const double k = scale(w.unit) / perOp(w);
        // If either side never produced a positive time, the workload is reported as failed and no
        // goal can be met.
        if (d <= 0 || j <= 0) {
            std::printf("%-29s failed (driver %s, JDBC %s)\n", w.label, d > 0 ? "ok" : "failed",
                        j > 0 ? "ok" : "failed");
            allMet = false;
            continue;
        }
        // For example, JDBC at 3 s and the driver at 2 s give 1.5, which meets a goal of 1.5.
        const double ratio = j / d;
        const bool met = ratio >= w.goal;
        allMet = allMet && met;
        char dv[32], jv[32];
        std::snprintf(dv, sizeof dv, "%.4g %s", d * k, w.unit);
        std::snprintf(jv, sizeof jv, "%.4g %s", j * k, w.unit);
        // For the first-row workloads, whose CPU was cleared, the busy column shows their p90
        // times instead.
        char busy[48] = "-";
        if (!f.driverCpu.empty() && !f.jdbcCpu.empty())
            std::snprintf(busy, sizeof busy, "%3.0f%% / %3.0f%%", median(f.driverCpu) * 100, median(f.jdbcCpu) * 100);
        else if (!f.driverTail.empty())
            std::snprintf(busy, sizeof busy, "- (p90 %.4g / %.4g %s)", median(f.driverTail) * k, median(f.jdbcTail) * k,
                          w.unit);
        char cpu[48] = "-";
        if (!f.driverCpuSec.empty() && !f.jdbcCpuSec.empty())
            std::snprintf(cpu, sizeof cpu, "%.3g s / %.3g s", median(f.driverCpuSec), median(f.jdbcCpuSec));
        char own[48] = "-";
        if (!f.driverOwn.empty() && !f.jdbcOwn.empty())
            std::snprintf(own, sizeof own, "%.3g s / %.3g s", median(f.driverOwn), median(f.jdbcOwn));
        // Counts are not compared for pyodbc workloads, because their JDBC side ran a different
        // workload.
        std::printf("%-29s %12s %12s %7.2f %7.2f  %-3s  %-25s  %-24s  %s%s\n", w.label, dv, jv, ratio, w.goal,
                    met ? "yes" : "no", busy, cpu, own,
                    f.driverCount != f.jdbcCount && !w.pyodbc ? "  (counts differ!)" : "");
        if (f.driverCount != f.jdbcCount && !w.pyodbc)
            std::fprintf(stderr, "%s: the driver counted %lld, JDBC %lld\n", w.name, f.driverCount, f.jdbcCount);
    }
    std::printf("\nload average at end: %s\n", loadavg().c_str());
    std::printf("%s\n", allMet ? "every goal met" : "not every goal met");
    // Uses every workload's checksum so that their value reads are kept.
    if (sink == 42)
        std::fprintf(stderr, " ");
    // The shared connection is closed and freed before its environment.
    dm.Disconnect(hdbc);
    dm.FreeHandle(SQL_HANDLE_DBC, hdbc);
    dm.FreeHandle(SQL_HANDLE_ENV, henv);
    return 0;
}
