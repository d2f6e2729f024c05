// A DRDA library connection to the live test server, logged in as the
// driver does it: at most two attempts, the second when the server refused
// the client's own product id. For the live tests that link the library.
#pragma once

#include <memory>
#include <string>

#include "drdalib/dconnection.h"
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

} // namespace tavlor_test
