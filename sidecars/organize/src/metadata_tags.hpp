#pragma once
// The everyday tags (title, artist, album, year, track number) through
// TagLib's generic property names, which every tagged format it knows maps
// to its own frames. Writes go to a copy of the file that is renamed over it
// only once the tags are saved, so a failure leaves the file as it was and
// no half-written copy behind.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "finding_store.hpp"

namespace norvo::catalog_module {

// The fields the metadata detector proposes and the apply accepts, with
// the property each is kept under: {"title", "TITLE"}, ...
const std::vector<std::pair<std::string, std::string>>& metadata_fields();
// The property of a field name; nothing for a field the tool does not know.
std::optional<std::string> property_of_field(const std::string& field);

// {PROPERTY: [values] or null} of the file's tags now, for the properties
// asked for. The error is a sentence.
std::expected<Json, std::string> read_tag_properties(const std::filesystem::path& file,
                                                     const std::vector<std::string>& properties);

// Sets each property of `values` (an array of texts, or null to remove it)
// on a copy of `file`, then renames the copy over it, provided the file
// still has the identity `expected`. The identity the file has afterwards.
std::expected<FileIdentity, std::string> write_tag_properties(const std::filesystem::path& file,
                                                              const FileIdentity& expected, const Json& values);

}  // namespace norvo::catalog_module
