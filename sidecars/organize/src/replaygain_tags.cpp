/*
 * Reads and writes the two ReplayGain track tags as JSON, where each tag maps to an array of texts
 * or to null when it is absent. Reading opens the file in place, while writing goes through
 * rewrite_tags_on_copy, which owns the steps of copying, editing, saving and renaming and takes
 * the tag change as a callback. Both directions branch on MP4, whose tags are reached by item
 * name, and use TagLib's property map for other types. Failures come back as sentences that can be
 * shown to a person.
 */
#include "replaygain_tags.hpp"

#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

#include <cctype>
#include <cmath>
#include <cstdio>

#include "norvo/sidecar/temp_names.hpp"

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

// The keys read_replaygain reports; both appear in its result even when the file has neither tag.
const char* const kTags[] = {kTrackGainTag, kTrackPeakTag};

TagLib::FileRef open_tags(const fs::path& file) {
  // Audio properties are not needed to read or write tags.
  return TagLib::FileRef(file.c_str(), false);
}

// MP4 files keep ReplayGain in iTunes-style free-form items, which TagLib's
// generic properties do not map.
TagLib::String mp4_key(const std::string& tag) {
  // REPLAYGAIN_TRACK_GAIN becomes ----:com.apple.iTunes:replaygain_track_gain. Reading and writing
  // both build the name here, so they address the same item.
  std::string lower = tag;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return TagLib::String("----:com.apple.iTunes:" + lower, TagLib::String::UTF8);
}

// Null for other file types, which tells the callers to use the property map instead. The tag
// belongs to the file inside `ref`, so it must not outlive it.
TagLib::MP4::Tag* mp4_tag_of(TagLib::FileRef& ref) {
  auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref.file());
  return mp4 ? mp4->tag() : nullptr;
}

// Entries that are not texts are skipped, so an array without texts gives an empty list.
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

// Sets the values on an opened file; false when it cannot hold one of them.
bool set_values(TagLib::FileRef& ref, const Json& values) {
  if (auto* mp4 = mp4_tag_of(ref)) {
    for (const auto& [key, value] : values.items()) {
      if (value.is_null()) {
        mp4->removeItem(mp4_key(key));
      } else {
        mp4->setItem(mp4_key(key), TagLib::MP4::Item(string_list(value)));
      }
    }
    return true;
  }
  // setProperties replaces the whole set, so the change starts from the tags already in the file;
  // passing only `values` would drop title, artist and the rest.
  auto properties = ref.file()->properties();
  for (const auto& [key, value] : values.items()) {
    if (value.is_null()) {
      properties.erase(key);
    } else {
      properties.replace(key, string_list(value));
    }
  }
  auto refused = ref.file()->setProperties(properties);
  // TagLib returns the properties it could not store. Only a tag this call meant to set counts as
  // a failure; a refused tag that was there before does not.
  for (const auto& [key, value] : values.items()) {
    if (!value.is_null() && refused.contains(key)) return false;
  }
  return true;
}

}  // namespace

// The plus flag writes the sign of a boost too: 3.5 gives "+3.50 dB".
std::string gain_text(double gain_db) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f dB", gain_db);
  return text;
}

// Turns decibels into a linear amplitude, where full scale is 1: -1 dBTP gives 10^(-0.05), written
// as 0.891251, and a peak above 0 dBTP gives more than 1.
std::string peak_text(double true_peak_dbtp) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", std::pow(10.0, true_peak_dbtp / 20.0));
  return text;
}

std::expected<Json, std::string> read_replaygain(const fs::path& file) {
  auto ref = open_tags(file);
  if (ref.isNull() || !ref.file()) return std::unexpected("The file's tags could not be read.");
  Json values = Json::object();
  if (auto* mp4 = mp4_tag_of(ref)) {
    for (const char* key : kTags) {
      values[key] = mp4->contains(mp4_key(key)) ? json_list(mp4->item(mp4_key(key)).toStringList()) : Json();
    }
    return values;
  }
  const auto properties = ref.file()->properties();
  for (const char* key : kTags) {
    auto found = properties.find(key);
    values[key] = found == properties.end() ? Json() : json_list(found->second);
  }
  return values;
}

std::expected<FileIdentity, std::string> rewrite_tags_on_copy(
    const fs::path& file, const FileIdentity& expected,
    const std::function<std::optional<std::string>(TagLib::FileRef&)>& edit) {
  // The mode read here is also what the copy receives further down.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(file.string() + " is no longer there.");
  }
  auto& names = sidecar::TempNames::instance();
  // The copy keeps the extension: TagLib knows a file's type by it.
  const fs::path copy = names.beside(file, file.extension().string());
  sidecar::TempGuard discard{copy};
  std::error_code error;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
  if (error) return std::unexpected("A copy of " + file.string() + " could not be made to write its tags.");
  {
    // The inner scope destroys the FileRef, and so closes the copy, before its permissions are set
    // and it is renamed.
    auto ref = open_tags(copy);
    if (ref.isNull() || !ref.file()) return std::unexpected("The tags of " + file.string() + " could not be read.");
    if (auto refused = edit(ref)) return std::unexpected(*refused);
    if (!ref.file()->save()) return std::unexpected("The tags of " + file.string() + " could not be saved.");
  }
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  if (::chmod(copy.c_str(), info.st_mode & 07777) != 0) {
    return std::unexpected("The permissions of " + file.string() + " could not be kept.");
  }
  // Another program may have written the file while the copy was made.
  if (identity_now(file.string()) != expected) {
    return std::unexpected(file.string() + " changed while its tags were written; it was left as it was.");
  }
  // The copy lies beside the file, so the rename stays within one folder and swaps the entry in a
  // single step.
  if (::rename(copy.c_str(), file.c_str()) != 0) {
    return std::unexpected("The tagged copy could not replace " + file.string() + ".");
  }
  // After the rename the temporary name is gone, so the guard has nothing left to discard.
  discard.keep();
  auto now = identity_now(file.string());
  if (!now) return std::unexpected(file.string() + " is no longer there.");
  return *now;
}

std::expected<FileIdentity, std::string> write_replaygain(const fs::path& file, const FileIdentity& expected,
                                                          const Json& values) {
  return rewrite_tags_on_copy(file, expected, [&](TagLib::FileRef& ref) -> std::optional<std::string> {
    if (!set_values(ref, values)) return "This kind of file cannot hold ReplayGain tags: " + file.string();
    return std::nullopt;
  });
}

}  // namespace norvo::catalog_module
