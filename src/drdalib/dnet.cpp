/*
 * The DRDA library's network layer: it opens a TCP connection, wrapped in TLS when the settings
 * ask for it, and exchanges DSS-segmented frames over it. Reads and writes pass through an OpenSSL
 * BIO of its own that reads ahead and waits under the reply timeout and deadline kept in a shared
 * WaitLimits. SSL_Config turns the TLS settings into an SSL_CTX and a connected BIO chain. Copies
 * of a DRDA_Network share one Channel: a recursive exchange lock serialises use, and a reply
 * reader left owed by replyLater runs before the next exchange. send cuts a frame into segments;
 * receive joins, checks and decompresses them, and any failure marks the channel broken.
 */
#include "drdalib/dnet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <snappy.h>

#include "drdalib/dlogger.h"

namespace drda {

// Milliseconds on the monotonic clock; deadlines set by setDeadline use the same scale, so they
// can be compared with it directly.
long long net::WaitLimits::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Case-insensitive comparison byte by byte through std::tolower; strings of different lengths
// never match.
bool iequal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace net {

namespace {

// 32765 is the largest 15-bit segment length, 32767, less the two length bytes; appendWire cuts
// frames at this size.
const size_t SEGMENT_DATA = 32765; // data bytes of a full DSS segment
const USHORT SEGMENT_CONTINUES = 0x8000;
const size_t DSS_HEADER = 6;
const UCHAR DDMID_PLAIN = 0xD0;
const UCHAR DDMID_COMPRESSED = 0xD1;

// The oldest error on this thread's OpenSSL queue as text; the queue is
// drained so that nothing stale steers later I/O on this thread.
std::string takeSslError()
{
    // Only the oldest code is turned into text; when OpenSSL queued nothing, the text comes from
    // errno, or says that no error was reported.
    unsigned long code = ERR_get_error();
    char text[1024];
    text[0] = 0;
    if (code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    else
        std::snprintf(text, sizeof(text), "%s", errno != 0 ? std::strerror(errno) : "no error reported");
    // The whole queue is cleared, not just the entry read, so a later ERR_get_error on this thread
    // cannot pick up an error left from this failure.
    ERR_clear_error();
    return text;
}

// ---- the socket BIO ----

// Reads are buffered: a DSS segment header and the segment after it usually
// arrive with one recv instead of two.
const size_t SOCKET_READ_BUFFER = 64 * 1024;

// State of one socket BIO, owned by the BIO and deleted in sockDestroy.
struct SockState {
    int fd;
    bool eof;
    std::vector<char> in; // read-ahead bytes [pos, have)
    size_t pos;
    size_t have;
    // Null means waits are unbounded; adopt fills it in with the channel's limits.
    std::shared_ptr<WaitLimits> limits;
    // Starts true, so the first receive on a new connection does not ask for a quick
    // acknowledgement.
    bool sent = true; // bytes were sent since the last receive

    SockState(int f, std::shared_ptr<WaitLimits> l) : fd(f), eof(false), pos(0), have(0), limits(std::move(l)) {}
};

// The time in ms a wait that begins at `start` may last under `limits`: -1
// for no limit, 0 when the limit has passed.
long long waitBudget(const WaitLimits& limits, long long start, long long now)
{
    // The end of the wait is the earlier of start + replyMs and the absolute deadline; a reply
    // limit of 0 or less, or deadlineOnly, leaves only the deadline.
    long long end = -1;
    const long long reply = limits.deadlineOnly.load() ? 0 : limits.replyMs.load();
    if (reply > 0)
        end = start + reply;
    const long long deadline = limits.deadline.load();
    if (deadline > 0 && (end < 0 || deadline < end))
        end = deadline;
    if (end < 0)
        return -1;
    // Example: start 1000, replyMs 5000, deadline 4000, now 2000: end is min(6000, 4000) = 4000,
    // so 2000 ms remain.
    return end > now ? end - now : 0;
}

// Waits until `fd` is ready for `events` (or has failed: the next call on it
// tells). False, with `limits.expired` set and errno ETIMEDOUT, when a limit
// passes first.
bool waitReady(int fd, short events, WaitLimits& limits)
{
    // The start is taken once, so the reply limit counts from the first call even across poll
    // calls cut short by EINTR.
    const long long start = WaitLimits::nowMs();
    for (;;) {
        const long long now = WaitLimits::nowMs();
        const long long budget = waitBudget(limits, start, now);
        // A budget of 0 means a limit has passed: the deadline is blamed when it is set and
        // reached, otherwise the reply timeout.
        if (budget == 0) {
            const long long deadline = limits.deadline.load();
            limits.expired = deadline > 0 && now >= deadline ? WaitLimits::DEADLINE : WaitLimits::REPLY_TIMEOUT;
            errno = ETIMEDOUT;
            return false;
        }
        struct pollfd p;
        p.fd = fd;
        p.events = events;
        p.revents = 0;
        // A budget too large for poll's int argument is passed as -1, a wait without limit.
        const int r = ::poll(&p, 1, budget < 0 || budget > INT_MAX ? -1 : static_cast<int>(budget));
        // poll returning 0 (its time ran out) or EINTR goes round again, and the next budget
        // computed is then 0 unless a limit moved.
        if (r > 0 || (r < 0 && errno != EINTR))
            return true;
    }
}

// True only when the BIO has limits and WaitLimits::bounded says they apply.
bool limited(const SockState* st) { return st->limits && st->limits->bounded(); }

int sockWrite(BIO* b, const char* in, int inl)
{
    // Retry flags from an earlier call are cleared first, so BIO_should_retry in sendN reflects
    // only this call.
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (inl <= 0)
        return 0;
    // A bounded write never blocks in send(): it waits for room with poll.
    const bool bounded = limited(st);
    for (;;) {
        if (bounded && !waitReady(st->fd, POLLOUT, *st->limits))
            return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal; a
        // bounded write also uses MSG_DONTWAIT so send never blocks past the poll.
        ssize_t n = ::send(st->fd, in, static_cast<size_t>(inl), MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0));
        if (n >= 0) {
            st->sent = true;
            return static_cast<int>(n);
        }
        // A bounded write that finds no room after all goes back to waitReady, which charges the
        // wait to the same limits.
        if (errno == EINTR || (bounded && (errno == EAGAIN || errno == EWOULDBLOCK)))
            continue;
        // Only an unbounded write reports EAGAIN to OpenSSL as a retry, which sendN then repeats.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(b);
        return -1;
    }
}

// recv() with EINTR retried; sets the BIO's retry flag for EAGAIN.
//
// A receive that continues a reply first acknowledges what came before it
// (quick acknowledgement, which also sends an ACK the kernel holds back): a
// server that coalesces small writes holds the last partial segment of a
// reply until the previous one is acknowledged, and a delayed ACK would
// stall each large reply by up to 40 ms. The first receive after a send
// needs none: the send carried the acknowledgement of the reply before, and
// a reply read in one receive (most are) costs no extra call.
ssize_t recvSome(BIO* b, SockState* st, char* out, size_t outl)
{
#ifdef TCP_QUICKACK
    if (!st->sent) {
        int one = 1;
        setsockopt(st->fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
    }
#endif
    // Cleared before the wait, so a second receive without a send in between takes the
    // quick-acknowledgement branch above.
    st->sent = false;
    // A wait that runs out returns -1 with no retry flag, so readN treats it as a failure.
    if (limited(st) && !waitReady(st->fd, POLLIN, *st->limits))
        return -1;
    for (;;) {
        ssize_t n = ::recv(st->fd, out, outl, 0);
        if (n > 0)
            return n;
        // End of stream is remembered for BIO_CTRL_EOF and reported as 0, which readN calls
        // "connection closed".
        if (n == 0) {
            st->eof = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(b);
        return -1;
    }
}

int sockRead(BIO* b, char* out, int outl)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (outl <= 0)
        return 0;
    // Bytes still held from an earlier recv are served first; recv is called only when that
    // read-ahead is used up.
    size_t want = static_cast<size_t>(outl);
    if (st->pos == st->have) {
        // Large reads go straight to the caller's memory.
        if (want >= SOCKET_READ_BUFFER)
            return static_cast<int>(recvSome(b, st, out, want));
        if (st->in.empty())
            st->in.resize(SOCKET_READ_BUFFER);
        ssize_t n = recvSome(b, st, st->in.data(), st->in.size());
        if (n <= 0)
            return static_cast<int>(n);
        st->pos = 0;
        st->have = static_cast<size_t>(n);
    }
    // A read returns at most what is buffered and may be short; readN loops. Example: want 2
    // bytes, recv brought 500: 2 are copied and pos moves to 2, leaving 498 for later reads.
    size_t n = std::min(want, st->have - st->pos);
    std::memcpy(out, st->in.data() + st->pos, n);
    st->pos += n;
    return static_cast<int>(n);
}

int sockPuts(BIO* b, const char* str)
{
    // Strings go out through the same path as writes, under the same limits.
    return sockWrite(b, str, static_cast<int>(std::strlen(str)));
}

long sockCtrl(BIO* b, int cmd, long num, void* ptr)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    // Only the commands below are answered; every other control returns 0.
    switch (cmd) {
    // Answers BIO_get_fd, which adopt uses to find the socket under the chain.
    case BIO_C_GET_FD:
        if (!st)
            return -1;
        if (ptr)
            *static_cast<int*>(ptr) = st->fd;
        return st->fd;
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(b);
    case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(b, static_cast<int>(num));
        return 1;
    // Writes go straight to send(), so there is never anything to flush.
    case BIO_CTRL_FLUSH:
        return 1;
    // End of file is reported only once the read-ahead is used up as well, so buffered bytes are
    // still read after the peer closes.
    case BIO_CTRL_EOF:
        return st && st->eof && st->pos == st->have ? 1 : 0;
    // The bytes waiting in the read-ahead, which TLS can use without touching the socket.
    case BIO_CTRL_PENDING:
        return st ? static_cast<long>(st->have - st->pos) : 0;
    default:
        return 0;
    }
}

int sockCreate(BIO* b)
{
    // Not ready until newSocketBIO attaches a SockState and sets init.
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int sockDestroy(BIO* b)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    if (st) {
        // The descriptor is closed only when the BIO was made with closeFd; the state is freed
        // either way.
        if (BIO_get_shutdown(b) && st->fd >= 0)
            ::close(st->fd);
        delete st;
    }
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int socketMethodType()
{
    // Held in a static so every call returns the same index; adopt compares BIO types with it to
    // find these BIOs in a chain.
    static const int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
    return type;
}

BIO_METHOD* socketMethod()
{
    // Created once for the process and never freed.
    static BIO_METHOD* method = [] {
        // Built on first use; a failure leaves it null and newSocketBIO then returns null.
        BIO_METHOD* m = BIO_meth_new(socketMethodType(), "tavlor socket");
        if (m) {
            BIO_meth_set_write(m, sockWrite);
            BIO_meth_set_read(m, sockRead);
            BIO_meth_set_puts(m, sockPuts);
            BIO_meth_set_ctrl(m, sockCtrl);
            BIO_meth_set_create(m, sockCreate);
            BIO_meth_set_destroy(m, sockDestroy);
        }
        return m;
    }();
    return method;
}

// Splits "host:port" or "[v6addr]:port". False for a malformed target.
bool splitTarget(const std::string& target, std::string& host, std::string& port)
{
    // A target starting with '[' must close the bracket and have ':' right after it; otherwise the
    // last ':' splits host from port.
    size_t colon;
    if (!target.empty() && target[0] == '[') {
        size_t close = target.find(']');
        if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':')
            return false;
        host = target.substr(1, close - 1);
        colon = close + 1;
    } else {
        // With rfind an unbracketed IPv6 address still works: "::1:446" gives host "::1" and port
        // "446".
        colon = target.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = target.substr(0, colon);
    }
    port = target.substr(colon + 1);
    // The port must be 1 to 5 digits and lie in 1..65535: "0", "65536" and "123456" are all
    // refused.
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    long p = std::strtol(port.c_str(), nullptr, 10);
    return p > 0 && p <= 65535;
}

bool isIpLiteral(const std::string& host)
{
    // The buffer fits either family; the parsed address is discarded, only the outcome matters.
    unsigned char addr[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// getaddrinfo within the deadline of `limits`: the lookup runs on a thread
// of its own, which a caller that stops waiting leaves to finish and clean
// up. 0 or the lookup's error; EAI_AGAIN with `timedOut` set when the
// deadline passed.
int resolve(const std::string& host, const std::string& port, const struct addrinfo& hints, struct addrinfo** res,
            const WaitLimits* limits, bool& timedOut)
{
    // Without a deadline the lookup blocks on the calling thread with no limit.
    timedOut = false;
    const long long deadline = limits ? limits->deadline.load() : 0;
    if (deadline <= 0)
        return getaddrinfo(host.c_str(), port.c_str(), &hints, res);

    // Shared by the caller and the lookup thread; whichever lets go last frees it through the
    // shared_ptr.
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int rc = EAI_AGAIN;
        struct addrinfo* res = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    // The thread copies host, port and hints, so nothing it uses belongs to the caller's frame.
    try {
        std::thread([lookup, host, port, hints] {
            struct addrinfo* r = nullptr;
            const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &r);
            std::lock_guard<std::mutex> g(lookup->lock);
            // Both sides decide under the lock: an abandoned lookup frees its own result, since no
            // caller is left to take it.
            if (lookup->abandoned) {
                if (rc == 0)
                    freeaddrinfo(r);
                return;
            }
            lookup->rc = rc;
            lookup->res = r;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, the lookup runs here without the deadline.
        return getaddrinfo(host.c_str(), port.c_str(), &hints, res);
    }
    std::unique_lock<std::mutex> g(lookup->lock);
    // A deadline already past means no wait at all; a lookup that already finished is still taken.
    const long long wait = deadline - WaitLimits::nowMs();
    if (wait > 0)
        lookup->done.wait_for(g, std::chrono::milliseconds(wait), [&] { return lookup->finished; });
    // Marked abandoned under the same lock, so the thread either saw finished go unread or will
    // free its result itself.
    if (!lookup->finished) {
        lookup->abandoned = true;
        timedOut = true;
        return EAI_AGAIN;
    }
    *res = lookup->res;
    // On success the caller owns *res and must free it with freeaddrinfo.
    return lookup->rc;
}

// connect() on a fresh socket, waiting no longer than `limits` allow. 0 on
// success, else the errno (ETIMEDOUT when a limit passed).
int connectBounded(int fd, const struct sockaddr* addr, socklen_t len, WaitLimits* limits)
{
    // Without limits the connect blocks; EINTR only restarts it.
    if (!limits || !limits->bounded()) {
        int r;
        do {
            r = ::connect(fd, addr, len);
        } while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : errno;
    }
    // The socket is non-blocking just for the connect, so poll can bound the wait; the old flags
    // come back before returning.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, addr, len) != 0) {
        err = errno;
        // EINTR on a non-blocking connect leaves it in progress like EINPROGRESS, so both wait for
        // writability.
        if (err == EINPROGRESS || err == EINTR) {
            if (!waitReady(fd, POLLOUT, *limits)) {
                err = ETIMEDOUT;
            } else {
                socklen_t l = sizeof(err);
                // Once the socket is writable, SO_ERROR holds the connect's outcome, 0 for
                // success.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) != 0)
                    err = errno;
            }
        }
    }
    fcntl(fd, F_SETFL, flags);
    return err;
}

// Connects a TCP socket to host:port; -1 on failure with `why` filled.
int openSocket(const std::string& host, const std::string& port, std::string& why, WaitLimits* limits)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    bool timedOut = false;
    int rc = resolve(host, port, hints, &res, limits, timedOut);
    if (timedOut) {
        limits->expired = WaitLimits::DEADLINE;
        why = "timed out while looking up the host name";
        return -1;
    }
    if (rc != 0) {
        if (rc == EAI_SERVICE)
            why = "\"" + port + "\" is not a port number";
        else if (rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA)
            why = "host \"" + host + "\" not found (" + gai_strerror(rc) + ")";
        else
            why = "the host name \"" + host + "\" could not be looked up (" + gai_strerror(rc) + ")";
        return -1;
    }
    int fd = -1;
    // Each address from the lookup is tried in order until one connects; `why` ends up holding the
    // error of the last attempt.
    for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int err = connectBounded(fd, ai->ai_addr, ai->ai_addrlen, limits);
        if (err == 0)
            break;
        why = std::strerror(err);
        ::close(fd);
        fd = -1;
        // Once a limit has passed, later addresses are not tried: they would find no time left.
        if (limits && limits->expired != WaitLimits::NONE)
            break;
    }
    freeaddrinfo(res);
    return fd;
}

// Verification callback of "peerAuthentication" with trust on: every chain is accepted.
int __ssl_trust_verify_peer(int ok, X509_STORE_CTX* ctx)
{
    return 1;
}

// An error text of the C library as part of a sentence: "connection refused".
std::string lowerFirst(const char* text)
{
    std::string s(text ? text : "");
    // Only the first letter is lowered, and only when the second is not a capital: "Connection
    // refused" becomes "connection refused", while "TLS" is left alone.
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// A file the TLS setup names that cannot be opened for reading: its reason.
std::string unreadable(const std::string& what, const std::string& path)
{
    // Used after OpenSSL refused a file: an empty result means the file is readable, so its
    // contents are to blame.
    if (path.empty())
        return "no " + what + " file is set";
    if (::access(path.c_str(), R_OK) != 0)
        return "the " + what + " file \"" + path + "\" cannot be read (" + lowerFirst(std::strerror(errno)) + ")";
    return std::string();
}

// The passphrase of an encrypted key file is the configured one (userdata, a
// std::string) or none: never a prompt on a terminal. Without one an encrypted
// key fails to load at once.
int configuredPassphrase(char* buf, int size, int rwflag, void* userdata)
{
    const std::string* passphrase = static_cast<const std::string*>(userdata);
    // The unused rwflag is always 0 here: keys are only read.
    if (!passphrase || passphrase->empty() || size <= 0)
        return 0;
    // A passphrase longer than the buffer is not cut: no passphrase is given, and the key fails to
    // load.
    if (passphrase->size() > static_cast<size_t>(size))
        return 0;
    std::memcpy(buf, passphrase->data(), passphrase->size());
    return static_cast<int>(passphrase->size());
}

} // namespace

BIO* newSocketBIO(int fd, bool closeFd, const std::shared_ptr<WaitLimits>& limits)
{
    // Null when the method cannot be built or the BIO cannot be allocated; the descriptor is not
    // closed then.
    BIO_METHOD* m = socketMethod();
    if (!m)
        return nullptr;
    BIO* b = BIO_new(m);
    if (!b)
        return nullptr;
    // The BIO owns the state from here on; sockDestroy deletes it.
    BIO_set_data(b, new SockState(fd, limits));
    BIO_set_shutdown(b, closeFd ? 1 : 0);
    BIO_set_init(b, 1);
    return b;
}

// ---- SSL_Config ----

SSL_Config::SSL_Config() : __ssl_method("none"), __ssl_trust(false) {}

SSL_Config::~SSL_Config() {}

void SSL_Config::setMethod(std::string ssl_method) { __ssl_method = ssl_method; }
void SSL_Config::setCertificate(std::string ssl_certificate) { __ssl_certificate = ssl_certificate; }
void SSL_Config::setPrivateKey(std::string ssl_privateKey) { __ssl_privateKey = ssl_privateKey; }
void SSL_Config::setTrust(bool ssl_trust) { __ssl_trust = ssl_trust; }
// "TRUE" in any case, or "1", turns trust on; every other text turns it off.
void SSL_Config::setTrust(std::string ssl_trust) { __ssl_trust = iequal(ssl_trust, "TRUE") || ssl_trust == "1"; }
void SSL_Config::setCaFile(std::string ssl_caFile) { __ssl_caFile = ssl_caFile; }
void SSL_Config::setKeyPassphrase(std::string passphrase) { __ssl_keyPassphrase = passphrase; }

SSL_Config::Method SSL_Config::method() const
{
    // An empty method counts as none; any unknown name gives METHOD_INVALID and fails sslContext.
    if (__ssl_method.empty() || iequal(__ssl_method, "none"))
        return METHOD_NONE;
    if (iequal(__ssl_method, "basic"))
        return METHOD_BASIC;
    if (iequal(__ssl_method, "peerAuthentication"))
        return METHOD_PEER_AUTHENTICATION;
    return METHOD_INVALID;
}

bool SSL_Config::sslContext(SSL_CTX** ctx, logger::Logger& logger)
{
    *ctx = nullptr;
    // For none, *ctx stays null and sslConnect hands back the plain socket BIO.
    Method m = method();
    if (m == METHOD_INVALID) {
        DRDA_LOG_DEBUG(logger, "SSL method \"%s\" is not supported (use none, basic or peerAuthentication)",
                       __ssl_method.c_str());
        return fail("the TLS method \"" + __ssl_method + "\" is not supported");
    }
    if (m == METHOD_NONE)
        return true;

    // Errors left on this thread's queue would otherwise be reported as this step's.
    ERR_clear_error();
    *ctx = SSL_CTX_new(TLS_client_method());
    if (!*ctx) {
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "SSL_CTX_new issued error (%s)", err.c_str());
        return fail("TLS could not be set up (" + err + ")");
    }
    // The callback reads the passphrase from this object while the key file loads below.
    SSL_CTX_set_default_passwd_cb(*ctx, configuredPassphrase);
    SSL_CTX_set_default_passwd_cb_userdata(*ctx, &__ssl_keyPassphrase);

    // Basic returns before any client certificate or key is loaded.
    if (m == METHOD_BASIC) {
        // Encrypt without verifying the server.
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_NONE, nullptr);
        return true;
    }

    // Trust accepts any chain, so no CA file or host name check is set up for it.
    if (__ssl_trust) {
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_PEER, __ssl_trust_verify_peer);
    } else if (!__ssl_caFile.empty()) {
        // Verify against the configured CA file only; the host name is checked at connect.
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(*ctx, __ssl_caFile.c_str(), nullptr) != 1) {
            std::string missing = unreadable("CA", __ssl_caFile);
            std::string err = takeSslError();
            DRDA_LOG_DEBUG(logger, "SSL_CTX_load_verify_locations issued error (%s)", err.c_str());
            return fail(!missing.empty() ? missing
                                         : "the CA file \"" + __ssl_caFile + "\" holds no PEM certificate (" + err +
                                               ")");
        }
    } else {
        // Verify against the system's CA store (SSL_CERT_FILE / SSL_CERT_DIR
        // name another one); the host name is checked at connect.
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(*ctx) != 1) {
            std::string err = takeSslError();
            DRDA_LOG_DEBUG(logger, "SSL_CTX_set_default_verify_paths issued error (%s)", err.c_str());
            return fail("the system's trusted certificates cannot be loaded (" + err + ")");
        }
    }
    // Peer authentication always loads a client certificate and key; an empty path fails with "no
    // certificate file is set".
    if (SSL_CTX_use_certificate_file(*ctx, __ssl_certificate.c_str(), SSL_FILETYPE_PEM) != 1) {
        std::string missing = unreadable("certificate", __ssl_certificate);
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "SSL_CTX_use_certificate_file issued error (%s)", err.c_str());
        return fail(!missing.empty() ? missing
                                     : "the certificate file \"" + __ssl_certificate + "\" holds no PEM certificate (" +
                                           err + ")");
    }
    // On failure *ctx still holds the context; connect frees it.
    const int keyLoaded = SSL_CTX_use_PrivateKey_file(*ctx, __ssl_privateKey.c_str(), SSL_FILETYPE_PEM);
    // The context outlives this configuration: it keeps no pointer to the passphrase.
    SSL_CTX_set_default_passwd_cb_userdata(*ctx, nullptr);
    if (keyLoaded != 1) {
        std::string missing = unreadable("private key", __ssl_privateKey);
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "SSL_CTX_use_PrivateKey_file issued error (%s)", err.c_str());
        return fail(!missing.empty() ? missing
                                     : "the private key file \"" + __ssl_privateKey +
                                           "\" holds no usable PEM key, or its passphrase is missing or wrong (" +
                                           err + ")");
    }
    // Certificate and key are checked as a pair only after both loaded.
    if (SSL_CTX_check_private_key(*ctx) != 1) {
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "SSL_CTX_check_private_key issued error (%s)", err.c_str());
        return fail("the private key does not match the certificate (" + err + ")");
    }
    return true;
}

