/*
 * Supplies the data side of custom-scheme handling: header lookup, shared response buffers, reads
 * from a section of an open file, and a responder that answers once.
 */
#include "webshell/scheme.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "one_shot.hpp"

namespace webshell {

// Names are compared exactly, including case, and the first match wins. The pointer refers into
// the request's own headers.
const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

ResponseBody::ResponseBody(Bytes bytes) : size_(bytes.size()) {
  if (bytes.empty()) return;
  // The vector moves into a shared holder and the buffer aliases its bytes.
  auto holder = std::make_shared<Bytes>(std::move(bytes));
  data_ = std::shared_ptr<std::uint8_t[]>(holder, holder->data());
}

// The buffer starts uninitialised, so the caller must write all of its bytes before the body is
// used.
ResponseBody ResponseBody::for_overwrite(std::size_t size) {
  ResponseBody body;
  if (size == 0) return body;
  body.data_ = std::make_shared_for_overwrite<std::uint8_t[]>(size);
  body.size_ = size;
  return body;
}

FileSlice::~FileSlice() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, int> FileSlice::read(std::uint64_t position, std::uint8_t* out, std::size_t size) const {
  // Zero means the end of the slice or an empty request, not a failure.
  if (position >= length_ || size == 0) return 0;
  std::uint64_t left = length_ - position;
  // With length_ 100, position 90 and size 64, 10 bytes are left and so only 10 are asked for.
  std::size_t want = left < size ? static_cast<std::size_t>(left) : size;
  want = std::min<std::size_t>(want, std::numeric_limits<ssize_t>::max());
  for (;;) {
    // pread leaves the descriptor's own offset alone. A short read is returned as it is, and the
    // caller continues from position plus that count.
    ssize_t got = ::pread(fd_, out, want, static_cast<off_t>(offset_ + position));
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return std::unexpected(EIO);  // the file shrank since its size was read
    if (errno != EINTR) return std::unexpected(errno);
  }
}

struct SchemeResponder::State : detail::OneShot<SchemeResponse> {
  using OneShot::OneShot;
};

SchemeResponder::SchemeResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

SchemeResponder::~SchemeResponder() {
  // The one-shot state drops this 500 if an answer was already given.
  if (state_) respond(SchemeResponse{500, {}, {}});
}

void SchemeResponder::respond(SchemeResponse response) {
  if (state_) state_->send(std::move(response));
}

}  // namespace webshell
