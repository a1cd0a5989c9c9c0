// Metadata proposals: the everyday tags of each audio file, read with
// TagLib, held against what its file and folder names say ("01 Title",
// "Artist - Title", a year folder). Each change carries a confidence; a
// disagreement the names cannot settle is a warning, not a change.
#include <cmath>
#include <filesystem>
#include <regex>

#include "detectors.hpp"
#include "level_findings.hpp"
#include "metadata_tags.hpp"

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;

// A title in a name that also carries a track number or an artist is
// plainly meant; a bare file name less so.
constexpr double kStructuredName = 0.9;
constexpr double kBareName = 0.6;
constexpr double kArtistFromName = 0.8;
constexpr double kTrackFromName = 0.9;
constexpr double kYearFolder = 0.75;
constexpr double kAlbumFolder = 0.6;
constexpr double kTidySpaces = 0.95;

// `structured` is set once a track number or an artist has been split off; propose() then gives
// the title the higher confidence.
struct NameParts {
  std::optional<int> track;
  std::optional<std::string> artist;
  std::string title;
  bool structured = false;
};

// Strips only spaces and tabs. Text made of nothing else gives an empty string, which is how
// propose() recognises a blank tag.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Spaces at the ends dropped and runs of spaces made one.
std::string tidy(const std::string& text) {
  std::string out;
  for (char c : trimmed(text)) {
    // Tabs are stored as spaces, so looking for a space at the end of `out` is enough to catch
    // mixed runs: "a", tab, space, "b" comes out as "a b".
    if ((c == ' ' || c == '\t') && !out.empty() && out.back() == ' ') continue;
    out.push_back(c == '\t' ? ' ' : c);
  }
  return out;
}

// "01 Title", "01 - Title", "01. Title", "Artist - Title",
// "01 - Artist - Title"; underscores read as spaces.
NameParts parts_of_name(std::string stem) {
  for (auto& c : stem) {
    if (c == '_') c = ' ';
  }
  NameParts parts;
  // A separator or a space must follow the one to three digits, so "7th Song" and "2001 Title"
  // have no track number. In "01 - Artist - Title" the first dash is consumed here, leaving
  // "Artist - Title" for the split below.
  static const std::regex kTrack(R"(^(\d{1,3})(?:\s*[-.]\s*|\s+)(.+)$)");
  std::smatch match;
  std::string rest = stem;
  if (std::regex_match(stem, match, kTrack)) {
    // At most three digits were captured, so the conversion cannot overflow.
    parts.track = std::stoi(match[1].str());
    rest = match[2].str();
    parts.structured = true;
  }
  auto dash = rest.find(" - ");
  // The split needs exactly one " - ". With two or more it is unclear where the artist ends, so
  // the whole remainder stays the title.
  if (dash != std::string::npos && rest.find(" - ", dash + 3) == std::string::npos) {
    auto artist = tidy(rest.substr(0, dash));
    auto title = tidy(rest.substr(dash + 3));
    // If either side is blank nothing is split, and the dash stays in the title.
    if (!artist.empty() && !title.empty()) {
      parts.artist = artist;
      rest = title;
      parts.structured = true;
    }
  }
  parts.title = tidy(rest);
  return parts;
}

// `folder` is the full folder name, quoted in the reasons and warnings shown with the proposal.
struct FolderYear {
  std::string year;
  std::string folder;
  std::optional<std::string> album;  // "2001 - Album" or "Album (2001)"
};

// A year folder ("2001") or an album folder that names its year, among the
// file's parent and the one above it.
std::optional<FolderYear> year_of_folders(const fs::path& file) {
  // The patterns must match the whole name and accept years from 1900 to 2099. "1999 Hits" matches
  // none of them: a leading year needs a hyphen after it, a trailing one needs brackets.
  static const std::regex kYearOnly(R"(^((?:19|20)\d\d)$)");
  static const std::regex kYearFirst(R"(^((?:19|20)\d\d)\s*-\s*(.+)$)");
  static const std::regex kYearLast(R"(^(.+?)\s*[(\[]((?:19|20)\d\d)[)\]]$)");
  fs::path folder = file.parent_path();
  // The nearest folder wins, because the first match returns. The walk also ends at the root or at
  // the end of a relative path.
  for (int level = 0; level < 2 && !folder.empty() && folder != folder.root_path(); ++level) {
    const std::string name = folder.filename().string();
    std::smatch match;
    if (std::regex_match(name, match, kYearOnly)) return FolderYear{match[1].str(), name, std::nullopt};
    if (std::regex_match(name, match, kYearFirst)) {
      // Only the direct parent may name the album. For "2001 - Album/CD1/01 Song.flac" the match
      // is one level up, so the year is returned without an album.
      return FolderYear{match[1].str(), name, level == 0 ? std::optional(tidy(match[2].str())) : std::nullopt};
    }
    if (std::regex_match(name, match, kYearLast)) {
      return FolderYear{match[2].str(), name, level == 0 ? std::optional(tidy(match[1].str())) : std::nullopt};
    }
    folder = folder.parent_path();
  }
  return std::nullopt;
}

