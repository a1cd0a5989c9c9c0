// The metadata editor's commands on the real audio executable, over its
// pipes, with files FFmpeg makes and tags at test time; what the module wrote
// is read back with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/audio_files.hpp"
#include "audio_module_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;
using Metadata = AudioModuleSession;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, which is why the backup check below first asserts that the file exists.
std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A short tone with the given tags, in the container its extension names.
void make_tagged(const fs::path& path, const std::map<std::string, std::string>& tags) {
  // The lavfi sine source needs no input file, and -y lets ffmpeg overwrite without asking. The
  // 0.3 seconds is the length that the in-place write test later expects to find again.
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=0.3"};
  for (const auto& [key, value] : tags) {
    args.push_back("-metadata");
    args.push_back(key + "=" + value);
  }
  // The file: prefix makes ffmpeg take the rest as a local path, even if it holds a colon that
  // would otherwise read as a protocol name.
  args.push_back("file:" + path.string());
  run_capture(args);
}

// ffprobe's view of the container's tags, keys lower-cased.
std::map<std::string, std::string> probe_tags(const fs::path& path) {
  // Both levels are asked for because ffprobe reports the tags of Ogg files on the stream and
  // those of most other containers on the format.
  auto info = nlohmann::json::parse(run_capture(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "json", "file:" + path.string()}));
  std::map<std::string, std::string> tags;
  // Callers pass a null value where an object has no tags, and the check here turns that into
  // nothing added. Streams are added after the format, so a stream's tag wins over a format tag of
  // the same lower-cased name.
  auto add = [&](const Json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
      std::string lower = key;
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which bytes of non-ASCII text can be.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      tags[lower] = value.get<std::string>();
    }
  };
  add(info["format"].value("tags", Json()));
  if (info.contains("streams")) {
    for (const auto& stream : info["streams"]) add(stream.value("tags", Json()));
  }
  return tags;
}

