// The catalog's match-volume and trim tools on real audio made with FFmpeg:
// ReplayGain tags and re-encodes read back with ffprobe and FFmpeg's own
// loudness meter, trimmed copies beside their sources, the undo of each,
// and the files they leave alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Prints errors only and overwrites without asking, so a fixture can be made again at the same
// path without waiting for an answer.
void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  run_capture(command);
}

// Two seconds of silence, two of a 440 Hz tone, two of silence.
void make_edged_tone(const fs::path& path) {
  // The inner single quotes are for FFmpeg's filter parser, which would otherwise take the commas
  // inside if() and between() as separators between filters.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*440*t),0)':s=44100:d=6", path.string()});
}

// Opens in binary mode, so equal strings mean equal files byte for byte. A missing file gives an
// empty string and no error, so compare against content known to be non-empty.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The container's tags, keys lower-cased (FFmpeg keeps each format's case).
std::map<std::string, std::string> tags_of(const fs::path& path) {
  // The file: prefix makes ffprobe take the rest as a plain path, even where a colon in it could
  // be read as a protocol.
  auto info = Json::parse(
      run_capture({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", "file:" + path.string()}));
  std::map<std::string, std::string> tags;
  const Json& format = info["format"];
  // A file without tags has no tags object, and the empty map lets callers ask for any key.
  if (!format.contains("tags")) return tags;
  for (auto it = format["tags"].begin(); it != format["tags"].end(); ++it) {
    std::string lower = it.key();
    const Json& value = it.value();
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    tags[lower] = value.get<std::string>();
  }
  return tags;
}

// A digest of the decoded audio, which tag writes must not touch.
std::string audio_digest(const fs::path& path) {
  // Only the audio streams are mapped, and the MD5 covers decoded samples, so new tags leave the
  // digest alone while a re-encode that alters the samples changes it.
  return run_capture({"ffmpeg", "-v", "error", "-i", "file:" + path.string(), "-map", "0:a", "-f", "md5", "-"});
}

// FFmpeg's integrated loudness of the file.
double integrated_lufs(const fs::path& path) {
  // The path reaches the shell as $0, not as part of the command text, so spaces and quotes in it
  // are harmless. The meter's report goes to stderr, hence 2>&1.
  std::string log = run_capture({"sh", "-c", "ffmpeg -nostdin -hide_banner -nostats -i \"$0\" -af ebur128 -f null - 2>&1",
                                 path.string()});
  std::smatch match;
  // The meter also logs running values labelled "I:" while it works, so the search starts at the
  // last summary. Without one, substr throws and the test fails.
  std::string summary = log.substr(log.rfind("Summary:"));
  EXPECT_TRUE(std::regex_search(summary, match, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << summary;
  return std::stod(match[1].str());
}

// Lists one folder without descending. Tests compare the whole set, so a stray temporary file or
// backup fails them as surely as a missing file.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A missing name is recorded as a failure and yields an empty object; a caller that then asks it
// for a number gets an exception, not a zero.
Json by_name(const Json& list, const std::string& name) {
  for (const auto& entry : list) {
    if (fs::path(entry["path"].get<std::string>()).filename() == name) return entry;
  }
  ADD_FAILURE() << "no finding for " << name;
  return Json::object();
}

// Always signed, with two decimals: a target of -16 and a reading of -20.5 give "+4.50 dB".
std::string gain_text(double gain) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f dB", gain);
  return text;
}

// The two modes exclude each other here: reencode true turns the gain tags off, and false turns
// them on. Paths keep their order, which the tests rely on when they index results.
Json loudness_plan(const std::vector<fs::path>& paths, bool reencode, double lufs = -14) {
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  return {{"plan",
           {{"reencode", reencode},
            {"writeReplayGain", !reencode},
            {"target", "streaming"},
            {"targetLufs", lufs},
            {"paths", list}}}};
}

Json trim_plan(const std::vector<fs::path>& paths) {
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  return {{"plan", {{"paths", list}}}};
}

// Keeps the order of arrival, so a test can check the progress sequence step by step.
std::vector<Json> events_named(const CatalogModule& module, const std::string& name) {
  std::vector<Json> found;
  for (const auto& event : module.events) {
    if (event["event"] == name) found.push_back(event["payload"]);
  }
  return found;
}

// The whole line must match, path included; a sentence that merely contains the text does not
// count.
bool mentions(const Json& lines, const std::string& sentence) {
  for (const auto& line : lines) {
    if (line == sentence) return true;
  }
  return false;
}

// Writes zeros over the file's content but keeps its size, inode and
// modification time: the identity the scan recorded, undecodable content.
void spoil_keeping_identity(const fs::path& path) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Opened without O_TRUNC and written in place: truncating would pass through size zero, and
  // replacing the file would give it a new inode.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string zeros(static_cast<std::size_t>(before.st_size), '\0');
  ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
  // Has to come after the write, which itself moves the modification time. The saved values
  // include nanoseconds, so the file matches the scan's record exactly.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// Takes tag writing through its cycle on a file with an earlier gain and one without: apply, check
// tags and audio, refuse a second apply, undo.
TEST(CatalogLevels, ReplayGainTagsAreWrittenAndTheUndoRestoresTheOldValues) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  // One file already carries a gain of its own, which the undo must bring back.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.1*sin(2*PI*440*t):s=44100:d=3", "-metadata", "TITLE=Quiet one",
          "-metadata", "REPLAYGAIN_TRACK_GAIN=-3.00 dB", (root / "quiet one.flac").string()});
  // The name has a leading dash, a space and non-ASCII letters, so careless passing of arguments
  // to a tool would show up here.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=3", "-c:a", "libmp3lame", "-b:a", "128k",
          (root / "-loud ünï.mp3").string()});
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"loudness"})));
  const fs::path quiet = root / "quiet one.flac";
  const fs::path loud = root / "-loud ünï.mp3";
  // The scan's own figures are kept because the expected gain is worked out from them, not from an
  // assumed level.
  const double quiet_lufs = by_name(scan["loudness"], quiet.filename())["integratedLufs"].get<double>();
  const double loud_lufs = by_name(scan["loudness"], loud.filename())["integratedLufs"].get<double>();
  const std::string quiet_audio = audio_digest(quiet);
  const std::string loud_audio = audio_digest(loud);

  // Uses -16 rather than the helper's default of -14, so a target that was ignored would give the
  // wrong gain.
  auto outcome = module.ok("apply_loudness", loudness_plan({quiet, loud}, false, -16));
  EXPECT_EQ(outcome["ok"], 2) << outcome.dump(2);
  EXPECT_EQ(outcome["failed"], 0);
  EXPECT_EQ(outcome["skipped"], 0);
  // Compares whole objects: results follow the order of the plan, and a tag write reports no
  // backupPath.
  EXPECT_EQ(outcome["results"], Json::parse(R"([{"ok": true, "path": ")" + quiet.string() + R"("}, {"ok": true, "path": ")" +
                                            loud.string() + R"("}])"));
  auto quiet_tags = tags_of(quiet);
  EXPECT_EQ(quiet_tags["replaygain_track_gain"], gain_text(-16 - quiet_lufs));
  EXPECT_EQ(quiet_tags["title"], "Quiet one");
  EXPECT_FALSE(quiet_tags["replaygain_track_peak"].empty());
  auto loud_tags = tags_of(loud);
  EXPECT_EQ(loud_tags["replaygain_track_gain"], gain_text(-16 - loud_lufs));
  // Tags only: the audio is the same.
  EXPECT_EQ(audio_digest(quiet), quiet_audio);
  EXPECT_EQ(audio_digest(loud), loud_audio);
  // Tagging leaves neither a .bak nor a temporary file beside the music.
  EXPECT_EQ(names_in(root), (std::set<std::string>{quiet.filename(), loud.filename()}));

  auto progress = events_named(module, "loudness-progress");
  // One event before each file, naming it, and a last one without currentPath: two files make
  // three events.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], Json({{"completed", 0}, {"total", 2}, {"currentPath", quiet.string()}}));
  EXPECT_EQ(progress[1], Json({{"completed", 1}, {"total", 2}, {"currentPath", loud.string()}}));
  EXPECT_EQ(progress[2], Json({{"completed", 2}, {"total", 2}}));

  // Applied findings are not applied twice.
  auto again = module.ok("apply_loudness", loudness_plan({quiet}, false));
  // The finding counts as applied even though this plan asks for a different target, -14 instead
  // of -16. As nothing was written, there is no journal to undo.
  EXPECT_EQ(again["skipped"], 1);
  EXPECT_TRUE(again["undoJournalPath"].is_null());

  auto undone = module.ok("revert_apply_journal", {{"journalPath", outcome["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 2) << undone.dump(2);
  EXPECT_EQ(undone["remaining"], 0);
  quiet_tags = tags_of(quiet);
  // The undo puts back the value from before the apply; it does not simply delete the tag. The
  // peak, which this file never had, is removed again.
  EXPECT_EQ(quiet_tags["replaygain_track_gain"], "-3.00 dB");
  EXPECT_FALSE(quiet_tags.contains("replaygain_track_peak"));
  EXPECT_EQ(quiet_tags["title"], "Quiet one");
  loud_tags = tags_of(loud);
  EXPECT_FALSE(loud_tags.contains("replaygain_track_gain"));
  EXPECT_FALSE(loud_tags.contains("replaygain_track_peak"));
  EXPECT_EQ(audio_digest(quiet), quiet_audio);
}

// Checks that re-encoding changes the audio itself, with the untouched original set aside as .bak,
// and that the undo brings back the same bytes and clears the backups.
TEST(CatalogLevels, ReencodeReachesTheTargetKeepsTheOriginalAsBakAndUndoPutsItBack) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  const fs::path song = root / "song.wav";
  // A peak of 0.05 is about -26 dBFS, so reaching -16 LUFS takes a gain of roughly 10 dB and
  // leaves room below full scale. The channels carry different tones and the sample rate is 48000.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.05*sin(2*PI*440*t)|0.05*sin(2*PI*660*t):s=48000:d=4", song.string()});
  const std::string original = read_text(song);
  // A gain tag of the old level must not survive into the levelled file.
  const fs::path tagged = root / "tagged.flac";
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.05*sin(2*PI*440*t):s=44100:d=3", "-metadata", "TITLE=Tagged", "-metadata",
          "REPLAYGAIN_TRACK_GAIN=-3.00 dB", tagged.string()});
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness"})));

  auto outcome = module.ok("apply_loudness", loudness_plan({song, tagged}, true, -16));
  ASSERT_EQ(outcome["ok"], 2) << outcome.dump(2);
  // Measured with FFmpeg's meter on the finished file, independently of what the module reports.
  EXPECT_NEAR(integrated_lufs(tagged), -16.0, 1.0);
  // A player that honours the old -3 dB tag would turn the levelled file down again.
  EXPECT_FALSE(tags_of(tagged).contains("replaygain_track_gain"));
  EXPECT_EQ(tags_of(tagged)["title"], "Tagged");
  // The old tag survives in the backup, which shows that the backup is the file as it was.
  EXPECT_EQ(tags_of(root / "tagged.flac.bak")["replaygain_track_gain"], "-3.00 dB");
  const fs::path backup = root / "song.wav.bak";
  EXPECT_EQ(outcome["results"][0]["backupPath"], backup.string());
  EXPECT_EQ(read_text(backup), original);
  EXPECT_NEAR(integrated_lufs(song), -16.0, 1.0);
  // Written back in the source's own format.
  auto written = probe(song);
  EXPECT_EQ(written["codec"], "pcm_s16le");
  EXPECT_EQ(written["sampleRate"], 48000);
  EXPECT_EQ(written["channels"], 2);
  EXPECT_EQ(names_in(root),
            (std::set<std::string>{"song.wav", "song.wav.bak", "tagged.flac", "tagged.flac.bak"}));

  auto undone = module.ok("revert_apply_journal", {{"journalPath", outcome["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 2) << undone.dump(2);
  EXPECT_EQ(read_text(song), original);
  EXPECT_EQ(tags_of(tagged)["replaygain_track_gain"], "-3.00 dB");
  // The undo moves the originals back, so no .bak file may remain.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"song.wav", "tagged.flac"}));
}

// Trimming never touches the source: it writes a second file. The undo may therefore delete only
// that file, and only while it is still the one the trim wrote.
TEST(CatalogLevels, TrimWritesAShorterSiblingThatTheUndoRemoves) {
  TempDir dir;
  fs::path root = dir.path() / "takes";
  fs::create_directories(root);
  const fs::path take = root / "take one.flac";
  make_edged_tone(take);
  const std::string original = read_text(take);
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"trimSilence"})));
  Json finding = by_name(scan["trimSilence"], take.filename());
  ASSERT_EQ(finding["shouldTrim"], true) << finding.dump();

  auto outcome = module.ok("apply_trim_silence", trim_plan({take}));
  ASSERT_EQ(outcome["ok"], 1) << outcome.dump(2);
  // ".trimmed" goes in before the extension, so the file keeps its type.
  const fs::path sibling = root / "take one.trimmed.flac";
  EXPECT_EQ(outcome["results"][0]["outputPath"], sibling.string());
  // The expected length comes from the scan's measured edges: about 2 + 2 seconds removed from 6
  // leaves about 2.
  const double removed = finding["leadingSec"].get<double>() + finding["trailingSec"].get<double>();
  EXPECT_NEAR(removed, 4.0, 0.2);
  EXPECT_NEAR(probe(sibling)["duration"].get<double>(), 6.0 - removed, 0.1);
  EXPECT_EQ(probe(sibling)["codec"], "flac");
  EXPECT_EQ(read_text(take), original);
  EXPECT_EQ(names_in(root), (std::set<std::string>{take.filename(), sibling.filename()}));
  auto progress = events_named(module, "trim-silence-progress");
  ASSERT_FALSE(progress.empty());
  // The closing event has completed equal to total and no currentPath.
  EXPECT_EQ(progress.back(), Json({{"completed", 1}, {"total", 1}}));

  auto undone = module.ok("revert_apply_journal", {{"journalPath", outcome["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 1);
  EXPECT_EQ(names_in(root), (std::set<std::string>{take.filename()}));
  EXPECT_EQ(read_text(take), original);

  // A sibling someone changed since is kept by the undo, with a sentence.
  module.ok("scan_folder", scan_everything(root, detectors_on({"trimSilence"})));
  auto second = module.ok("apply_trim_silence", trim_plan({take}));
  ASSERT_EQ(second["ok"], 1) << second.dump(2);
  // The temporary stream closes at the end of this statement, so the added bytes are in the file
  // before the undo looks at it.
  std::ofstream(sibling, std::ios::app) << "edited";
  auto kept = module.ok("revert_apply_journal", {{"journalPath", second["undoJournalPath"]}});
  EXPECT_EQ(kept["reverted"], 0);
  EXPECT_EQ(kept["skipped"], 1);
  // The refused entry still counts as remaining: skipping it does not use up the journal.
  EXPECT_EQ(kept["remaining"], 1);
  EXPECT_TRUE(mentions(kept["errors"], sibling.string() + " was not removed: it changed since it was written."))
      << kept.dump(2);
  EXPECT_TRUE(fs::exists(sibling));
}

// An undone match volume or trim is proposed again, and applies again to
// the file as the undo left it.
TEST(CatalogLevels, AnUndoneLevelOrTrimIsProposedAgain) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  const fs::path song = root / "-песня.flac";
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*440*t),0)':s=44100:d=6", song.string()});
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "trimSilence"})));
  module.ok("catalog_index_scan", {{"paths", {root.string()}}, {"merge", false}, {"includeRename", false}});
  // An inbox id is the kind, a colon and the full path, so one file can have a separate item for
  // each tool.
  const std::string level_item = "loudness:" + song.string();
  const std::string trim_item = "trim_silence:" + song.string();
  // Asks the module again on every call, so each check sees the inbox as the latest apply, mark or
  // undo left it.
  auto open_items = [&] {
    std::set<std::string> ids;
    auto inbox = module.ok("catalog_list_inbox", {{"status", "open"},
                                                  {"kinds", {"loudness", "trim_silence"}},
                                                  {"limit", 500},
                                                  {"offset", 0}});
    for (const auto& item : inbox["items"]) ids.insert(item["id"].get<std::string>());
    return ids;
  };
  ASSERT_EQ(open_items(), (std::set<std::string>{level_item, trim_item}));

  // Applied as the review does: each tool, then its own item marked.
  auto levelled = module.ok("apply_loudness", loudness_plan({song}, false));
  ASSERT_EQ(levelled["ok"], 1) << levelled.dump(2);
  // Applying and marking are separate calls, and this one names only the loudness item; the trim
  // item is marked after its own tool has run.
  module.ok("catalog_mark_applied", {{"itemIds", {level_item}}});
  auto trimmed = module.ok("apply_trim_silence", trim_plan({song}));
  ASSERT_EQ(trimmed["ok"], 1) << trimmed.dump(2);
  module.ok("catalog_mark_applied", {{"itemIds", {trim_item}}});
  EXPECT_TRUE(open_items().empty());

  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", levelled["undoJournalPath"]}})["reverted"], 1);
  // Undoing one tool reopens that tool's item alone; the trim stays applied.
  EXPECT_EQ(open_items(), (std::set<std::string>{level_item}));
  // Without the undo this would be skipped as already applied. It is not marked afterwards, so the
  // loudness item stays open.
  auto again = module.ok("apply_loudness", loudness_plan({song}, false));
  EXPECT_EQ(again["ok"], 1) << again.dump(2);

  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", trimmed["undoJournalPath"]}})["reverted"], 1);
  // Both items are open: the trim because it was just undone, the loudness one because its second
  // apply was never marked.
  EXPECT_EQ(open_items(), (std::set<std::string>{level_item, trim_item}));
  auto retrimmed = module.ok("apply_trim_silence", trim_plan({song}));
  EXPECT_EQ(retrimmed["ok"], 1) << retrimmed.dump(2);
}

