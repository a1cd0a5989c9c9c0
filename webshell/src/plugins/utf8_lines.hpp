#pragma once
// Turns the bytes a child writes into text the page can take: whole lines
// only, decoded as UTF-8 with invalid sequences replaced, so a character
// split across two reads is never broken in two.
#include <cstddef>
#include <string>
#include <string_view>

namespace webshell::plugins {

// Decodes UTF-8, replacing each invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same in place: text that is already valid is left as it is, untouched
// and uncopied.
void make_utf8_lossy(std::string& text);

// The length of the longest prefix of `bytes` that does not end inside a
// multi-byte character (a sequence that could still be completed).
std::size_t utf8_complete_prefix(std::string_view bytes);

class LineAssembler {
 public:
  // A line longer than `max_pending` bytes is delivered in pieces, cut at a
  // character boundary, so a child that never writes a newline cannot make
  // the host hold its output without bound.
  explicit LineAssembler(std::size_t max_pending = std::size_t{1} << 20) : max_pending_(max_pending) {}

  // Appends bytes; returns the decoded complete lines (each with its "\n"),
  // or an empty text when none is complete yet.
  std::string push(std::string_view bytes);
  // The same in two steps, for a reader that gathers several reads before
  // it hands text on: append keeps the bytes, take returns what `push`
  // would have returned after the last of them.
  void append(std::string_view bytes) { pending_.append(bytes); }
  // Appends by reading straight into the buffer, with no copy on the way:
  // `read(at, room)` writes at most `room` bytes at `at` and returns how many
  // it wrote, or a negative number on failure, which `fill` returns as is.
  template <class Read>
  long fill(std::size_t room, Read&& read) {
    long got = 0;
    std::size_t had = pending_.size();
    pending_.resize_and_overwrite(had + room, [&](char* at, std::size_t) {
      got = static_cast<long>(read(at + had, room));
      return had + (got > 0 ? static_cast<std::size_t>(got) : 0);
    });
    return got;
  }
  std::string take();
  std::size_t pending() const { return pending_.size(); }
  // End of stream: the remaining bytes, decoded.
  std::string finish();

 private:
  std::size_t max_pending_;
  std::string pending_;
};

}  // namespace webshell::plugins
