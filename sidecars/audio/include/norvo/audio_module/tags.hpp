#pragma once
// Reading and writing the tags of one audio file with TagLib: the editor's
// field names mapped to TagLib's property keys, and embedded cover art in
// the picture frames of ID3v2, FLAC, Xiph comments, MP4 and ASF.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvo::audio_module {

using TagMap = std::map<std::string, std::string>;

// The twelve fields every row shows, in column order.
const std::vector<std::string>& standard_tag_fields();

struct TagRead {
  std::string format;  // lower-case extension without the dot ("flac")
  TagMap tags;         // field name (lower case) to text; several values joined by "; "
  std::vector<std::string> warnings;
};

// The file's tags; an unreadable file gives one sentence. A MIDI file has no
// tags to edit and reads as an empty map with a warning.
std::expected<TagRead, std::string> read_tags(const std::filesystem::path& file);

// Sets and removes fields: an empty text removes the tag. Writes into `file`
// itself, so callers hand it a copy they rename into place.
std::expected<void, std::string> write_tags(const std::filesystem::path& file, const TagMap& changes);

// Whether the tags of this kind of file can be written here.
bool tags_writable(const std::filesystem::path& file);

struct Picture {
  std::string mime;  // "image/jpeg" or "image/png"
  std::string data;
};

// "image/jpeg" or "image/png" judged by the content's first bytes; none for
// anything else.
std::optional<std::string> image_mime_of(const std::string& head);

// Replaces the front cover of `file` (a copy, as above) with `picture`.
std::expected<void, std::string> embed_picture(const std::filesystem::path& file, const Picture& picture);

// The first embedded picture, or none.
std::expected<std::optional<Picture>, std::string> extract_picture(const std::filesystem::path& file);

}  // namespace norvo::audio_module