// The staged apply matches volume first, then trims the same files: the tag
// write must not make the trim take the file for a changed one.
TEST(CatalogLevels, MatchVolumeThenTrimOnOneFileAsTheStagedApplyDoes) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  const fs::path song = root / "song.m4a";
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*440*t),0)':s=44100:d=6", "-c:a", "aac",
          song.string()});
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "trimSilence"})));

  auto levelled = module.ok("apply_loudness", loudness_plan({song}, false));
  ASSERT_EQ(levelled["ok"], 1) << levelled.dump(2);
  // Proves that the tag really was written, so the trim that follows meets a file altered since
  // the scan.
  EXPECT_FALSE(tags_of(song)["replaygain_track_gain"].empty());
  auto trimmed = module.ok("apply_trim_silence", trim_plan({song}));
  ASSERT_EQ(trimmed["ok"], 1) << trimmed.dump(2);
  // 6 seconds less 2 at each end leaves 2. The margin is wider than in the FLAC test because AAC
  // works in blocks of samples.
  EXPECT_NEAR(probe(root / "song.trimmed.m4a")["duration"].get<double>(), 2.0, 0.15);

  // Undone in reverse order, the trim first and then the tags.
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", trimmed["undoJournalPath"]}})["reverted"], 1);
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", levelled["undoJournalPath"]}})["reverted"], 1);
  EXPECT_FALSE(tags_of(song).contains("replaygain_track_gain"));
  EXPECT_EQ(names_in(root), (std::set<std::string>{"song.m4a"}));
}

