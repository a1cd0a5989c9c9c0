/*
 * Keeps the record that lets applied file changes be taken back. A JournalWriter gathers one JSON
 * entry for each step as it happens, with the identity the file has right after it, then saves
 * them as one file whose hash goes into the FindingStore under the file's canonical path.
 * Reverting reads that file back only if its hash still matches, walks the entries backwards, and
 * touches a file only when its present identity agrees with the recorded one. Steps that were not
 * undone are written back to the same path with a new hash, so the journal can be tried again.
 */
#include "journal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>

#include "content_hash.hpp"
#include "file_moves.hpp"
#include "metadata_tags.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/storage.hpp"
#include "replaygain_tags.hpp"
#include "trash.hpp"

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

// 64 MiB, or 67,108,864 bytes. read_journal compares the file's size with this before it loads the
// text into memory.
constexpr std::uintmax_t kMaxJournalBytes = std::uintmax_t{64} * 1024 * 1024;

// A file that could not be looked up is recorded as null. identity_from turns that null back into
// "no identity", and the undo then leaves the file alone, since it has nothing to compare it with.
Json identity_json(const std::optional<FileIdentity>& identity) {
  if (!identity) return nullptr;
  return Json{{"size", identity->size},
              {"mtimeNs", identity->mtime_ns},
              {"device", identity->device},
              {"inode", identity->inode}};
}

// A value that is not an object gives no identity at all, while an object that lacks a member gets
// -1 for it, so the gap takes part in the comparison as a mismatch with a real file's value.
std::optional<FileIdentity> identity_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  FileIdentity identity;
  identity.size = value.value("size", std::int64_t{-1});
  identity.mtime_ns = value.value("mtimeNs", std::int64_t{-1});
  identity.device = value.value("device", std::int64_t{-1});
  identity.inode = value.value("inode", std::int64_t{-1});
  return identity;
}

// Journal hashes are looked up by path, so writing and reading must spell it alike: symlinks, "."
// and ".." are resolved here. weakly_canonical accepts a path whose tail does not exist; when it
// fails, the path is used as given.
std::string canonical(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  return error ? path : resolved.string();
}

// A missing key and a value of another type both come back as an empty string, so callers need one
// test for "not usable" and no exception is thrown for a malformed entry.
std::string text_of(const Json& entry, const char* key) {
  return entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>() : std::string();
}

// Used for a new journal and for the shortened one after a revert. The hash covers the exact bytes
// of the file, the closing newline included.
std::expected<std::string, std::string> write_journal(FindingStore& store, const fs::path& path,
                                                      const std::string& tool, const Json& document) {
  const std::string content = document.dump(2) + "\n";
  if (auto written = sidecar::write_file_atomically(path, content); !written) return std::unexpected(written.error());
  // Recorded only after the file is in place. Were the hash stored first and the write then
  // failed, a journal being rewritten would keep its old text under a new hash and be refused from
  // then on.
  store.record_journal(canonical(path.string()), tool, sha256_hex(content));
  return path.string();
}

// Reads back what JournalWriter::moved stored. Entries without a folder list are normal, because
// the list is written only when the move made folders.
std::vector<CreatedFolder> created_folders_of(const Json& entry) {
  std::vector<CreatedFolder> folders;
  const Json made = entry.value("createdFolders", Json());
  if (!made.is_array()) return folders;
  for (const auto& folder : made) {
    // A damaged item is passed over by itself; the other folders of the move are still returned.
    if (!folder.is_object() || !folder.contains("path") || !folder["path"].is_string()) continue;
    folders.push_back(CreatedFolder{folder["path"].get<std::string>(), folder.value("device", std::int64_t{-1}),
                                    folder.value("inode", std::int64_t{-1})});
  }
  return folders;
}

// Undoes one step; the sentence says why it was skipped or failed. A tag
// undo sets `rewritten_from` to the identity the file had just before it.
enum class Undo { kDone, kSkipped, kFailed, kNothing };

