// A minimal blocking DSS client for tests: one TCP connection, optionally inside TLS, that writes raw bytes
// and reads whole frames. It exists to probe servers (the live Derby, the fake server), not to test the
// library's own network layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/DssFrames.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavlor_test {

class DssClient {
 public:
  struct TlsOptions {
    std::string caFile;      // verify the server against this PEM file; empty: no verification
    std::string verifyHost;  // with caFile: the host name (or IP literal) the certificate must match; sent as SNI
    std::string certFile;    // client certificate (PEM), optional
    std::string keyFile;     // its private key (PEM)
  };

  // Connects to host:port over TCP; throws std::runtime_error on failure.
  static std::unique_ptr<DssClient> connect(const std::string& host, uint16_t port);
  // Connects and completes the TLS handshake; throws std::runtime_error with OpenSSL's reason on failure.
  static std::unique_ptr<DssClient> connectTls(const std::string& host, uint16_t port, const TlsOptions& tls);

  ~DssClient();
  DssClient(const DssClient&) = delete;
  DssClient& operator=(const DssClient&) = delete;

  // Writes all bytes; false when the connection is gone (never raises SIGPIPE).
  bool send(const Bytes& bytes);
  // Reads the next frame.
  frames::ReadResult read(frames::Frame& out, std::string& error);
  // Reads frames up to and including the first one without the chained flag; empty when the stream ended or
  // a frame was malformed before the chain was complete.
  std::vector<frames::Frame> readChain();
  // Reads whatever arrives until the peer closes the connection.
  Bytes readToEnd();
  // Whether input is waiting right now (no waiting).
  bool inputPending();
  // Closes the connection (orderly); later calls fail.
  void close();

 private:
  DssClient() = default;
  bool readExact(uint8_t* dst, size_t n);

  int m_fd = -1;
  SSL_CTX* m_ctx = nullptr;
  SSL* m_ssl = nullptr;
};

// Opens a blocking TCP connection to a loopback or named host; -1 on failure.
int connectTcp(const std::string& host, uint16_t port);

}  // namespace tavlor_test
