/*
 * Gives the tests reference results to compare with: hash sources, decoded Brotli and base64 data,
 * and the bytes of whole files. Each call creates and frees its own OpenSSL or Brotli state, so
 * nothing carries over from one call to the next. A file that cannot be opened and a broken Brotli
 * stream throw std::runtime_error.
 */
#include "test_support.hpp"

#include <brotli/decode.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::string expected_hash_source(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 through a BIO chain, a different OpenSSL path from the shell's.
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  // Without this flag the filter adds line breaks to the encoded text, and the hash source would
  // not match.
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO_push(b64, mem);
  // Base64 works in groups of three, so two of the 32 digest bytes are left over. The flush that
  // follows writes them with their padding.
  BIO_write(b64, digest, static_cast<int>(length));
  (void)BIO_flush(b64);
  BUF_MEM* buffer = nullptr;
  BIO_get_mem_ptr(mem, &buffer);
  // The buffer belongs to the memory BIO, so the text has to be copied before the chain is freed.
  std::string encoded(buffer->data, buffer->length);
  BIO_free_all(b64);
  return "'sha256-" + encoded + "'";
}

std::string expected_hash_source(const std::string& text) {
  return expected_hash_source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> decode(const webshell::EmbeddedAsset& asset) {
  // Streaming decoder: it does not trust the recorded size.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out;
  std::size_t available_in = asset.brotli.size();
  const std::uint8_t* next_in = asset.brotli.data();
  BrotliDecoderResult result;
  // Each turn yields up to 4096 bytes, with next_out marking the end of the filled part, so 10000
  // bytes take at least three turns. A truncated stream asks for more input, which also ends the
  // loop and leads to the exception below.
  do {
    std::uint8_t chunk[4096];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is checked, so the throw does not leak it.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("not a Brotli stream");
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> base64_decode(const std::string& text) {
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO_push(b64, mem);
  // Decoded data is shorter than its base64 text, so the text's length is room enough.
  std::vector<std::uint8_t> out(text.size());
  const int length = BIO_read(b64, out.data(), static_cast<int>(out.size()));
  BIO_free_all(b64);
  // BIO_read returns zero or less when it decodes nothing, and the result is then empty.
  out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace test_support
