#pragma once
// Rename proposals from a token template: what each file's new name would
// be, whether it fits the file system, and how names that collide are told
// apart. Pure, so tables of cases test it without files; the values of the
// tokens are read elsewhere.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::catalog_module {

// The tokens a template may use, as "{name}".
inline const std::vector<std::string>& rename_tokens() {
  static const std::vector<std::string> tokens = {"originalName", "ext",  "title",       "artist",     "albumArtist",
                                                  "album",        "year", "trackNumber", "discNumber", "genre",
                                                  "bitrate",      "date", "parentDir"};
  return tokens;
}

struct RenameTemplate {
  std::string filename = "{originalName}.{ext}";
  std::string folder;       // below the output root; empty keeps the file's folder
  std::string output_root;  // empty renames in place
  bool ascii_only = false;
  bool underscore_spaces = false;
  bool lowercase = false;
};

// The template of a payload's `template` object over the defaults; the
// error is a sentence for the person.
std::optional<RenameTemplate> rename_template_of(const nlohmann::json& value, std::string& error);

// One file's token values; a token without a value is absent.
struct RenameSource {
  std::string path;
  std::map<std::string, std::string> tokens;
  bool exists = true;
};

struct RenameRow {
  std::string input_path;
  std::string output_path;
  bool changed = false;
  std::string warning;  // empty when the rename may go ahead
};

struct CollisionGroup {
  std::string output_path;
  std::vector<std::string> input_paths;
};

struct RenamePlan {
  std::vector<RenameRow> rows;
  std::vector<CollisionGroup> unresolved;
};

// The name a template gives one file, before collisions: its full path, or
// a warning when no sound name can be made.
RenameRow render_rename(const RenameTemplate& plan_template, const RenameSource& source);

// Every file's row. A name another row (or a file on disk, told by
// `taken`) already holds is given " (2)", " (3)" ... before its extension
// when `auto_resolve`; otherwise the rows that share it are warned and
// listed as an unresolved group.
RenamePlan plan_renames(const RenameTemplate& plan_template, const std::vector<RenameSource>& sources,
                        bool auto_resolve, const std::function<bool(const std::string&)>& taken);

nlohmann::json rename_plan_json(const RenamePlan& plan);

}  // namespace norvo::catalog_module