// Runs each tool on a file edited after the scan and on one the scan never saw, and expects both
// to be skipped with a sentence of their own and nothing written.
TEST(CatalogLevels, FilesChangedSinceTheScanOrNeverMeasuredAreLeftAlone) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  const fs::path changed = root / "changed.flac";
  make_edged_tone(changed);
  // Lies beside the scanned folder, not in it, so the module has no measurement for it.
  const fs::path unmeasured = dir.path() / "elsewhere" / "other.flac";
  fs::create_directories(unmeasured.parent_path());
  make_edged_tone(unmeasured);
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "trimSilence"})));
  // Appending changes both size and modification time. The content is read back afterwards, so the
  // later check compares with the edited file and not with the scanned one.
  std::ofstream(changed, std::ios::app) << "appended after the scan";
  const std::string changed_content = read_text(changed);

  struct Case {
    const char* command;
    Json payload;
    const char* unmeasured_sentence;
  };
  const std::vector<Case> cases = {
      {"apply_loudness", loudness_plan({changed, unmeasured}, false), " has no loudness measurement from Norvo Catalog"},
      {"apply_loudness", loudness_plan({changed, unmeasured}, true), " has no loudness measurement from Norvo Catalog"},
      {"apply_trim_silence", trim_plan({changed, unmeasured}), " has no edge-silence finding from Norvo Catalog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.payload.dump());
    auto outcome = module.ok(c.command, c.payload);
    // Neither file counts as ok: both are skipped, which is a different outcome from a write that
    // was tried and failed.
    EXPECT_EQ(outcome["ok"], 0);
    EXPECT_EQ(outcome["skipped"], 2);
    EXPECT_TRUE(outcome["undoJournalPath"].is_null());
    EXPECT_TRUE(mentions(outcome["recoveryErrors"], changed.string() + " changed since the scan; it was left alone."))
        << outcome.dump(2);
    EXPECT_TRUE(mentions(outcome["recoveryErrors"],
                         unmeasured.string() + c.unmeasured_sentence + "; it was left alone."))
        << outcome.dump(2);
  }
  // Checked after all three commands: the edited bytes still stand, and neither folder has gained
  // a backup or a trimmed file.
  EXPECT_EQ(read_text(changed), changed_content);
  EXPECT_EQ(names_in(root), (std::set<std::string>{"changed.flac"}));
  EXPECT_EQ(names_in(unmeasured.parent_path()), (std::set<std::string>{"other.flac"}));

  // A target outside the allowed range is refused before anything is read.
  auto refused = module.call("apply_loudness", loudness_plan({changed}, false, -3));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "The target loudness must be a number from -70 to -5 LUFS.");
}

