/*
 * Builds self-signed P-256 certificates with OpenSSL and writes each certificate and its key as
 * PEM files into a temporary folder. The constructor creates that folder and the destructor
 * deletes it with everything in it. OpenSSL objects and open files are held by unique_ptr with one
 * overloaded deleter, and every failing OpenSSL call becomes a std::runtime_error through check().
 * encryptedKey reads back a key written by selfSigned and writes an encrypted copy beside it.
 */
#include "support/TestCerts.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tavlor_test {

namespace {

// One deleter with an overload per type, so Owned<T> frees each object with its own OpenSSL
// function or with fclose; unique_ptr never calls the deleter on null.
struct Closer {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(FILE* p) const { fclose(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Closer>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

Owned<EVP_PKEY> newKey() {
  // keygen_init must run before the curve is set on the context; a null context short-circuits the
  // other two calls.
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1) == 1,
        "key context");
  EVP_PKEY* key = nullptr;
  check(EVP_PKEY_keygen(ctx.get(), &key) == 1, "key generation");
  return Owned<EVP_PKEY>(key);
}

void addExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both the certificate itself, so the "hash" key identifier is derived
  // from the certificate's own public key, which therefore must already be set. X509_add_ext
  // stores a copy at the end (-1), and the local extension is freed on return.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "certificate extension");
}

Owned<FILE> openFile(const std::string& path) {
  // Mode "w" truncates, so a second certificate of the same name overwrites the files of the
  // first.
  Owned<FILE> f(fopen(path.c_str(), "w"));
  check(f != nullptr, "opening a PEM file");
  return f;
}

}  // namespace

TestCerts::TestCerts() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlor-certs.XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only access.
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("test certificates: mkdtemp failed");
  m_dir = pattern;
}

TestCerts::~TestCerts() {
  // The error_code overload keeps the destructor from throwing when the folder cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

TestCertificate TestCerts::selfSigned(const std::string& name, const std::vector<std::string>& altNames) {
  Owned<EVP_PKEY> key = newKey();
  Owned<X509> cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Version value 2 means X.509 v3, which the extensions below require.
  X509_set_version(cert.get(), 2);
  // Shared by every TestCerts object in the process, so successive certificates get serials 1, 2,
  // 3 and so on.
  static std::atomic<long> serial{1};
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Valid from one hour before now until 365 days after now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()),
                             -1, -1, 0);
  // The issuer is copied from the subject after the CN was added, which makes the certificate
  // self-issued.
  X509_set_issuer_name(cert.get(), subject);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  if (!altNames.empty()) {
    std::string list;
    for (const std::string& n : altNames) list += (list.empty() ? "" : ",") + n;
    addExtension(cert.get(), NID_subject_alt_name, list);
  }
  // Signed last, because the signature covers the extensions added above.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

  TestCertificate out{m_dir + "/" + name + "-cert.pem", m_dir + "/" + name + "-key.pem"};
  // The temporary FILE owner closes the file at the end of the full expression, after the write
  // has finished.
  check(PEM_write_X509(openFile(out.certFile).get(), cert.get()) == 1, "writing the certificate");
  check(PEM_write_PrivateKey(openFile(out.keyFile).get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing the key");
  return out;
}

std::string TestCerts::encryptedKey(const TestCertificate& cert, const std::string& passphrase) {
  Owned<EVP_PKEY> key;
  {
    Owned<FILE> in(fopen(cert.keyFile.c_str(), "r"));
    check(in != nullptr, "opening the key");
    key.reset(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "reading the key");
  }
  std::string path = cert.keyFile;
  // Replaces the last four characters, the ".pem" of selfSigned's names, so "server-key.pem"
  // becomes "server-key-encrypted.pem".
  path.replace(path.size() - 4, 4, "-encrypted.pem");
  // With no key string and no callback, OpenSSL's default password callback takes the passphrase
  // from the last argument as a NUL-terminated string.
  check(PEM_write_PrivateKey(openFile(path).get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                             const_cast<char*>(passphrase.c_str())) == 1,
        "writing the encrypted key");
  return path;
}

}  // namespace tavlor_test
