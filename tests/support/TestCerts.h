// Throw-away certificates for TLS tests, made in-process with OpenSSL and written as PEM files into a
// temporary folder that is removed with the object.
#pragma once

#include <string>
#include <vector>

namespace tavlor_test {

struct TestCertificate {
  std::string certFile;  // PEM certificate
  std::string keyFile;   // PEM private key, unencrypted
};

class TestCerts {
 public:
  TestCerts();  // throws std::runtime_error when the folder cannot be made
  ~TestCerts();
  TestCerts(const TestCerts&) = delete;
  TestCerts& operator=(const TestCerts&) = delete;

  const std::string& dir() const { return m_dir; }

  // A self-signed certificate (P-256 key, usable as its own CA file) for the common name `name`, with the
  // subject alternative names given in OpenSSL's syntax, e.g. {"DNS:localhost", "IP:127.0.0.1"}.
  // Files: <dir>/<name>-cert.pem and <dir>/<name>-key.pem.
  TestCertificate selfSigned(const std::string& name, const std::vector<std::string>& altNames);

  // The key of `cert` again, encrypted with AES-256 under `passphrase`: <dir>/<name>-key-encrypted.pem.
  std::string encryptedKey(const TestCertificate& cert, const std::string& passphrase);

 private:
  std::string m_dir;
};

}  // namespace tavlor_test
