/*
 * Sets up a private unixODBC configuration. The constructor makes a fresh temporary folder, writes
 * odbcinst.ini naming the driver library and odbc.ini with three DSNs, then points ODBCSYSINI and
 * ODBCINI at that folder. The destructor removes both files and the folder. The DSN-less helpers
 * build connection strings from the same server fields.
 */
#include "support/OdbcEnv.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#ifndef TAVLOR_DRIVER_LIBRARY
#define TAVLOR_DRIVER_LIBRARY ""
#endif

namespace tavlor_test {

std::string OdbcEnv::driverLibrary()
{
    // The environment variable overrides the path set at build time; when both are empty,
    // odbcinst.ini gets a blank Driver= line.
    if (const char* p = std::getenv("TAVLOR_DRIVER_LIBRARY"))
        return p;
    return TAVLOR_DRIVER_LIBRARY;
}

OdbcEnv::OdbcEnv(const LiveServer& server, const std::map<std::string, std::string>& extra) : m_server(server)
{
    // mkdtemp replaces the six X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tavlor-odbc.XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    m_folder = tmpl;

    std::ofstream inst(m_folder + "/odbcinst.ini");
    inst << "[Tavlor]\nDescription=Tavlor ODBC driver\nDriver=" << driverLibrary() << "\nThreading=0\n";
    inst.close();

    // Each DSN gets its TLS lines, then every extra setting, then a blank line that ends its
    // section; a port the environment left unset is written as PORT=0.
    auto dsn = [&](std::ofstream& out, const char* name, uint16_t port, const std::string& tls) {
        out << "[" << name << "]\nDriver=Tavlor\nURL=" << server.host << "\nPORT=" << port << "\n" << tls;
        for (const auto& kv : extra)
            out << kv.first << "=" << kv.second << "\n";
        out << "\n";
    };
    std::ofstream ini(m_folder + "/odbc.ini");
    dsn(ini, "tavlor", server.port, "");
    dsn(ini, "tavlor_ssl", server.sslBasicPort, "SSL=basic\n");
    dsn(ini, "tavlor_peer", server.sslPeerPort,
        "SSL=peerAuthentication\nSSL_TRUST=1\nSSL_CERT=" + server.clientCert + "\nSSL_PKEY=" + server.clientKey + "\n");
    ini.close();

    // The last argument 1 overwrites any earlier value in the process, and the destructor does not
    // restore it.
    setenv("ODBCSYSINI", m_folder.c_str(), 1);
    setenv("ODBCINI", (m_folder + "/odbc.ini").c_str(), 1);
}

OdbcEnv::~OdbcEnv()
{
    unlink((m_folder + "/odbcinst.ini").c_str());
    unlink((m_folder + "/odbc.ini").c_str());
    rmdir(m_folder.c_str());
}

std::string OdbcEnv::dsnLessPlain() const
{
    return "DRIVER={Tavlor};URL=" + m_server.host + ";PORT=" + std::to_string(m_server.port);
}

std::string OdbcEnv::dsnLessLogin(const std::string& extra) const
{
    return dsnLessPlain() + ";UID=" + m_server.uid + ";PWD=" + m_server.pwd + extra;
}

} // namespace tavlor_test
