#pragma once
// Request files in the request directory: reading one in, listing them and
// deleting the files of a request id. Every read opens without blocking and
// takes at most the size cap plus one byte, so a named pipe or a device file
// left in the directory never holds a thread; every deletion goes through the
// directory's own descriptor, so a link swapped in meanwhile cannot redirect
// it outside the directory.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "norvo/explorer_convert/request.hpp"

namespace norvo::explorer_convert {

// True when the name's extension is exactly "json" (".json" alone has none).
bool has_json_extension(const std::filesystem::path& path);

// True when `path` lies at or below `dir`, compared whole component by
// component. A path or directory holding a ".." component never passes.
bool within_directory(const std::filesystem::path& path, const std::filesystem::path& dir);

// Why a request file was refused: the sentence the intake's callers see,
// and the rule it broke in words for the log. Neither quotes the file.
struct RequestFileRefusal {
  std::string sentence;
  std::string rule;
};

// Validates the request file at `path`, which must lie inside `dir`. A valid
// file and an oversized one are deleted; any other failure leaves it.
std::expected<ExplorerConvertRequestV1, RequestFileRefusal> take_in_request_file(const std::filesystem::path& path,
                                                                                 const std::filesystem::path& dir);

// The same, with only the refusal's sentence.
std::expected<ExplorerConvertRequestV1, std::string> ingest_request_file(const std::filesystem::path& path,
                                                                         const std::filesystem::path& dir);

// The log line of a refusal: which file (quoted so that no name can break or
// forge a line) and which rule.
std::string describe_refusal(const std::filesystem::path& path, const RequestFileRefusal& refusal);

// The "json" files of the directory, in listing order; unreadable entries and
// subdirectories' contents are skipped. Empty when it cannot be listed.
std::vector<std::filesystem::path> list_request_files(const std::filesystem::path& dir);

// Deletes every request file of the directory whose parsed, trimmed request
// id equals `request_id` byte for byte. Files that do not parse stay.
void remove_request_files_for_id(const std::filesystem::path& dir, std::string_view request_id);

}  // namespace norvo::explorer_convert