// Each test opens a session first, since the other helpers need its id. From there, rows shows
// what the session holds, prepare works out changes without writing them, and the id in the
// preview is what a commit takes.
class Tags : public Metadata {
 protected:
  // Opens a session and waits until every file has been read.
  std::string open(const std::vector<fs::path>& files) {
    Json list = Json::array();
    for (const auto& file : files) list.push_back(file.string());
    Json opened = ok("open_tag_session", {{"files", list}});
    std::string id = opened["sessionId"];
    // Files are read in the background after the session opens, so this polls the scanned counter:
    // 500 tries with 20 ms pauses, about ten seconds. Running out of tries is not reported here;
    // the id is returned anyway and the caller's own checks then fail on unread rows.
    for (int i = 0; i < 500; ++i) {
      Json window = ok("get_tag_window", {{"sessionId", id}, {"start", 0}, {"count", 1}});
      if (window["scanned"] == window["total"]) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return id;
  }

  Json rows(const std::string& session, const std::string& query = "") {
    // The window of 100 rows covers the small sessions that use this helper. An empty query is
    // left out of the payload altogether.
    Json payload{{"sessionId", session}, {"start", 0}, {"count", 100}};
    if (!query.empty()) payload["query"] = query;
    return ok("get_tag_window", payload);
  }

  Json prepare(const std::string& session, const Json& ops, const Json& overlay = Json::object()) {
    // Mode "all" with no exceptions selects the whole session. The overlay holds single cell edits
    // as path, then field, then new value. The preview count limits the rows asked for, not the
    // totals: the 400-file test still expects a changed count of 400.
    return ok("prepare_tag_changes", {{"sessionId", session}, {"selection", {{"mode", "all"}, {"exceptions", Json::array()}}},
                                      {"ops", ops}, {"overlay", overlay}, {"previewCount", 50}});
  }

  // Matches on the exact path string that was sent to the module. A file without a row gives an
  // empty object, so a comparison with expected diffs fails with a readable message instead of
  // throwing.
  Json diffs_of(const Json& preview, const fs::path& file) {
    for (const auto& row : preview["rows"]) {
      if (row["path"] == file.string()) return row["diffs"];
    }
    return Json::object();
  }
};

TEST_F(Tags, SessionsReadEveryFormatFilterIgnoringCaseAndSortStably) {
  // The values are picked so that a wrong sort shows: by bytes "Zebra" would come before "alpha",
  // and as text track "10" would come before "2". The two equal "Mango" titles test stability.
  make_tagged(in / "a.flac", {{"title", "Zebra"}, {"artist", "Été Band"}, {"album", "One"}, {"track", "2"}});
  make_tagged(in / "b.mp3", {{"title", "alpha"}, {"artist", "Other"}, {"album", "One"}, {"track", "10"}});
  make_tagged(in / "c.ogg", {{"title", "Mango"}, {"artist", "Other"}, {"album", "Two"}, {"track", "1"}});
  make_tagged(in / "d.m4a", {{"title", "Mango"}, {"artist", "Fourth"}, {"album", "Two"}, {"track", "3"}});
  // A file of no bytes gives the row that cannot be read, which must become an error row and not
  // stop the session.
  std::ofstream(in / "empty.mp3").close();
  std::ofstream(in / "song.mid") << "MThd";
  // This order is the opening order that the row indexes and the later "__open__" sort rely on.
  // Seven paths go in and six rows come out.
  std::vector<fs::path> files = {in / "a.flac", in / "b.mp3", in / "c.ogg", in / "d.m4a", in / "empty.mp3", in / "song.mid",
                                 in / "a.flac"};
  std::string session = open(files);
  Json all = rows(session);
  // These two are assertions because the lines below index rows 0 to 5.
  ASSERT_EQ(all["total"], 6) << "a file given twice is opened once";
  ASSERT_EQ(all["rows"].size(), 6u);
  EXPECT_EQ(all["rows"][0]["row"]["tags"]["title"], "Zebra");
  EXPECT_EQ(all["rows"][0]["row"]["tags"]["artist"], "Été Band");
  EXPECT_EQ(all["rows"][1]["row"]["tags"]["track"], "10");
  EXPECT_EQ(all["rows"][2]["row"]["tags"]["album"], "Two");
  EXPECT_EQ(all["rows"][3]["row"]["tags"]["artist"], "Fourth");
  EXPECT_EQ(all["rows"][3]["row"]["format"], "m4a");
  EXPECT_EQ(all["rows"][4]["status"], "error");
  EXPECT_FALSE(all["rows"][4]["row"]["warnings"].empty());
  EXPECT_EQ(all["rows"][5]["status"], "ready");
  EXPECT_FALSE(all["rows"][5]["row"]["warnings"].empty()) << "a MIDI row says it has no tags";

  struct Filter {
    const char* query;
    std::vector<std::string> names;
  };
  // The queries reach titles, artists and file names: "ALPHA" is a title, "été" an artist and
  // ".MID" an extension. "ÉTÉ" needs case folding beyond ASCII, and "mango" must return its two
  // files in opening order.
  for (const Filter& f : std::vector<Filter>{{"ALPHA", {"b.mp3"}}, {"été", {"a.flac"}}, {"ÉTÉ", {"a.flac"}},
                                             {"mango", {"c.ogg", "d.m4a"}}, {".MID", {"song.mid"}}, {"nothing", {}}}) {
    SCOPED_TRACE(f.query);
    Json found = rows(session, f.query);
    EXPECT_EQ(found["visibleTotal"], f.names.size());
    std::vector<std::string> names;
    for (const auto& row : found["rows"]) names.push_back(fs::path(row["path"].get<std::string>()).filename().string());
    EXPECT_EQ(names, f.names);
  }

  // Asks for the window afresh on each call, because a sort changes the order kept in the session
  // and not just one reply.
  auto order = [&] {
    std::vector<std::string> names;
    Json listed = rows(session);
    for (const auto& row : listed["rows"]) names.push_back(fs::path(row["path"].get<std::string>()).filename().string());
    return names;
  };
  ok("sort_tag_session", {{"sessionId", session}, {"field", "title"}, {"direction", "asc"}});
  // Equal titles keep their opening order; files without a title come first.
  EXPECT_EQ(order(), (std::vector<std::string>{"empty.mp3", "song.mid", "b.mp3", "c.ogg", "d.m4a", "a.flac"}));
  // Descending is not the ascending list reversed: c.ogg stays before d.m4a and empty.mp3 before
  // song.mid, so ties keep their opening order in both directions.
  ok("sort_tag_session", {{"sessionId", session}, {"field", "title"}, {"direction", "desc"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"a.flac", "c.ogg", "d.m4a", "b.mp3", "empty.mp3", "song.mid"}));
  // As numbers the tracks run 1, 2, 3, 10, giving c, a, d, b after the two files without a track.
  // Sorted as text, b.mp3 would come second among the four.
  ok("sort_tag_session", {{"sessionId", session}, {"field", "track"}, {"direction", "asc"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"empty.mp3", "song.mid", "c.ogg", "a.flac", "d.m4a", "b.mp3"}))
      << "track numbers sort as numbers";
  // The field name "__open__" stands for the opening order, so the session must still know it
  // after three other sorts.
  ok("sort_tag_session", {{"sessionId", session}, {"field", "__open__"}, {"direction", "asc"}});
  EXPECT_EQ(order(), (std::vector<std::string>{"a.flac", "b.mp3", "c.ogg", "d.m4a", "empty.mp3", "song.mid"}));
  // A window past the end is empty; an unknown session is refused.
  EXPECT_TRUE(ok("get_tag_window", {{"sessionId", session}, {"start", 50}, {"count", 10}})["rows"].empty());
  // Expected refusals go through call, whose result carries the "ok" flag and the error text; ok
  // returns the payload directly.
  EXPECT_EQ(call("get_tag_window", {{"sessionId", "tags-unknown"}, {"start", 0}, {"count", 10}})["ok"], false);
}

TEST_F(Tags, EveryOperationKindChangesWhatItShould) {
  fs::create_directories(in / "Artist Folder");
  // The outer, inner and trailing spaces and the mixed case serve the case, trim and collapse
  // operations. The album repeats in three.flac, so numbering per album has a group of two.
  make_tagged(in / "Artist Folder" / "one.flac", {{"title", "  hello   wORLD  "}, {"artist", "Ann"}, {"album", "A"},
                                                   {"comment", "note"}});
  // The ß has to become two letters in upper case, which a letter-by-letter conversion cannot do.
  // The brackets are special characters in a pattern but plain text in the plain replace.
  make_tagged(in / "Artist Folder" / "two.flac", {{"title", "straße (live)"}, {"artist", "Bob"}, {"album", "B"}});
  make_tagged(in / "Artist Folder" / "three.flac", {{"title", "third"}, {"artist", "Cy"}, {"album", "A"}});
  fs::path one = in / "Artist Folder" / "one.flac", two = in / "Artist Folder" / "two.flac",
           three = in / "Artist Folder" / "three.flac";
  // The order one, two, three decides the numbers below. Per album, one and two both get 01 and
  // three, the second in album A, gets 02. Across the session from 5 they get 5, 6 and 7.
  std::string session = open({one, two, three});
  struct Case {
    const char* name;
    Json ops;
    fs::path file;
    Json diffs;  // what the file's diffs must be
  };
  // Wraps a single operation in a list, since the command takes a list even for one.
  auto op = [](Json fields) { return Json::array({fields}); };
  // In the plain replace, "\1!" is inserted as typed; in the pattern replace, the group matches
  // "thir" of "third", giving "<thir>". Trim and collapse run in list order, from "  hello   wORLD
  // " to "hello   wORLD" to "hello wORLD", and report one diff from the first value to the last.
  // In the template, path[1] is the folder holding the file, and filename comes without its
  // extension.
  std::vector<Case> cases = {
      {"set", op({{"kind", "set"}, {"field", "genre"}, {"value", "Jazz"}}), two, {{"genre", {{"from", ""}, {"to", "Jazz"}}}}},
      {"clear", op({{"kind", "clear"}, {"field", "comment"}}), one, {{"comment", {{"from", "note"}, {"to", ""}}}}},
      {"append", op({{"kind", "append"}, {"field", "artist"}, {"value", "Trio"}, {"separator", " & "}}), three,
       {{"artist", {{"from", "Cy"}, {"to", "Cy & Trio"}}}}},
      {"plain replace", op({{"kind", "replace"}, {"field", "title"}, {"pattern", "(live)"}, {"replacement", "\\1!"},
                            {"regex", false}, {"caseInsensitive", false}}),
       two, {{"title", {{"from", "straße (live)"}, {"to", "straße \\1!"}}}}},
      {"pattern replace", op({{"kind", "replace"}, {"field", "title"}, {"pattern", "^(\\w+)d$"}, {"replacement", "<\\1>"},
                              {"regex", true}, {"caseInsensitive", false}}),
       three, {{"title", {{"from", "third"}, {"to", "<thir>"}}}}},
      {"ignore case", op({{"kind", "replace"}, {"field", "artist"}, {"pattern", "ANN"}, {"replacement", "Anna"},
                          {"regex", false}, {"caseInsensitive", true}}),
       one, {{"artist", {{"from", "Ann"}, {"to", "Anna"}}}}},
      {"title case", op({{"kind", "case"}, {"field", "title"}, {"mode", "title"}}), one,
       {{"title", {{"from", "  hello   wORLD  "}, {"to", "  Hello   World  "}}}}},
      {"upper case", op({{"kind", "case"}, {"field", "title"}, {"mode", "upper"}}), two,
       {{"title", {{"from", "straße (live)"}, {"to", "STRASSE (LIVE)"}}}}},
      {"trim then collapse",
       Json::array({{{"kind", "trim"}, {"field", "title"}}, {{"kind", "collapseSpaces"}, {"field", "title"}}}), one,
       {{"title", {{"from", "  hello   wORLD  "}, {"to", "hello wORLD"}}}}},
      {"numbering per album", op({{"kind", "autoNumber"}, {"field", "track"}, {"start", 1}, {"padTo", 2}, {"groupBy", "album"}}),
       three, {{"track", {{"from", ""}, {"to", "02"}}}}},
      {"numbering across", op({{"kind", "autoNumber"}, {"field", "track"}, {"start", 5}, {"padTo", 0}, {"groupBy", "none"}}),
       three, {{"track", {{"from", ""}, {"to", "7"}}}}},
      {"template", op({{"kind", "fromTemplate"}, {"field", "comment"}, {"template", "{artist} - {title} [{path[1]}] {filename}"}}),
       three, {{"comment", {{"from", ""}, {"to", "Cy - third [Artist Folder] three"}}}}},
  };
  // Nothing is committed between cases, so each one starts from the tags the files were made with
  // and the order of the table does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json preview = prepare(session, c.ops);
    // The whole diffs object is compared, so an unwanted change to another field of the same file
    // fails too.
    EXPECT_EQ(diffs_of(preview, c.file), c.diffs) << preview.dump();
  }
  // An invalid pattern is a warning on every file and nothing to write,
  // even where another operation would change something.
  Json invalid = prepare(session, Json::array({{{"kind", "set"}, {"field", "genre"}, {"value", "Pop"}},
                                               {{"kind", "replace"}, {"field", "title"}, {"pattern", "(unclosed"},
                                                {"replacement", ""}, {"regex", true}, {"caseInsensitive", false}}}));
  // The genre operation alone would have changed three files, so zero shows that the bad pattern
  // holds back the valid operation as well.
  EXPECT_EQ(invalid["changedFileCount"], 0);
  EXPECT_EQ(invalid["warningCount"], 3);
  ASSERT_EQ(invalid["rows"].size(), 3u);
  EXPECT_TRUE(invalid["rows"][0]["diffs"].empty());
  // A pattern a backtracking engine takes exponential time on is linear here.
  std::string nasty = "(a+)+$";
  Json fast = prepare(session, op({{"kind", "replace"}, {"field", "title"}, {"pattern", nasty}, {"replacement", "x"},
                                   {"regex", true}, {"caseInsensitive", false}}),
                      {{one.string(), {{"title", std::string(5000, 'a') + "b"}}}});
  // None of the titles ends in "a", so the pattern replaces nothing, and the one changed file is
  // one.flac with its title from the overlay.
  EXPECT_EQ(fast["changedFileCount"], 1);
  // Cell edits come after the operations; an empty edit removes the tag.
  Json edits = prepare(session, op({{"kind", "set"}, {"field", "genre"}, {"value", "Rock"}}),
                       {{two.string(), {{"genre", "Blues"}, {"artist", ""}}}});
  // The diff runs from the tag in the file to the final value, so the "Rock" that the operation
  // set in between does not appear.
  EXPECT_EQ(diffs_of(edits, two), (Json{{"genre", {{"from", ""}, {"to", "Blues"}}}, {"artist", {{"from", "Bob"}, {"to", ""}}}}));
  EXPECT_EQ(edits["changedFileCount"], 3);
  // Three genre cells, one for each file, plus the removed artist of two.flac.
  EXPECT_EQ(edits["changedCellCount"], 4);
  // A selection of none but one file.
  Json single = ok("prepare_tag_changes", {{"sessionId", session}, {"selection", {{"mode", "none"}, {"exceptions", {two.string()}}}},
                                           {"ops", op({{"kind", "set"}, {"field", "genre"}, {"value", "Rock"}})},
                                           {"overlay", Json::object()}, {"previewCount", 50}});
  // With mode "none" the exceptions are the files that are selected, the reverse of their meaning
  // under "all".
  EXPECT_EQ(single["selectedFileCount"], 1);
  EXPECT_EQ(single["changedFileCount"], 1);
}

