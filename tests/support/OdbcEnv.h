// A private unixODBC configuration for tests that go through the driver
// manager: odbcinst.ini registering the built driver library as "Tavlor" and
// odbc.ini with DSNs for the live servers, in a temporary folder that
// ODBCSYSINI and ODBCINI point at. Nothing under /etc is read or written.
#pragma once

#include "support/LiveServer.h"

#include <map>
#include <string>

namespace tavlor_test {

class OdbcEnv {
public:
    // Writes the files and sets the environment. `extraDsnSettings` go into every DSN.
    explicit OdbcEnv(const LiveServer& server, const std::map<std::string, std::string>& extraDsnSettings = {});
    ~OdbcEnv();
    OdbcEnv(const OdbcEnv&) = delete;
    OdbcEnv& operator=(const OdbcEnv&) = delete;

    // The built libtavlor_odbc.so.
    static std::string driverLibrary();
    const std::string& folder() const { return m_folder; }

    // DSNs: "tavlor" (plain), "tavlor_ssl" (TLS basic), "tavlor_peer" (TLS with client certificate).
    // DSN-less: the same settings as a connection string with DRIVER={Tavlor}.
    std::string dsnLessPlain() const;
    // dsnLessPlain() with the server's user and password, then `extra` (";NAME=value" settings).
    std::string dsnLessLogin(const std::string& extra = "") const;

private:
    const LiveServer& m_server;
    std::string m_folder;
};

} // namespace tavlor_test
