#include "norvo/sidecar/line_splitter.hpp"

#include <malloc.h>

#include <algorithm>

namespace norvo::sidecar {

LineSplitter::LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line,
                        const std::function<void(std::string_view)>& on_oversized) {
  while (!bytes.empty()) {
    // Only the new bytes are searched for the end of the line, so a long
    // line costs time in proportion to its length.
    auto newline = bytes.find('\n');
    std::string_view piece = bytes.substr(0, newline);
    if (!oversized_) {
      if (pending_.size() + piece.size() > max_line_bytes_) {
        // The start is kept so the refusal can still name the request.
        pending_.resize(std::min(pending_.size(), kOversizedHeadBytes));
        oversized_ = true;
      } else if (newline != std::string_view::npos && pending_.empty()) {
        on_line(piece);  // the common case: a whole line inside one read
      } else {
        pending_.append(piece);
      }
    }
    if (newline == std::string_view::npos) {
      if (oversized_ && pending_.size() < kOversizedHeadBytes) {
        pending_.append(piece.substr(0, kOversizedHeadBytes - pending_.size()));
      }
      return;
    }
    bytes.remove_prefix(newline + 1);
    if (oversized_) {
      on_oversized(pending_);
      oversized_ = false;
    } else if (!pending_.empty()) {
      on_line(pending_);
    }
    if (pending_.capacity() > kOversizedHeadBytes) {
      // A long line's buffer goes back to the system, not just to the heap.
      std::string().swap(pending_);
      ::malloc_trim(0);
    } else {
      pending_.clear();
    }
  }
}

}  // namespace norvo::sidecar