TEST_F(Tags, AnInPlaceWriteKeepsModeMakesABackupAndRevertsFromHistory) {
  fs::path song = in / "song one.mp3";
  // The mode 0640 set next differs from the 0644 that a usual umask gives, so a rewritten file
  // that fell back to the default mode would be caught.
  make_tagged(song, {{"title", "Old Title"}, {"artist", "Someone"}, {"comment", "remove me"}});
  ::chmod(song.c_str(), 0640);
  std::string session = open({song});
  // With no operations, the changes come from the overlay alone: one replaced tag and one removed.
  Json preview = prepare(session, Json::array(), {{song.string(), {{"title", "New Title"}, {"comment", ""}}}});
  ASSERT_EQ(preview["changedFileCount"], 1);

  // Preview-only changes no byte.
  std::string before = file_bytes(song);
  // A dry run counts the file as completed but must not make a backup, even with createBackup set.
  // It also leaves the preview usable, since the same id is committed for real below.
  Json dry = ok("commit_tag_changes", {{"previewId", preview["previewId"]}, {"writeMode", "inPlace"}, {"dryRun", true},
                                       {"createBackup", true}});
  EXPECT_EQ(dry["completedCount"], 1);
  EXPECT_EQ(file_bytes(song), before);
  EXPECT_FALSE(fs::exists(song.string() + ".bak"));

  Json written = ok("commit_tag_changes", {{"previewId", preview["previewId"]}, {"writeMode", "inPlace"}, {"dryRun", false},
                                           {"createBackup", true}});
  EXPECT_EQ(written["completedCount"], 1) << written.dump();
  auto tags = probe_tags(song);
  // Reading through [] inserts an empty string for a missing key. The removed comment is therefore
  // checked with contains, which inserts nothing.
  EXPECT_EQ(tags["title"], "New Title");
  EXPECT_EQ(tags["artist"], "Someone");
  EXPECT_FALSE(tags.contains("comment"));
  struct stat info{};
  ::stat(song.c_str(), &info);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_TRUE(fs::exists(song.string() + ".bak"));
  EXPECT_EQ(file_bytes(song.string() + ".bak"), before);
  // Shows that the audio survived the rewrite. The tolerance allows for MP3 storing whole frames,
  // so the length is not exactly 0.3 seconds.
  EXPECT_NEAR(probe(song)["duration"].get<double>(), 0.3, 0.1);
  // The session shows the written tags.
  EXPECT_EQ(rows(session)["rows"][0]["row"]["tags"]["title"], "New Title");
  // Nothing hidden is left beside the file.
  for (const auto& entry : fs::directory_iterator(in)) EXPECT_NE(entry.path().filename().string()[0], '.');

  Json history = ok("list_history", {{"limit", 200}});
  // One entry after two commits: the dry run is not recorded.
  ASSERT_EQ(history["entries"].size(), 1u);
  Json entry = history["entries"][0];
  EXPECT_EQ(entry["file"], song.string());
  // Only changed fields are recorded, so the artist is absent. The removed comment has an old
  // value but no new one, which is what lets a revert bring it back.
  EXPECT_EQ(entry["prevTags"], (Json{{"title", "Old Title"}, {"comment", "remove me"}}));
  EXPECT_EQ(entry["newTags"], (Json{{"title", "New Title"}}));

  // While the file is as the write left it, the backup comes back whole.
  Json reverted = ok("revert_history", {{"entryId", entry["id"]}});
  EXPECT_EQ(reverted["status"], "reverted");
  EXPECT_EQ(file_bytes(song), before);

  // Write again, then change the file behind the module's back: the revert
  // puts back the tags only, and says so.
  Json again = prepare(session, Json::array(), {{song.string(), {{"title", "Third"}}}});
  ok("commit_tag_changes", {{"previewId", again["previewId"]}, {"writeMode", "inPlace"}, {"dryRun", false}, {"createBackup", true}});
  int backups = 0;
  // Looks only at the last extension, so a further backup may have any name that still ends in
  // .bak. The first backup is still counted, so the revert that used it must leave it in place.
  for (const auto& file : fs::directory_iterator(in)) backups += file.path().extension() == ".bak";
  EXPECT_EQ(backups, 2) << "an older backup is never replaced";
  // With a limit of 1 this relies on history listing the newest entry first.
  std::string latest = ok("list_history", {{"limit", 1}})["entries"][0]["id"];
  ::chmod(song.c_str(), 0600);
  // The pause makes the modification time move on noticeably, and the append adds 16 bytes, so the
  // file differs in both time and size from what the write left.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { std::ofstream(song, std::ios::app) << std::string(16, '\0'); }
  Json tags_only = ok("revert_history", {{"entryId", latest}});
  EXPECT_EQ(tags_only["status"], "reverted");
  EXPECT_NE(tags_only["detail"].get<std::string>().find("changed"), std::string::npos) << tags_only.dump();
  EXPECT_EQ(probe_tags(song)["title"], "Old Title");
  EXPECT_EQ(call("revert_history", {{"entryId", "h-none"}})["ok"], false);
}

