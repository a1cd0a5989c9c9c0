#pragma once
// The kind of a file decided by its content, never by its name alone: the
// first bytes against a table of media signatures, then the framing of
// streams that have no signature, then libmagic. A quick kind stops before
// libmagic: it knows media well and everything else as "other".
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

// "audio" for an elementary audio stream whose frame headers chain from the
// first byte (MPEG audio, ADTS, AC-3, E-AC-3) or that opens with the mark
// of WavPack, APE, Musepack, TTA, CAF, AMR, MIDI, AU or DSD; "video" for an
// MPEG transport stream. Nothing otherwise.
std::optional<std::string> kind_from_framing(std::string_view head);

// The kind from the signatures and the framing alone, "other" when neither
// knows it: what a scan that only needs media kinds uses instead of libmagic.
std::string quick_kind_of(std::string_view head, std::string_view extension);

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
