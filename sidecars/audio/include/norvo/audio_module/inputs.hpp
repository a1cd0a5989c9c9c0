#pragma once
// Which files count as audio input: the input families and their
// extensions, the folder walk, and the same-name sibling rule.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::audio_module {

struct InputFilter {
  std::vector<std::string> extensions;  // lower-case, with the dot
  bool skip_junk_directories = true;

  bool accepts(const std::filesystem::path& file) const;
};

// The filter a `scan_files` or `prepare_batch` payload asks for
// (`inputFormats`, `otherInputExtensions`, `skipJunkDirectories`).
InputFilter input_filter_from(const nlohmann::json& payload);

// Lower-case extension with its dot (".flac"); empty when there is none.
std::string lower_extension(const std::filesystem::path& file);

bool is_midi(const std::filesystem::path& file);

// Folders nobody means to convert: version-control data, trash and system
// folders. Hidden folders count too.
bool is_junk_directory(const std::string& name);

// Every accepted regular file below `root`, sorted. Symbolic links to
// folders are not followed, so a link loop cannot trap the walk.
// `on_progress` is called now and then with the number found so far.
std::vector<std::string> scan_folder(const std::filesystem::path& root, const InputFilter& filter,
                                     const std::function<void(std::size_t)>& on_progress = {});

struct DroppedGroup {
  std::string kept;
  std::vector<std::string> dropped;
};

// Keeps, in each group of files with the same folder and name (ignoring
// case and extension), the one of the most faithful format; returns the
// kept files in their original order.
std::vector<std::string> drop_same_name_siblings(const std::vector<std::string>& files,
                                                 std::vector<DroppedGroup>& dropped);

// The output format that keeps a file in its own type (for compressing), or
// nothing when the type has no output format.
std::optional<std::string> own_output_format(const std::filesystem::path& file);

}  // namespace norvo::audio_module
