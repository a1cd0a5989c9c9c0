/*
 * Sorts a file into a broad kind from its leading bytes, trying the cheapest evidence first.
 * kind_of asks the signature checks, then the framing check, and hands the bytes to libmagic only
 * when both are silent, mapping the MIME type it returns to a kind. An empty optional means
 * undecided, so the next step is tried, while "other" is the final answer. The extension only
 * settles containers whose bytes fit more than one kind. Without a libmagic handle the first two
 * steps still work.
 */
#include "norvo/catalog_module/content_kind.hpp"

#include <magic.h>

#include <array>
#include <cstring>

namespace norvo::catalog_module {

namespace {

bool at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (auto option : options) {
    if (value == option) return true;
  }
  return false;
}

// Needs a head of at least 12 bytes, which the caller checks. A known brand outranks the
// extension: "M4A " is audio under any name, while "isom" is audio with the extension m4a and
// video with mp4.
std::optional<std::string> iso_media_kind(std::string_view head, std::string_view extension) {
  std::string_view brand = head.substr(8, 4);
  if (one_of(brand, {"heic", "heix", "heif", "mif1", "msf1", "avif", "avis"})) return "image";
  if (one_of(brand, {"M4A ", "M4B ", "M4P "})) return "audio";
  if (one_of(extension, {"m4a", "m4b", "mp4a", "alac", "aac"})) return "audio";
  return "video";
}

}  // namespace

std::optional<std::string> kind_from_signature(std::string_view head, std::string_view extension) {
  using namespace std::string_view_literals;
  if (at(head, 0, "\x89PNG\r\n\x1a\n"sv)) return "image";
  if (at(head, 0, "\xff\xd8\xff"sv)) return "image";
  if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return "image";
  // Two letters prove little, so the 14 bytes of a BMP file header must be there as well.
  if (at(head, 0, "BM") && head.size() >= 14) return "image";
  if (at(head, 0, "II*\0"sv) || at(head, 0, "MM\0*"sv)) return "image";
  if (at(head, 0, "\xff\x0a"sv) || at(head, 0, "\0\0\0\x0cJXL \r\n\x87\n"sv)) return "image";
  if (at(head, 0, "RIFF") && head.size() >= 12) {
    auto form = head.substr(8, 4);
    if (form == "WEBP") return "image";
    if (form == "WAVE") return "audio";
    if (form == "AVI ") return "video";
  }
  if (at(head, 0, "FORM") && (at(head, 8, "AIFF") || at(head, 8, "AIFC"))) return "audio";
  if (at(head, 0, "fLaC")) return "audio";
  if (at(head, 0, "ID3")) return "audio";
  if (at(head, 0, "OggS")) {
    // The Ogg signature is the same for sound and film. A Theora header within the head decides
    // for video, and the extension helps when the head holds none.
    if (head.find("\x80theora"sv) != std::string_view::npos) return "video";
    if (extension == "ogv") return "video";
    return "audio";
  }
  if (at(head, 0, "\x1a\x45\xdf\xa3"sv)) return extension == "mka" ? "audio" : "video";
  if (at(head, 4, "ftyp") && head.size() >= 12) return iso_media_kind(head, extension);
  if (at(head, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv)) return extension == "wma" ? "audio" : "video";
  if (at(head, 0, "FLV\x01"sv)) return "video";
  if (at(head, 0, "\0\0\x01\xba"sv)) return "video";
  if (at(head, 0, "%PDF-")) return "document";
  if (at(head, 0, "PK\x03\x04"sv)) return std::nullopt;  // zip, but also office and EPUB files: libmagic decides
  // The xz signature is split into two literals because a hex escape swallows every hex digit
  // after it: \xfd7 would be read as one character.
  if (at(head, 0, "7z\xbc\xaf\x27\x1c"sv) || at(head, 0, "Rar!\x1a\x07"sv) || at(head, 0, "\x1f\x8b"sv) ||
      at(head, 0, "BZh") ||
      at(head, 0,
         "\xfd"
         "7zXZ\0"sv)) {
    return "archive";
  }
  return std::nullopt;
}

std::string kind_from_mime(std::string_view mime) {
  if (mime.starts_with("audio/")) return "audio";
  if (mime.starts_with("image/")) return "image";
  if (mime.starts_with("video/")) return "video";
  if (mime.starts_with("text/")) return "document";
  static constexpr std::array<std::string_view, 6> kArchives = {"application/zip",   "application/x-7z-compressed",
                                                                "application/x-rar", "application/gzip",
                                                                "application/x-xz",  "application/x-tar"};
  for (auto archive : kArchives) {
    if (mime == archive) return "archive";
  }
  if (mime == "application/pdf" || mime == "application/epub+zip" || mime == "application/json" ||
      mime.starts_with("application/vnd.openxmlformats") || mime.starts_with("application/vnd.oasis") ||
      mime == "application/msword" || mime == "application/rtf") {
    return "document";
  }
  if (mime == "application/ogg") return "audio";
  return "other";
}

ContentSniffer::ContentSniffer() {
  cookie_ = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_ERROR);
  // A failed load leaves the handle null, the state that kind_of and the destructor test for.
  if (cookie_ && magic_load(cookie_, nullptr) != 0) {
    magic_close(cookie_);
    cookie_ = nullptr;
  }
}

ContentSniffer::~ContentSniffer() {
  if (cookie_) magic_close(cookie_);
}

std::string ContentSniffer::kind_of(std::string_view head, std::string_view extension) {
  if (head.empty()) return "other";
  if (auto kind = kind_from_signature(head, extension)) return *kind;
  if (auto kind = kind_from_framing(head)) return *kind;
  if (!cookie_) return "other";
  // The returned text belongs to the handle and is overwritten by later calls, so it is mapped at
  // once. Two threads must not share a sniffer.
  const char* mime = magic_buffer(cookie_, head.data(), head.size());
  return mime ? kind_from_mime(mime) : "other";
}

}  // namespace norvo::catalog_module
