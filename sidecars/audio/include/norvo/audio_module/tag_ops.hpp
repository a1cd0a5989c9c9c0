#pragma once
// The editor's bulk operations as pure functions over rows of tags: each
// operation is applied to every file in order before the next one runs.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/audio_module/tags.hpp"

namespace norvo::audio_module {

struct TagRow {
  std::string path;
  TagMap tags;
  std::vector<std::string> warnings;
};

// Fills a template: {field} with the tag's text, {field:0N} with its leading
// number padded to N digits, {filename} with the file name without its
// extension, {path[N]} with the N-th folder above the file ({path[1]} the
// file's own folder, {path[2]} its parent; {path[0]} the file name).
std::string fill_template(const std::string& text, const std::string& path, const TagMap& tags);

// Applies the operations (`ops` as the editor queues them) to `rows` in
// order. An operation that cannot run (an invalid pattern) adds a warning to
// every row it touched and changes nothing.
void apply_tag_operations(std::vector<TagRow>& rows, const nlohmann::json& ops);

// One text changed by the "case" operation's mode ("upper", "lower", "title",
// "sentence"), letter-aware for every script.
std::string change_case(const std::string& text, const std::string& mode);

}  // namespace norvo::audio_module