TEST_F(Tags, AConvertedCopyCarriesTheNewTagsAndLeavesTheOriginal) {
  fs::path song = in / "track.flac";
  make_tagged(song, {{"title", "Old"}, {"artist", "Kept"}});
  // Takes the name that the converted copy would get first, to force a numbered one.
  make_tagged(out / "track.mp3", {{"title", "Already here"}});
  std::string before = file_bytes(song);
  std::string session = open({song});
  Json preview = prepare(session, Json::array(), {{song.string(), {{"title", "New"}}}});
  // The refusal must not use up the preview, because the next commit passes the same id.
  Json refused = call("commit_tag_changes", {{"previewId", preview["previewId"]}, {"writeMode", "convertPass"}, {"dryRun", false},
                                             {"outputFormat", "mp3"}});
  EXPECT_EQ(refused["ok"], false) << "a converted copy needs a folder";
  Json result = ok("commit_tag_changes", {{"previewId", preview["previewId"]}, {"writeMode", "convertPass"}, {"dryRun", false},
                                          {"createBackup", true}, {"outputFolder", out.string()}, {"outputFormat", "mp3"},
                                          {"oggCodec", "opus"}, {"convertWorkerCpuPercent", 50}});
  ASSERT_EQ(result["completedCount"], 1) << result.dump();
  fs::path copy = out / "track-copy(1).mp3";
  ASSERT_TRUE(fs::exists(copy)) << result.dump();
  EXPECT_EQ(probe(copy)["codec"], "mp3");
  auto tags = probe_tags(copy);
  EXPECT_EQ(tags["title"], "New");
  // The artist was not edited, so it has to be carried over from the source file.
  EXPECT_EQ(tags["artist"], "Kept");
  EXPECT_EQ(probe_tags(out / "track.mp3")["title"], "Already here") << "an existing file is never replaced";
  EXPECT_EQ(file_bytes(song), before);
  // There is no backup despite createBackup, since this mode does not write to the original.
  EXPECT_FALSE(fs::exists(song.string() + ".bak"));
  Json history = ok("list_history", {{"limit", 5}});
  ASSERT_EQ(history["entries"].size(), 1u);
  // History names the new copy and not the source. The single entry also shows that the refused
  // commit was not recorded.
  EXPECT_EQ(history["entries"][0]["file"], copy.string());
  EXPECT_EQ(history["entries"][0]["mode"], "convertPass");
}

