// Reads a music library's XML property-list export as a stream: the file is
// fed to expat in small chunks, each finished track is boiled down to what
// the migration needs and the rest of it dropped, so a library of many
// thousands of tracks never sits in memory as a document tree. Documents
// that declare entities or carry an internal DTD subset are refused before
// any of it is expanded, and nothing outside the file is ever loaded.
#include "library_export.hpp"

#include "norvo/audio_module/library_migration.hpp"

#include <expat.h>

#include <array>
#include <cctype>
#include <fstream>
#include <memory>

namespace norvo::audio_module {

namespace fs = std::filesystem;

namespace {

// The longest text one value may hold; exports have short values only.
constexpr std::size_t kMaxValueBytes = 1 << 20;
// Bounds the frames_ stack: with 64 containers open, the next one is refused. A playlist item
// needs only five: root, Playlists, playlist, item list, item.
constexpr std::size_t kMaxDepth = 64;

// Library data a media file's tags cannot hold, by the export's key.
const std::array<const char*, 9> kLibraryOnlyKeys = {"Play Count", "Play Date UTC", "Skip Count",
                                                     "Skip Date",  "Rating",        "Loved",
                                                     "Favorited",  "Disliked",      "Album Rating"};

// One open dict or array. Frames stack up in PlistReader while their elements are open, the root
// dict at the bottom.
struct Frame {
  Json value;
  std::string pending_key;  // for a dict: the key the next value goes under
  std::string name;         // the key or container this frame sits under
};

// Turns expat's callbacks into track and playlist records. on_start pushes a frame per container,
// on_text gathers a value, and on_end files it with place or pops the frame and gives it to close,
// which decides by depth and name whether to extract, keep or drop it. Callers feed chunks until
// the last one, then check the saw_ flags before using the results.
class PlistReader {
 public:
  PlistReader() : parser_(XML_ParserCreate("UTF-8"), XML_ParserFree) {
    // The handlers get this raw pointer back on every call, so the reader must stay at the same
    // address once built.
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &PlistReader::on_start, &PlistReader::on_end);
    XML_SetCharacterDataHandler(parser_.get(), &PlistReader::on_text);
    XML_SetStartDoctypeDeclHandler(parser_.get(), &PlistReader::on_doctype);
    XML_SetEntityDeclHandler(parser_.get(), &PlistReader::on_entity);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  }

  // Feeds one chunk; false once the document is refused.
  bool feed(const char* data, int size, bool last) {
    // A refusal also arrives here, because stopping the parser makes XML_Parse report an error.
    // problem_ is then already set and must not be replaced by expat's generic abort message. The
    // last flag makes expat reject a document that ends with elements still open.
    if (XML_Parse(parser_.get(), data, size, last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      if (problem_.empty()) {
        problem_ = "The library export is not valid XML (line " +
                   std::to_string(XML_GetCurrentLineNumber(parser_.get())) +
                   "): " + XML_ErrorString(XML_GetErrorCode(parser_.get())) + ".";
      }
      return false;
    }
    return true;
  }

  const std::string& problem() const { return problem_; }
  bool saw_plist() const { return saw_plist_; }
  bool saw_tracks() const { return saw_tracks_; }
  Json& tracks() { return tracks_; }
  Json& playlists() { return playlists_; }
  std::string music_folder() const { return music_folder_; }

 private:
  void refuse(const std::string& sentence) {
    // Expat may still deliver a callback after being stopped, so the first reason is kept against
    // later ones.
    if (problem_.empty()) problem_ = sentence;
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int has_internal_subset) {
    // A plain DOCTYPE that only names an external identifier passes; only a bracketed internal
    // subset is refused.
    if (has_internal_subset) {
      static_cast<PlistReader*>(self)->refuse(
          "The library export declares its own document type; library exports never do, so it was not read.");
    }
  }

  static void XMLCALL on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<PlistReader*>(self)->refuse(
        "The library export declares XML entities; library exports never do, so it was not read.");
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& self = *static_cast<PlistReader*>(data);
    std::string tag = name;
    self.text_.clear();
    // Text is gathered only inside value and key elements, so the indentation between tags never
    // ends up in a value.
    self.in_text_ = false;
    if (tag == "plist") {
      self.saw_plist_ = true;
    } else if (tag == "dict" || tag == "array") {
      if (self.frames_.size() >= kMaxDepth) return self.refuse("The library export is nested too deeply to read.");
      // Has to be read before the push, while the parent is still on top. An array passes on its
      // own name, so each dict inside the Playlists array is itself named "Playlists"; a track
      // dict is named after its key, such as "1001".
      std::string under = self.frames_.empty() ? "" : self.slot_name();
      self.frames_.push_back(Frame{tag == "dict" ? Json::object() : Json::array(), "", under});
    } else if (tag == "key" || tag == "string" || tag == "integer" || tag == "real" || tag == "date" || tag == "data") {
      self.in_text_ = true;
    }
  }

