/*
 * Makes signed update material and serves it over TLS on the loopback interface, all inside the
 * test process. The signer produces key and signature texts in minisign's layout, the archive
 * writer builds a tar.gz in memory, and the server answers each request from a table of routes.
 * The server runs on a thread of its own from construction to destruction; the route table is
 * shared with the tests under a mutex, and an atomic flag tells the thread to stop. A client has
 * to trust the certificate file the server writes before it can connect with verification on.
 */
#include "update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <stdexcept>

#include "minisign.hpp"
#include "support/loopback.hpp"

namespace webshell::testing {

namespace {

EVP_PKEY* as_key(void* key) { return static_cast<EVP_PKEY*>(key); }

// BLAKE2b-512 yields 512 bits, hence the 64 bytes reserved before the call.
std::vector<std::uint8_t> blake2b512(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digest(64);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr);
  return digest;
}

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The key pair is new for each signer, but the id is the same fixed pattern, 0x10, 0x17 and so on
// up to 0x41. Two signers thus share an id unless a test changes the public `key_id`, and only the
// signature check tells them apart.
TestSigner::TestSigner() {
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key_ == nullptr) throw std::runtime_error("cannot make an Ed25519 key");
  for (std::size_t i = 0; i < key_id.size(); ++i) key_id[i] = static_cast<std::uint8_t>(0x10 + i * 7);
}

TestSigner::~TestSigner() { EVP_PKEY_free(as_key(key_)); }

std::string TestSigner::public_key_file() const {
  std::uint8_t raw[32];
  std::size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(as_key(key_), raw, &length);
  // The encoded line holds 42 bytes: the two algorithm letters, the 8-byte key id and the 32-byte
  // raw public key.
  std::vector<std::uint8_t> line = {'E', 'd'};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), raw, raw + 32);
  return "untrusted comment: minisign public key\n" + plugins::base64_encode(line) + "\n";
}

std::vector<std::uint8_t> TestSigner::raw_sign(std::span<const std::uint8_t> message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // here and offers only the one-shot `EVP_DigestSign`.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, as_key(key_));
  std::vector<std::uint8_t> signature(64);
  std::size_t length = signature.size();
  EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  return signature;
}

std::string TestSigner::sign(std::span<const std::uint8_t> data, bool prehashed,
                             const std::string& trusted_comment) const {
  // `message` may come to point into `digest`, so the vector is declared outside the `if` to live
  // until the signing is done.
  std::vector<std::uint8_t> digest;
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    digest = blake2b512(data);
    message = digest;
  }
  std::vector<std::uint8_t> signature = raw_sign(message);
  // The second letter tells the verifier what was signed: `D` for the digest, `d` for the data
  // itself. The whole line is 74 bytes: 2 letters, 8 of key id and 64 of signature.
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  // The second signature covers the first one followed by the trusted comment, which ties the
  // comment to this signature: changing either breaks the check.
  std::vector<std::uint8_t> global_message = signature;
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::vector<std::uint8_t> global = raw_sign(global_message);
  return "untrusted comment: signature from minisign secret key\n" + plugins::base64_encode(line) +
         "\ntrusted comment: " + trusted_comment + "\n" + plugins::base64_encode(global) + "\n";
}

Bytes make_tar_gz(const std::vector<TarFile>& files) {
  Bytes out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // The writer hands its compressed output to this callback, which appends it to `out` through the
  // user pointer. Returning the full size reports that everything was taken.
  archive_write_open(
      writer, &out, nullptr,
      [](struct archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        auto* sink = static_cast<Bytes*>(user);
        auto* bytes = static_cast<const std::uint8_t*>(data);
        sink->insert(sink->end(), bytes, bytes + size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.c_str());
    archive_entry_set_filetype(entry, file.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, file.directory ? 0755 : file.mode);
    // The size goes into the header and so must be known before the data is written. Directories
    // get size 0 and mode 0755, whatever the `TarFile` says.
    archive_entry_set_size(entry, file.directory ? 0 : static_cast<la_int64_t>(file.content.size()));
    archive_write_header(writer, entry);
    if (!file.directory) archive_write_data(writer, file.content.data(), file.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the gzip stream into `out`, so the bytes are
  // complete only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

HttpsServer::HttpsServer(const std::filesystem::path& dir) {
  // A self-signed certificate for 127.0.0.1, made fresh for this server.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  // The field counts from zero: 2 stands for X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, and the key below signs its own certificate, so a client
  // can use the file as its trust anchor.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // The address is given as a subject alternative name, where clients look when they connect to an
  // IP address. The CA flag and `keyCertSign` let the certificate vouch for itself.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                            std::pair{NID_ext_key_usage, "serverAuth"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the extensions, so it has to come after the last of them is added.
  X509_sign(cert, key, EVP_sha256());
  std::filesystem::create_directories(dir);
  cert_file_ = dir / "loopback-ca.pem";
  FILE* f = std::fopen(cert_file_.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key, which is why both can be
  // freed below.
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  ctx_ = ctx;
  X509_free(cert);
  EVP_PKEY_free(key);

  const auto listener = norvo::test::listen_loopback(16);
  listener_ = listener.fd;
  port_ = listener.port;
  // Started last, because `serve` uses the context and the listener at once.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // The order matters: the flag is set before the shutdown wakes `accept4`, so the thread sees it
  // and returns. Only after the join may the socket be closed and the context freed, since the
  // thread uses both.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void HttpsServer::route(const std::string& path, HttpAnswer answer) {
  // Routes may be added or replaced while the server runs; a later answer for the same path takes
  // the place of the earlier one.
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(answer);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::serve() {
  // A client that hangs up early must not end the test process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // The mask applies to this thread alone. With the signal blocked, writing to a closed connection
  // fails with an error, and the loop goes on to the next client.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the headers; clients are served one at a time, so a
      // silent one holds up the rest.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // In `GET /a HTTP/1.1` the spaces are at 3 and 6, so the path is the two characters from 4.
      // If nothing was read, `npos + 1` wraps to 0, the path is empty and the lookup proceeds with
      // that.
      auto start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      HttpAnswer answer{404, "not found", {}};
      {
        // The answer is copied under the lock, so the slow sending happens without it and `route`
        // is not held up.
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) answer = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Length: " +
                         std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
      for (const auto& [k, v] : answer.headers) head += k + ": " + v + "\r\n";
      head += "\r\n";
      std::string whole = head + answer.body;
      std::size_t done = 0;
      while (done < whole.size()) {
        // Each write offers at most 1 MiB, which fits the `int` length, and `done` advances by
        // what was actually taken.
        int n = SSL_write(ssl, whole.data() + done, static_cast<int>(std::min<std::size_t>(whole.size() - done, 1 << 20)));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
  }
}

}  // namespace webshell::testing