// Each kind of step follows one pattern: missing paths give kNothing, a file that is gone or
// differs from its recorded identity gives kSkipped, and only then is the disk touched, where an
// error gives kFailed. The exception is a missing sibling, which gives kNothing. The sentence
// stays empty for kDone and kNothing.
Undo undo_step(FindingStore& store, const Json& entry, std::string& sentence,
               std::optional<FileIdentity>& rewritten_from) {
  const std::string op = text_of(entry, "op");
  const auto expected = identity_from(entry.value("identity", Json()));
  if (op == "trash") {
    TrashedFile file{text_of(entry, "path"), text_of(entry, "trashPath"), text_of(entry, "infoPath")};
    if (file.original.empty() || file.trashed.empty()) return Undo::kNothing;
    auto now = identity_now(file.trashed);
    if (!now) {
      sentence = file.original + " was not restored: it is no longer in the trash.";
      return Undo::kSkipped;
    }
    // Without a recorded identity there is no proof that this is the file that was trashed, so it
    // counts as changed.
    if (!expected || *now != *expected) {
      sentence = file.original + " was not restored: it changed in the trash since it was moved there.";
      return Undo::kSkipped;
    }
    auto restored = restore_from_trash(file);
    if (!restored) {
      sentence = restored.error();
      return Undo::kFailed;
    }
    return Undo::kDone;
  }
  if (op == "move") {
    const std::string from = text_of(entry, "from");
    const std::string to = text_of(entry, "to");
    if (from.empty() || to.empty()) return Undo::kNothing;
    auto now = identity_now(to);
    if (!now) {
      sentence = from + " was not moved back: it is no longer at " + to + ".";
      return Undo::kSkipped;
    }
    if (!expected || *now != *expected) {
      sentence = from + " was not moved back: " + to + " changed since it was moved there.";
      return Undo::kSkipped;
    }
    std::error_code ignored;
    // The folder the file came from may have been removed since the move. An error is ignored here
    // because move_file fails in that case and supplies the sentence for the person.
    fs::create_directories(fs::path(from).parent_path(), ignored);
    auto moved = move_file(to, from);
    if (!moved) {
      sentence = moved.error();
      return Undo::kFailed;
    }
    // Comes after the move back, since until then the file itself still occupies the folder. The
    // recorded device and inode go along with each path to tell the folder the move made from a
    // later one of the same name.
    remove_created_folders(created_folders_of(entry));
    return Undo::kDone;
  }
  if (op == "tags" || op == "fields") {
    // ReplayGain tags and everyday tags are undone alike; only the writer
    // differs.
    const auto write = op == "tags" ? write_replaygain : write_tag_properties;
    const std::string path = text_of(entry, "path");
    const Json previous = entry.value("previous", Json());
    if (path.empty() || !previous.is_object()) return Undo::kNothing;
    // This identity serves three times: to check the history of the file, as the state the writer
    // is told to expect, and as the start of the new link in the record of tag writes.
    auto now = identity_now(path);
    if (!now) {
      sentence = "The tags of " + path + " were not restored: the file is no longer there.";
      return Undo::kSkipped;
    }
    // Later tag writes of the module's own (another tool's apply, or its
    // undo) leave the file this step wrote; any other change does not.
    if (!expected || !store.tags_rewritten_since(path, *expected, *now)) {
      sentence = "The tags of " + path + " were not restored: the file changed since they were written.";
      return Undo::kSkipped;
    }
    auto restored = write(path, *now, previous);
    if (!restored) {
      sentence = restored.error();
      return Undo::kFailed;
    }
    // Links the identity before this undo to the one after it, so other journals that list the
    // same file can still follow it. If the step left identity A and a later tool made it B,
    // undoing the step records B to C, and the chain runs A, B, C.
    store.record_tag_write(path, *now, *restored);
    rewritten_from = now;
    return Undo::kDone;
  }
  if (op == "reencode") {
    const std::string path = text_of(entry, "path");
    const std::string backup = text_of(entry, "backupPath");
    if (path.empty() || backup.empty()) return Undo::kNothing;
    // Two files matter here, so two identities are checked: the backup must be exactly the
    // original that was set aside, and the file at the path must be the re-encoded one.
    const auto backup_expected = identity_from(entry.value("backupIdentity", Json()));
    auto backup_now = identity_now(backup);
    if (!backup_now || !backup_expected || *backup_now != *backup_expected) {
      sentence = path + " was not restored: its original " + backup + " is gone or changed since.";
      return Undo::kSkipped;
    }
    // A missing re-encoded file is no obstacle: nothing would be overwritten, and the original can
    // still return. Only a file that is present and different stops the undo.
    auto now = identity_now(path);
    if (now && (!expected || *now != *expected)) {
      sentence = path + " was not restored: it changed since it was re-encoded.";
      return Undo::kSkipped;
    }
    // The original takes its place back; the re-encoded file goes.
    if (::rename(backup.c_str(), path.c_str()) != 0) {
      sentence = path + " could not be restored from " + backup + ".";
      return Undo::kFailed;
    }
    return Undo::kDone;
  }
  if (op == "sibling") {
    const std::string path = text_of(entry, "path");
    if (path.empty()) return Undo::kNothing;
    auto now = identity_now(path);
    // Someone removed it already: nothing is left to undo.
    if (!now) return Undo::kNothing;
    // Unlinking is final, so a sibling that was edited or replaced after it was written is kept.
    if (!expected || *now != *expected) {
      sentence = path + " was not removed: it changed since it was written.";
      return Undo::kSkipped;
    }
    if (::unlink(path.c_str()) != 0) {
      sentence = path + " could not be removed.";
      return Undo::kFailed;
    }
    return Undo::kDone;
  }
  // A permanent delete has nothing to undo.
  return Undo::kNothing;
}

}  // namespace

