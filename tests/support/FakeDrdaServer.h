// A scripted DRDA server on loopback for tests of what a real server never sends: compressed and segmented
// replies, malformed frames, peers that stall or close mid-exchange, TLS certificates that do not match.
//
// The server listens on 127.0.0.1 on a free port. Every accepted connection runs the next script added with
// addConnection() in a thread of its own; connections beyond the scripts are closed at once (and counted as a
// failure). A script is a list of steps:
//
//   FakeDrdaServer server;
//   server.addConnection(Script()
//       .expect(0x1041)                           // read one request chain, record it, check its code point
//       .send(frames::dss(0x02, 1, excsatrd))     // write raw bytes
//       .expect()
//       .stall(gate)                              // wait until the test calls gate->release()
//       .close());                                // orderly close; reset() closes with a TCP reset
//
// After the last step (unless it closed) the connection waits for the client to close it. A request chain that
// still arrives is recorded, counted as a failure, and answered by closing the connection (so a client waiting
// for a reply sees the end of the stream instead of hanging); a test can thus assert that nothing more was sent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/DssFrames.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace tavlor_test {

// One request chain as the client sent it: frames up to the first without the chained flag.
struct Chain {
  std::vector<frames::Frame> frames;

  size_t wireSize() const;
  // Code point of the first frame's first DDM object, 0 when there is none.
  uint16_t codePoint() const { return frames.empty() ? 0 : frames.front().codePoint(); }
};

// The chains of `all` whose code point is `cp`, in order.
std::vector<Chain> requestsOfKind(const std::vector<Chain>& all, uint16_t cp);

// A point where a script waits until the test releases it.
class Gate {
 public:
  void release();
  // Blocks until a script has reached this gate (returns at once when one already has).
  void waitReached();
  bool reached() const;

  // Used by the server: marks the gate reached and waits until it is released.
  void pass();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_reached = false;
  bool m_released = false;
};

class Script {
 public:
  // Computes reply bytes from the chain read last (for example to echo its correlator).
  using Responder = std::function<Bytes(const Chain& last)>;

  // Reads one request chain and records it. With a non-zero code point, a chain whose first frame carries
  // another one is recorded as a failure (the script goes on).
  Script& expect(uint16_t codePoint = 0);
  // Writes the bytes as they are.
  Script& send(Bytes bytes);
  Script& send(Responder responder);
  // expect(codePoint) followed by send(bytes).
  Script& reply(uint16_t codePoint, Bytes bytes);
  // Waits at the gate until the test releases it (or the server stops).
  Script& stall(std::shared_ptr<Gate> gate);
  // Closes the connection: shutdown and close (FIN).
  Script& close();
  // Closes the connection with a TCP reset (SO_LINGER 0), so the client's next write or read fails.
  Script& reset();

 private:
  friend class FakeDrdaServer;
  enum class Kind { Expect, Send, Stall, Close, Reset };
  struct Step {
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    uint16_t codePoint = 0;
    Bytes bytes;
    Responder responder;
    std::shared_ptr<Gate> gate;
  };
  std::vector<Step> m_steps;
};

class FakeDrdaServer {
 public:
  struct TlsOptions {
    std::string certFile;  // server certificate chain (PEM)
    std::string keyFile;   // its private key (PEM, unencrypted)
  };

  // Plain TCP. Throws std::runtime_error when the listener cannot be set up.
  FakeDrdaServer();
  // Every connection is TLS; a failed handshake ends the connection and is recorded as a failure.
  explicit FakeDrdaServer(const TlsOptions& tls);
  // Stops: closes every connection, releases every gate, joins every thread.
  ~FakeDrdaServer();
  FakeDrdaServer(const FakeDrdaServer&) = delete;
  FakeDrdaServer& operator=(const FakeDrdaServer&) = delete;

  uint16_t port() const { return m_port; }
  std::string host() const { return "127.0.0.1"; }
  std::string hostAndPort() const { return host() + ":" + std::to_string(m_port); }

  // The script for the next connection accepted (connections take the scripts in the order added).
  void addConnection(Script script);

  // Connections accepted so far.
  size_t connectionCount() const;
  // Chains recorded so far on connection `index` (0-based, in the order accepted).
  std::vector<Chain> requests(size_t index) const;
  // All chains recorded so far, over every connection in order.
  std::vector<Chain> allRequests() const;
  // Problems seen: unexpected code points, malformed frames, an end of stream where a chain was expected,
  // requests after the end of a script, failed TLS handshakes, connections without a script.
  std::vector<std::string> failures() const;

  // Waits until connection `index` has been accepted and has ended (its script done and the client gone, or
  // closed by the script). False when that does not happen within `limit`: a guard against hanging tests.
  bool waitFinished(size_t index, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Closes everything and joins the threads; called by the destructor.
  void stop();

 private:
  struct Connection;

  void start();
  void acceptLoop();
  void run(Connection& c, Script script);
  void fail(const std::string& what);

  int m_listenFd = -1;
  uint16_t m_port = 0;
  SSL_CTX* m_ctx = nullptr;
  std::thread m_acceptThread;
  std::atomic<bool> m_stopping{false};

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Script> m_scripts;
  size_t m_nextScript = 0;
  std::vector<std::unique_ptr<Connection>> m_connections;
  std::vector<std::string> m_failures;
  std::vector<std::shared_ptr<Gate>> m_gates;
};

}  // namespace tavlor_test
