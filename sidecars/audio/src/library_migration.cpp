/*
 * Carries a music library's tracks and playlists over to a set of converted files, through four
 * commands that pass their state along as JSON. Parsing gives a model; matching looks for the
 * tracks' files on disk, first at the exported path and then by name in an index of the media
 * folders. Planning counts the distinct files found and the fields only the library holds.
 * Exporting needs the model, the matches and a map from input file to converted file; it writes
 * playlists and, on request, a JSON file of library-only data. Failures come back as sentences for
 * the user.
 */
#include "norvo/audio_module/library_migration.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <unordered_map>

#include "library_export.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::CommandContext;
using sidecar::CommandResult;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// UTF-8 bytes above 0x7f can be in a plain char.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A path's components, last first, compared without regard to ASCII case
// (libraries often come from case-insensitive disks).
std::vector<std::string> reversed_parts(const fs::path& path) {
  std::vector<std::string> parts;
  // relative_path() drops the leading slash, so two absolute paths do not count their shared root
  // as a matching folder. "/Music/Abba/01.mp3" ends up as {"01.mp3", "abba", "music"}.
  for (const auto& part : path.relative_path()) parts.push_back(lower(part.string()));
  std::reverse(parts.begin(), parts.end());
  return parts;
}

// Both lists run from the file name upwards, so a shared beginning here is a shared path ending.
// {"01.mp3", "gold", "abba"} against {"01.mp3", "gold", "queen"} gives 2.
std::size_t common_suffix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The error_code overload turns a path that cannot be examined into false instead of an exception.
bool is_file(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Every file under the media folders, by lower-cased file name; each folder
// is walked once, even when it is named twice.
class MediaIndex {
 public:
  // Returns a sentence at the first bad folder and nothing on success. A value that is not a list
  // is no error: the index stays empty, and tracks can then match only at their exact path.
  std::optional<std::string> add_roots(const Json& roots) {
    std::set<std::string> walked;
    if (!roots.is_array()) return std::nullopt;
    for (const auto& root : roots) {
      if (!root.is_string()) continue;
      std::string folder = root.get<std::string>();
      std::error_code error;
      if (folder.empty() || folder.front() != '/') return "Give each media folder's full path.";
      if (!fs::is_directory(folder, error)) return "Media folder not found: " + folder;
      auto canonical = fs::weakly_canonical(folder, error).string();
      // The resolved path is the key, so a folder and a symlink to it count as one; if it cannot
      // be resolved, the folder as given is used.
      if (!walked.insert(error ? folder : canonical).second) continue;
      for (auto& file : sidecar::walk_folder(
               folder, [](const fs::path&) { return true; }, true)) {
        // The key is taken before `file` is moved into the list, since the move leaves the string
        // unspecified.
        std::string name = lower(fs::path(file).filename().string());
        by_name_[name].push_back(std::move(file));
      }
    }
    return std::nullopt;
  }

  // Null when no file has that name. The pointer refers into the index, so the index must outlive
  // it.
  const std::vector<std::string>* named(const std::string& file_name) const {
    auto it = by_name_.find(lower(file_name));
    return it == by_name_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> by_name_;
};

// Either `file` is set and `reason` is empty, or `file` is empty, `confidence` is "none" and
// `reason` tells the user why.
struct Found {
  std::string file;
  std::string confidence = "none";
  std::string reason;
};

// Tries the strongest evidence first and stops where it settles the matter: the exported path
// itself (exact), matching folders (high), a unique size (medium), then a lone file name when no
// size was exported (low). An ambiguous result gives no file rather than a guess.
Found find_track(const Json& track, const MediaIndex& index) {
  std::string path = text_of(track, "path");
  if (is_file(path)) return {path, "exact", ""};
  if (path.empty()) {
    return {"", "none",
            text_of(track, "location").empty() ? "The export gives no file location for this track."
                                               : "The track's location is not a file on this computer."};
  }
  fs::path wanted(path);
  const auto* candidates = index.named(wanted.filename().string());
  if (candidates == nullptr || candidates->empty()) {
    return {
        "", "none",
        "No file named \"" + wanted.filename().string() + "\" is at the exported location or in the media folders."};
  }
  // The longest run of matching folders above the file name wins, when one
  // file has it alone.
  auto parts = reversed_parts(wanted);
  // Each candidate shares at least the file name, so the first one lifts `best` to 1 or more. A
  // longer run resets the count; an equal one raises it, which marks a tie.
  std::size_t best = 0, best_count = 0;
  const std::string* best_file = nullptr;
  for (const auto& candidate : *candidates) {
    std::size_t n = common_suffix(parts, reversed_parts(candidate));
    if (n > best) {
      best = n;
      best_count = 1;
      best_file = &candidate;
    } else if (n == best) {
      ++best_count;
    }
  }
  // A score of 2 means the file name plus its parent folder; the name alone proves too little. For
  // "/old/Abba/Gold/01.mp3", "/m/Abba/Gold/01.mp3" scores 3 and "/m/Queen/Gold/01.mp3" scores 2,
  // so the first wins. Two files scoring 3 would go on to the size test.
  if (best >= 2 && best_count == 1) return {*best_file, "high", ""};
  // Then the file name with the exported size.
  double size = number_of(track, "size", -1);
  // A negative value stands for no exported size, so an exported size of 0 is still compared.
  if (size >= 0) {
    const std::string* sized = nullptr;
    std::size_t same_size = 0;
    // All files of that name are compared, not just those that tied on folders. A file whose size
    // cannot be read is passed over.
    for (const auto& candidate : *candidates) {
      std::error_code error;
      auto bytes = fs::file_size(candidate, error);
      if (!error && static_cast<double>(bytes) == size) {
        ++same_size;
        sized = &candidate;
      }
    }
    if (same_size == 1) return {*sized, "medium", ""};
    if (same_size > 1) {
      return {"", "none",
              "Several files named \"" + wanted.filename().string() +
                  "\" have the exported size; none could be told apart by its folders."};
    }
  }
  // An exported size that no file has speaks against even a lone candidate, so this weak match is
  // left to tracks without a size.
  if (candidates->size() == 1 && size < 0) return {candidates->front(), "low", ""};
  return {"", "none",
          "Files named \"" + wanted.filename().string() +
              "\" were found, but none in the same folders or with the exported size."};
}

CommandResult match_tracks(const Json& payload) {
  const Json model = payload.value("model", Json());
  if (!model.is_object() || !model.contains("tracks") || !model["tracks"].is_array()) {
    return std::unexpected(std::string("Read a library export before matching its tracks."));
  }
  MediaIndex index;
  // The index is filled before the first lookup, and a bad folder ends the command before any
  // track is matched.
  if (auto problem = index.add_roots(payload.value("mediaRoots", Json::array()))) return std::unexpected(*problem);
  Json matches = Json::array();
  std::size_t matched = 0;
  for (const auto& track : model["tracks"]) {
    if (!track.is_object()) continue;
    Found found = find_track(track, index);
    // Only the field names go into the match: plan_migration counts them, and export_playlists
    // takes the values from the model again.
    Json library_only = Json::array();
    if (auto it = track.find("libraryOnly"); it != track.end() && it->is_object()) {
      for (const auto& item : it->items()) library_only.push_back(item.key());
    }
    if (!found.file.empty()) ++matched;
    Json name = track.value("name", Json());
    Json artist = track.value("artist", Json());
    matches.push_back(Json{
        {"trackId", text_of(track, "id")},
        {"track",
         {{"name", name.is_string() ? name : Json(nullptr)}, {"artist", artist.is_string() ? artist : Json(nullptr)}}},
        {"confidence", found.confidence},
        {"inputFile", found.file.empty() ? Json(nullptr) : Json(found.file)},
        {"unresolvedReason", found.reason.empty() ? Json(nullptr) : Json(found.reason)},
        {"libraryOnlyFields", library_only}});
  }
  // Read before `matches` is moved into the answer, after which its size could not be relied on.
  std::size_t total = matches.size();
  return Json{{"matches", std::move(matches)}, {"matchedCount", matched}, {"unmatchedCount", total - matched}};
}

// `plannedCount` counts files, not tracks: two tracks matched to one file count once there, but
// can add two to `libraryOnlyCount`. Matches without a file enter neither figure.
CommandResult plan_migration(const Json& payload) {
  const Json matches = payload.value("matches", Json());
  if (!matches.is_array()) return std::unexpected(std::string("Match the library's tracks before planning."));
  auto format = sidecar::audio::normalize_output_format(text_of(payload, "outputFormat", "mp3"));
  if (!format) return std::unexpected("That output format is not known: " + text_of(payload, "outputFormat"));
  std::set<std::string> inputs;
  std::size_t library_only = 0;
  Json field_counts = Json::object();
  for (const auto& match : matches) {
    std::string file = text_of(match, "inputFile");
    if (file.empty()) continue;
    inputs.insert(file);
    auto fields = match.is_object() ? match.find("libraryOnlyFields") : match.end();
    if (fields == match.end() || !fields->is_array() || fields->empty()) continue;
    ++library_only;
    for (const auto& field : *fields) {
      if (!field.is_string()) continue;
      auto& count = field_counts[field.get<std::string>()];
      // operator[] makes a null entry for a new field, which is not a number and so starts at 1; a
      // field seen in three matches ends at 3.
      count = count.is_number() ? count.get<std::size_t>() + 1 : 1;
    }
  }
  return Json{{"plannedCount", inputs.size()},
              {"outputFormat", *format},
              {"lossSummary", {{"libraryOnlyCount", library_only}, {"fieldCounts", field_counts}}}};
}

// Writes `content` to a free name in `folder` (`stem` + `extension`, then its
// copy names): first under a hidden temporary name, then renamed without
// ever replacing a file.
std::expected<fs::path, std::string> write_new_file(const fs::path& folder, const std::string& stem,
                                                    const std::string& extension, const std::string& content) {
  fs::path target = folder / (stem + extension);
  fs::path temp = sidecar::TempNames::instance().beside(target, extension);
  {
    // The inner block closes the stream before the rename, and the flush brings out write errors,
    // such as a full disk, while the temporary file can still be discarded.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) {
      sidecar::TempNames::instance().discard(temp);
      return std::unexpected("Could not write " + target.filename().string() + " in " + folder.string() + ".");
    }
  }
  auto committed = sidecar::commit_output(
      temp, target, false, [](const fs::path& taken) { return fs::path(next_free_copy_path(taken.string())); });
  if (committed.error != 0) {
    sidecar::TempNames::instance().discard(temp);
    return std::unexpected("Could not save " + target.filename().string() + " in " + folder.string() + ".");
  }
  sidecar::TempNames::instance().release(temp);
  // This is the name really used, which differs from `target` when that one was taken.
  return committed.output;
}

// Builds one playlist info line. Artist "Abba", name "Gold" and 215400 ms give "#EXTINF:215,Abba -
// Gold"; without a time the length is -1.
std::string extinf(const Json& track) {
  std::string title = text_of(track, "name");
  std::string artist = text_of(track, "artist");
  std::string label = artist.empty() ? title : title.empty() ? artist : artist + " - " + title;
  for (auto& c : label) {
    // Playlists are read line by line, so a line break inside a title would split the entry.
    if (c == '\n' || c == '\r') c = ' ';
  }
  double ms = number_of(track, "totalTimeMs", -1);
  long seconds = ms < 0 ? -1 : std::lround(ms / 1000.0);
  return "#EXTINF:" + std::to_string(seconds) + "," + label + "\n";
}

// Works by two lookups: the matches and `outputByInputFile` give each track id its converted file,
// then each playlist's ids are resolved through that table in playlist order.
CommandResult export_playlists(const Json& payload) {
  const Json model = payload.value("model", Json());
  const Json matches = payload.value("matches", Json());
  const Json outputs = payload.value("outputByInputFile", Json());
  if (!model.is_object() || !matches.is_array()) {
    return std::unexpected(std::string("Run the library migration again before exporting its playlists."));
  }
  if (!outputs.is_object()) return std::unexpected(std::string("The converted files of the run are missing."));
  std::string dir = text_of(payload, "playlistOutputDir");
  if (dir.empty() || dir.front() != '/') {
    return std::unexpected(std::string("Choose an output folder for the playlists."));
  }
  std::error_code error;
  fs::path folder = fs::path(dir).lexically_normal();
  fs::create_directories(folder, error);
  // Success is judged by whether the folder is there, not by the creation call, so an existing
  // folder passes.
  if (!fs::is_directory(folder, error)) return std::unexpected("The playlist folder could not be made: " + dir);

  // Holds pointers into `model`, which must stay unchanged and alive while they are used. For a
  // repeated id, emplace keeps the first track.
  std::unordered_map<std::string, const Json*> tracks_by_id;
  if (auto tracks = model.find("tracks"); tracks != model.end() && tracks->is_array()) {
    for (const auto& track : *tracks) tracks_by_id.emplace(text_of(track, "id"), &track);
  }
  std::unordered_map<std::string, std::string> output_by_track;
  for (const auto& match : matches) {
    auto output = outputs.find(text_of(match, "inputFile"));
    if (output != outputs.end() && output->is_string() && !output->get<std::string>().empty()) {
      // For a repeated track id the last match with an output wins. Tracks without a converted
      // file get no entry here and count as missing below.
      output_by_track[text_of(match, "trackId")] = output->get<std::string>();
    }
  }

  Json written = Json::array();
  if (auto playlists = model.find("playlists"); playlists != model.end() && playlists->is_array()) {
    for (const auto& playlist : *playlists) {
      std::string name = text_of(playlist, "name");
      std::string content = "#EXTM3U\n";
      std::size_t entries = 0, missing = 0;
      auto ids = playlist.is_object() ? playlist.find("trackIds") : playlist.end();
      if (ids != playlist.end() && ids->is_array()) {
        for (const auto& id : *ids) {
          auto output = id.is_string() ? output_by_track.find(id.get<std::string>()) : output_by_track.end();
          if (output == output_by_track.end()) {
            ++missing;
            continue;
          }
          auto track = tracks_by_id.find(id.get<std::string>());
          content += extinf(track == tracks_by_id.end() ? Json::object() : *track->second);
          content += output->second + "\n";
          ++entries;
        }
      }
      // A playlist with no converted track gets no file but still a row in the answer, so its
      // missing count is reported.
      if (entries == 0) {
        written.push_back(Json{{"name", name}, {"file", nullptr}, {"entryCount", 0}, {"missingCount", missing}});
        continue;
      }
      auto file = write_new_file(folder, playlist_file_stem(name), ".m3u8", content);
      // The first failed write ends the export; playlists written before it stay in the folder.
      if (!file) return std::unexpected(file.error());
      written.push_back(
          Json{{"name", name}, {"file", file->string()}, {"entryCount", entries}, {"missingCount", missing}});
    }
  }

  Json artifact = nullptr;
  if (flag_of(payload, "writeLibraryArtifacts", false)) {
    Json items = Json::array();
    for (const auto& [id, output] : output_by_track) {
      auto track = tracks_by_id.find(id);
      if (track == tracks_by_id.end()) continue;
      const Json data = track->second->value("libraryOnly", Json::object());
      if (!data.is_object() || data.empty()) continue;
      items.push_back(Json{{"outputFile", output},
                           {"name", track->second->value("name", Json())},
                           {"artist", track->second->value("artist", Json())},
                           {"library", data}});
    }
    // The hash map has no fixed order, so the items are sorted by output file before they are
    // written.
    std::sort(items.begin(), items.end(),
              [](const Json& a, const Json& b) { return a["outputFile"] < b["outputFile"]; });
    if (!items.empty()) {
      Json document{{"version", 1}, {"tracks", items}};
      auto file = write_new_file(folder, "Library data", ".json", document.dump(2) + "\n");
      if (!file) return std::unexpected(file.error());
      artifact = file->string();
    }
  }
  std::size_t count = 0;
  for (const auto& item : written) count += item["file"].is_null() ? 0 : 1;
  return Json{{"playlists", written}, {"writtenCount", count}, {"libraryArtifactFile", artifact}};
}

// The unsigned parameter matters: as negative char values, UTF-8 bytes above 0x7f would compare
// below 0x20 and be dropped from names.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// Turns a playlist name into a file name without its extension. "../Road: Mix. " loses the slash,
// then the "..", then the trailing space and dot, and becomes "Road: Mix".
std::string playlist_file_stem(const std::string& name, std::size_t max_bytes) {
  std::string kept;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || is_control(c)) continue;
    kept.push_back(static_cast<char>(c));
  }
  // Runs after the separators are gone, because "./." turns into ".." only then. The search
  // repeats until no pair is left: "a....b" takes two passes.
  for (auto at = kept.find(".."); at != std::string::npos; at = kept.find("..")) kept.erase(at, 2);
  auto first = kept.find_first_not_of(" .");
  kept = first == std::string::npos ? "" : kept.substr(first);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.')) kept.pop_back();
  if (kept.size() > max_bytes) {
    // The limit is in bytes, so a cut can fall inside a character. With a limit of 2, "aé" (3
    // bytes) backs off from 2 to 1 and keeps "a".
    std::size_t cut = max_bytes;
    // Back off to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  return kept.empty() ? "Playlist" : kept;
}

void add_library_migration_commands(std::map<std::string, sidecar::CommandHandler>& commands,
                                    std::uintmax_t max_export_bytes) {
  // The limit is captured by value, since the handler can be called after this function has
  // returned.
  commands["parse_library_export"] = [max_export_bytes](const Json& payload, CommandContext&) -> CommandResult {
    std::string file = text_of(payload, "exportFilePath");
    if (file.empty() || file.front() != '/') {
      return std::unexpected(std::string("Choose a Library.xml export first."));
    }
    auto model = read_library_export(file, max_export_bytes);
    if (!model) return std::unexpected(model.error());
    return *model;
  };
  commands["match_library_tracks"] = [](const Json& payload, CommandContext&) { return match_tracks(payload); };
  commands["plan_library_migration"] = [](const Json& payload, CommandContext&) { return plan_migration(payload); };
  commands["export_migration_playlists"] = [](const Json& payload, CommandContext&) {
    return export_playlists(payload);
  };
}

}  // namespace norvo::audio_module