std::optional<std::string> journal_base_of(const Json& payload) {
  std::string base = payload.is_object() ? text_of(payload, "journalBaseDir") : std::string();
  auto first = base.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  // For two blanks, "/tmp/j", a blank and a newline, the first kept character is at 2 and the last
  // at 7, so 7 - 2 + 1 = 6 characters are taken. Blanks inside the path stay.
  return base.substr(first, base.find_last_not_of(" \t\r\n") - first + 1);
}

// A folder chosen by the person and the module's own folder are held to different rules: the first
// may be a symlink to a directory and keeps its permissions, the second must be a real directory
// of this user.
std::expected<fs::path, std::string> journal_folder(const std::optional<std::string>& base_dir) {
  if (base_dir) {
    fs::path dir(*base_dir);
    if (!dir.is_absolute()) return std::unexpected("The undo journal folder must be a full path.");
    std::error_code error;
    fs::create_directories(dir, error);
    struct stat st {};
    // stat follows symlinks, so a link to a directory is accepted here.
    if (error || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected("The undo journal folder " + dir.string() + " could not be created.");
    }
    return dir;
  }
  auto data = sidecar::module_state_dir("cleanup");
  if (!data) return std::unexpected(data.error());
  fs::path dir = *data / "journals";
  // An existing entry is not an error at this point, but it may be something other than a
  // directory; the lstat below decides that.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("The undo journal folder could not be created in the app's data folder.");
  }
  struct stat st {};
  // lstat looks at the entry itself, so a symlink is refused even when it leads to a directory,
  // and so is a folder owned by another user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return std::unexpected("The undo journal folder in the app's data folder cannot be used.");
  }
  // Journals name the user's files: only the user reads them.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Call this after the move: the identity is read from `to` at this moment and becomes what the
// undo compares with. The same holds for the other recording methods that look up an identity.
void JournalWriter::moved(const std::string& from, const std::string& to, const std::vector<CreatedFolder>& folders) {
  Json entry{{"op", "move"}, {"from", from}, {"to", to}, {"identity", identity_json(identity_now(to))}};
  if (!folders.empty()) {
    Json made = Json::array();
    for (const auto& folder : folders) {
      made.push_back(Json{{"path", folder.path}, {"device", folder.device}, {"inode", folder.inode}});
    }
    entry["createdFolders"] = std::move(made);
  }
  entries_.push_back(std::move(entry));
}

