#pragma once
// The kind of a file decided by its content, never by its name alone: the
// first bytes against a table of media signatures, then libmagic.
#include <optional>
#include <string>
#include <string_view>

struct magic_set;

namespace norvo::catalog_module {

inline constexpr std::size_t kSniffBytes = 4096;

// "audio", "image", "video", "document" or "archive" when a known signature
// starts `head`; the extension only tells apart containers that hold either
// audio or video (Ogg, Matroska, ASF, MP4).
std::optional<std::string> kind_from_signature(std::string_view head, std::string_view extension);

// The kind a MIME type names ("audio/flac" → "audio"; "text/plain" →
// "document"; anything unknown → "other").
std::string kind_from_mime(std::string_view mime);

// One libmagic cookie; each walking thread keeps its own.
class ContentSniffer {
 public:
  ContentSniffer();
  ~ContentSniffer();
  ContentSniffer(const ContentSniffer&) = delete;
  ContentSniffer& operator=(const ContentSniffer&) = delete;
  std::string kind_of(std::string_view head, std::string_view extension);

 private:
  ::magic_set* cookie_ = nullptr;
};

}  // namespace norvo::catalog_module
