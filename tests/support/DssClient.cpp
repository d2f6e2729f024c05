/*
 * Opens a blocking TCP socket, optionally wraps it in an OpenSSL client session, and moves raw
 * bytes and whole DSS frames over it. The two factories set the connection up in full and throw on
 * any failure; the returned unique_ptr then releases whatever was already built through close().
 * send() and readExact() choose the TLS or the plain path on each call from whether m_ssl is set.
 * Every frame-level read goes through readExact() by way of frames::readFrame. close() resets each
 * handle it frees, so the destructor and an explicit close can both run.
 */
#include "support/DssClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace tavlor_test {

namespace {

// Appends every error queued in this thread to `what`, draining OpenSSL's queue; with an empty
// queue the text is `what` alone.
std::string openSslError(const std::string& what) {
  std::string text = what;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  return text;
}

// Blocks SIGPIPE in this thread for the scope, and consumes one raised meanwhile, so that a write to a closed
// TLS connection answers an error instead of ending the test process.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
  }
  ~SigpipeGuard() {
    // When SIGPIPE was already blocked on entry, the mask and any pending signal belong to the
    // caller and are left as they are.
    if (sigismember(&m_old, SIGPIPE)) return;
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE raised by a write under the guard is still pending; taking it with a zero timeout
    // keeps it from being delivered, and ending the process, once the old mask is restored.
    if (sigismember(&pending, SIGPIPE)) {
      timespec zero{0, 0};
      sigtimedwait(&m_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }

 private:
  sigset_t m_set;
  sigset_t m_old;
};

}  // namespace

// Tries each resolved address, IPv4 or IPv6, in order and keeps the first socket that connects; -1
// when resolution fails or no address accepts.
int connectTcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    // Disables Nagle so small request frames leave at once instead of waiting for more data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

std::unique_ptr<DssClient> DssClient::connect(const std::string& host, uint16_t port) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<DssClient> c(new DssClient());
  c->m_fd = connectTcp(host, port);
  if (c->m_fd < 0) throw std::runtime_error("cannot connect to " + host + ":" + std::to_string(port));
  return c;
}

std::unique_ptr<DssClient> DssClient::connectTls(const std::string& host, uint16_t port, const TlsOptions& tls) {
  std::unique_ptr<DssClient> c = connect(host, port);
  // Starts with an empty queue so a thrown message lists only errors from this setup.
  ERR_clear_error();
  c->m_ctx = SSL_CTX_new(TLS_client_method());
  if (!c->m_ctx) throw std::runtime_error(openSslError("SSL_CTX_new"));
  if (!tls.certFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(c->m_ctx, tls.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(c->m_ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error(openSslError("client certificate " + tls.certFile));
  }
  if (!tls.caFile.empty()) {
    if (SSL_CTX_load_verify_locations(c->m_ctx, tls.caFile.c_str(), nullptr) != 1)
      throw std::runtime_error(openSslError("CA file " + tls.caFile));
    // Without a CA file no verify mode is set, so the handshake accepts any server certificate.
    SSL_CTX_set_verify(c->m_ctx, SSL_VERIFY_PEER, nullptr);
  }
  c->m_ssl = SSL_new(c->m_ctx);
  if (!c->m_ssl) throw std::runtime_error(openSslError("SSL_new"));
  // A host is checked only together with a CA file. An IP literal is matched against the
  // certificate's IP entries and sent without SNI, which carries names only; a name is both
  // checked and sent as SNI.
  if (!tls.caFile.empty() && !tls.verifyHost.empty()) {
    in6_addr ip;
    // in6_addr is large enough for either address form; the parsed value itself is discarded.
    bool literal = inet_pton(AF_INET, tls.verifyHost.c_str(), &ip) == 1 ||
                   inet_pton(AF_INET6, tls.verifyHost.c_str(), &ip) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(c->m_ssl);
    if (literal) {
      X509_VERIFY_PARAM_set1_ip_asc(param, tls.verifyHost.c_str());
    } else {
      SSL_set1_host(c->m_ssl, tls.verifyHost.c_str());
      SSL_set_tlsext_host_name(c->m_ssl, tls.verifyHost.c_str());
    }
  }
  SSL_set_fd(c->m_ssl, c->m_fd);
  if (SSL_connect(c->m_ssl) != 1) {
    // A failed certificate verification leaves its reason here rather than in the error queue, so
    // it is added to the message.
    long verify = SSL_get_verify_result(c->m_ssl);
    std::string what = "TLS handshake";
    if (verify != X509_V_OK) what += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    throw std::runtime_error(openSslError(what));
  }
  return c;
}

DssClient::~DssClient() { close(); }

void DssClient::close() {
  // The session goes before the context it was made from; the socket is closed on its own below.
  if (m_ssl) {
    SSL_free(m_ssl);
    m_ssl = nullptr;
  }
  if (m_ctx) {
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool DssClient::send(const Bytes& bytes) {
  if (m_fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    if (m_ssl) {
      // TLS writes go through OpenSSL's socket BIO, which does not use MSG_NOSIGNAL.
      SigpipeGuard guard;
      ERR_clear_error();
      // SSL_write may take fewer bytes than offered, so the loop resumes at `done`.
      int n = SSL_write(m_ssl, bytes.data() + done, int(bytes.size() - done));
      if (n <= 0) return false;
      done += size_t(n);
    } else {
      ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      // An interrupted call is retried; zero bytes or any other error means the connection is
      // gone.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
  }
  return true;
}

bool DssClient::readExact(uint8_t* dst, size_t n) {
  if (m_fd < 0) return false;
  size_t done = 0;
  while (done < n) {
    if (m_ssl) {
      ERR_clear_error();
      int r = SSL_read(m_ssl, dst + done, int(n - done));
      // Zero or below covers both a closed peer and an error; a short read just continues the
      // loop.
      if (r <= 0) return false;
      done += size_t(r);
    } else {
      ssize_t r = ::recv(m_fd, dst + done, n - done, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += size_t(r);
    }
  }
  return true;
}

frames::ReadResult DssClient::read(frames::Frame& out, std::string& error) {
  return frames::readFrame([this](uint8_t* d, size_t n) { return readExact(d, n); }, out, error);
}

std::vector<frames::Frame> DssClient::readChain() {
  std::vector<frames::Frame> chain;
  for (;;) {
    frames::Frame f;
    std::string error;
    // Any end or malformed frame before the chain completes discards the frames read so far.
    if (read(f, error) != frames::ReadResult::Frame) return {};
    chain.push_back(std::move(f));
    if (!chain.back().chained()) return chain;
  }
}

Bytes DssClient::readToEnd() {
  Bytes all;
  uint8_t b;
  while (readExact(&b, 1)) all.push_back(b);
  return all;
}

bool DssClient::inputPending() {
  if (m_fd < 0) return false;
  // Decrypted bytes buffered inside OpenSSL do not show on the socket, so they are checked first.
  if (m_ssl && SSL_pending(m_ssl) > 0) return true;
  pollfd p{m_fd, POLLIN, 0};
  // A zero timeout makes this a check only; a peer that closed also makes the socket readable.
  return poll(&p, 1, 0) > 0;
}

}  // namespace tavlor_test