TEST_F(Tags, ACancelledWriteStopsAndLeavesNoHiddenFile) {
  make_tagged(in / "seed.flac", {{"title", "seed"}});
  std::vector<fs::path> files;
  // Copying one encoded file is much quicker than running ffmpeg 400 times, and the number gives
  // the write enough work for a cancel to arrive midway. The seed itself is not opened, so the
  // count is 400 and not 401.
  for (int i = 0; i < 400; ++i) {
    fs::path copy = in / ("file " + std::to_string(i) + ".flac");
    fs::copy_file(in / "seed.flac", copy);
    files.push_back(copy);
  }
  std::string session = open(files);
  Json preview = prepare(session, Json::array({{{"kind", "set"}, {"field", "title"}, {"value", "changed"}}}));
  ASSERT_EQ(preview["changedFileCount"], 400);
  // Sent without waiting for the answer, because the cancel has to go out while this command is
  // still running.
  module.command("commit", "commit_tag_changes",
                 {{"previewId", preview["previewId"]}, {"writeMode", "inPlace"}, {"dryRun", false}, {"createBackup", false}});
  // Cancel once the write is under way.
  while (auto line = module.read_line()) {
    Json envelope = Json::parse(*line);
    // The event name is tested first because other lines need not have a payload with a completed
    // count. Waiting for at least one finished file makes sure the cancel interrupts real work.
    if (envelope.value("event", "") == "metadata-write-progress" && envelope["payload"]["completed"] >= 1) break;
  }
  module.command("cancel", "cancel_metadata_write", Json::object());
  std::vector<Json> seen;
  // The two answers may come in either order. Lines read while waiting for the cancel's answer are
  // collected in seen, so a commit answer that came first is not lost.
  Json cancel = module.response_to("cancel", &seen);
  EXPECT_EQ(cancel["payload"]["cancelled"], true);
  Json result;
  for (const auto& line : seen) {
    if (line.value("requestId", "") == "commit") result = line;
  }
  // Waits only if the commit's answer was not among the collected lines; one that has already been
  // read would not arrive again.
  if (result.is_null()) result = module.response_to("commit");
  ASSERT_EQ(result["ok"], true);
  EXPECT_EQ(result["payload"]["cancelled"], true);
  // Skipped files prove that the write stopped early and did not merely report the cancel after
  // finishing.
  EXPECT_GT(result["payload"]["skippedCount"], 0);
  for (const auto& entry : fs::directory_iterator(in)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(Tags, TagListsExportAndImportAsCsvAndJson) {
  // The comma, quotes and line break are what CSV has to quote. The second row has a field that
  // the first lacks, so the exported columns must come from both rows. This local list hides the
  // fixture's rows helper within the test.
  Json rows = {{{"inputFile", "/music/a, \"quoted\".flac"}, {"tags", {{"title", "Line\nbreak"}, {"artist", "Ünïcode"}}}},
               {{"inputFile", "/music/b.mp3"}, {"tags", {{"mood", "calm"}}}}};
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    fs::path list = out / (std::string("tags.") + format);
    Json saved = ok("export_tags", {{"rows", rows}, {"format", format}, {"outputFile", list.string()}});
    EXPECT_EQ(saved["count"], 2);
    Json loaded = ok("import_tags", {{"inputFile", list.string()}, {"format", format}});
    ASSERT_EQ(loaded["rows"].size(), 2u);
    EXPECT_EQ(loaded["rows"][0]["inputFile"], "/music/a, \"quoted\".flac");
    EXPECT_EQ(loaded["rows"][0]["tags"]["title"], "Line\nbreak");
    EXPECT_EQ(loaded["rows"][0]["tags"]["artist"], "Ünïcode");
    EXPECT_EQ(loaded["rows"][1]["tags"]["mood"], "calm");
  }
  // A list nested far too deep is refused, not followed down the stack.
  { std::ofstream(out / "deep.json") << std::string(200000, '[') << std::string(200000, ']'); }
  // The import after this one also needs an answer, so the refusal must leave the module running.
  EXPECT_EQ(call("import_tags", {{"inputFile", (out / "deep.json").string()}, {"format", "json"}})["ok"], false);
  fs::path huge = out / "huge.csv";
  { std::ofstream(huge) << "path,title\n"; }
  // Grows the file to 33,554,433 bytes, one more than 32 MiB, to test the edge of the limit
  // without writing that much text.
  fs::resize_file(huge, (32u << 20) + 1);
  Json refused = call("import_tags", {{"inputFile", huge.string()}, {"format", "csv"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("32 MiB"), std::string::npos);
}

TEST_F(Tags, CoverArtIsEmbeddedAndExtractedInEveryPictureFormat) {
  fs::path image = in / "cover.png";
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16",
               "-frames:v", "1", "file:" + image.string()});
  std::vector<fs::path> files;
  // Each file's name is also its title, which is checked again after embedding. The base names
  // differ, so the extracted pictures do not compete for a name in the shared folder.
  for (const char* name : {"a.mp3", "b.flac", "c.ogg", "d.opus", "e.m4a", "f.wma"}) {
    make_tagged(in / name, {{"title", name}});
    files.push_back(in / name);
  }
  Json list = Json::array();
  for (const auto& file : files) list.push_back(file.string());
  Json embedded = ok("embed_art", {{"files", list}, {"artFile", image.string()}});
  for (const auto& row : embedded["rows"]) EXPECT_EQ(row["status"], "completed") << row.dump();
  Json extracted = ok("extract_art", {{"files", list}, {"outputFolder", (out / "art").string()}});
  for (const auto& row : extracted["rows"]) {
    SCOPED_TRACE(row.dump());
    // Stops before outputFile is read if the row failed.
    ASSERT_EQ(row["status"], "completed");
    // Equal bytes show that the picture is stored and taken out as it is, not encoded again.
    EXPECT_EQ(file_bytes(row["outputFile"].get<std::string>()), file_bytes(image));
    EXPECT_EQ(row["keptExisting"], false);
  }
  EXPECT_EQ(probe_tags(in / "a.mp3")["title"], "a.mp3") << "the tags stay";
  // A second extraction never replaces the first pictures.
  Json again = ok("extract_art", {{"files", {files[0].string()}}, {"outputFolder", (out / "art").string()}});
  EXPECT_EQ(again["rows"][0]["keptExisting"], true);
  // The first extraction already took a.png, so the new picture gets a numbered name, with the
  // extension of the picture and not of the audio file.
  EXPECT_EQ(again["rows"][0]["outputFile"], (out / "art" / "a-copy(1).png").string());
  // Only JPEG or PNG by content.
  std::ofstream(in / "fake.jpg") << "not really a picture";
  EXPECT_EQ(call("embed_art", {{"files", list}, {"artFile", (in / "fake.jpg").string()}})["ok"], false);
}

TEST_F(Tags, RenamingFromTagsStaysInTheFolderAndNeverReplacesAFile) {
  make_tagged(in / "one.mp3", {{"title", "Same"}, {"track", "3"}});
  make_tagged(in / "two.mp3", {{"title", "Same"}, {"track", "4"}});
  // A title made like a path, to try to lead the rename out of the folder.
  make_tagged(in / "three.mp3", {{"title", "../../escape/x"}});
  // The title is 302 bytes, as é takes two in UTF-8, so with its extension it is over the 255
  // bytes that common file systems allow for a name.
  make_tagged(in / "four.mp3", {{"title", std::string(300, 'e') + "é"}});
  make_tagged(out / "outside.mp3", {{"title", "Outside"}});
  std::string session = open({in / "one.mp3", in / "two.mp3", in / "three.mp3", in / "four.mp3"});
  Json rows_payload = Json::array();
  Json listed = rows(session);
  // Sends back the tags as the session read them, in window order, so the results can be checked
  // by index.
  for (const auto& row : listed["rows"]) rows_payload.push_back({{"inputFile", row["path"]}, {"tags", row["row"]["tags"]}});
  rows_payload.push_back({{"inputFile", (out / "outside.mp3").string()}, {"tags", {{"title", "Renamed"}}}});
  Json preview = ok("rename_from_tags", {{"rows", rows_payload}, {"template", "{title}"}, {"dryRun", true}});
  EXPECT_TRUE(fs::exists(in / "one.mp3")) << "a preview renames nothing";
  // Same.mp3 does not exist yet at this point, so the preview has to count names already promised
  // to earlier rows, not just files on disk.
  EXPECT_EQ(preview["rows"][1]["outputFile"], (in / "Same-copy(1).mp3").string());

  Json renamed = ok("rename_from_tags", {{"rows", rows_payload}, {"template", "{title}"}, {"dryRun", false}});
  ASSERT_EQ(renamed["rows"].size(), 5u);
  EXPECT_EQ(renamed["rows"][0]["outputFile"], (in / "Same.mp3").string());
  EXPECT_EQ(renamed["rows"][1]["outputFile"], (in / "Same-copy(1).mp3").string());
  fs::path escaped = renamed["rows"][2]["outputFile"].get<std::string>();
  EXPECT_EQ(escaped.parent_path(), in);
  EXPECT_EQ(escaped.filename().string().find('/'), std::string::npos);
  fs::path longest = renamed["rows"][3]["outputFile"].get<std::string>();
  EXPECT_EQ(longest.parent_path(), in);
  EXPECT_LE(longest.filename().string().size(), 255u);
  // Shortening has to take bytes from the title and keep the extension.
  EXPECT_TRUE(longest.filename().string().ends_with(".mp3"));
  // One refused row does not fail the command; the four others are still renamed.
  EXPECT_EQ(renamed["rows"][4]["status"], "failed") << "a file outside the tag session is left alone";
  EXPECT_TRUE(fs::exists(out / "outside.mp3"));
  for (const char* gone : {"one.mp3", "two.mp3", "three.mp3", "four.mp3"}) EXPECT_FALSE(fs::exists(in / gone)) << gone;
  // The session follows the new names.
  EXPECT_EQ(rows(session)["rows"][0]["path"], (in / "Same.mp3").string());
}

TEST_F(Tags, OnlineLookupsAnswerThatTheBuildHasNone) {
  for (const char* command : {"lookup_musicbrainz", "fingerprint_acoustid"}) {
    // Even with allowOnline set to true the answer is a refusal.
    Json answer = call(command, {{"query", "Some Song"}, {"limit", 10}, {"allowOnline", true}});
    EXPECT_EQ(answer["ok"], false);
    // The full sentence is compared, so a change to its wording in the module has to be made here
    // too.
    EXPECT_EQ(answer["error"], "Online lookups are not available in this build. Enter the tags by hand instead.");
  }
}

}  // namespace
}  // namespace norvo::test
