/*
 * Runs a scripted DRDA peer on a loopback port for tests. The constructors bind an ephemeral port
 * and start acceptLoop(), which hands each arriving connection the next script added with
 * addConnection() and runs it on its own thread; a connection beyond the scripts is recorded as a
 * failure and closed. run() walks the script's steps: reading and recording request chains,
 * writing fixed or computed replies, stalling on gates, or closing. m_mutex guards the connection
 * list, each connection's fd, chains and finished flag, and the failures, while m_cv wakes
 * waitFinished() when a connection ends; stop() shuts sockets down and joins every thread.
 */
#include "support/FakeDrdaServer.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <stdexcept>

namespace tavlor_test {

namespace {

// Drains this thread's OpenSSL queue into one line joined by "; ", with a fixed text when nothing
// was queued.
std::string openSslErrors() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "no OpenSSL error queued" : text;
}

// The server's threads never take SIGPIPE: a client that went away makes the write fail instead.
void blockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  // Affects only the calling thread, so acceptLoop() and each run() call it for themselves.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

// ---- Chain, Gate, Script ----

size_t Chain::wireSize() const {
  size_t n = 0;
  for (const frames::Frame& f : frames) n += f.wire.size();
  return n;
}

// Keeps copies of the chains whose code point equals `cp`, in their original order.
std::vector<Chain> requestsOfKind(const std::vector<Chain>& all, uint16_t cp) {
  std::vector<Chain> out;
  for (const Chain& c : all)
    if (c.codePoint() == cp) out.push_back(c);
  return out;
}

void Gate::release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Release is sticky: a gate passed after release returns at once.
  m_released = true;
  m_cv.notify_all();
}

void Gate::waitReached() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_reached; });
}

bool Gate::reached() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reached;
}

void Gate::pass() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Signals the test before blocking, so waitReached() can return while this thread waits for
  // release().
  m_reached = true;
  m_cv.notify_all();
  m_cv.wait(lock, [this] { return m_released; });
}

Script& Script::expect(uint16_t codePoint) {
  Step s(Kind::Expect);
  s.codePoint = codePoint;
  m_steps.push_back(std::move(s));
  return *this;
}

Script& Script::send(Bytes bytes) {
  Step s(Kind::Send);
  s.bytes = std::move(bytes);
  m_steps.push_back(std::move(s));
  return *this;
}

Script& Script::send(Responder responder) {
  Step s(Kind::Send);
  s.responder = std::move(responder);
  m_steps.push_back(std::move(s));
  return *this;
}

// Shorthand for an expect step followed by a send step.
Script& Script::reply(uint16_t codePoint, Bytes bytes) { return expect(codePoint).send(std::move(bytes)); }

Script& Script::stall(std::shared_ptr<Gate> gate) {
  Step s(Kind::Stall);
  s.gate = std::move(gate);
  m_steps.push_back(std::move(s));
  return *this;
}

Script& Script::close() {
  m_steps.emplace_back(Kind::Close);
  return *this;
}

Script& Script::reset() {
  m_steps.emplace_back(Kind::Reset);
  return *this;
}

// ---- the server ----

struct FakeDrdaServer::Connection {
  // Position in m_connections, used in failure messages and by requests().
  size_t index = 0;
  int fd = -1;           // guarded by the server's mutex; -1 once closed
  SSL* ssl = nullptr;    // used by the connection's thread only
  std::thread thread;
  std::vector<Chain> chains;  // guarded by the server's mutex
  bool finished = false;      // guarded by the server's mutex
};

FakeDrdaServer::FakeDrdaServer() { start(); }

