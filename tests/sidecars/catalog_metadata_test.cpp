// The catalog's metadata proposals and their apply on real tagged files
// made with FFmpeg: what the detector proposes from file and folder names,
// tags written and read back with ffprobe, the undo, and the files the tool
// leaves alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// A second of tone with the given tags ("title=...", ...).
void make_tagged(const fs::path& path, const std::vector<std::string>& tags) {
  fs::create_directories(path.parent_path());
  // Arguments are passed as a list, one element each, so the stray spaces in a tag such as "title=
  // Spaced   title " reach FFmpeg unchanged.
  std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel",
                                   "error",  "-y",           "-f",
                                   "lavfi",  "-i",           "sine=frequency=440:sample_rate=44100:duration=1"};
  for (const auto& tag : tags) {
    command.push_back("-metadata");
    command.push_back(tag);
  }
  // Only MP3 names its encoder and bit rate; for FLAC the choice is left to FFmpeg, which goes by
  // the extension.
  if (path.extension() == ".mp3") command.insert(command.end(), {"-c:a", "libmp3lame", "-b:a", "96k"});
  // The file: prefix keeps FFmpeg from taking a name for an option or for another protocol.
  command.push_back("file:" + path.string());
  run_capture(command);
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on and
  // may report further failures.
  ASSERT_TRUE(fs::exists(path)) << path;
}