// The identity is taken from the place in the trash, because that is the file the undo will find
// and move back.
void JournalWriter::trashed(const std::string& path, const std::string& trash_path, const std::string& info_path) {
  entries_.push_back(Json{{"op", "trash"},
                          {"path", path},
                          {"trashPath", trash_path},
                          {"infoPath", info_path},
                          {"identity", identity_json(identity_now(trash_path))}});
}

// No identity is recorded, as no file remains to compare. The undo treats the entry as nothing to
// do, and it stays in the journal as a record.
void JournalWriter::deleted(const std::string& path, const std::string& sha256) {
  entries_.push_back(Json{{"op", "delete"}, {"path", path}, {"sha256", sha256}});
}

// Both sides of the write are stored. `identity` is what the undo checks; `identityBefore` lets
// write() tell the store which earlier state this one came from.
void JournalWriter::tags_written(const std::string& path, const Json& previous, const FileIdentity& before) {
  entries_.push_back(Json{{"op", "tags"},
                          {"path", path},
                          {"previous", previous},
                          {"identity", identity_json(identity_now(path))},
                          {"identityBefore", identity_json(before)}});
}

// Must follow both renames, so that `path` is already the re-encoded file and `backup` the
// original when their identities are read.
void JournalWriter::reencoded(const std::string& path, const std::string& backup) {
  entries_.push_back(Json{{"op", "reencode"},
                          {"path", path},
                          {"backupPath", backup},
                          {"identity", identity_json(identity_now(path))},
                          {"backupIdentity", identity_json(identity_now(backup))}});
}

void JournalWriter::fields_written(const std::string& path, const Json& previous, const FileIdentity& before) {
  entries_.push_back(Json{{"op", "fields"},
                          {"path", path},
                          {"previous", previous},
                          {"identity", identity_json(identity_now(path))},
                          {"identityBefore", identity_json(before)}});
}

void JournalWriter::sibling_written(const std::string& path, const std::string& source) {
  entries_.push_back(
      Json{{"op", "sibling"}, {"path", path}, {"source", source}, {"identity", identity_json(identity_now(path))}});
}

// An empty journal gives null without a sentence, which tells "nothing was changed" apart from a
// write that failed.
Json JournalWriter::write_for_reply(FindingStore& store, const fs::path& folder,
                                    std::vector<std::string>& sentences) const {
  if (empty()) return nullptr;
  auto written = write(store, folder);
  if (written) return *written;
  sentences.push_back("The undo journal could not be written: " + written.error());
  return nullptr;
}

std::expected<std::string, std::string> JournalWriter::write(FindingStore& store, const fs::path& folder) const {
  // Done before the journal is saved, so the store knows of these tag writes even if the saving
  // fails; the tags on disk have changed either way. An entry with either identity missing cannot
  // be linked and is left out.
  for (const auto& entry : entries_) {
    const std::string op = text_of(entry, "op");
    if (op != "tags" && op != "fields") continue;
    auto before = identity_from(entry.value("identityBefore", Json()));
    auto after = identity_from(entry.value("identity", Json()));
    if (before && after) store.record_tag_write(text_of(entry, "path"), *before, *after);
  }
  // The random part keeps two journals of one tool apart when they are created in the same
  // millisecond.
  auto random = norvo::random_bytes(4);
  if (!random) return std::unexpected("The undo journal could not be named.");
  const std::int64_t created = now_ms();
  fs::path path = folder / (tool_ + "-" + std::to_string(created) + "-" + norvo::hex(*random) + ".json");
  Json document{
      {"format", kJournalFormat}, {"version", 1}, {"tool", tool_}, {"createdAt", created}, {"entries", entries_}};
  return write_journal(store, path, tool_, document);
}

