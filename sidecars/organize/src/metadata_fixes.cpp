// The metadata tool: writes the tag changes a person chose from the
// proposals the module holds, each on a copy renamed into place, and
// journals the old values for the undo. Only fields the module proposed
// for a file, and only while the file is the one the scan read, are
// written.
#include <regex>
#include <set>

#include "catalog_state.hpp"
#include "journal.hpp"
#include "metadata_fixes.hpp"
#include "metadata_tags.hpp"

namespace norvo::catalog_module {

namespace {

// The limit counts bytes, not characters: 512 two-byte accented letters just fit, and one more is
// refused.
constexpr std::size_t kMaxValueBytes = 1024;

// Outcome of one apply run. Each fix ends in one call of done, skip or fail, so the three counters
// add up to the length of results. In results a skip and a failure look alike, with ok false and a
// message; only the counters tell them apart.
struct Tally {
  std::int64_t ok = 0;
  std::int64_t failed = 0;
  std::int64_t skipped = 0;
  std::vector<std::string> sentences;
  Json results = Json::array();

  void done(const std::string& path) {
    ++ok;
    results.push_back(Json{{"ok", true}, {"path", path}});
  }
  void skip(const std::string& path, const std::string& sentence) {
    ++skipped;
    sentences.push_back(sentence);
    results.push_back(Json{{"ok", false}, {"path", path}, {"message", sentence}});
  }
  void fail(const std::string& path, const std::string& sentence) {
    ++failed;
    sentences.push_back(sentence);
    results.push_back(Json{{"ok", false}, {"path", path}, {"message", sentence}});
  }
};

// Why a value cannot go into the field, or nothing when it can. Null
// removes the tag.
std::optional<std::string> value_problem(const std::string& field, const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return "a value for " + field + " must be text";
  const std::string text = value.get<std::string>();
  if (text.empty() || text.size() > kMaxValueBytes) return "the value for " + field + " is empty or too long";
  // The bytes must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative,
  // compare below 0x20 and get accented text refused.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return "the value for " + field + " holds a control character";
  }
  static const std::regex kYear(R"(^\d{4}$)");
  // Passes "3" and "3/12", but not "3/", "1234" or "3 of 12". A failed match gives a sentence and
  // the file is left alone.
  static const std::regex kTrack(R"(^\d{1,3}(/\d{1,3})?$)");
  if (field == "year" && !std::regex_match(text, kYear)) return "the year must be four digits";
  if (field == "trackNumber" && !std::regex_match(text, kTrack)) return "the track number must be a number";
  return std::nullopt;
}

// The field names found in the proposal's diffs, used as the list of what may be written. Entries
// without a text "field" are passed over.
std::set<std::string> proposed_fields(const StoredLevel& proposal) {
  std::set<std::string> fields;
  for (const auto& diff : proposal.finding.value("diffs", Json::array())) {
    if (diff.is_object() && diff.contains("field") && diff["field"].is_string()) fields.insert(diff["field"]);
  }
  return fields;
}

// Handles one chosen fix and records its outcome in the tally. Every check comes before the write,
// and the first one to fail ends the whole fix, so a file never gets some of its chosen fields and
// not the others.
void fix_one(Tally& tally, LevelFindings& levels, JournalWriter& journal, const Json& fix) {
  const std::string path =
      fix.is_object() && fix.contains("path") && fix["path"].is_string() ? fix["path"].get<std::string>() : "";
  auto proposal = path.empty() ? std::nullopt : levels.open(kMetadataCategory, path);
  if (!proposal) {
    tally.skip(path, (path.empty() ? std::string("A file") : path) +
                         " has no metadata proposal from Norvo Catalog; it was left alone.");
    return;
  }
  // The fix is known to be an object here: anything else gave an empty path and has already
  // returned.
  const Json fields = fix.value("fields", Json());
  if (!fields.is_object() || fields.empty()) {
    tally.skip(path, "No tag changes were chosen for " + path + "; it was left alone.");
    return;
  }
  const auto allowed = proposed_fields(*proposal);
  Json values = Json::object();
  std::vector<std::string> properties;
  // Translates the choices into the form write_tag_properties takes: {"year": "1999"} becomes
  // {"DATE": ["1999"]}, and {"year": null} becomes {"DATE": null}, which removes the tag.
  for (const auto& [field, value] : fields.items()) {
    auto property = property_of_field(field);
    if (!property || !allowed.contains(field)) {
      std::string sentence = path;
      sentence.append(" has no proposed change to ").append(field).append("; it was left alone.");
      tally.skip(path, sentence);
      return;
    }
    if (auto problem = value_problem(field, value)) {
      tally.skip(path, path + " was left alone: " + *problem + ".");
      return;
    }
    values[*property] = value.is_null() ? Json() : Json::array({value});
    properties.push_back(*property);
  }
  auto now = identity_now(path);
  if (!now) {
    tally.skip(path, path + " no longer exists.");
    return;
  }
  // The person chose from what the scan read, so a file that differs now would get changes meant
  // for other contents. The same identity goes to write_tag_properties, because the file can still
  // change after this test.
  if (*now != proposal->identity) {
    tally.skip(path, path + " changed since the scan; it was left alone.");
    return;
  }
  // The old values must be read before the write, which replaces them; they are what the journal
  // keeps. Only the properties about to change are read, and a failure here leaves the file
  // untouched.
  auto previous = read_tag_properties(path, properties);
  if (!previous) {
    tally.fail(path, previous.error());
    return;
  }
  auto written = write_tag_properties(path, proposal->identity, values);
  if (!written) {
    tally.fail(path, written.error());
    return;
  }
  journal.fields_written(path, *previous, proposal->identity);
  // The audio is untouched: the file's other findings stay valid.
  levels.follow(path, proposal->identity, *written);
  tally.done(path);
}

// The command fails as a whole only when the payload has no array of fixes, the library is not
// available or the journal folder cannot be used. After that, each file's trouble goes into the
// tally and the next fix is still tried. An empty array gives a reply with zero counts.
CommandResult apply_metadata_fixes(CatalogState& state, const Json& payload) {
  const Json fixes = payload.is_object() ? payload.value("fixes", Json()) : Json();
  if (!fixes.is_array()) return std::unexpected("Choose the metadata fixes to apply first.");
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  // The journal's folder must be usable before anything is changed.
  auto folder = journal_folder(journal_base_of(payload));
  if (!folder) return std::unexpected(folder.error());
  FindingStore store(**library);
  LevelFindings levels(**library);
  JournalWriter journal("apply_metadata_fixes");
  Tally tally;
  for (const auto& fix : fixes) fix_one(tally, levels, journal, fix);
  const Json journal_path = journal.write_for_reply(store, *folder, tally.sentences);
  // Only written files have their proposal marked as applied; skipped and failed ones are not
  // touched here.
  for (const auto& result : tally.results) {
    if (result["ok"] == true) levels.mark_applied(kMetadataCategory, result["path"].get<std::string>());
  }
  return Json{{"ok", tally.ok},
              {"failed", tally.failed},
              {"skipped", tally.skipped},
              {"undoJournalPath", journal_path},
              {"recoveryErrors", tally.sentences},
              {"results", tally.results}};
}

}  // namespace

// Ignores journal entries whose op is not "fields" or that have no path, so entries of other kinds
// can be passed in. When the file no longer exists, nothing is reopened.
void reopen_undone_metadata(LevelFindings& levels, const Json& entry) {
  const std::string path = entry.value("path", "");
  if (path.empty() || entry.value("op", "") != "fields") return;
  auto now = identity_now(path);
  if (!now) return;
  const Json written = entry.value("identity", Json());
  if (written.is_object()) {
    FileIdentity before{written.value("size", std::int64_t{0}), written.value("mtimeNs", std::int64_t{0}),
                        written.value("device", std::int64_t{0}), written.value("inode", std::int64_t{0})};
    levels.follow(path, before, *now);
  }
  levels.reopen(kMetadataCategory, path, now);
}

void add_metadata_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  // The lambda holds its own shared_ptr, so the state lives at least as long as the registered
  // command.
  module.commands["apply_metadata_fixes"] = [state](const Json& payload, CommandContext&) {
    return apply_metadata_fixes(*state, payload);
  };
}

}  // namespace norvo::catalog_module