// The container's tags, keys lower-cased (FFmpeg keeps each format's case).
std::map<std::string, std::string> tags_of(const fs::path& path) {
  auto info = Json::parse(
      run_capture({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", "file:" + path.string()}));
  std::map<std::string, std::string> tags;
  const Json& format = info["format"];
  // A file without tags gives an empty map, which is what the checks for absent tags after an undo
  // rely on.
  if (!format.contains("tags")) return tags;
  for (auto it = format["tags"].begin(); it != format["tags"].end(); ++it) {
    std::string lower = it.key();
    // Taking the character as unsigned matters: std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can be. TITLE from a FLAC file and title from an MP3 end up
    // under one key.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    tags[lower] = it.value().get<std::string>();
  }
  return tags;
}

// Hashes the decoded audio stream alone, so the value stays the same when tags change and differs
// when the sound does.
std::string audio_digest(const fs::path& path) {
  return run_capture({"ffmpeg", "-v", "error", "-i", "file:" + path.string(), "-map", "0:a", "-f", "md5", "-"});
}

// Direct entries only, subfolders included. Comparing the full set reveals a leftover temporary
// file whatever its name.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Indexes a reply's list by path, so tests need not depend on its order. A second entry with the
// same path would replace the first.
std::map<std::string, Json> by_path(const Json& list) {
  std::map<std::string, Json> found;
  for (const auto& entry : list) found[entry["path"].get<std::string>()] = entry;
  return found;
}

// `current` is Json so that nullptr can stand for a tag that is not there, while `proposed` is
// text for every field: a track number is "1", not 1.
Json diff(const std::string& field, const Json& current, const std::string& proposed, double confidence,
          const std::string& reason) {
  return {
      {"field", field}, {"current", current}, {"proposed", proposed}, {"confidence", confidence}, {"reason", reason}};
}

// `fields` maps each chosen field to the value to write; an empty object means that nothing was
// chosen for the file.
Json fix(const fs::path& path, const Json& fields) { return {{"path", path.string()}, {"fields", fields}}; }

// Compares whole sentences, not parts of them, so a changed word in a message fails the test.
bool mentions(const Json& lines, const std::string& sentence) {
  return std::any_of(lines.begin(), lines.end(), [&](const Json& line) { return line == sentence; });
}

// Returns the ids of open metadata items, each of the form "metadata:" plus the path. The limit of
// 500 is far above the handful of files in these tests, so one page holds them all.
std::set<std::string> open_metadata_items(CatalogModule& module) {
  std::set<std::string> ids;
  auto inbox =
      module.ok("catalog_list_inbox", {{"status", "open"}, {"kinds", {"metadata"}}, {"limit", 500}, {"offset", 0}});
  for (const auto& item : inbox["items"]) ids.insert(item["id"].get<std::string>());
  return ids;
}

// The library the tests share: what each name suggests, against what its
// tags already say.
struct Library {
  fs::path root;
  fs::path morning;   // "2001/01 Morning.mp3", no tags
  fs::path duo;       // "Artist One - Song Two.flac", no tags
  fs::path cyrillic;  // "Album Name (1999)/03 - Третья песня.flac", title repeats the name
  fs::path spaced;    // "-leading dash.mp3", a title with stray spaces
  fs::path fine;      // "fine/04 Good.flac", nothing to change
  fs::path clash;     // "1990/06 Clash.flac", tags that disagree with the names
};

// Creates the files and fills in their paths. The exact names and tags matter: the expected
// proposals, confidences and sentences in the tests follow from them, so a change here has to be
// carried through there.
Library make_library(const fs::path& dir) {
  Library library;
  library.root = dir / "music";
  library.morning = library.root / "2001" / "01 Morning.mp3";
  library.duo = library.root / "Artist One - Song Two.flac";
  library.cyrillic = library.root / "Album Name (1999)" / "03 - Третья песня.flac";
  library.spaced = library.root / "-leading dash.mp3";
  library.fine = library.root / "fine" / "04 Good.flac";
  library.clash = library.root / "1990" / "06 Clash.flac";
  make_tagged(library.morning, {});
  make_tagged(library.duo, {});
  // Track, year and album already agree with the file and folder names, which leaves the title as
  // the only thing to propose.
  make_tagged(library.cyrillic, {"TITLE=03 - Третья песня", "TRACKNUMBER=3", "DATE=1999", "ALBUM=Album Name"});
  make_tagged(library.spaced, {"title=  Spaced   title ", "artist=Someone"});
  // Title and track match the name and the folder names no year, so this file must not appear
  // among the proposals.
  make_tagged(library.fine, {"TITLE=Good", "ARTIST=Band", "TRACKNUMBER=4"});
  make_tagged(library.clash, {"TRACKNUMBER=7", "DATE=1985"});
  // A file that is not audio, to show that the detector passes over it without a proposal.
  write_bytes(library.root / "notes.txt", "not audio");
  return library;
}

// Checks the detector's full output for each file, then follows the same proposals into the inbox
// and the review. The second half needs catalog_index_scan after scan_folder, since that is what
// turns the scan's result into open items.
TEST(CatalogMetadata, ProposalsComeFromFileAndFolderNamesWithAConfidence) {
  TempDir dir;
  const auto library = make_library(dir.path());
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(library.root, detectors_on({"metadata"})));
  auto found = by_path(scan["metadataProposals"]);

  // The mean is taken over a file's diffs: (0.9 + 0.9 + 0.75) / 3 = 0.85 for the first file and
  // (0.9 + 0.8) / 2 = 0.85 for the second. A filled tag that contradicts a name gives a warning
  // and no diff, as with track 7 against 06. Numbers are compared exactly.
  const std::map<fs::path, Json> expected = {
      {library.morning,
       {{"meanConfidence", 0.85},
        {"diffs",
         {diff("title", nullptr, "Morning", 0.9, "The title is empty; taken from the file name."),
          diff("trackNumber", nullptr, "1", 0.9, "The track number is empty; taken from the file name."),
          diff("year", nullptr, "2001", 0.75, "The year is empty; the folder 2001 names it.")}},
        {"warnings", Json::array()}}},
      {library.duo,
       {{"meanConfidence", 0.85},
        {"diffs",
         {diff("title", nullptr, "Song Two", 0.9, "The title is empty; taken from the file name."),
          diff("artist", nullptr, "Artist One", 0.8, "The artist is empty; taken from the file name.")}},
        {"warnings", Json::array()}}},
      {library.cyrillic,
       {{"meanConfidence", 0.9},
        {"diffs",
         {diff("title", "03 - Третья песня", "Третья песня", 0.9,
               "The title repeats the file name with its track number.")}},
        {"warnings", Json::array()}}},
      {library.spaced,
       {{"meanConfidence", 0.95},
        {"diffs", {diff("title", "  Spaced   title ", "Spaced title", 0.95, "Stray spaces in the title.")}},
        {"warnings", Json::array()}}},
      {library.clash,
       {{"meanConfidence", 0.9},
        {"diffs", {diff("title", nullptr, "Clash", 0.9, "The title is empty; taken from the file name.")}},
        {"warnings",
         {"The file name says track 6 but the tag says 7.",
          "The folder 1990 names the year 1990 but the tag says 1985."}}}},
  };
  // The loop below looks only at expected files; the size check is what catches a proposal for the
  // fine file or the text file.
  EXPECT_EQ(found.size(), expected.size()) << scan["metadataProposals"].dump(2);
  for (const auto& [path, want] : expected) {
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(found.contains(path.string()));
    // A copy, because the path is erased from it and the entry in `found` is compared whole with
    // the review at the end.
    Json got = found[path.string()];
    got.erase("path");
    EXPECT_EQ(got, want) << got.dump(2);
  }

  bool phase_seen = std::any_of(module.events.begin(), module.events.end(), [](const Json& event) {
    return event["event"] == "scan-progress" && event["payload"]["phase"] == "metadata";
  });
  EXPECT_TRUE(phase_seen);

  // The proposals reach the inbox and the review from the module's records.
  module.ok("catalog_index_scan", {{"paths", {library.root.string()}}, {"merge", false}, {"includeRename", false}});
  // Every proposal becomes one open item, and the file that also has warnings is no exception.
  std::set<std::string> ids;
  for (const auto& [path, want] : expected) ids.insert("metadata:" + path.string());
  EXPECT_EQ(open_metadata_items(module), ids);
  auto review = module.ok("catalog_hydrate_review", {{"status", "open"}});
  EXPECT_EQ(review["counts"]["metadata"], expected.size());
  // The review must return the proposal exactly as the scan reported it, with path, diffs and
  // confidence.
  EXPECT_EQ(by_path(review["metadataProposals"])[library.duo.string()], found[library.duo.string()]);
}

// Goes through apply, mark as applied, undo and apply again on the same files, so each step starts
// from the state the last one left. Two proposals, duo and clash, are never chosen and must stay
// open throughout.
TEST(CatalogMetadata, ChosenFixesAreWrittenAndTheUndoRestoresTheOldTags) {
  TempDir dir;
  const auto library = make_library(dir.path());
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(library.root, detectors_on({"metadata"})));
  module.ok("catalog_index_scan", {{"paths", {library.root.string()}}, {"merge", false}, {"includeRename", false}});
  // Digests and tags are taken before the first write; after it there would be nothing to compare
  // with.
  const auto morning_audio = audio_digest(library.morning);
  const auto cyrillic_audio = audio_digest(library.cyrillic);
  const auto spaced_before = tags_of(library.spaced);

  auto outcome = module.ok(
      "apply_metadata_fixes",
      {{"fixes",
        {fix(library.morning, {{"title", "Morning"}, {"trackNumber", "1"}, {"year", "2001"}}),
         fix(library.cyrillic, {{"title", "Третья песня"}}), fix(library.spaced, {{"title", "Spaced title"}})}}});
  // In this payload ok is a count of files written, not a flag.
  EXPECT_EQ(outcome["ok"], 3) << outcome.dump(2);
  EXPECT_EQ(outcome["failed"], 0);
  EXPECT_EQ(outcome["skipped"], 0);
  // The later undo needs this path, so the test stops here if there is none.
  ASSERT_TRUE(outcome["undoJournalPath"].is_string());

  auto morning = tags_of(library.morning);
  EXPECT_EQ(morning["title"], "Morning");
  // ffprobe uses its own names: the field trackNumber reads back as track, and year as date.
  EXPECT_EQ(morning["track"], "1");
  EXPECT_EQ(morning["date"], "2001");
  auto cyrillic = tags_of(library.cyrillic);
  EXPECT_EQ(cyrillic["title"], "Третья песня");
  // The album was not among the chosen fields, so it must survive the write.
  EXPECT_EQ(cyrillic["album"], "Album Name");
  EXPECT_EQ(tags_of(library.spaced)["title"], "Spaced title");
  EXPECT_EQ(tags_of(library.spaced)["artist"], "Someone");
  // Tags only: the audio is the same, and no temporary copy is left.
  EXPECT_EQ(audio_digest(library.morning), morning_audio);
  EXPECT_EQ(audio_digest(library.cyrillic), cyrillic_audio);
  EXPECT_EQ(names_in(library.root / "2001"), (std::set<std::string>{"01 Morning.mp3"}));
  EXPECT_EQ(names_in(library.cyrillic.parent_path()), (std::set<std::string>{library.cyrillic.filename()}));

  // An applied proposal is not applied twice.
  module.ok("catalog_mark_applied",
            {{"appliedPaths", {library.morning.string(), library.cyrillic.string(), library.spaced.string()}}});
  // Asks for a new value on a file whose proposal is already marked as applied. It is skipped, and
  // as nothing is written there is no journal either.
  auto again = module.ok("apply_metadata_fixes", {{"fixes", {fix(library.spaced, {{"title", "Other"}})}}});
  EXPECT_EQ(again["skipped"], 1);
  EXPECT_TRUE(again["undoJournalPath"].is_null());
  EXPECT_EQ(tags_of(library.spaced)["title"], "Spaced title");

  auto undone = module.ok("revert_apply_journal", {{"journalPath", outcome["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 3) << undone.dump(2);
  EXPECT_EQ(undone["remaining"], 0);
  morning = tags_of(library.morning);
  // The tags were absent before the fix, so the undo has to remove them; an empty value left
  // behind would fail here.
  EXPECT_FALSE(morning.contains("title"));
  EXPECT_FALSE(morning.contains("track"));
  EXPECT_FALSE(morning.contains("date"));
  EXPECT_EQ(tags_of(library.cyrillic)["title"], "03 - Третья песня");
  // The whole tag map is compared, stray spaces in the title included: the undo brings back the
  // old values, not tidied ones.
  EXPECT_EQ(tags_of(library.spaced), spaced_before);
  EXPECT_EQ(audio_digest(library.morning), morning_audio);
  // The undone proposals are open again and apply again.
  EXPECT_EQ(open_metadata_items(module),
            (std::set<std::string>{"metadata:" + library.morning.string(), "metadata:" + library.duo.string(),
                                   "metadata:" + library.cyrillic.string(), "metadata:" + library.spaced.string(),
                                   "metadata:" + library.clash.string()}));
  // Works only because the undo reopened the proposal; the same file was skipped above while it
  // was marked as applied. This second apply also supplies the journal for the last check.
  auto reapplied = module.ok("apply_metadata_fixes", {{"fixes", {fix(library.spaced, {{"title", "Spaced title"}})}}});
  EXPECT_EQ(reapplied["ok"], 1) << reapplied.dump(2);

  // A file changed after the apply keeps its tags, with a sentence.
  std::ofstream(library.spaced, std::ios::app) << "edited";
  // The appended bytes change the file's size and time, so restoring the old tags is refused and
  // the file is counted as skipped.
  auto kept = module.ok("revert_apply_journal", {{"journalPath", reapplied["undoJournalPath"]}});
  EXPECT_EQ(kept["reverted"], 0);
  EXPECT_EQ(kept["skipped"], 1);
  EXPECT_TRUE(mentions(kept["errors"], "The tags of " + library.spaced.string() +
                                           " were not restored: the file changed since they were written."))
      << kept.dump(2);
}

// Tag fixes and ReplayGain tags on one file, in either order: neither write
// makes the other tool take the file for one changed since the scan.
TEST(CatalogMetadata, TagFixesAndMatchVolumeOnOneFileBothApply) {
  TempDir dir;
  const fs::path root = dir.path() / "music";
  const fs::path first = root / "02 - Песня.flac";
  const fs::path second = root / "03 - Другая.flac";
  make_tagged(first, {});
  make_tagged(second, {});
  CatalogModule module(dir.path());
  // Both detectors have to run in one scan, since each of the two tools works from what the scan
  // recorded for the file.
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "metadata"})));
  // With reencode false and writeReplayGain true only tags are written, so both tools change the
  // same part of the file.
  auto level = [&](const fs::path& song) {
    return module.ok("apply_loudness", {{"plan",
                                         {{"reencode", false},
                                          {"writeReplayGain", true},
                                          {"target", "streaming"},
                                          {"targetLufs", -14},
                                          {"paths", {song.string()}}}}});
  };

  auto fixed = module.ok("apply_metadata_fixes", {{"fixes", {fix(first, {{"title", "Песня"}, {"trackNumber", "2"}})}}});
  ASSERT_EQ(fixed["ok"], 1) << fixed.dump(2);
  // The title fix has just altered the file. This succeeds only if the module counts its own write
  // as known and not as a change since the scan.
  auto levelled = level(first);
  EXPECT_EQ(levelled["ok"], 1) << levelled.dump(2);
  auto tags = tags_of(first);
  EXPECT_EQ(tags["title"], "Песня");
  // Reading a missing key through the map inserts an empty value, so this also fails when the tag
  // is absent.
  EXPECT_FALSE(tags["replaygain_track_gain"].empty());
  // Undoing the newer write leaves the older one in place.
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", levelled["undoJournalPath"]}})["reverted"], 1);
  tags = tags_of(first);
  EXPECT_EQ(tags["title"], "Песня");
  EXPECT_FALSE(tags.contains("replaygain_track_gain"));

  // The second file takes the opposite order, volume first and title after, to show that neither
  // tool depends on going first.
  EXPECT_EQ(level(second)["ok"], 1);
  auto after_level = module.ok("apply_metadata_fixes", {{"fixes", {fix(second, {{"title", "Другая"}})}}});
  EXPECT_EQ(after_level["ok"], 1) << after_level.dump(2);
  tags = tags_of(second);
  EXPECT_EQ(tags["title"], "Другая");
  EXPECT_FALSE(tags["replaygain_track_gain"].empty());
  // After four writes and undos the folder holds just the two songs, so no working copies remain.
  EXPECT_EQ(names_in(root), (std::set<std::string>{first.filename(), second.filename()}));
}

// An older fix is undone after later tag writes of the module's own (a
// match volume and its undo, or a match volume still in place), while a
// file something else changed keeps its tags, with the sentence.
TEST(CatalogMetadata, AnOlderFixIsUndoneThroughLaterTagWritesButNotAfterAnotherChange) {
  // Three files get the same kind of fix and then differ: relevelled has a volume written and
  // undone, levelled keeps its volume, and touched is altered from outside.
  TempDir dir;
  const fs::path root = dir.path() / "music";
  const fs::path relevelled = root / "02 - Песня.flac";
  const fs::path levelled = root / "03 - Другая.flac";
  const fs::path touched = root / "04 - Третья.flac";
  for (const auto& song : {relevelled, levelled, touched}) make_tagged(song, {});
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "metadata"})));
  auto level = [&](const fs::path& song) {
    return module.ok("apply_loudness", {{"plan",
                                         {{"reencode", false},
                                          {"writeReplayGain", true},
                                          {"target", "streaming"},
                                          {"targetLufs", -14},
                                          {"paths", {song.string()}}}}});
  };

  // All three fixes go into one request and so into one journal; a single undo then meets all
  // three situations at once.
  auto fixed = module.ok("apply_metadata_fixes", {{"fixes",
                                                   {fix(relevelled, {{"title", "Песня"}}),
                                                    fix(levelled, {{"title", "Другая"}}),
                                                    fix(touched, {{"title", "Третья"}})}}});
  ASSERT_EQ(fixed["ok"], 3) << fixed.dump(2);
  auto first_level = level(relevelled);
  ASSERT_EQ(first_level["ok"], 1) << first_level.dump(2);
  // This undo is itself a tag write by the module, so the title fix is now two writes old for this
  // file.
  ASSERT_EQ(module.ok("revert_apply_journal", {{"journalPath", first_level["undoJournalPath"]}})["reverted"], 1);
  ASSERT_EQ(level(levelled)["ok"], 1);
  // Someone else touches the third file after the fix.
  fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));

  auto undone = module.ok("revert_apply_journal", {{"journalPath", fixed["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 2) << undone.dump(2);
  EXPECT_EQ(undone["skipped"], 1);
  // The refused file stays in the journal as remaining; the two restored ones do not hold it up,
  // nor does it stop them.
  EXPECT_EQ(undone["remaining"], 1);
  EXPECT_EQ(undone["errors"], Json::array({"The tags of " + touched.string() +
                                           " were not restored: the file changed since they were written."}));
  EXPECT_FALSE(tags_of(relevelled).contains("title"));
  auto still_levelled = tags_of(levelled);
  // Undoing the older fix takes out the title alone. Putting back the file as it was before the
  // fix would also have dropped the gain tag checked below.
  EXPECT_FALSE(still_levelled.contains("title"));
  EXPECT_FALSE(still_levelled["replaygain_track_gain"].empty()) << "the later match volume stays";
  // The refused file keeps the title that the fix wrote.
  EXPECT_EQ(tags_of(touched)["title"], "Третья");

  // The later match volume is still undone after the older fix's undo.
  auto level_undone = module.ok("revert_apply_journal", {{"journalPath", level(relevelled)["undoJournalPath"]}});
  // By now this file has had a fix, a volume, the undo of each and then a fresh volume, and the
  // newest journal must still match it.
  EXPECT_EQ(level_undone["reverted"], 1) << level_undone.dump(2);
}

// Writes zeros over the file but keeps its size, inode and modification
// time: the identity the scan recorded, with content TagLib cannot read.
void spoil_keeping_identity(const fs::path& path) {
  // Size and times have to be read before the write, which changes the modification time.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Opened without O_TRUNC and written in place, so the inode and the size stay as they were.
  // Replacing the file would give a new inode.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string zeros(static_cast<std::size_t>(before.st_size), '\0');
  ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Comes after the write, or the write would move the time again. The inode's change time cannot
  // be set this way and still moves.
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// Sends one fix per case that must not be written, and checks both the outcome and the files on
// disk. Skipped and failed are kept apart: a skipped file is refused with a sentence, a failed one
// is attempted and cannot be read.
TEST(CatalogMetadata, FixesTheModuleDidNotProposeOrForChangedFilesLeaveTheFileAlone) {
  TempDir dir;
  const auto library = make_library(dir.path());
  // Lies outside the scanned root, so the module has no proposal for it although it is a proper
  // untagged song.
  const fs::path elsewhere = dir.path() / "elsewhere" / "01 Other.flac";
  make_tagged(elsewhere, {});
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(library.root, detectors_on({"metadata"})));
  // Both alterations must follow the scan. This one changes the file's size and is noticed; the
  // next keeps the recorded identity, so it gets past that check and fails on the content.
  std::ofstream(library.duo, std::ios::app) << "appended after the scan";
  spoil_keeping_identity(library.clash);
  const auto morning_before = tags_of(library.morning);

  struct Case {
    const char* name;
    Json fix;
    std::string sentence;  // empty: the file fails rather than being skipped
  };
  // The first scan proposed title, trackNumber and year for the morning file. Artist and comment
  // are therefore refused as fields, while the year in words and the title with a line break name
  // proposed fields and are refused for their values.
  const std::vector<Case> cases = {
      {"changed since the scan", fix(library.duo, {{"title", "Song Two"}}),
       library.duo.string() + " changed since the scan; it was left alone."},
      {"never proposed", fix(elsewhere, {{"title", "Other"}}),
       elsewhere.string() + " has no metadata proposal from Norvo Catalog; it was left alone."},
      {"a field not proposed", fix(library.morning, {{"artist", "Anyone"}}),
       library.morning.string() + " has no proposed change to artist; it was left alone."},
      {"an unknown field", fix(library.morning, {{"comment", "x"}}),
       library.morning.string() + " has no proposed change to comment; it was left alone."},
      {"a year that is no year", fix(library.morning, {{"year", "two thousand"}}),
       library.morning.string() + " was left alone: the year must be four digits."},
      {"a control character", fix(library.morning, {{"title", "Morn\ning"}}),
       library.morning.string() + " was left alone: the value for title holds a control character."},
      {"nothing chosen", fix(library.morning, Json::object()),
       "No tag changes were chosen for " + library.morning.string() + "; it was left alone."},
      {"unreadable content", fix(library.clash, {{"title", "Clash"}}), ""},
  };
  // The cases share one module and one scan. That works because none of them writes anything, so
  // the morning proposal is still open for the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = module.ok("apply_metadata_fixes", {{"fixes", {c.fix}}});
    EXPECT_EQ(outcome["ok"], 0) << outcome.dump(2);
    // No file was written, so there is nothing to undo and no journal.
    EXPECT_TRUE(outcome["undoJournalPath"].is_null());
    EXPECT_EQ(outcome["results"][0]["ok"], false);
    if (c.sentence.empty()) {
      EXPECT_EQ(outcome["failed"], 1) << outcome.dump(2);
    } else {
      EXPECT_EQ(outcome["skipped"], 1);
      EXPECT_TRUE(mentions(outcome["recoveryErrors"], c.sentence)) << outcome.dump(2);
    }
  }
  // Five of the cases aim at this file; its tags must be the same after all of them.
  EXPECT_EQ(tags_of(library.morning), morning_before);
  // Even the attempt that failed on unreadable content must not leave a temporary copy beside the
  // file.
  EXPECT_EQ(names_in(library.clash.parent_path()), (std::set<std::string>{"06 Clash.flac"}));
  EXPECT_EQ(names_in(library.root / "2001"), (std::set<std::string>{"01 Morning.mp3"}));

  // Here `fixes` is not a list at all, so the whole request is refused with an error and there are
  // no results per file.
  auto refused = module.call("apply_metadata_fixes", {{"fixes", "all"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "Choose the metadata fixes to apply first.");
}

}  // namespace
}  // namespace norvo::test
