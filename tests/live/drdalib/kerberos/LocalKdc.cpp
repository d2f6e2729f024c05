/*
 * Starts a throwaway MIT Kerberos realm inside a fresh temporary folder. start points the KRB5
 * environment variables at files in that folder, saving their old values through setEnv, and picks
 * a free loopback port. It then writes krb5.conf and kdc.conf, and creates the database, the user,
 * the service principal and its keytab. Finally it launches krb5kdc and takes a ticket with kinit.
 * Every tool runs through spawn and waitFor under a time limit, with its output appended to
 * tools.log, whose tail goes into error messages. stop kills the KDC, removes the folder and
 * restores each saved variable.
 */
#include "LocalKdc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavlor_test {

const char* const LocalKdc::REALM = "TAVLOR.TEST";
const char* const LocalKdc::USER = "tester";
const char* const LocalKdc::SERVICE = "drda/localhost";

namespace {

const char* const USER_PASSWORD = "tester-Pa55";
const char* const MASTER_PASSWORD = "master-Pa55";
const auto TOOL_LIMIT = std::chrono::seconds(30);
const auto KDC_START_LIMIT = std::chrono::seconds(10);

bool onPath(const char* tool)
{
    // Only this fixed list of folders is searched, although spawn later runs the tools through
    // execvp's own PATH lookup.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"})
        if (access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A port free on 127.0.0.1 for both TCP and UDP (the KDC listens on both).
int freePort()
{
    // Each round lets the kernel choose a TCP port by binding port 0, then checks that UDP can
    // bind the same port. Both sockets are closed before returning, so the port can still be taken
    // before the KDC binds it; startKdc handles that. 0 means all 20 rounds failed.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (t >= 0 && bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(t, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
            int u = socket(AF_INET, SOCK_DGRAM, 0);
            if (u < 0 || bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                port = 0;
            if (u >= 0)
                close(u);
        }
        if (t >= 0)
            close(t);
        if (port)
            return port;
    }
    return 0;
}

bool canConnect(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Used as a readiness probe: a completed TCP connect means the KDC is listening.
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

void writeFile(const std::string& path, const std::string& text)
{
    // Truncates any earlier file of that name.
    std::ofstream f(path, std::ios::trunc);
    f << text;
}

// Starts `argv` with stdin from a pipe (or /dev/null) and stdout and stderr
// appended to `logPath`. The child is killed when this thread ends, so a
// test that dies leaves no KDC behind. -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath, int* stdinWrite)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int in[2] = {-1, -1};
    // O_CLOEXEC keeps the write end out of the child. dup2 onto fd 0 gives the child a stdin
    // without that flag.
    if (stdinWrite && pipe2(in, O_CLOEXEC) != 0)
        return -1;
    // The pid is recorded before fork: if the parent died before prctl took effect, getppid
    // differs and the child exits.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        int input = stdinWrite ? in[0] : open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (input < 0 || log < 0 || dup2(input, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes the read end. If fork failed, it closes the write end as well, and
    // *stdinWrite is set only for a started child.
    if (stdinWrite) {
        close(in[0]);
        if (pid > 0)
            *stdinWrite = in[1];
        else
            close(in[1]);
    }
    return pid > 0 ? pid : -1;
}

// Waits for `pid` up to `limit`; kills it after that. The exit status, or -1.
int waitFor(pid_t pid, std::chrono::steady_clock::duration limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, so the loop polls every 10 ms. A child killed by
        // a signal yields -1.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        // After the limit the child is killed and reaped, so no zombie remains.
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool LocalKdc::toolsPresent()
{
    return onPath("kdb5_util") && onPath("kadmin.local") && onPath("krb5kdc") && onPath("kinit");
}

void LocalKdc::setEnv(const char* name, const std::string& value)
{
    // Only the first value is saved, so repeated calls still let stop restore the value from
    // before start.
    if (!m_savedEnv.count(name)) {
        const char* old = std::getenv(name);
        m_savedEnv[name] = {old != nullptr, old ? old : ""};
    }
    setenv(name, value.c_str(), 1);
}

std::string LocalKdc::tail() const
{
    std::ifstream f(m_log);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    // Keeps at most the last 2000 characters.
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

std::string LocalKdc::emptyCache() const { return "FILE:" + m_dir + "/no-such-ccache"; }

std::string LocalKdc::ticketInNewCache(const std::string& lifetime, std::string& error)
{
    // The static counter gives every cache a distinct file across all instances. The password goes
    // to kinit on stdin, and an empty string means failure with error set.
    static int serial = 0;
    std::string cache = "FILE:" + m_dir + "/ccache-" + std::to_string(++serial);
    if (!run({"kinit", "-c", cache, "-l", lifetime, std::string(USER) + "@" + REALM}, std::string(USER_PASSWORD) + "\n",
             error))
        return "";
    return cache;
}

bool LocalKdc::run(const std::vector<std::string>& argv, const std::string& input, std::string& error)
{
    int w = -1;
    pid_t pid = spawn(argv, m_log, &w);
    if (pid < 0) {
        error = "could not start " + argv[0];
        return false;
    }
    // The whole input is written in one call, and closing w then gives the tool end of file.
    if (!input.empty() && write(w, input.data(), input.size()) < 0)
        error = "could not write to " + argv[0];
    close(w);
    int rc = waitFor(pid, TOOL_LIMIT);
    if (rc != 0) {
        error = argv[0] + " failed (status " + std::to_string(rc) + "):\n" + tail();
        return false;
    }
    return true;
}

void LocalKdc::writeConfig()
{
    const std::string realm = REALM, port = std::to_string(m_port);
    writeFile(m_dir + "/krb5.conf", "[libdefaults]\n"
                                    "  default_realm = " + realm + "\n"
                                    "  dns_lookup_kdc = false\n"
                                    "  dns_lookup_realm = false\n"
                                    "  rdns = false\n"
                                    "  dns_canonicalize_hostname = false\n"
                                    "  udp_preference_limit = 1\n"
                                    "[realms]\n"
                                    "  " + realm + " = {\n"
                                    "    kdc = 127.0.0.1:" + port + "\n"
                                    "  }\n"
                                    "[domain_realm]\n"
                                    "  localhost = " + realm + "\n"
                                    "[logging]\n"
                                    "  kdc = FILE:" + m_dir + "/kdc.log\n");
    // The KDC listens for UDP and TCP on the same port, with its database, stash and ACL inside
    // m_dir.
    writeFile(m_dir + "/kdc.conf", "[kdcdefaults]\n"
                                   "  kdc_listen = 127.0.0.1:" + port + "\n"
                                   "  kdc_tcp_listen = 127.0.0.1:" + port + "\n"
                                   "[realms]\n"
                                   "  " + realm + " = {\n"
                                   "    database_name = " + m_dir + "/principal\n"
                                   "    key_stash_file = " + m_dir + "/stash\n"
                                   "    acl_file = " + m_dir + "/kadm5.acl\n"
                                   "  }\n");
}

bool LocalKdc::startKdc(std::string& error)
{
    // Up to three launches. A later launch takes a new port and rewrites both configs before
    // trying again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // The port was taken between choosing and binding: another one.
            m_port = freePort();
            if (!m_port)
                break;
            writeConfig();
        }
        // -n keeps krb5kdc in the foreground, so m_kdc is the KDC's own pid for the checks and the
        // kill below.
        m_kdc = spawn({"krb5kdc", "-n", "-r", REALM}, m_log, nullptr);
        if (m_kdc < 0) {
            error = "could not start krb5kdc";
            return false;
        }
        auto end = std::chrono::steady_clock::now() + KDC_START_LIMIT;
        while (std::chrono::steady_clock::now() < end) {
            if (canConnect(m_port))
                return true;
            int status;
            // A KDC that exited, for example on a port clash, ends this launch early instead of
            // waiting out the limit.
            if (waitpid(m_kdc, &status, WNOHANG) == m_kdc) {
                m_kdc = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A KDC still running but unreachable after the limit is killed before the next launch.
        if (m_kdc > 0) {
            kill(m_kdc, SIGKILL);
            waitpid(m_kdc, nullptr, 0);
            m_kdc = -1;
        }
    }
    error = "krb5kdc did not start:\n" + tail();
    return false;
}

bool LocalKdc::start(std::string& error)
{
    char tmpl[] = "/tmp/tavlor-krb.XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place.
    if (!mkdtemp(tmpl)) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    m_dir = tmpl;
    m_log = m_dir + "/tools.log";
    // The variables are set before any tool runs, so every tool and the GSS library use the
    // realm's files. KRB5RCACHETYPE=none turns off the replay cache.
    setEnv("KRB5_CONFIG", m_dir + "/krb5.conf");
    setEnv("KRB5_KDC_PROFILE", m_dir + "/kdc.conf");
    setEnv("KRB5CCNAME", "FILE:" + m_dir + "/ccache");
    setEnv("KRB5_KTNAME", "FILE:" + m_dir + "/drda.keytab");
    setEnv("KRB5RCACHETYPE", "none");

    m_port = freePort();
    if (!m_port) {
        error = "no free loopback port";
        return false;
    }
    writeConfig();
    const std::string realm = REALM;
    // The order matters: the database comes before the principals, and the keytab is exported only
    // after the service principal exists.
    if (!run({"kdb5_util", "create", "-s", "-r", realm, "-P", MASTER_PASSWORD}, "", error) ||
        !run({"kadmin.local", "-r", realm, "-q", std::string("addprinc -pw ") + USER_PASSWORD + " " + USER}, "",
             error) ||
        !run({"kadmin.local", "-r", realm, "-q", std::string("addprinc -randkey ") + SERVICE}, "", error) ||
        !run({"kadmin.local", "-r", realm, "-q", "ktadd -k " + m_dir + "/drda.keytab " + SERVICE}, "", error))
        return false;
    if (!startKdc(error))
        return false;
    // Fills the default cache named by KRB5CCNAME.
    return run({"kinit", std::string(USER) + "@" + realm}, std::string(USER_PASSWORD) + "\n", error);
}

void LocalKdc::stop()
{
    if (m_kdc > 0) {
        // SIGTERM first; waitFor sends SIGKILL if the KDC is still running after five seconds.
        kill(m_kdc, SIGTERM);
        waitFor(m_kdc, std::chrono::seconds(5));
        m_kdc = -1;
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
    // A variable that was unset before start is unset again, not set to an empty value.
    for (const auto& e : m_savedEnv) {
        if (e.second.first)
            setenv(e.first.c_str(), e.second.second.c_str(), 1);
        else
            unsetenv(e.first.c_str());
    }
    m_savedEnv.clear();
}

} // namespace tavlor_test