// Makes each tool fail after it has accepted the file, the point at which a half-written output
// could be left behind.
TEST(CatalogLevels, AFailedWriteLeavesNoTemporaryFileBehind) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  const fs::path song = root / "song.flac";
  make_edged_tone(song);
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "trimSilence"})));
  // Must follow the scan, which needs decodable audio. As the identity still matches, the tools do
  // not skip the file as changed but go on and fail on its content.
  spoil_keeping_identity(song);

  // The three runs share one file, which works because a failed run leaves it in place and its
  // finding unapplied.
  for (const auto& [command, payload] : std::vector<std::pair<std::string, Json>>{
           {"apply_trim_silence", trim_plan({song})},
           {"apply_loudness", loudness_plan({song}, true)},
           {"apply_loudness", loudness_plan({song}, false)}}) {
    SCOPED_TRACE(command + " " + payload.dump());
    auto outcome = module.ok(command, payload);
    EXPECT_EQ(outcome["ok"], 0);
    // Failed, not skipped: this shows that the work was really attempted, without which the folder
    // check below would prove nothing.
    EXPECT_EQ(outcome["failed"], 1) << outcome.dump(2);
    EXPECT_TRUE(outcome["undoJournalPath"].is_null());
    EXPECT_EQ(outcome["results"][0]["ok"], false);
    // Rules out a temporary file, a .trimmed sibling and a .bak alike, after every run and not
    // just at the end.
    EXPECT_EQ(names_in(root), (std::set<std::string>{"song.flac"}));
  }
}

}  // namespace
}  // namespace norvo::test
