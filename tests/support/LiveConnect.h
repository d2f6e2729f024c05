// A DRDA library connection to the live test server, logged in as the
// driver does it: at most two attempts, the second when the server refused
// the client's own product id; and statements on it that close themselves.
// For the live tests that link the library.
#pragma once

#include <memory>
#include <string>

#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"
#include "driver/SQL/SqlLexer.h"
#include "support/LastError.h"
#include "support/LiveServer.h"

namespace tavlor_test {

// Null when the server cannot be reached or refuses the login. A non-zero
// `qryBlkSz` sets the query block size first.
inline std::unique_ptr<drda::DRDA_Interface> ConnectLive(const LiveServer& srv, UINT32 qryBlkSz = 0)
{
    std::unique_ptr<drda::DRDA_Interface> di(new drda::DRDA_Interface(nullptr));
    if (qryBlkSz)
        di->setQryBlkSz(qryBlkSz);
    drda::net::SSL_Config cfg;
    const std::string where = srv.hostAndPort(srv.port);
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

// A statement of `di` that closes itself.
struct Stmt {
    drda::DRDA_Statement& st;
    explicit Stmt(drda::DRDA_Interface& di) : st(di.allocStatement()) {}
    ~Stmt() { st.close(); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    drda::DRDA_Statement* operator->() { return &st; }
};

// Runs a text on a statement of its own, as the driver judges it (executed
// at once unless it returns rows); `state` receives the SQLSTATE of a
// failure and `count` the update count.
inline bool RunLive(drda::DRDA_Interface& di, std::string sql, bool autoCommit = true, std::string* state = nullptr,
                    UINT32* count = nullptr)
{
    Stmt s(di);
    bool ok = s->prepare(sql, Tavlor::DescribeStatement(sql), true, autoCommit) && s->execute(true);
    if (state)
        *state = LastState(s.st);
    if (count)
        *count = s->getUpdateCount();
    return ok;
}

} // namespace tavlor_test