// Reads a tag such as "3/12" or "03" as 3, so it can be compared with the number in the file name.
// Text that does not start with a number gives no value, which propose() treats as a disagreement.
std::optional<int> leading_number(const std::string& text) {
  static const std::regex kNumber(R"(^\s*(\d{1,4}))");
  std::smatch match;
  if (!std::regex_search(text, match, kNumber)) return std::nullopt;
  return std::stoi(match[1].str());
}

// Gathers the changes and warnings for one file. Warnings are delivered only alongside a change:
// with no diffs, finding() returns nothing.
class Proposal {
 public:
  explicit Proposal(const std::string& path) : path_(path) {}

  void change(const std::string& field, const Json& current, const std::string& proposed, double confidence,
              const std::string& reason) {
    diffs_.push_back(Json{{"field", field},
                          {"current", current},
                          {"proposed", proposed},
                          {"confidence", confidence},
                          {"reason", reason}});
  }
  void warn(const std::string& sentence) { warnings_.push_back(sentence); }

  std::optional<Json> finding() const {
    if (diffs_.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& diff : diffs_) sum += diff["confidence"].get<double>();
    // Rounded to two decimals. Title, track and artist taken from "01 - Artist - Title" give (0.9
    // + 0.9 + 0.8) / 3 = 0.8667, stored as 0.87. The early return above rules out a division by
    // zero.
    const double mean = std::round(sum / static_cast<double>(diffs_.size()) * 100) / 100;
    return Json{{"path", path_}, {"meanConfidence", mean}, {"diffs", diffs_}, {"warnings", warnings_}};
  }

 private:
  std::string path_;
  Json diffs_ = Json::array();
  Json warnings_ = Json::array();
};

// `current` holds each field's first value, or null.
std::optional<Json> propose(const fs::path& file, const Json& current) {
  Proposal proposal(file.string());
  const auto parts = parts_of_name(file.stem().string());
  // A missing, null or non-string value reads as empty text, so the checks below treat them all
  // alike.
  auto text = [&](const char* field) -> std::string {
    return current.contains(field) && current[field].is_string() ? current[field].get<std::string>() : "";
  };

  const std::string title = text("title");
  if (trimmed(title).empty()) {
    if (!parts.title.empty()) {
      // The current value is passed as it stands in `current`, so a null tag is reported as null
      // and not as the empty text used for the test.
      proposal.change("title", current["title"], parts.title, parts.structured ? kStructuredName : kBareName,
                      "The title is empty; taken from the file name.");
    }
  } else if (parts.track && tidy(title) == tidy(file.stem().string()) && !parts.title.empty()) {
    // For "01 Intro.mp3" tagged "01 Intro", this proposes "Intro". The case comes before the
    // stray-space one because its proposal is already tidy and settles both.
    proposal.change("title", title, parts.title, kStructuredName,
                    "The title repeats the file name with its track number.");
  } else if (tidy(title) != title) {
    proposal.change("title", title, tidy(title), kTidySpaces, "Stray spaces in the title.");
  }

  const std::string artist = text("artist");
  if (trimmed(artist).empty()) {
    if (parts.artist) {
      proposal.change("artist", current["artist"], *parts.artist, kArtistFromName,
                      "The artist is empty; taken from the file name.");
    }
  } else if (tidy(artist) != artist) {
    proposal.change("artist", artist, tidy(artist), kTidySpaces, "Stray spaces in the artist.");
  } else if (parts.artist && *parts.artist != artist) {
    // Reached only when the tag's own spacing is tidy. The comparison is exact, so a difference in
    // letter case alone also warns.
    proposal.warn("The file name names the artist " + *parts.artist + " but the tag says " + artist + ".");
  }

  const std::string track = text("trackNumber");
  if (parts.track) {
    if (trimmed(track).empty()) {
      // The number is written without leading zeros: "01" in the file name is proposed as "1".
      proposal.change("trackNumber", current["trackNumber"], std::to_string(*parts.track), kTrackFromName,
                      "The track number is empty; taken from the file name.");
    } else if (leading_number(track) != parts.track) {
      proposal.warn("The file name says track " + std::to_string(*parts.track) + " but the tag says " + track + ".");
    }
  }

  const auto folder = year_of_folders(file);
  const std::string year = text("year");
  if (folder) {
    if (trimmed(year).empty()) {
      proposal.change("year", current["year"], folder->year, kYearFolder,
                      "The year is empty; the folder " + folder->folder + " names it.");
    } else if (year.compare(0, 4, folder->year) != 0) {
      // Only the first four characters of the tag are compared, so a full date such as
      // "2001-05-14" agrees with the folder year 2001.
      proposal.warn("The folder " + folder->folder + " names the year " + folder->year + " but the tag says " + year +
                    ".");
    }
  }

  const std::string album = text("album");
  if (trimmed(album).empty()) {
    // An album is proposed only from a folder that also names a year; a plain folder name is not
    // taken as evidence.
    if (folder && folder->album && !folder->album->empty()) {
      proposal.change("album", current["album"], *folder->album, kAlbumFolder,
                      "The album is empty; taken from the folder " + folder->folder + ".");
    }
  } else if (tidy(album) != album) {
    proposal.change("album", album, tidy(album), kTidySpaces, "Stray spaces in the album.");
  }
  return proposal.finding();
}

