/*
 * Decides which files count as audio input and how same-named copies are thinned out. A request's
 * JSON is turned into an InputFilter holding a flat list of extensions, and scan_folder hands that
 * filter to the folder walk as its test. drop_same_name_siblings reduces a file list to one file
 * per name, and own_output_format maps a file to the output format that matches it. Decisions here
 * rest on the lowercased extension and never on a file's content.
 */
#include "norvo/audio_module/inputs.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "norvo/sidecar/output_files.hpp"

namespace norvo::audio_module {

namespace {

using Json = nlohmann::json;

const std::map<std::string, std::vector<std::string>>& families() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"wav", {".wav"}},         {"aiff", {".aiff", ".aif"}},        {"flac", {".flac"}},
      {"mp3", {".mp3"}},         {"m4a", {".m4a", ".aac", ".alac"}}, {"ogg", {".ogg", ".oga", ".opus"}},
      {"wma", {".wma", ".asf"}}, {"midi", {".midi", ".mid"}},
  };
  return table;
}

// Also the allowlist for extensions a request names itself: input_filter_from ignores any that are
// not in it.
const std::vector<std::string>& additional_extensions() {
  static const std::vector<std::string> list = {".aac", ".ape", ".wv",  ".tta", ".amr", ".au",  ".snd", ".caf",
                                                ".ac3", ".mp2", ".mka", ".ra",  ".rm",  ".mpc", ".spx"};
  return list;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Ranks formats for drop_same_name_siblings, where the higher number wins. The rank is the list
// position plus one: .mp3 gives 4, .wav 6, .flac 7. An unlisted extension gives 0 and loses to
// every listed one.
int sibling_priority(const std::string& extension) {
  static const std::vector<std::string> order = {".midi", ".mid", ".ogg", ".mp3", ".m4a", ".wav", ".flac", ".aiff"};
  std::string ext = extension == ".aif" ? ".aiff" : extension;
  auto it = std::find(order.begin(), order.end(), ext);
  return it == order.end() ? 0 : static_cast<int>(it - order.begin()) + 1;
}

}  // namespace

std::string lower_extension(const std::filesystem::path& file) { return lower(file.extension().string()); }

bool is_midi(const std::filesystem::path& file) {
  std::string ext = lower_extension(file);
  return ext == ".mid" || ext == ".midi";
}

bool InputFilter::accepts(const std::filesystem::path& file) const {
  std::string ext = lower_extension(file);
  return !ext.empty() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

InputFilter input_filter_from(const Json& payload) {
  InputFilter filter;
  std::vector<std::string> chosen;
  if (auto it = payload.find("inputFormats"); it != payload.end() && it->is_array()) {
    for (const auto& name : *it) {
      if (name.is_string()) chosen.push_back(lower(name.get<std::string>()));
    }
  }
  // The default leaves out midi and other, which have to be asked for. It applies only when no
  // string was given: a list of nothing but unknown names is not empty and ends in a filter that
  // accepts no file.
  if (chosen.empty()) chosen = {"wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma"};
  // A set, since sources overlap: .aac belongs to the m4a family and to the additional extensions.
  std::set<std::string> extensions;
  for (const auto& family : chosen) {
    if (auto found = families().find(family); found != families().end()) {
      extensions.insert(found->second.begin(), found->second.end());
    }
    if (family == "other") {
      auto others = payload.find("otherInputExtensions");
      // A non-empty list narrows "other" to the extensions it names; a missing, empty or non-array
      // one means all of them.
      if (others != payload.end() && others->is_array() && !others->empty()) {
        for (const auto& ext : *others) {
          if (!ext.is_string()) continue;
          std::string value = lower(ext.get<std::string>());
          if (!value.starts_with(".")) value.insert(0, 1, '.');
          if (std::find(additional_extensions().begin(), additional_extensions().end(), value) !=
              additional_extensions().end()) {
            extensions.insert(value);
          }
        }
      } else {
        extensions.insert(additional_extensions().begin(), additional_extensions().end());
      }
    }
  }
  filter.extensions.assign(extensions.begin(), extensions.end());
  if (auto it = payload.find("skipJunkDirectories"); it != payload.end() && it->is_boolean()) {
    filter.skip_junk_directories = it->get<bool>();
  }
  return filter;
}

bool is_junk_directory(const std::string& name) { return sidecar::is_junk_directory(name); }

std::vector<std::string> scan_folder(const std::filesystem::path& root, const InputFilter& filter,
                                     const std::function<void(std::size_t)>& on_progress) {
  return sidecar::walk_folder(
      root, [&](const std::filesystem::path& file) { return filter.accepts(file); }, filter.skip_junk_directories,
      on_progress);
}

std::vector<std::string> drop_same_name_siblings(const std::vector<std::string>& files,
                                                 std::vector<DroppedGroup>& dropped) {
  std::map<std::string, std::vector<std::size_t>> groups;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::filesystem::path path(files[i]);
    // The key is the lowercased path without its last extension, so /a/Song.wav and /a/song.flac
    // share a group, while equal names in different folders do not.
    std::string key = lower((path.parent_path() / path.stem()).string());
    if (!groups.contains(key)) order.push_back(key);
    groups[key].push_back(i);
  }
  std::vector<bool> keep(files.size(), true);
  for (const auto& key : order) {
    const auto& members = groups[key];
    if (members.size() < 2) continue;
    std::size_t best = members.front();
    for (std::size_t index : members) {
      // The strict comparison keeps the earlier file on a tie, such as two unlisted extensions
      // that both rank 0. Song.wav, Song.flac and Song.mp3 rank 6, 7 and 4, so the .flac stays.
      if (sibling_priority(lower_extension(files[index])) > sibling_priority(lower_extension(files[best])))
        best = index;
    }
    DroppedGroup group{files[best], {}};
    for (std::size_t index : members) {
      if (index == best) continue;
      keep[index] = false;
      group.dropped.push_back(files[index]);
    }
    dropped.push_back(std::move(group));
  }
  std::vector<std::string> kept;
  // Filtering by the keep flags preserves the input order of the surviving files.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (keep[i]) kept.push_back(files[i]);
  }
  return kept;
}

// Gives nullopt where no entry matches, as for .mid or .ape, so callers must handle a file without
// a format of its own.
std::optional<std::string> own_output_format(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> table = {
      {".wav", "wav"},     {".aiff", "aiff"},   {".aif", "aiff"},       {".flac", "flac"},      {".mp3", "mp3"},
      {".m4a", "m4a-aac"}, {".aac", "m4a-aac"}, {".ogg", "ogg-vorbis"}, {".oga", "ogg-vorbis"}, {".opus", "opus"},
      {".wma", "wma"},     {".ac3", "ac3"},     {".mp2", "mp2"},
  };
  auto it = table.find(lower_extension(file));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace norvo::audio_module
