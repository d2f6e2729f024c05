/*
 * Reads the live-server settings from TAVLOR_TEST_* environment variables. An unset variable reads
 * as an empty string and an unparsable port as 0, so only the host and the main port decide
 * whether a server is present.
 */
#include "support/LiveServer.h"

#include <cstdlib>

namespace tavlor_test {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

uint16_t envPort(const char* name) {
  std::string v = env(name);
  char* end = nullptr;
  unsigned long p = std::strtoul(v.c_str(), &end, 10);
  // Only a whole decimal string up to 65535 counts: "1527" gives 1527, while "1527x", "70000" and
  // "" all give 0, the same as an unset variable.
  return (!v.empty() && *end == '\0' && p <= 65535) ? uint16_t(p) : 0;
}

}  // namespace

std::optional<LiveServer> LiveServer::fromEnvironment() {
  LiveServer s;
  s.host = env("TAVLOR_TEST_HOST");
  s.port = envPort("TAVLOR_TEST_PORT");
  // The other ports and paths are read only when both are set, and each of them may stay 0 or
  // empty.
  if (s.host.empty() || s.port == 0) return std::nullopt;
  s.sslBasicPort = envPort("TAVLOR_TEST_SSL_BASIC_PORT");
  s.sslPeerPort = envPort("TAVLOR_TEST_SSL_PEER_PORT");
  s.noDatabasePort = envPort("TAVLOR_TEST_NODB_PORT");
  s.database = env("TAVLOR_TEST_DATABASE");
  s.uid = env("TAVLOR_TEST_UID");
  s.pwd = env("TAVLOR_TEST_PWD");
  s.uid2 = env("TAVLOR_TEST_UID2");
  s.pwd2 = env("TAVLOR_TEST_PWD2");
  s.certDir = env("TAVLOR_TEST_CERT_DIR");
  s.caFile = env("TAVLOR_TEST_CA_FILE");
  s.clientCert = env("TAVLOR_TEST_CLIENT_CERT");
  s.clientKey = env("TAVLOR_TEST_CLIENT_KEY");
  s.clientKeyEncrypted = env("TAVLOR_TEST_CLIENT_KEY_ENCRYPTED");
  s.clientKeyPassphrase = env("TAVLOR_TEST_CLIENT_KEY_PASSPHRASE");
  s.untrustedCert = env("TAVLOR_TEST_UNTRUSTED_CERT");
  s.untrustedKey = env("TAVLOR_TEST_UNTRUSTED_KEY");
  s.derbyHome = env("TAVLOR_TEST_DERBY_HOME");
  s.derbyLog = env("TAVLOR_TEST_DERBY_LOG");
  return s;
}

// Any value but exactly "1", such as "true", leaves it off.
bool LiveServer::required() { return env("TAVLOR_TEST_REQUIRE_LIVE") == "1"; }

}  // namespace tavlor_test