  // Expat may split one value over several calls, for instance at a chunk border, so the pieces
  // are appended and the limit is checked against the running total.
  static void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& self = *static_cast<PlistReader*>(data);
    if (!self.in_text_) return;
    if (self.text_.size() + static_cast<std::size_t>(length) > kMaxValueBytes) {
      return self.refuse("A value in the library export is too long to be part of a library.");
    }
    self.text_.append(text, static_cast<std::size_t>(length));
  }

  static void XMLCALL on_end(void* data, const XML_Char* name) {
    auto& self = *static_cast<PlistReader*>(data);
    std::string tag = name;
    self.in_text_ = false;
    if (tag == "key") {
      if (!self.frames_.empty()) self.frames_.back().pending_key = std::move(self.text_);
    } else if (tag == "string" || tag == "date" || tag == "data") {
      self.place(Json(std::move(self.text_)));
    } else if (tag == "integer") {
      try {
        // std::stoll throws on empty or out-of-range text. Storing null instead uses up the
        // pending key, and one bad number does not end the whole read.
        self.place(Json(std::stoll(self.text_)));
      } catch (const std::exception&) {
        self.place(Json(nullptr));
      }
    } else if (tag == "real") {
      try {
        self.place(Json(std::stod(self.text_)));
      } catch (const std::exception&) {
        self.place(Json(nullptr));
      }
    } else if (tag == "true" || tag == "false") {
      self.place(Json(tag == "true"));
    } else if (tag == "dict" || tag == "array") {
      if (self.frames_.empty()) return;
      Frame frame = std::move(self.frames_.back());
      self.frames_.pop_back();
      self.close(std::move(frame));
    }
    // Also brings text_ back to a known state after the moves above.
    self.text_.clear();
  }

  // What the next value in the innermost container is filed under.
  std::string slot_name() const {
    const Frame& top = frames_.back();
    return top.value.is_object() ? top.pending_key : top.name;
  }

  void place(Json value) {
    if (frames_.empty()) return;
    Frame& top = frames_.back();
    if (top.value.is_object()) {
      // Only the root dict's own entry counts, hence the depth test. The text is stored as the
      // export has it, without going through path_from_location.
      if (frames_.size() == 1 && top.pending_key == "Music Folder" && value.is_string()) {
        music_folder_ = value.get<std::string>();
      }
      top.value[top.pending_key] = std::move(value);
      top.pending_key.clear();
    } else {
      top.value.push_back(std::move(value));
    }
  }

