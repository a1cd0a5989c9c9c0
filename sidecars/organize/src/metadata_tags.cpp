/*
 * Reads and changes a few tags of one file through TagLib's property map, with Json as the form
 * values take outside. A fixed table turns field names into property names. Reading and writing
 * share one shape, a list of texts or null under each property, so the result of a read can be
 * handed back to a write to restore the old tags. The change itself runs in a callback given to
 * rewrite_tags_on_copy, which reports a problem as a sentence and success as nothing.
 */
#include "metadata_tags.hpp"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "replaygain_tags.hpp"

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

TagLib::FileRef open_tags(const fs::path& file) {
  // Audio properties are not needed to read or write tags.
  return TagLib::FileRef(file.c_str(), false);
}

// Entries that are not text are dropped without an error.
TagLib::StringList string_list(const Json& value) {
  TagLib::StringList list;
  for (const auto& text : value) {
    if (text.is_string()) list.append(TagLib::String(text.get<std::string>(), TagLib::String::UTF8));
  }
  return list;
}

Json json_list(const TagLib::StringList& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value.to8Bit(true));
  return list;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& metadata_fields() {
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"title", "TITLE"}, {"artist", "ARTIST"}, {"album", "ALBUM"}, {"year", "DATE"}, {"trackNumber", "TRACKNUMBER"}};
  return fields;
}

std::optional<std::string> property_of_field(const std::string& field) {
  for (const auto& [name, property] : metadata_fields()) {
    if (name == field) return property;
  }
  return std::nullopt;
}

std::expected<Json, std::string> read_tag_properties(const fs::path& file, const std::vector<std::string>& properties) {
  auto ref = open_tags(file);
  if (ref.isNull() || !ref.file() || !ref.file()->isValid()) {
    return std::unexpected("The tags of " + file.string() + " could not be read.");
  }
  const auto present = ref.file()->properties();
  Json values = Json::object();
  for (const auto& key : properties) {
    auto found = present.find(TagLib::String(key, TagLib::String::UTF8));
    // A missing tag and an empty one both become null, which write_tag_properties takes as
    // removal, so restoring these values removes a tag that was not there before.
    values[key] = found == present.end() || found->second.isEmpty() ? Json() : json_list(found->second);
  }
  return values;
}

std::expected<FileIdentity, std::string> write_tag_properties(const fs::path& file, const FileIdentity& expected,
                                                              const Json& values) {
  return rewrite_tags_on_copy(file, expected, [&](TagLib::FileRef& ref) -> std::optional<std::string> {
    if (!ref.file()->isValid()) return "The tags of " + file.string() + " could not be read.";
    // Starts from all the properties the file has, because setProperties replaces the whole set:
    // tags left out of the map would be lost.
    auto properties = ref.file()->properties();
    for (const auto& [key, value] : values.items()) {
      const TagLib::String name(key, TagLib::String::UTF8);
      if (value.is_null()) {
        properties.erase(name);
      } else {
        properties.replace(name, string_list(value));
      }
    }
    // setProperties returns the properties the format could not hold. Only those asked for with a
    // value count as a failure; a refused property that was already there, or one being removed,
    // does not.
    auto refused = ref.file()->setProperties(properties);
    for (const auto& [key, value] : values.items()) {
      if (!value.is_null() && refused.contains(TagLib::String(key, TagLib::String::UTF8))) {
        return "This kind of file cannot hold the tag " + key + ": " + file.string();
      }
    }
    return std::nullopt;
  });
}

}  // namespace norvo::catalog_module