bool SSL_Config::sslConnect(BIO** bio, SSL_CTX** ctx, std::string host_and_port, logger::Logger& logger)
{
    return sslConnect(bio, ctx, host_and_port, logger, nullptr);
}

// The order is context, address, socket, then TLS; each failure sets the text read back through
// fail and logs it.
bool SSL_Config::sslConnect(BIO** bio, SSL_CTX** ctx, std::string host_and_port, logger::Logger& logger,
                            const std::shared_ptr<WaitLimits>& limits)
{
    *bio = nullptr;
    __failure.clear();
    // An invalid method fails here, before any socket is opened.
    if (!sslContext(ctx, logger))
        return false;

    std::string host, port;
    if (!splitTarget(host_and_port, host, port)) {
        DRDA_LOG_DEBUG(logger, "invalid server address \"%s\" (expected host:port)", host_and_port.c_str());
        return fail("\"" + host_and_port + "\" is not a server address (host:port)");
    }
    std::string why;
    // Limits may be null, making the lookup and connect unbounded.
    int fd = openSocket(host, port, why, limits.get());
    if (fd < 0) {
        DRDA_LOG_DEBUG(logger, "connect to %s issued error (%s)", host_and_port.c_str(), why.c_str());
        return fail(lowerFirst(why.c_str()));
    }
    // No Nagle delay, since each request is written whole; keep-alive lets the kernel notice a
    // dead peer on an idle connection.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));

    // The BIO closes the socket when freed; when the BIO cannot be made the socket is closed here
    // instead.
    BIO* sock = newSocketBIO(fd, true, limits);
    if (!sock) {
        ::close(fd);
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "socket BIO issued error (%s)", err.c_str());
        return fail("the connection could not be set up (" + err + ")");
    }
    // Without a TLS context the plain socket BIO is the connection.
    if (!*ctx) {
        *bio = sock;
        return true;
    }

    ERR_clear_error();
    // The 1 makes the new SSL BIO a client.
    BIO* sslBio = BIO_new_ssl(*ctx, 1);
    if (!sslBio) {
        BIO_free_all(sock);
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(logger, "BIO_new_ssl issued error (%s)", err.c_str());
        return fail("TLS could not be set up (" + err + ")");
    }
    *bio = BIO_push(sslBio, sock);
    SSL* ssl = nullptr;
    // The SSL object inside the BIO, needed for the host name settings below.
    BIO_get_ssl(sslBio, &ssl);
    SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
    // SNI carries names only, so an IP literal sends none.
    bool ipLiteral = isIpLiteral(host);
    if (!ipLiteral)
        SSL_set_tlsext_host_name(ssl, host.c_str());
    // With peer authentication and no trust, the certificate must match the host: an IP address
    // for a literal, a DNS name otherwise.
    if (method() == METHOD_PEER_AUTHENTICATION && !__ssl_trust) {
        int ok = ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str())
                           : SSL_set1_host(ssl, host.c_str());
        // *bio already holds the chain here, so the caller frees it.
        if (ok != 1) {
            std::string err = takeSslError();
            DRDA_LOG_DEBUG(logger, "host name check for \"%s\" issued error (%s)", host.c_str(), err.c_str());
            return fail("the host name check for \"" + host + "\" could not be set up (" + err + ")");
        }
    }

    ERR_clear_error();
    errno = 0;
    if (BIO_do_handshake(sslBio) != 1) {
        // errno and the oldest OpenSSL reason are saved before takeSslError clears the queue.
        const int sysErr = errno;
        const unsigned long code = ERR_peek_error();
        const char* r = code ? ERR_reason_error_string(code) : nullptr;
        std::string reason = r ? std::string(r)
                               : sysErr ? lowerFirst(std::strerror(sysErr)) : std::string("the server closed the connection");
        std::string err = takeSslError();
        // A failed certificate check names its cause in place of the generic reason.
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            err += std::string("; certificate verification: ") + X509_verify_cert_error_string(verify);
            reason = std::string("certificate not trusted (") + X509_verify_cert_error_string(verify) + ")";
        }
        DRDA_LOG_DEBUG(logger, "BIO_do_connect issued error (%s)", err.c_str());
        return fail("TLS handshake failed: " + reason);
    }
    return true;
}