  // A finished container: a track or a playlist is taken out of the tree at
  // once; within a playlist its item list is kept, anything else nested is
  // dropped.
  void close(Frame frame) {
    // The frame has already been popped, so frames_ holds only its ancestors. None left means the
    // root itself has ended, and there is nothing to file it under.
    if (frames_.empty()) return;
    if (frames_.size() == 1) {
      // Set when the Tracks dict ends, whatever it held, so a library with no tracks still counts
      // as an export.
      if (frame.name == "Tracks" && frame.value.is_object()) saw_tracks_ = true;
      frames_.back().pending_key.clear();
      return;
    }
    // Two ancestors, root and Tracks, mean this dict is one track. With key 1001 the Tracks frame
    // still has "1001" pending, which serves as the fallback id. Nothing is placed in the Tracks
    // frame, which is what keeps memory flat.
    if (frames_.size() == 2 && frames_.back().name == "Tracks" && frame.value.is_object()) {
      add_track(frames_.back().pending_key, frame.value);
      frames_.back().pending_key.clear();
      return;
    }
    if (frames_.size() == 2 && frames_.back().name == "Playlists" && frame.value.is_object()) {
      add_playlist(frame.value);
      return;
    }
    // Below a playlist, containers are kept: each item dict goes into the "Playlist Items" array,
    // and that array into the playlist dict, where add_playlist looks for it. The size test must
    // come first, as it guarantees that frames_[1] exists.
    if (frames_.size() >= 3 && frames_[1].name == "Playlists") {
      place(std::move(frame.value));
      return;
    }
    // The dropped container's key must go too, or it would linger as the slot for a following
    // value.
    if (frames_.back().value.is_object()) frames_.back().pending_key.clear();
  }

  void add_track(const std::string& key, const Json& dict) {
    auto text = [&](const char* name) -> Json {
      auto it = dict.find(name);
      return it != dict.end() && it->is_string() ? *it : Json(nullptr);
    };
    auto integer = [&](const char* name) -> Json {
      auto it = dict.find(name);
      return it != dict.end() && it->is_number_integer() && it->get<long long>() >= 0 ? *it : Json(nullptr);
    };
    // The track's own "Track ID" wins over the dict key. add_playlist writes its ids from the same
    // field with the same conversion, so the two can be matched as strings.
    std::string id = key;
    if (auto it = dict.find("Track ID"); it != dict.end() && it->is_number_integer()) {
      id = std::to_string(it->get<long long>());
    }
    Json library_only = Json::object();
    for (const char* field : kLibraryOnlyKeys) {
      auto it = dict.find(field);
      if (it == dict.end()) continue;
      // Zero, false and empty text say nothing worth carrying over: a Play Count of 0 is left out,
      // a Rating of 80 is kept.
      bool meaningful = it->is_boolean()  ? it->get<bool>()
                        : it->is_number() ? it->get<double>() != 0
                                          : it->is_string() && !it->get<std::string>().empty();
      if (meaningful) library_only[field] = *it;
    }
    Json location = text("Location");
    // The original location is kept beside the decoded path, so a track whose location is not a
    // local file has a null path but still shows where it pointed.
    std::string path = location.is_string() ? path_from_location(location.get<std::string>()) : "";
    tracks_.push_back(Json{{"id", id},
                           {"name", text("Name")},
                           {"artist", text("Artist")},
                           {"album", text("Album")},
                           {"location", location},
                           {"path", path.empty() ? Json(nullptr) : Json(path)},
                           {"size", integer("Size")},
                           {"totalTimeMs", integer("Total Time")},
                           {"libraryOnly", library_only}});
  }