std::expected<Json, std::string> read_journal(FindingStore& store, const std::string& journal_path) {
  const std::string key = canonical(journal_path);
  auto recorded = store.journal_sha256(key);
  // The lookup comes before the file is opened, so a path the store has no hash for is never read.
  if (!recorded) return std::unexpected("That undo journal was not written by Norvo Catalog, so it was not used.");
  std::error_code error;
  auto size = fs::file_size(key, error);
  if (error) return std::unexpected("That undo journal can no longer be read.");
  if (size > kMaxJournalBytes)
    return std::unexpected("That undo journal was changed since it was written, so it was not used.");
  // Binary mode keeps the bytes as they were hashed.
  std::ifstream in(key, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  if (!in.good() && !in.eof()) return std::unexpected("That undo journal can no longer be read.");
  // The hash is compared before the text is parsed, so the checks that follow deal with content
  // this module wrote.
  if (sha256_hex(text) != *recorded) {
    return std::unexpected("That undo journal was changed since it was written, so it was not used.");
  }
  auto document = norvo::parse_json(text);
  if (!document || !document->is_object() || document->value("format", "") != kJournalFormat ||
      !(*document)["entries"].is_array()) {
    return std::unexpected("That undo journal can no longer be read.");
  }
  (*document)["sha256"] = *recorded;
  return *document;
}

// An unreadable or refused journal is an error for the whole call, while trouble with a single
// step is counted and told in `errors`, and the remaining steps still run.
std::expected<Json, std::string> revert_journal(FindingStore& store, const std::string& journal_path,
                                                const std::function<void(const Json&, const Json&)>& undone,
                                                const std::optional<std::string>& only_tool) {
  const std::string key = canonical(journal_path);
  auto document = read_journal(store, journal_path);
  if (!document) return std::unexpected(document.error());
  if (only_tool && document->value("tool", "") != *only_tool) {
    return std::unexpected(*only_tool == "apply_rename"
                               ? "That undo journal does not hold renames, so it was not used."
                               : "That undo journal was written by another tool, so it was not used.");
  }
  document->erase("sha256");
  const Json& entries = (*document)["entries"];
  // Steps still to be undone are gathered apart, because `entries` refers into the document that
  // is being walked. The callback therefore sees the journal with its full list of steps.
  Json left = Json::array();
  Json errors = Json::array();
  std::int64_t reverted = 0;
  std::int64_t failed = 0;
  std::int64_t skipped = 0;
  std::int64_t remaining = 0;
  // Newest first, so a later step on a file is undone before an earlier one.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // A value that is not an object describes no step; it is not counted and does not return to
    // the rewritten journal.
    if (!it->is_object()) continue;
    std::string sentence;
    std::optional<FileIdentity> rewritten_from;
    switch (undo_step(store, *it, sentence, rewritten_from)) {
      case Undo::kDone:
        ++reverted;
        if (undone) {
          // Records that follow the file start from the identity it had
          // just before the undo, which later tag writes may have moved on
          // from the one this step wrote.
          Json step = *it;
          if (rewritten_from) step["identity"] = identity_json(rewritten_from);
          undone(*document, step);
        }
        continue;
      case Undo::kSkipped:
        ++skipped;
        ++remaining;
        break;
      case Undo::kFailed:
        ++failed;
        ++remaining;
        break;
      // Kept in the journal but not counted as remaining. With a move undone, a changed trash
      // entry and a permanent delete, the result is reverted 1, skipped 1, remaining 1, and two
      // entries are kept.
      case Undo::kNothing:
        break;
    }
    if (!sentence.empty()) errors.push_back(sentence);
    // Inserting at the front restores the original order. If steps 3 and 1 of three cannot be
    // undone, the list grows from [3] to [1, 3], and the next try again starts with the newest.
    left.insert(left.begin(), *it);
  }
  (*document)["entries"] = left;
  const std::string tool = document->value("tool", "");
  // Saved under the same path, which also replaces the stored hash; without that the shortened
  // journal would be refused next time. A failure here becomes one of the errors, as the files
  // have already been changed back.
  if (auto written = write_journal(store, key, tool, *document); !written) errors.push_back(written.error());
  return Json{
      {"reverted", reverted}, {"failed", failed}, {"skipped", skipped}, {"remaining", remaining}, {"errors", errors}};
}

}  // namespace norvo::catalog_module
