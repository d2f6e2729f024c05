// What the fetch benchmarks share: the table they read, the live server from
// the environment file of scripts/test-server.sh, a DRDA library connection
// and a timed run of Derby's JDBC client over the same table.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "drdalib/drda.h"

namespace bench {

const char* const TABLE = "BENCH_MIX";
const long long ROWS = 1000000;

inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct Server {
    std::string host, port, db, uid, pwd;
};

// The server the environment names; false (said on stderr) when it names none.
inline bool serverFromEnvironment(Server& srv)
{
    srv = Server{env("TAVLOR_TEST_HOST"), env("TAVLOR_TEST_PORT"), env("TAVLOR_TEST_DATABASE"),
                 env("TAVLOR_TEST_UID"), env("TAVLOR_TEST_PWD")};
    if (srv.host.empty() || srv.port.empty()) {
        std::fprintf(stderr, "no server: run scripts/test-server.sh start and source its environment file\n");
        return false;
    }
    if (srv.db.empty())
        srv.db = "tavlordb";
    return true;
}

// A logged-in library connection (one retry when the server asks for it), or null.
inline std::unique_ptr<drda::DRDA_Interface> connectLibrary(const Server& srv)
{
    std::unique_ptr<drda::DRDA_Interface> di(new drda::DRDA_Interface(nullptr));
    drda::net::SSL_Config cfg;
    const std::string where = srv.host + ":" + srv.port;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!di->connect(where.c_str(), cfg))
            return nullptr;
        if (di->login(srv.uid.c_str(), srv.pwd.c_str(), false, "", false))
            return di;
        di->disconnect();
        if (!di->shouldRetry())
            return nullptr;
    }
    return nullptr;
}

// One read of TABLE by the JDBC client in a new JVM: the rows and the
// execute-and-fetch seconds it reports, into a result with `rows` and
// `seconds` (left 0 when the run fails).
template <class Result>
Result readJdbc(const Server& srv)
{
    Result r;
    const std::string cmd = std::string("java -cp /usr/share/java/derbyclient.jar ") + TAVLOR_BENCH_DIR +
                            "/FetchBench.java " + srv.host + " " + srv.port + " " + srv.db + " " + srv.uid + " " +
                            srv.pwd + " " + TABLE;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    long long bytes = 0;
    double seconds = 0;
    if (std::fscanf(p, "%lld %lld %lf", &r.rows, &bytes, &seconds) == 3)
        r.seconds = seconds;
    pclose(p);
    return r;
}

} // namespace bench