  void add_playlist(const Json& dict) {
    // The whole library and the built-in views repeat every track; folders
    // repeat their children. Neither is a playlist of the person's own.
    auto flag = [&](const char* name) {
      auto it = dict.find(name);
      return it != dict.end() && it->is_boolean() && it->get<bool>();
    };
    if (flag("Master") || flag("Folder") || dict.contains("Distinguished Kind")) return;
    Json ids = Json::array();
    if (auto items = dict.find("Playlist Items"); items != dict.end() && items->is_array()) {
      for (const auto& item : *items) {
        auto it = item.is_object() ? item.find("Track ID") : item.end();
        if (item.is_object() && it != item.end() && it->is_number_integer()) {
          // Items keep their order and repeats; those without an integer "Track ID" are skipped.
          ids.push_back(std::to_string(it->get<long long>()));
        }
      }
    }
    auto name = dict.find("Name");
    playlists_.push_back(
        Json{{"name", name != dict.end() && name->is_string() ? *name : Json("Playlist")}, {"trackIds", ids}});
  }

  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
  std::vector<Frame> frames_;
  std::string text_;
  bool in_text_ = false;
  bool saw_plist_ = false;
  bool saw_tracks_ = false;
  std::string problem_;
  std::string music_folder_;
  Json tracks_ = Json::array();
  Json playlists_ = Json::array();
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string path_from_location(const std::string& location) {
  const std::string scheme = "file://";
  if (location.size() <= scheme.size() || location.compare(0, scheme.size(), scheme) != 0) return "";
  std::string rest = location.substr(scheme.size());
  auto slash = rest.find('/');
  if (slash == std::string::npos) return "";
  std::string host = rest.substr(0, slash);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!host.empty() && host != "localhost") return "";
  std::string path;
  for (std::size_t i = slash; i < rest.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands, so "100%.mp3" survives.
    // The index test comes first so that both digits lie within the string.
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  // Checked after decoding, since %00 yields a NUL byte that would cut the path short in calls
  // taking C strings.
  if (path.find('\0') != std::string::npos || path.empty() || path.front() != '/') return "";
  return path;
}

std::expected<Json, std::string> read_library_export(const fs::path& file, std::uintmax_t max_bytes) {
  std::error_code error;
  auto status = fs::status(file, error);
  if (error || !fs::exists(status)) return std::unexpected("Library export not found: " + file.string());
  if (!fs::is_regular_file(status)) return std::unexpected("The library export is not a file: " + file.string());
  auto size = fs::file_size(file, error);
  if (error) return std::unexpected("The library export could not be read: " + file.string());
  if (size > max_bytes) {
    return std::unexpected("The library export is larger than " + std::to_string(max_bytes >> 20) +
                           " MB, more than any library export; it was not read.");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("The library export could not be opened: " + file.string());
  PlistReader reader;
  std::array<char, std::size_t{64} * 1024> buffer{};
  std::uintmax_t read_total = 0;
  while (true) {
    in.read(buffer.data(), buffer.size());
    auto got = in.gcount();
    read_total += static_cast<std::uintmax_t>(got);
    // The size check above saw only one moment; counting the bytes actually read holds the limit
    // if the file grows meanwhile.
    if (read_total > max_bytes) return std::unexpected(std::string("The library export grew while it was read."));
    // A short read marks the end. A file of exactly 65536 bytes fills the first read, so a second
    // one of 0 bytes follows and closes the parse with an empty last chunk.
    bool last = got < static_cast<std::streamsize>(buffer.size());
    if (!reader.feed(buffer.data(), static_cast<int>(got), last)) return std::unexpected(reader.problem());
    if (last) break;
  }
  // Well-formed XML is not enough: another property list parses without error but has no Tracks
  // dict in its root.
  if (!reader.saw_plist() || !reader.saw_tracks()) {
    return std::unexpected(
        std::string("This file is not a library export: it has no track list. Export it again with File → Library → "
                    "Export Library…"));
  }
  // Counted before the arrays are moved into the result, after which their sizes could no longer
  // be relied on.
  std::size_t track_count = reader.tracks().size();
  std::size_t playlist_count = reader.playlists().size();
  Json folder = reader.music_folder().empty() ? Json(nullptr) : Json(reader.music_folder());
  return Json{{"exportFilePath", file.string()},
              {"musicFolder", folder},
              {"trackCount", track_count},
              {"playlistCount", playlist_count},
              {"tracks", std::move(reader.tracks())},
              {"playlists", std::move(reader.playlists())}};
}

}  // namespace norvo::audio_module
