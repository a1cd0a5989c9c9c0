/*
 * Builds a throwaway certificate chain in memory with OpenSSL and returns it as PEM text, next to
 * two helpers for temporary files. A self-signed authority is made first, then a server
 * certificate that takes its issuer name and key identifier from that authority and is signed with
 * the authority's key. Failed steps that are checked surface as exceptions through require.
 */
#include "test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace norvo::ai_connection::testing {

namespace {

// Lets unique_ptr release OpenSSL objects, so they are freed even when require throws half-way.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context gives OpenSSL both certificates, because some values are computed from them: "hash"
// from the subject's public key, "keyid:always" from the issuer's key identifier.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  // The certificate stores its own copy, so the extension is still ours to free; -1 appends it at
  // the end.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Returns a certificate without issuer or signature; the caller must set the issuer and extensions
// and sign last.
Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  require(cert != nullptr, "allocation");
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates small clock differences; the end lies seven days, or
  // 604800 seconds, ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied out before the BIO
  // is freed.
  std::string out(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase are given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return out;
}

}  // namespace

TestCertificates make_test_certificates() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  require(ca_key && server_key, "key generation");

  Cert ca = new_certificate(ca_key.get(), "Norvo Test Authority", 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // This must be in place before the server certificate is built, whose authority key identifier
  // is read from it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, or 0 on failure. It comes last because the signature
  // covers the name and extensions set above.
  require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the authority");

  Cert server = new_certificate(server_key.get(), "127.0.0.1", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients that connect by address match it against an IP entry here, not against the common
  // name.
  add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  require(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

  return TestCertificates{pem_of(ca.get()), pem_of(server.get()), pem_of(server_key.get())};
}

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "norvo-ai-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
  char* made = ::mkdtemp(pattern.data());
  require(made != nullptr, "temporary directory");
  return std::filesystem::path(made);
}

std::filesystem::path write_temp_file(const std::string& name, const std::string& text) {
  std::filesystem::path file = make_temp_dir() / name;
  // The unnamed stream is closed at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

}  // namespace norvo::ai_connection::testing