std::vector<std::string> all_properties() {
  std::vector<std::string> keys;
  for (const auto& [field, property] : metadata_fields()) keys.push_back(property);
  return keys;
}

}  // namespace

Json find_metadata(const DetectorRun& run) {
  // Holds indices into run.files. `found` and `read` below run parallel to it, so position k means
  // the same file in all three.
  std::vector<std::size_t> audio;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (run.files[i].kind == "audio" && run.files[i].size > 0) audio.push_back(i);
  }
  run.progress(0, 0);
  std::vector<std::optional<Json>> found(audio.size());
  // Chars rather than vector<bool>, which packs its flags into shared words: two threads setting
  // neighbouring flags would race. Here each worker writes only its own slots and needs no lock.
  std::vector<char> read(audio.size(), 0);
  const auto properties = all_properties();
  for_each_parallel(
      audio.size(), 2, run.cancel,
      [&](std::size_t k) {
        const FileRow& file = run.files[audio[k]];
        auto tags = read_tag_properties(file.path, properties);
        // A file whose tags cannot be read keeps its zero flag and is left out of `looked_at`, so
        // it is not passed on as examined.
        if (!tags) return;
        read[k] = 1;
        Json current = Json::object();
        for (const auto& [field, property] : metadata_fields()) {
          const Json& values = (*tags)[property];
          // The key is set even when the tag has no value, because propose() reads fields of a
          // const object directly and relies on their being present.
          current[field] = values.is_array() && !values.empty() ? values[0] : Json();
        }
        found[k] = propose(file.path, current);
      },
      [&](std::size_t done) {
        run.progress(static_cast<double>(done) / static_cast<double>(audio.size()), static_cast<std::int64_t>(done));
      });
  Json list = Json::array();
  // A cancelled run returns an empty list before anything is saved, so partial results do not
  // reach the stored findings.
  if (run.cancel.load()) return list;
  std::vector<std::string> looked_at;
  std::vector<StoredLevel> kept;
  for (std::size_t k = 0; k < audio.size(); ++k) {
    const FileRow& file = run.files[audio[k]];
    if (!read[k]) continue;
    // Files that were read but need no change are listed too; save() receives them separately from
    // those with a finding.
    looked_at.push_back(file.path);
    if (!found[k]) continue;
    kept.push_back({run.scan_id, file.path, FileIdentity::of(file), *found[k], Json::object()});
    list.push_back(*found[k]);
  }
  LevelFindings(run.store.library()).save(run.scan_id, kMetadataCategory, looked_at, kept);
  // Also reports completion when there are no audio files and the per-item callback never ran.
  run.progress(1, static_cast<std::int64_t>(audio.size()));
  return list;
}

}  // namespace norvo::catalog_module