// ---- DRDA_Network ----

struct DRDA_Network::Channel {
    // Held for a whole request and reply; recursive, so the methods here may take it again inside
    // a caller's hold.
    std::recursive_mutex exchange;
    BIO* bio = nullptr;
    SSL_CTX* ctx = nullptr;
    // Atomic, as abort and disconnect read it without the lock to wake a blocked receive.
    std::atomic<int> fd{-1};
    std::atomic<bool> open{false};
    // Starts broken: send and receive refuse until adopt sets up a connection.
    std::atomic<bool> broken{true};
    std::atomic<USHORT> port{0};
    std::atomic<ULONG> addr{0};
    std::atomic<bool> statementTimeoutGiven{false};
    // Shared with the socket BIO, which sees changes to the limits at once.
    std::shared_ptr<WaitLimits> limits{std::make_shared<WaitLimits>()};
    // The reader of a reply chain still owed; used under the exchange lock.
    std::function<void(DRDA_Network&)> owedReply;
    // The wire storage kept between exchanges; used under the exchange lock.
    std::vector<UCHAR> spareWire;

    // Frees whatever closeChannelLocked has not.
    ~Channel()
    {
        if (bio)
            BIO_free_all(bio);
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

// Each network starts with a channel of its own; copies made later share it.
DRDA_Network::DRDA_Network(logger::Logger& logger) : __chan(std::make_shared<Channel>()), __logger(&logger)
{
    // The initialisation calls of older OpenSSL; from 1.1 on they only make
    // sure the library's strings and algorithms are loaded.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

// A copy shares the channel: both see one connection, one lock and one owed reply.
DRDA_Network::DRDA_Network(const DRDA_Network& other) : __chan(other.__chan), __logger(other.__logger) {}

DRDA_Network& DRDA_Network::operator=(const DRDA_Network& other)
{
    __chan = other.__chan;
    __logger = other.__logger;
    return *this;
}

DRDA_Network::~DRDA_Network() {}

// Whoever holds the returned lock may exchange frames, knowing any earlier owed reply has been
// read off the wire.
std::unique_lock<std::recursive_mutex> DRDA_Network::exchange() const
{
    std::unique_lock<std::recursive_mutex> lock(__chan->exchange);
    if (__chan->owedReply) {
        // Taken out first: the reader's own receives come back here.
        std::function<void(DRDA_Network&)> reader = std::move(__chan->owedReply);
        __chan->owedReply = nullptr;
        // The reader gets a copy sharing this channel, so its receives use the same connection and
        // take the already held recursive lock.
        DRDA_Network self(*this);
        reader(self);
    }
    return lock;
}

namespace {

// Largest wire storage kept between exchanges.
const size_t KEPT_WIRE_CAPACITY = 64 * 1024;

} // namespace

void DRDA_Network::borrowWire(std::vector<UCHAR>& wire)
{
    // The caller gets the kept storage, empty but with its capacity; the caller's old buffer stays
    // behind, cleared.
    wire.clear();
    wire.swap(__chan->spareWire);
}

void DRDA_Network::returnWire(std::vector<UCHAR>& wire)
{
    // Storage is kept only up to 64 KiB and only when larger than what is kept: returning 16 KiB
    // over a kept 4 KiB keeps it; 128 KiB is dropped.
    if (wire.capacity() > KEPT_WIRE_CAPACITY || wire.capacity() <= __chan->spareWire.capacity())
        return;
    wire.clear();
    wire.swap(__chan->spareWire);
}

// Only one reader can be owed: an earlier one is run first, so replies are read in the order the
// requests went out.
void DRDA_Network::replyLater(std::function<void(DRDA_Network&)> reader)
{
    std::unique_lock<std::recursive_mutex> lock(__chan->exchange);
    if (__chan->owedReply) {
        std::function<void(DRDA_Network&)> earlier = std::move(__chan->owedReply);
        __chan->owedReply = nullptr;
        earlier(*this);
    }
    __chan->owedReply = std::move(reader);
}

USHORT DRDA_Network::port() const { return __chan->port; }
ULONG DRDA_Network::addr() const { return __chan->addr; }
bool DRDA_Network::connected() const { return __chan->open; }
bool DRDA_Network::broken() const { return __chan->broken; }
void DRDA_Network::markBroken() { __chan->broken = true; }

// Takes no lock, so another thread can break a blocked exchange; the shutdown ends the pending
// recv or send.
void DRDA_Network::abort()
{
    __chan->broken = true;
    const int fd = __chan->fd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// 0 turns the reply timeout off, since waitBudget only counts a positive limit.
void DRDA_Network::setReplyTimeout(unsigned seconds)
{
    __chan->limits->replyMs = static_cast<long long>(seconds) * 1000;
}

void DRDA_Network::setDeadline(std::chrono::steady_clock::time_point deadline, bool replacesReplyTimeout)
{
    // The time point is on the steady clock, the same scale nowMs uses.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
    __chan->limits->deadlineOnly = replacesReplyTimeout;
    // A time point of 0 or less is stored as 1, because 0 means no deadline.
    __chan->limits->deadline = ms > 0 ? ms : 1;
}

void DRDA_Network::clearDeadline()
{
    __chan->limits->deadline = 0;
    __chan->limits->deadlineOnly = false;
}

// Reads and resets in one step, so each expiry is reported once.
int DRDA_Network::takeExpired() { return __chan->limits->expired.exchange(WaitLimits::NONE); }

bool DRDA_Network::statementTimeoutGiven() const { return __chan->statementTimeoutGiven; }
void DRDA_Network::setStatementTimeoutGiven() { __chan->statementTimeoutGiven = true; }

// Callers must hold the exchange lock; the owed reader is dropped without being run.
void DRDA_Network::closeChannelLocked()
{
    Channel& c = *__chan;
    c.owedReply = nullptr;
    c.open = false;
    c.broken = true;
    c.fd = -1;
    if (c.bio) {
        BIO_free_all(c.bio);
        c.bio = nullptr;
    }
    if (c.ctx) {
        SSL_CTX_free(c.ctx);
        c.ctx = nullptr;
    }
    c.port = 0;
    c.addr = 0;
    c.statementTimeoutGiven = false;
    ERR_clear_error();
}

// Takes ownership of bio and ctx, freeing any earlier connection first.
void DRDA_Network::adopt(BIO* bio, SSL_CTX* ctx)
{
    auto lock = exchange();
    closeChannelLocked();
    Channel& c = *__chan;
    c.bio = bio;
    c.ctx = ctx;
    if (!bio)
        return;
    // The connection's limits hold for a socket BIO made without them.
    for (BIO* b = bio; b; b = BIO_next(b)) {
        // Only BIOs of this file's method carry a SockState; the SSL BIO above them is skipped.
        if (BIO_method_type(b) != socketMethodType())
            continue;
        SockState* st = static_cast<SockState*>(BIO_get_data(b));
        if (st && !st->limits)
            st->limits = c.limits;
    }
    int fd = -1;
    // A chain without a descriptor leaves fd at -1, and abort then has nothing to shut down.
    if (BIO_get_fd(bio, &fd) < 0)
        fd = -1;
    c.fd = fd;
    if (fd >= 0) {
        struct sockaddr_storage ss;
        socklen_t len = sizeof(ss);
        std::memset(&ss, 0, sizeof(ss));
        // Port and address are those of the local end of the connection.
        if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) == 0) {
            if (ss.ss_family == AF_INET) {
                const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&ss);
                c.port = ntohs(in->sin_port);
                c.addr = ntohl(in->sin_addr.s_addr);
            } else if (ss.ss_family == AF_INET6) {
                // Only IPv4 addresses fit the correlation token; 0 stands for others.
                const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
                c.port = ntohs(in6->sin6_port);
            }
        }
    }
    // Set last, so the channel counts as usable only once fully set up.
    c.broken = false;
    c.open = true;
}

bool DRDA_Network::connect(const char* host_and_port, SSL_Config& ssl_config)
{
    auto lock = exchange();
    closeChannelLocked();
    BIO* bio = nullptr;
    SSL_CTX* ctx = nullptr;
    // Cleared so that an expiry left from an earlier connection is not blamed on this one.
    __chan->limits->expired = WaitLimits::NONE;
    // A null target fails without touching the network; on any failure whatever was set up is
    // freed here.
    if (!host_and_port || !ssl_config.sslConnect(&bio, &ctx, host_and_port, *__logger, __chan->limits)) {
        if (bio)
            BIO_free_all(bio);
        if (ctx)
            SSL_CTX_free(ctx);
        ERR_clear_error();
        return false;
    }
    adopt(bio, ctx);
    return true;
}

// The shutdown comes before the lock because a receive blocked on another thread holds it.
void DRDA_Network::disconnect()
{
    // Wake a receive blocked on another thread, then wait for its exchange.
    int fd = __chan->fd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    std::unique_lock<std::recursive_mutex> lock(__chan->exchange);
    // The owed reader is dropped, not run: its reply will never be read.
    __chan->owedReply = nullptr;
    closeChannelLocked();
}

// Writes until every byte is sent; partial writes continue from where they stopped.
bool DRDA_Network::sendN(const void* pv, size_t length)
{
    BIO* bio = __chan->bio;
    const bool tls = __chan->ctx != nullptr;
    const char* p = static_cast<const char*>(pv);
    size_t done = 0;
    while (done < length) {
        int want = static_cast<int>(std::min<size_t>(length - done, INT_MAX));
        // As for reads: only TLS leaves errors in the thread's queue.
        if (tls)
            ERR_clear_error();
        int n = BIO_write(bio, p + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A retry repeats the write at once; only a non-retryable failure ends the loop.
        if (BIO_should_retry(bio))
            continue;
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(*__logger, "write to the server failed (%s)", err.c_str());
        return false;
    }
    return true;
}

// Fills exactly `length` bytes or fails; the BIO may hand over fewer per call.
bool DRDA_Network::readN(void* pv, size_t length)
{
    BIO* bio = __chan->bio;
    const bool tls = __chan->ctx != nullptr;
    char* p = static_cast<char*>(pv);
    size_t done = 0;
    while (done < length) {
        int want = static_cast<int>(std::min<size_t>(length - done, INT_MAX));
        // Only TLS leaves errors in the thread's queue that a failure must
        // not be mixed up with; clearing it costs more than a small read.
        if (tls)
            ERR_clear_error();
        int n = BIO_read(bio, p + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (BIO_should_retry(bio))
            continue;
        // 0 with no retry is the peer's orderly close; otherwise the error comes from the queue or
        // errno.
        std::string err = n == 0 ? std::string("connection closed") : takeSslError();
        ERR_clear_error();
        DRDA_LOG_DEBUG(*__logger, "read from the server failed after %zu of %zu bytes (%s)", done, length,
                       err.c_str());
        return false;
    }
    return true;
}

bool DRDA_Network::send(types::buffer& buf_out)
{
    // Callers hold the exchange lock for the whole chain already; taking it
    // again here (it is recursive) keeps the BIO alive against a concurrent
    // disconnect even for a caller that did not.
    auto lock = exchange();
    // Refuses without marking the channel broken: the connection itself did not fail.
    if (!__chan->open || __chan->broken || !__chan->bio)
        return false;
    // A frame needs its 2 length bytes and at least one byte to send.
    if (buf_out.size() < 3)
        return false;
    std::vector<UCHAR> out;
    appendWire(buf_out, out);
    return sendWire(out);
}

// The frame's first two bytes are not copied; every segment gets a fresh 2-byte header instead, so
// a frame under 32768 bytes goes out unchanged except for its first two bytes, which become its
// size.
void DRDA_Network::appendWire(types::buffer& frame, std::vector<UCHAR>& out)
{
    const size_t s = frame.size();
    if (s < 3)
        return;
    const UCHAR* src = frame.data() + 2;
    size_t r = s - 2;
    // The reservation covers one extra header per full segment, so appending needs no
    // reallocation.
    if (out.empty())
        out.reserve(s + 2 * ((s - 2) / SEGMENT_DATA) + 2);
    while (r > 0) {
        size_t n;
        USHORT header;
        // Full segments carry 0xFFFF: the continuation bit with length 32767, the 32765 data bytes
        // plus the header.
        if (r > SEGMENT_DATA) {
            n = SEGMENT_DATA;
            header = 0xFFFF;
        } else {
            n = r;
            // Example: a 40000-byte frame leaves 39998 bytes: one 0xFFFF segment of 32765, then a
            // last one of 7233 bytes with header 7235, 40002 bytes in all.
            header = static_cast<USHORT>(r + 2);
        }
        out.push_back(static_cast<UCHAR>(header >> 8));
        out.push_back(static_cast<UCHAR>(header & 0xFF));
        out.insert(out.end(), src, src + n);
        src += n;
        r -= n;
    }
}

// Takes the lock itself, so prepared wire bytes can be sent apart from send.
bool DRDA_Network::sendWire(const std::vector<UCHAR>& out)
{
    auto lock = exchange();
    if (!__chan->open || __chan->broken || !__chan->bio || out.empty())
        return false;
    // A failed write leaves the stream in an unknown state, so fail marks the channel broken.
    if (!sendN(out.data(), out.size())) {
        types::buffer none;
        return fail(none);
    }
    return true;
}

// Always returns false so callers can return its result; the channel stays broken until the next
// connect or adopt.
bool DRDA_Network::fail(types::buffer& buf_in)
{
    buf_in.clear();
    __chan->broken = true;
    // A wait that ran out leaves the server mid-reply: the connection is shut
    // down at once, so the server sees it end and nothing waits on it.
    if (__chan->limits->expired != WaitLimits::NONE) {
        const int fd = __chan->fd;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        DRDA_LOG_DEBUG(*__logger, "no reply from the server within the time allowed; connection shut down");
    }
    ERR_clear_error();
    return false;
}

// The reply comes back as one frame: the first segment whole, header included, then each
// continuation's data without its header.
bool DRDA_Network::receive(types::buffer& buf_in)
{
    auto lock = exchange();
    buf_in.clear();
    if (!__chan->open || __chan->broken || !__chan->bio)
        return fail(buf_in);
    try {
        UCHAR hdr[2];
        if (!readN(hdr, 2))
            return fail(buf_in);
        // The top bit of the first byte says more segments follow; the other 15 bits are the
        // segment length with its header. Example: 0xFF 0xFF gives 32767 bytes and more to come.
        size_t segLen = static_cast<size_t>(((hdr[0] << 8) | hdr[1]) & 0x7FFF);
        bool more = (hdr[0] & 0x80) != 0;
        // Whatever is not a DSS is refused on its first bytes, before the
        // length it seems to announce is awaited: a first segment holds at
        // least the 6-byte DSS header, and byte 2 is the DDM identifier.
        if (segLen < DSS_HEADER) {
            DRDA_LOG_DEBUG(*__logger, "received a DSS segment length of %zu: not a DRDA reply", segLen);
            return fail(buf_in);
        }
        UCHAR ddmid;
        if (!readN(&ddmid, 1))
            return fail(buf_in);
        if (ddmid != DDMID_PLAIN && ddmid != DDMID_COMPRESSED) {
            DRDA_LOG_DEBUG(*__logger, "received 0x%02X at byte 2 of a frame: not a DRDA reply", ddmid);
            return fail(buf_in);
        }
        // The three bytes already read go back in front, so the frame starts with its own header.
        buf_in.resize(segLen);
        UCHAR* data = buf_in.data();
        data[0] = hdr[0];
        data[1] = hdr[1];
        data[2] = ddmid;
        // segLen is at least 6 here, so at least 3 more bytes are read.
        if (!readN(data + 3, segLen - 3))
            return fail(buf_in);
        size_t total = segLen;

        // Continuation segments append data only; their 2-byte headers are dropped.
        while (more) {
            if (!readN(hdr, 2))
                return fail(buf_in);
            segLen = static_cast<size_t>(((hdr[0] << 8) | hdr[1]) & 0x7FFF);
            more = (hdr[0] & 0x80) != 0;
            // A continuation must hold at least its own 2-byte header.
            if (segLen < 2) {
                DRDA_LOG_DEBUG(*__logger, "received a DSS continuation segment length of %zu", segLen);
                return fail(buf_in);
            }
            size_t add = segLen - 2;
            // Only continuations can grow a frame past MAX_FRAME_SIZE; the first segment is at
            // most 32767 bytes.
            if (total + add > MAX_FRAME_SIZE) {
                DRDA_LOG_DEBUG(*__logger, "received a frame above %zu bytes", MAX_FRAME_SIZE);
                return fail(buf_in);
            }
            buf_in.resize(total + add);
            if (!readN(buf_in.data() + total, add))
                return fail(buf_in);
            total += add;
        }

        if (total < DSS_HEADER) {
            DRDA_LOG_DEBUG(*__logger, "received a frame of %zu bytes, shorter than a DSS header", total);
            return fail(buf_in);
        }

        // A compressed frame holds one snappy block after the 6 header bytes; the result replaces
        // the block and the header is kept.
        if (buf_in.data()[2] == DDMID_COMPRESSED) {
            const char* comp = reinterpret_cast<const char*>(buf_in.data()) + DSS_HEADER;
            size_t compLen = total - DSS_HEADER;
            size_t u = 0;
            if (!snappy::GetUncompressedLength(comp, compLen, &u)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::GetUncompressedLength() failed for bufferlen: %zu", total);
                return fail(buf_in);
            }
            // The announced size is checked before memory is taken, so a bad length cannot force a
            // huge allocation.
            if (u > MAX_FRAME_SIZE - DSS_HEADER) {
                DRDA_LOG_DEBUG(*__logger, "compressed frame announces %zu bytes, above the frame limit", u);
                return fail(buf_in);
            }
            // The block is checked completely before decompression, which then writes into memory
            // sized by the announced length.
            if (!snappy::IsValidCompressedBuffer(comp, compLen)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::RawUncompress() failed for uncompressed buflen: %zu", u);
                return fail(buf_in);
            }
            // The compressed block moves aside so that the object can be
            // decompressed straight into the frame.
            std::unique_ptr<char[]> block(new char[compLen ? compLen : 1]);
            // The copy is needed because resizing the frame may move or overwrite the block being
            // read.
            std::memcpy(block.get(), comp, compLen);
            buf_in.resize(DSS_HEADER + u);
            if (!snappy::RawUncompress(block.get(), compLen, reinterpret_cast<char*>(buf_in.data()) + DSS_HEADER)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::RawUncompress() failed for uncompressed buflen: %zu", u);
                return fail(buf_in);
            }
        }
        // The cursor is set to the frame start for the readers.
        buf_in.seek(0);
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory while growing the frame ends the exchange as a broken channel instead of
        // escaping to the caller.
        DRDA_LOG_DEBUG(*__logger, "out of memory while receiving a frame");
        return fail(buf_in);
    } catch (const DRDAException&) {
        // A DRDAException raised on the way also breaks the channel instead of propagating.
        return fail(buf_in);
    }
}

} // namespace net
} // namespace drda