FakeDrdaServer::FakeDrdaServer(const TlsOptions& tls) {
  ERR_clear_error();
  m_ctx = SSL_CTX_new(TLS_server_method());
  if (!m_ctx) throw std::runtime_error("SSL_CTX_new: " + openSslErrors());
  // An encrypted key fails to load instead of prompting on the terminal.
  SSL_CTX_set_default_passwd_cb(m_ctx, [](char*, int, int, void*) { return 0; });
  // check_private_key confirms the key belongs to the loaded certificate.
  if (SSL_CTX_use_certificate_chain_file(m_ctx, tls.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(m_ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(m_ctx) != 1) {
    std::string why = openSslErrors();
    // The destructor does not run when a constructor throws, so the context is freed here.
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
    throw std::runtime_error("fake server certificate " + tls.certFile + ": " + why);
  }
  start();
}

FakeDrdaServer::~FakeDrdaServer() {
  stop();
  if (m_ctx) SSL_CTX_free(m_ctx);
}

void FakeDrdaServer::start() {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) throw std::runtime_error("fake server: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, read back through getsockname.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 16) != 0 ||
      getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m_listenFd);
    m_listenFd = -1;
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  }
  m_port = ntohs(addr.sin_port);
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

void FakeDrdaServer::stop() {
  // exchange makes stop() run once; the destructor calling it again returns here.
  if (m_stopping.exchange(true)) return;
  // Wakes the accept call; the listener is closed once the accept thread has ended.
  shutdown(m_listenFd, SHUT_RDWR);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  ::close(m_listenFd);
  m_listenFd = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& c : m_connections)
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    // Releases every gate a script registered, so a thread stalled in pass() can go on.
    for (auto& g : m_gates) g->release();
  }
  // Joined without the mutex, which each run() takes before it ends; the list no longer grows
  // because the accept thread has already ended.
  for (auto& c : m_connections)
    if (c->thread.joinable()) c->thread.join();
}

void FakeDrdaServer::addConnection(Script script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Gates are collected here so stop() can release them even when their step never runs.
  for (const Script::Step& s : script.m_steps)
    if (s.gate) m_gates.push_back(s.gate);
  m_scripts.push_back(std::move(script));
}

size_t FakeDrdaServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections.size();
}

std::vector<Chain> FakeDrdaServer::requests(size_t index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_connections.size()) return {};
  // Returns a copy, so the caller may read it while the connection is still recording.
  return m_connections[index]->chains;
}

std::vector<Chain> FakeDrdaServer::allRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Chain> all;
  for (const auto& c : m_connections) all.insert(all.end(), c->chains.begin(), c->chains.end());
  return all;
}

std::vector<std::string> FakeDrdaServer::failures() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failures;
}

bool FakeDrdaServer::waitFinished(size_t index, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Also waits while connection `index` has not arrived yet; false when the limit passes first.
  return m_cv.wait_for(lock, limit,
                       [&] { return index < m_connections.size() && m_connections[index]->finished; });
}

void FakeDrdaServer::fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.push_back(what);
}

void FakeDrdaServer::acceptLoop() {
  blockSigpipe();
  for (;;) {
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Any other error ends the loop, which is how stop() ends it by shutting the listener down.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A connection accepted after stop() began is closed without a thread.
    if (m_stopping) {
      ::close(fd);
      return;
    }
    auto c = std::make_unique<Connection>();
    c->index = m_connections.size();
    c->fd = fd;
    // Connections live behind unique_ptr, so this reference stays valid as the vector grows.
    Connection& ref = *c;
    if (m_nextScript < m_scripts.size()) {
      // Scripts are handed out in order of arrival; each thread gets its own copy.
      Script script = m_scripts[m_nextScript++];
      ref.thread = std::thread([this, &ref, script] { run(ref, script); });
    } else {
      m_failures.push_back("connection " + std::to_string(c->index) + " arrived without a script");
      ::close(fd);
      c->fd = -1;
      // Marked finished at once so waitFinished() on this index does not wait out its limit.
      c->finished = true;
      m_cv.notify_all();
    }
    m_connections.push_back(std::move(c));
  }
}

