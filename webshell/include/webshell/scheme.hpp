#pragma once
// Custom URI schemes: a handler receives the request and a one-shot responder
// that may be completed from any thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webshell/command.hpp"

namespace webshell {

struct SchemeRequest {
  std::string method;                                        // upper case, e.g. "GET"
  std::string uri;                                           // the full request URI
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  Bytes body;
  std::string webview_label;

  // The first header with that (lower-case) name.
  const std::string* header(std::string_view name) const;
};

// The bytes of an answer. Copies share one buffer, so an answer can travel
// through queues to the main thread and on to the web view without its bytes
// being copied on the way.
class ResponseBody {
 public:
  ResponseBody() = default;
  // Takes the bytes over; no copy when they are moved in.
  ResponseBody(Bytes bytes);  // NOLINT(google-explicit-constructor): an answer is often plain bytes
  // A buffer of `size` bytes that is not cleared first, for a reader that
  // writes every byte itself before the answer leaves.
  static ResponseBody for_overwrite(std::size_t size);

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  // Keeps only the first `size` bytes (no more than there are).
  void truncate(std::size_t size) { size_ = std::min(size, size_); }
  // A shared reference that keeps the bytes alive, for a consumer that
  // releases them later on its own terms.
  const std::shared_ptr<std::uint8_t[]>& buffer() const { return data_; }

  friend bool operator==(const ResponseBody& a, const ResponseBody& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::shared_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A stretch of an open file that is read as the web view asks for it, so a
// large answer never sits in memory whole. The window reads it in pieces of
// `kFileSliceReadPiece` bytes.
inline constexpr std::size_t kFileSliceReadPiece = std::size_t{1} << 20;
class FileSlice {
 public:
  // Takes the descriptor over; it is closed with the slice.
  FileSlice(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  ~FileSlice();
  FileSlice(const FileSlice&) = delete;
  FileSlice& operator=(const FileSlice&) = delete;

  std::uint64_t length() const { return length_; }
  // Reads up to `size` bytes from `position` bytes into the slice: how many
  // were read, 0 at the slice's end, or an errno value. A file that ends
  // before the slice does is an error (EIO), never a short answer.
  std::expected<std::size_t, int> read(std::uint64_t position, std::uint8_t* out, std::size_t size) const;

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  ResponseBody body;
  // When set, the answer's bytes come from this file instead and `body`
  // stays empty.
  std::shared_ptr<const FileSlice> file;
};

class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
  ~SchemeResponder();
  // Sends the response; later calls do nothing. A responder dropped without a
  // response answers 500 with an empty body.
  void respond(SchemeResponse response);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(AppHandle& app, SchemeRequest request, SchemeResponder responder)>;

}  // namespace webshell
