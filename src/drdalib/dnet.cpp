#include "drdalib/dnet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <snappy.h>

#include "drdalib/dlogger.h"

namespace drda {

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

const size_t SEGMENT_DATA = 32765; // data bytes of a full DSS segment
const USHORT SEGMENT_CONTINUES = 0x8000;
const size_t DSS_HEADER = 6;
const UCHAR DDMID_COMPRESSED = 0xD1;

// The oldest error on this thread's OpenSSL queue as text; the queue is
// drained so that nothing stale steers later I/O on this thread.
std::string takeSslError()
{
    unsigned long code = ERR_get_error();
    char text[1024];
    text[0] = 0;
    if (code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    else
        std::snprintf(text, sizeof(text), "%s", errno != 0 ? std::strerror(errno) : "no error reported");
    ERR_clear_error();
    return text;
}

// ---- the socket BIO ----

// Reads are buffered: a DSS segment header and the segment after it usually
// arrive with one recv instead of two.
const size_t SOCKET_READ_BUFFER = 64 * 1024;

struct SockState {
    int fd;
    bool eof;
    std::vector<char> in; // read-ahead bytes [pos, have)
    size_t pos;
    size_t have;

    SockState(int f) : fd(f), eof(false), pos(0), have(0) {}
};

int sockWrite(BIO* b, const char* in, int inl)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (inl <= 0)
        return 0;
    for (;;) {
        ssize_t n = ::send(st->fd, in, static_cast<size_t>(inl), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(b);
        return -1;
    }
}

// recv() with EINTR retried; sets the BIO's retry flag for EAGAIN.
ssize_t recvSome(BIO* b, SockState* st, char* out, size_t outl)
{
    for (;;) {
        ssize_t n = ::recv(st->fd, out, outl, 0);
        if (n > 0)
            return n;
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
    size_t n = std::min(want, st->have - st->pos);
    std::memcpy(out, st->in.data() + st->pos, n);
    st->pos += n;
    return static_cast<int>(n);
}

int sockPuts(BIO* b, const char* str)
{
    return sockWrite(b, str, static_cast<int>(std::strlen(str)));
}

long sockCtrl(BIO* b, int cmd, long num, void* ptr)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    switch (cmd) {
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
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return st && st->eof && st->pos == st->have ? 1 : 0;
    case BIO_CTRL_PENDING:
        return st ? static_cast<long>(st->have - st->pos) : 0;
    default:
        return 0;
    }
}

int sockCreate(BIO* b)
{
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int sockDestroy(BIO* b)
{
    SockState* st = static_cast<SockState*>(BIO_get_data(b));
    if (st) {
        if (BIO_get_shutdown(b) && st->fd >= 0)
            ::close(st->fd);
        delete st;
    }
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

BIO_METHOD* socketMethod()
{
    // Created once for the process and never freed.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "tavlor socket");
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
    size_t colon;
    if (!target.empty() && target[0] == '[') {
        size_t close = target.find(']');
        if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':')
            return false;
        host = target.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = target.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = target.substr(0, colon);
    }
    port = target.substr(colon + 1);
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
    unsigned char addr[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// Connects a TCP socket to host:port; -1 on failure with `why` filled.
int openSocket(const std::string& host, const std::string& port, std::string& why)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        why = gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int r;
        do {
            r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r == 0)
            break;
        why = std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

// Verification callback of "peerAuthentication" with trust on: every chain is accepted.
int __ssl_trust_verify_peer(int ok, X509_STORE_CTX* ctx)
{
    return 1;
}

// Key files are never decrypted with a passphrase read from anywhere: an
// encrypted key fails to load at once instead of prompting on a terminal.
int noPassphrase(char* buf, int size, int rwflag, void* userdata)
{
    return 0;
}

} // namespace

BIO* newSocketBIO(int fd, bool closeFd)
{
    BIO_METHOD* m = socketMethod();
    if (!m)
        return nullptr;
    BIO* b = BIO_new(m);
    if (!b)
        return nullptr;
    BIO_set_data(b, new SockState(fd));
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
void SSL_Config::setTrust(std::string ssl_trust) { __ssl_trust = iequal(ssl_trust, "TRUE") || ssl_trust == "1"; }

SSL_Config::Method SSL_Config::method() const
{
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
    Method m = method();
    if (m == METHOD_INVALID) {
        DRDA_LOG_DEBUG(logger, "SSL method \"%s\" is not supported (use none, basic or peerAuthentication)",
                       __ssl_method.c_str());
        return false;
    }
    if (m == METHOD_NONE)
        return true;

    ERR_clear_error();
    *ctx = SSL_CTX_new(TLS_client_method());
    if (!*ctx) {
        DRDA_LOG_DEBUG(logger, "SSL_CTX_new issued error (%s)", takeSslError().c_str());
        return false;
    }
    SSL_CTX_set_default_passwd_cb(*ctx, noPassphrase);

    if (m == METHOD_BASIC) {
        // Encrypt without verifying the server.
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_NONE, nullptr);
        return true;
    }

    if (__ssl_trust) {
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_PEER, __ssl_trust_verify_peer);
    } else {
        // Verify against the system's CA store (SSL_CERT_FILE / SSL_CERT_DIR
        // name another one); the host name is checked at connect.
        SSL_CTX_set_verify(*ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_set_default_verify_paths(*ctx) != 1) {
            DRDA_LOG_DEBUG(logger, "SSL_CTX_set_default_verify_paths issued error (%s)", takeSslError().c_str());
            return false;
        }
    }
    if (SSL_CTX_use_certificate_file(*ctx, __ssl_certificate.c_str(), SSL_FILETYPE_PEM) != 1) {
        DRDA_LOG_DEBUG(logger, "SSL_CTX_use_certificate_file issued error (%s)", takeSslError().c_str());
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(*ctx, __ssl_privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
        DRDA_LOG_DEBUG(logger, "SSL_CTX_use_PrivateKey_file issued error (%s)", takeSslError().c_str());
        return false;
    }
    if (SSL_CTX_check_private_key(*ctx) != 1) {
        DRDA_LOG_DEBUG(logger, "SSL_CTX_check_private_key issued error (%s)", takeSslError().c_str());
        return false;
    }
    return true;
}

bool SSL_Config::sslConnect(BIO** bio, SSL_CTX** ctx, std::string host_and_port, logger::Logger& logger)
{
    *bio = nullptr;
    if (!sslContext(ctx, logger))
        return false;

    std::string host, port;
    if (!splitTarget(host_and_port, host, port)) {
        DRDA_LOG_DEBUG(logger, "invalid server address \"%s\" (expected host:port)", host_and_port.c_str());
        return false;
    }
    std::string why;
    int fd = openSocket(host, port, why);
    if (fd < 0) {
        DRDA_LOG_DEBUG(logger, "connect to %s issued error (%s)", host_and_port.c_str(), why.c_str());
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));

    BIO* sock = newSocketBIO(fd, true);
    if (!sock) {
        ::close(fd);
        DRDA_LOG_DEBUG(logger, "socket BIO issued error (%s)", takeSslError().c_str());
        return false;
    }
    if (!*ctx) {
        *bio = sock;
        return true;
    }

    ERR_clear_error();
    BIO* sslBio = BIO_new_ssl(*ctx, 1);
    if (!sslBio) {
        BIO_free_all(sock);
        DRDA_LOG_DEBUG(logger, "BIO_new_ssl issued error (%s)", takeSslError().c_str());
        return false;
    }
    *bio = BIO_push(sslBio, sock);
    SSL* ssl = nullptr;
    BIO_get_ssl(sslBio, &ssl);
    SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
    bool ipLiteral = isIpLiteral(host);
    if (!ipLiteral)
        SSL_set_tlsext_host_name(ssl, host.c_str());
    if (method() == METHOD_PEER_AUTHENTICATION && !__ssl_trust) {
        int ok = ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str())
                           : SSL_set1_host(ssl, host.c_str());
        if (ok != 1) {
            DRDA_LOG_DEBUG(logger, "host name check for \"%s\" issued error (%s)", host.c_str(),
                           takeSslError().c_str());
            return false;
        }
    }

    ERR_clear_error();
    if (BIO_do_handshake(sslBio) != 1) {
        std::string err = takeSslError();
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            err += std::string("; certificate verification: ") + X509_verify_cert_error_string(verify);
        DRDA_LOG_DEBUG(logger, "BIO_do_connect issued error (%s)", err.c_str());
        return false;
    }
    return true;
}

// ---- DRDA_Network ----

struct DRDA_Network::Channel {
    std::recursive_mutex exchange;
    BIO* bio = nullptr;
    SSL_CTX* ctx = nullptr;
    std::atomic<int> fd{-1};
    std::atomic<bool> open{false};
    std::atomic<bool> broken{true};
    std::atomic<USHORT> port{0};
    std::atomic<ULONG> addr{0};

    ~Channel()
    {
        if (bio)
            BIO_free_all(bio);
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

DRDA_Network::DRDA_Network(logger::Logger& logger) : __chan(std::make_shared<Channel>()), __logger(&logger)
{
    // The initialisation calls of older OpenSSL; from 1.1 on they only make
    // sure the library's strings and algorithms are loaded.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

DRDA_Network::DRDA_Network(const DRDA_Network& other) : __chan(other.__chan), __logger(other.__logger) {}

DRDA_Network& DRDA_Network::operator=(const DRDA_Network& other)
{
    __chan = other.__chan;
    __logger = other.__logger;
    return *this;
}

DRDA_Network::~DRDA_Network() {}

std::unique_lock<std::recursive_mutex> DRDA_Network::exchange() const
{
    return std::unique_lock<std::recursive_mutex>(__chan->exchange);
}

USHORT DRDA_Network::port() const { return __chan->port; }
ULONG DRDA_Network::addr() const { return __chan->addr; }
bool DRDA_Network::connected() const { return __chan->open; }
bool DRDA_Network::broken() const { return __chan->broken; }
void DRDA_Network::markBroken() { __chan->broken = true; }

void DRDA_Network::closeChannelLocked()
{
    Channel& c = *__chan;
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
    ERR_clear_error();
}

void DRDA_Network::adopt(BIO* bio, SSL_CTX* ctx)
{
    auto lock = exchange();
    closeChannelLocked();
    Channel& c = *__chan;
    c.bio = bio;
    c.ctx = ctx;
    if (!bio)
        return;
    int fd = -1;
    if (BIO_get_fd(bio, &fd) < 0)
        fd = -1;
    c.fd = fd;
    if (fd >= 0) {
        struct sockaddr_storage ss;
        socklen_t len = sizeof(ss);
        std::memset(&ss, 0, sizeof(ss));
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
    c.broken = false;
    c.open = true;
}

bool DRDA_Network::connect(const char* host_and_port, SSL_Config& ssl_config)
{
    auto lock = exchange();
    closeChannelLocked();
    BIO* bio = nullptr;
    SSL_CTX* ctx = nullptr;
    if (!host_and_port || !ssl_config.sslConnect(&bio, &ctx, host_and_port, *__logger)) {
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

void DRDA_Network::disconnect()
{
    // Wake a receive blocked on another thread, then wait for its exchange.
    int fd = __chan->fd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    auto lock = exchange();
    closeChannelLocked();
}

bool DRDA_Network::sendN(const void* pv, size_t length)
{
    BIO* bio = __chan->bio;
    const char* p = static_cast<const char*>(pv);
    size_t done = 0;
    while (done < length) {
        int want = static_cast<int>(std::min<size_t>(length - done, INT_MAX));
        ERR_clear_error();
        int n = BIO_write(bio, p + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (BIO_should_retry(bio))
            continue;
        std::string err = takeSslError();
        DRDA_LOG_DEBUG(*__logger, "write to the server failed (%s)", err.c_str());
        return false;
    }
    return true;
}

bool DRDA_Network::readN(void* pv, size_t length)
{
    BIO* bio = __chan->bio;
    char* p = static_cast<char*>(pv);
    size_t done = 0;
    while (done < length) {
        int want = static_cast<int>(std::min<size_t>(length - done, INT_MAX));
        ERR_clear_error();
        int n = BIO_read(bio, p + done, want);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (BIO_should_retry(bio))
            continue;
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
    if (!__chan->open || __chan->broken || !__chan->bio)
        return false;
    size_t s = buf_out.size();
    if (s < 3)
        return false;
    const UCHAR* src = buf_out.data() + 2;
    size_t r = s - 2;

    std::vector<UCHAR> out;
    out.reserve(s + 2 * ((s - 2) / SEGMENT_DATA) + 2);
    while (r > 0) {
        size_t n;
        USHORT header;
        if (r > SEGMENT_DATA) {
            n = SEGMENT_DATA;
            header = 0xFFFF;
        } else {
            n = r;
            header = static_cast<USHORT>(r + 2);
        }
        out.push_back(static_cast<UCHAR>(header >> 8));
        out.push_back(static_cast<UCHAR>(header & 0xFF));
        out.insert(out.end(), src, src + n);
        src += n;
        r -= n;
    }
    if (!sendN(out.data(), out.size())) {
        __chan->broken = true;
        return false;
    }
    return true;
}

bool DRDA_Network::fail(types::buffer& buf_in)
{
    buf_in.clear();
    __chan->broken = true;
    ERR_clear_error();
    return false;
}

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
        size_t segLen = static_cast<size_t>(((hdr[0] << 8) | hdr[1]) & 0x7FFF);
        bool more = (hdr[0] & 0x80) != 0;
        if (segLen < 2) {
            DRDA_LOG_DEBUG(*__logger, "received a DSS segment length of %zu", segLen);
            return fail(buf_in);
        }
        buf_in.resize(segLen);
        UCHAR* data = buf_in.data();
        data[0] = hdr[0];
        data[1] = hdr[1];
        if (!readN(data + 2, segLen - 2))
            return fail(buf_in);
        size_t total = segLen;

        while (more) {
            if (!readN(hdr, 2))
                return fail(buf_in);
            segLen = static_cast<size_t>(((hdr[0] << 8) | hdr[1]) & 0x7FFF);
            more = (hdr[0] & 0x80) != 0;
            if (segLen < 2) {
                DRDA_LOG_DEBUG(*__logger, "received a DSS continuation segment length of %zu", segLen);
                return fail(buf_in);
            }
            size_t add = segLen - 2;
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

        if (buf_in.data()[2] == DDMID_COMPRESSED) {
            const char* comp = reinterpret_cast<const char*>(buf_in.data()) + DSS_HEADER;
            size_t compLen = total - DSS_HEADER;
            size_t u = 0;
            if (!snappy::GetUncompressedLength(comp, compLen, &u)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::GetUncompressedLength() failed for bufferlen: %zu", total);
                return fail(buf_in);
            }
            if (u > MAX_FRAME_SIZE - DSS_HEADER) {
                DRDA_LOG_DEBUG(*__logger, "compressed frame announces %zu bytes, above the frame limit", u);
                return fail(buf_in);
            }
            if (!snappy::IsValidCompressedBuffer(comp, compLen)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::RawUncompress() failed for uncompressed buflen: %zu", u);
                return fail(buf_in);
            }
            // The compressed block moves aside so that the object can be
            // decompressed straight into the frame.
            std::unique_ptr<char[]> block(new char[compLen ? compLen : 1]);
            std::memcpy(block.get(), comp, compLen);
            buf_in.resize(DSS_HEADER + u);
            if (!snappy::RawUncompress(block.get(), compLen, reinterpret_cast<char*>(buf_in.data()) + DSS_HEADER)) {
                DRDA_LOG_DEBUG(*__logger, "snappy::RawUncompress() failed for uncompressed buflen: %zu", u);
                return fail(buf_in);
            }
        }
        buf_in.seek(0);
        return true;
    } catch (const std::bad_alloc&) {
        DRDA_LOG_DEBUG(*__logger, "out of memory while receiving a frame");
        return fail(buf_in);
    } catch (const DRDAException&) {
        return fail(buf_in);
    }
}

} // namespace net
} // namespace drda