void FakeDrdaServer::run(Connection& c, Script script) {
  blockSigpipe();
  const std::string who = "connection " + std::to_string(c.index) + ": ";
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The fd is copied under the mutex; afterwards only closeSocket changes c.fd.
    fd = c.fd;
  }

  auto readExact = [&](uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (c.ssl) {
        ERR_clear_error();
        int r = SSL_read(c.ssl, dst + done, int(n - done));
        if (r <= 0) return false;
        done += size_t(r);
      } else {
        ssize_t r = recv(fd, dst + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
      }
    }
    return true;
  };
  auto writeAll = [&](const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      if (c.ssl) {
        ERR_clear_error();
        int r = SSL_write(c.ssl, bytes.data() + done, int(bytes.size() - done));
        if (r <= 0) return false;
        done += size_t(r);
      } else {
        ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
      }
    }
    return true;
  };
  // Reads one chain; false at the end of the stream or on a malformed frame (recorded as a failure unless
  // the stream ended cleanly before a chain began and `endIsFine`).
  auto readChain = [&](Chain& chain, bool endIsFine) {
    for (;;) {
      frames::Frame f;
      std::string error;
      frames::ReadResult r = frames::readFrame(readExact, f, error);
      if (r == frames::ReadResult::EndOfStream) {
        if (!chain.frames.empty())
          fail(who + "stream ended inside a chain");
        else if (!endIsFine && !m_stopping)
          fail(who + "stream ended where a request chain was expected");
        return false;
      }
      if (r == frames::ReadResult::Malformed) {
        // Errors caused by stop() shutting the socket down are not recorded.
        if (!m_stopping) fail(who + error);
        return false;
      }
      bool more = f.chained();
      chain.frames.push_back(std::move(f));
      if (!more) return true;
    }
  };
  auto closeSocket = [&](bool reset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The fd may already be closed by an earlier Close or Reset step.
    if (c.fd < 0) return;
    if (reset) {
      // Linger on with a zero timeout makes close() send a reset instead of an orderly end.
      linger l{1, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      shutdown(c.fd, SHUT_RDWR);
    }
    ::close(c.fd);
    c.fd = -1;
  };

  bool open = true;
  if (m_ctx) {
    c.ssl = SSL_new(m_ctx);
    ERR_clear_error();
    // A failed handshake skips every step but still frees the session and closes the socket below.
    if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1 || SSL_accept(c.ssl) != 1) {
      fail(who + "TLS handshake failed: " + openSslErrors());
      open = false;
    }
  }

  // The most recent chain read, passed to responders; empty before the first expect step.
  Chain last;
  for (size_t i = 0; open && i < script.m_steps.size(); ++i) {
    const Script::Step& step = script.m_steps[i];
    switch (step.kind) {
      case Script::Kind::Expect: {
        Chain chain;
        bool ok = readChain(chain, false);
        if (!chain.frames.empty()) {
          // Code point 0 accepts any request; a mismatch is recorded, but the chain is still kept
          // and the script goes on.
          if (step.codePoint != 0 && chain.codePoint() != step.codePoint)
            fail(who + "expected code point " + std::to_string(step.codePoint) + ", got " +
                 std::to_string(chain.codePoint()));
          std::lock_guard<std::mutex> lock(m_mutex);
          c.chains.push_back(chain);
        }
        last = std::move(chain);
        open = ok;
        break;
      }
      case Script::Kind::Send:
        // A responder, when set, builds the reply from the last chain; otherwise the fixed bytes
        // are sent.
        if (!writeAll(step.responder ? step.responder(last) : step.bytes)) {
          if (!m_stopping) fail(who + "the client went away before a reply was written");
          open = false;
        }
        break;
      case Script::Kind::Stall:
        step.gate->pass();
        // A gate released by stop() ends the script instead of running further steps.
        open = !m_stopping;
        break;
      case Script::Kind::Close:
      case Script::Kind::Reset:
        closeSocket(step.kind == Script::Kind::Reset);
        open = false;
        break;
    }
  }
  // Script done: wait for the client to close. A request that still arrives is recorded as a failure and
  // answered by closing the connection, so a client waiting for its reply does not hang.
  if (open) {
    Chain chain;
    // An end of stream here is the expected outcome and is not recorded.
    readChain(chain, true);
    if (!chain.frames.empty()) {
      fail(who + "request chain after the end of the script (code point " + std::to_string(chain.codePoint()) +
           ")");
      std::lock_guard<std::mutex> lock(m_mutex);
      c.chains.push_back(std::move(chain));
    }
  }

  if (c.ssl) {
    SSL_free(c.ssl);
    c.ssl = nullptr;
  }
  // Does nothing when a Close or Reset step already closed the socket.
  closeSocket(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Set last, after the socket is closed, so a waiter sees the connection fully done.
  c.finished = true;
  m_cv.notify_all();
}

}  // namespace tavlor_test
