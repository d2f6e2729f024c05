// The live Derby servers of scripts/test-server.sh, as its environment file describes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavlor_test {

struct LiveServer {
  std::string host;           // TAVLOR_TEST_HOST
  uint16_t port = 0;          // TAVLOR_TEST_PORT: plain TCP, database tavlordb
  uint16_t sslBasicPort = 0;  // TAVLOR_TEST_SSL_BASIC_PORT: -ssl basic
  uint16_t sslPeerPort = 0;   // TAVLOR_TEST_SSL_PEER_PORT: -ssl peerAuthentication
  uint16_t noDatabasePort = 0;  // TAVLOR_TEST_NODB_PORT: plain TCP, no database
  std::string database;       // TAVLOR_TEST_DATABASE
  std::string uid, pwd;       // TAVLOR_TEST_UID, TAVLOR_TEST_PWD
  std::string uid2, pwd2;     // TAVLOR_TEST_UID2, TAVLOR_TEST_PWD2
  std::string certDir;        // TAVLOR_TEST_CERT_DIR
  std::string caFile;         // TAVLOR_TEST_CA_FILE: the servers' certificate (SAN localhost, 127.0.0.1)
  std::string clientCert, clientKey;   // TAVLOR_TEST_CLIENT_CERT, TAVLOR_TEST_CLIENT_KEY: accepted by sslPeerPort
  std::string clientKeyEncrypted;      // TAVLOR_TEST_CLIENT_KEY_ENCRYPTED
  std::string clientKeyPassphrase;     // TAVLOR_TEST_CLIENT_KEY_PASSPHRASE
  std::string untrustedCert, untrustedKey;  // TAVLOR_TEST_UNTRUSTED_CERT/_KEY: refused by sslPeerPort
  std::string derbyHome;      // TAVLOR_TEST_DERBY_HOME: system home of the plain server
  std::string derbyLog;       // TAVLOR_TEST_DERBY_LOG: its derby.log

  // Reads the environment; empty when TAVLOR_TEST_HOST or TAVLOR_TEST_PORT is not set.
  static std::optional<LiveServer> fromEnvironment();
  // Whether a missing server must fail the test rather than skip it (TAVLOR_TEST_REQUIRE_LIVE=1).
  static bool required();

  // "host:port", as OpenSSL's connect BIO and the URL setting take it.
  std::string hostAndPort(uint16_t p) const { return host + ":" + std::to_string(p); }
};

}  // namespace tavlor_test

// Skips the test when `found` (a std::optional<LiveServer>) holds no server, or fails it instead when
// TAVLOR_TEST_REQUIRE_LIVE=1, as scripts/test.sh sets. For a test body or a fixture's SetUp.
#define TAVLOR_SKIP_WITHOUT_SERVER(found)                                                                 \
  if (!(found)) {                                                                                       \
    if (::tavlor_test::LiveServer::required()) FAIL() << "TAVLOR_TEST_REQUIRE_LIVE=1 but no server set"; \
    GTEST_SKIP() << "no live server: run scripts/test-server.sh start and source its environment file"; \
  }

// Declares `const tavlor_test::LiveServer& var` for the server of the environment, or skips the test when
// there is none (see TAVLOR_SKIP_WITHOUT_SERVER).
#define TAVLOR_LIVE_SERVER(var)                                      \
  auto var##_found = ::tavlor_test::LiveServer::fromEnvironment();   \
  TAVLOR_SKIP_WITHOUT_SERVER(var##_found)                            \
  const ::tavlor_test::LiveServer& var = *var##_found
