// A throw-away MIT Kerberos realm for tests: configuration, database,
// principals and service keytab in a temporary folder, a KDC on a free
// loopback port, and a user ticket in a credentials cache of its own.
//
// start() points this process's KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME,
// KRB5_KTNAME and KRB5RCACHETYPE at the realm (they are process-wide, which
// is why these tests have an executable of their own); stop() ends the KDC
// by its pid, removes the folder and restores the variables.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tavlor_test {

class LocalKdc {
public:
    static const char* const REALM;        // "TAVLOR.TEST"
    static const char* const USER;         // "tester", with a password
    static const char* const SERVICE;      // "drda/localhost", its key in the keytab

    ~LocalKdc() { stop(); }

    // Whether kdb5_util, kadmin.local, krb5kdc and kinit are installed.
    static bool toolsPresent();

    // False, with `error` saying why, when the realm could not be set up.
    bool start(std::string& error);
    void stop();

    // A credentials cache name with nothing in it.
    std::string emptyCache() const;
    // Gets the user a ticket of `lifetime` (kinit -l syntax, "1s") into a
    // cache of its own; the cache name, or empty with `error` set.
    std::string ticketInNewCache(const std::string& lifetime, std::string& error);
    const std::string& dir() const { return m_dir; }

private:
    // Runs a tool to completion (bounded), its output appended to the log file.
    bool run(const std::vector<std::string>& argv, const std::string& input, std::string& error);
    void writeConfig();
    bool startKdc(std::string& error);
    void setEnv(const char* name, const std::string& value);
    std::string tail() const;

    std::string m_dir;
    std::string m_log;
    int m_port = 0;
    pid_t m_kdc = -1;
    std::map<std::string, std::pair<bool, std::string>> m_savedEnv;
};

} // namespace tavlor_test
