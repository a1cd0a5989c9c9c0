// The catalog's renames on real files: names made from a template's tokens
// (tags, file name, folder, date), names that collide, names the file
// system would refuse or that would leave their folder, the apply that
// never replaces a file and acts only on what was previewed, and its undo.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string instead of an error, so comparing the result with expected text also fails when the file
// is missing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Builds the `template` argument of a plan. `extra` carries the optional settings
// (`folderTemplate`, `asciiOnly`, `underscoreSpaces`, `lowercase`) and is taken by value, so
// adding the filename template leaves the caller's object alone.
Json rename_template(const std::string& filename, Json extra = Json::object()) {
  extra["filenameTemplate"] = filename;
  return extra;
}

// Asks for a preview of `files` and returns the whole result. The paths are sent in the order
// given, and the collision test depends on that order for its numbers. With `resolve` false,
// colliding rows get a warning instead of a number.
Json plan(CatalogModule& module, const std::vector<fs::path>& files, const Json& plan_template, bool resolve = true) {
  Json paths = Json::array();
  for (const auto& file : files) paths.push_back(file.string());
  return module.ok("plan_rename", {{"files", paths}, {"template", plan_template}, {"autoResolveCollisions", resolve}});
}

// The row of `path` in a plan.
Json row_of(const Json& planned, const fs::path& path) {
  for (const auto& row : planned["rows"]) {
    if (row["inputPath"] == path.string()) return row;
  }
  // ADD_FAILURE marks the test as failed without returning. The fatal ASSERT macros cannot be used
  // here, because they need a function that returns void.
  ADD_FAILURE() << "no row for " << path;
  return Json::object();
}

// Picks the rows that would really rename something: changed, and with no warning. Each row is
// copied whole, so `apply_rename` gets back exactly what the plan proposed unless a test alters it
// on purpose.
Json rows_to_apply(const Json& planned) {
  Json rows = Json::array();
  for (const auto& row : planned["rows"]) {
    if (row["changed"] == true && row["warning"].is_null()) rows.push_back(row);
  }
  return rows;
}

// Encodes a tagged MP3, sets its modification time, then plans three templates: one with every
// token, one with folders and the three switches, and one that needs a tag the file lacks. Nothing
// is applied, so the checks read only the planned rows.
TEST(CatalogRename, EveryTokenTakesItsValueFromTheFileItsTagsAndItsFolder) {
  TempDir dir;
  const fs::path song = dir.path() / "Incoming" / "track 03.mp3";
  // ffmpeg does not create missing folders for its output, so the folder has to exist before the
  // encode.
  fs::create_directories(song.parent_path());
  // Ten seconds, so that the average bitrate its tags report is the one it
  // was encoded at.
  run_capture({"ffmpeg",
               "-hide_banner",
               "-loglevel",
               "error",
               "-y",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:duration=10",
               "-c:a",
               "libmp3lame",
               "-b:a",
               "128k",
               "-metadata",
               "title=Highway Song",
               "-metadata",
               "artist=AC/DC",
               "-metadata",
               "album_artist=Various",
               "-metadata",
               "album=Live Ünïon",
               "-metadata",
               "date=1979-07-27",
               "-metadata",
               "track=3/12",
               "-metadata",
               "disc=2/2",
               "-metadata",
               "genre=Rock",
               song.string()});
  // The result of the ffmpeg run is not looked at above, so this check stops the test early if no
  // file was written.
  ASSERT_TRUE(fs::exists(song));
  // Noon, so the day is the same in any time zone a machine is likely in.
  const std::time_t when = 1589716800;  // 2020-05-17 12:00 UTC
  // Access and modification time get the same value. This has to come after the encode, since
  // writing the file would set the modification time again.
  struct utimbuf times {
    when, when
  };
  ASSERT_EQ(::utime(song.c_str(), &times), 0);
  std::tm local{};
  // The expected day is formatted in the machine's local time zone. "2020-05-17" takes 10
  // characters and a terminating null, so 16 bytes are enough.
  char day[16];
  ::localtime_r(&when, &local);
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);

  CatalogModule module(dir.path());
  const Json all =
      plan(module, {song},
           rename_template("{trackNumber} {artist} - {title} [{album}, {albumArtist}, {year}, {discNumber}, "
                           "{genre}, {bitrate}, {originalName}, {ext}, {parentDir}, {date}].{ext}"));
  const Json row = row_of(all, song);
  EXPECT_TRUE(row["warning"].is_null()) << row.dump();
  EXPECT_EQ(row["changed"], true);
  // Several values are reshaped on the way: track "3/12" becomes "03", disc "2/2" becomes "2", and
  // the slash in "AC/DC" becomes an underscore so that it cannot split the path. `{year}` is 1979
  // from the date tag, while `{date}` is the day set with utime above. `{originalName}` leaves out
  // the extension and `{ext}` has no dot.
  EXPECT_EQ(row["outputPath"],
            (song.parent_path() / ("03 AC_DC - Highway Song [Live Ünïon, Various, 1979, 2, Rock, 128, "
                                   "track 03, mp3, Incoming, " +
                                   std::string(day) + "].mp3"))
                .string());
  EXPECT_TRUE(all["unresolvedCollisions"].empty());

  // The folder template adds folders below the file's folder; the three
  // switches change the whole name, extension included.
  const Json sorted = plan(module, {song},
                           rename_template("{title}.{ext}", {{"folderTemplate", "{albumArtist}/{album}"},
                                                             {"asciiOnly", true},
                                                             {"underscoreSpaces", true},
                                                             {"lowercase", true}}));
  // The switches reach the folders made from the template too: "Live Ünïon" becomes "Live Union",
  // then "live_union". The folder the file already sits in, "Incoming", keeps its capital.
  EXPECT_EQ(row_of(sorted, song)["outputPath"],
            (song.parent_path() / "various" / "live_union" / "highway_song.mp3").string());

  // A file without tags keeps its name when the template needs one, and says why.
  const fs::path notes = dir.path() / "Incoming" / "notes.txt";
  write_bytes(notes, "plain text");
  // `{originalName}` has a value here, but one token without a value is enough to hold back the
  // whole rename.
  const Json untagged = plan(module, {notes}, rename_template("{artist} - {originalName}.{ext}"));
  EXPECT_EQ(row_of(untagged, notes)["changed"], false);
  EXPECT_EQ(row_of(untagged, notes)["outputPath"], notes.string());
  EXPECT_EQ(row_of(untagged, notes)["warning"], "This file has no artist, so it keeps its name.");
}

// Plans the same colliding names twice, first with numbering and then without, and ends with a
// name that collides only with a file on disk.
TEST(CatalogRename, NamesThatCollideGetANumberOrAreListedUnresolved) {
  TempDir dir;
  const fs::path folder = dir.path() / "Holiday";
  // Each file holds its own name as content, so a later read shows which file is at a path.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "Holiday.jpg", "keep.png"}) write_bytes(folder / name, name);
  // "Holiday.jpg" is left out of the request on purpose: it takes part only as a name already
  // taken on disk.
  const std::vector<fs::path> files = {folder / "a.jpg", folder / "b.jpg", folder / "c.jpg", folder / "keep.png"};
  CatalogModule module(dir.path());

  // "Holiday.jpg" is already on disk, so the first file takes " (2)"; a
  // file whose name stays the same keeps its own.
  const Json resolved = plan(module, files, rename_template("{parentDir}.{ext}"));
  // Numbers go out in request order, each taking the next free name: the plain name is on disk, so
  // a.jpg gets (2), b.jpg gets (3) because (2) is now promised to a.jpg, and c.jpg gets (4).
  EXPECT_EQ(row_of(resolved, folder / "a.jpg")["outputPath"], (folder / "Holiday (2).jpg").string());
  EXPECT_EQ(row_of(resolved, folder / "b.jpg")["outputPath"], (folder / "Holiday (3).jpg").string());
  EXPECT_EQ(row_of(resolved, folder / "c.jpg")["outputPath"], (folder / "Holiday (4).jpg").string());
  // The extension is part of the name compared, so "Holiday.png" does not collide with any
  // "Holiday.jpg" and needs no number.
  EXPECT_EQ(row_of(resolved, folder / "keep.png")["outputPath"], (folder / "Holiday.png").string());
  EXPECT_TRUE(resolved["unresolvedCollisions"].empty());

  const Json listed = plan(module, files, rename_template("{parentDir}.{ext}"), false);
  // Collisions are grouped by target: three JPEG files want one name, which makes one entry with
  // three input paths, not three entries.
  ASSERT_EQ(listed["unresolvedCollisions"].size(), 1u) << listed.dump(2);
  EXPECT_EQ(listed["unresolvedCollisions"][0]["outputPath"], (folder / "Holiday.jpg").string());
  EXPECT_EQ(listed["unresolvedCollisions"][0]["inputPaths"].size(), 3u);
  // "Holiday.jpg" is also on disk, yet the row reports the clash between the planned files. The
  // warning about an existing file is seen below, where a.jpg is planned alone.
  EXPECT_EQ(row_of(listed, folder / "b.jpg")["warning"], "Another file would get the same name.");
  EXPECT_TRUE(row_of(listed, folder / "keep.png")["warning"].is_null());
  // Nothing held back by a warning is offered for the apply.
  EXPECT_EQ(rows_to_apply(listed).size(), 1u);

  // A name only the disk holds is a collision of its own.
  const Json on_disk = plan(module, {folder / "a.jpg"}, rename_template("Holiday.{ext}"), false);
  EXPECT_EQ(row_of(on_disk, folder / "a.jpg")["warning"], "A file with this name already exists.");
  // Planning only proposes names: the file on disk still has its own content.
  EXPECT_EQ(read_text(folder / "Holiday.jpg"), "Holiday.jpg");
}

// Runs a table of single-file plans over difficult names and templates, then applies one rename to
// four of the files and undoes it, to show that the names survive the round trip on disk as well
// as in the preview.
TEST(CatalogRename, AwkwardNamesAreKeptAndUnsoundOnesRefused) {
  TempDir dir;
  const fs::path folder = dir.path() / "Mixed";
  // The two spaces in a row matter: the first case expects two underscores, so runs of spaces must
  // not be merged.
  const fs::path spaced = folder / "my song  (live).txt";
  const fs::path foreign = folder / "Ünïcode Ψ Файл.TXT";
  const fs::path dash = folder / "-rf.txt";
  // With its extension this name has 204 characters. Adding " (new)" makes 210, under the usual
  // limit of 255 bytes for one name; doubling the stem makes 404, which is over it.
  const fs::path long_name = folder / (std::string(200, 'n') + ".txt");
  const fs::path no_ext = folder / "README";
  for (const auto& file : {spaced, foreign, dash, long_name, no_ext}) write_bytes(file, file.filename().string());
  CatalogModule module(dir.path());

  // One plan and its expected row. Whether the row counts as changed is not stored, as it follows
  // from `output`: an empty one means the file keeps its path.
  struct Case {
    const char* what;
    fs::path file;
    Json plan_template;
    std::string output;   // empty when the file keeps its name
    std::string warning;  // empty when none
  };
  // In the ASCII case, accented Latin letters lose their accents, and each letter with no such
  // base becomes one underscore: "Ψ" gives one and "Файл" gives four. For README the extension is
  // empty, so the dot before `{ext}` is dropped as well.
  const std::vector<Case> cases = {
      {"spaces become underscores", spaced, rename_template("{originalName}.{ext}", {{"underscoreSpaces", true}}),
       (folder / "my_song__(live).txt").string(), ""},
      {"non-Latin letters lower-cased", foreign, rename_template("{originalName}.{ext}", {{"lowercase", true}}),
       (folder / "ünïcode ψ файл.txt").string(), ""},
      {"non-Latin letters folded to ASCII", foreign, rename_template("{originalName}.{ext}", {{"asciiOnly", true}}),
       (folder / "Unicode _ ____.TXT").string(), ""},
      {"a leading dash stays a name", dash, rename_template("{originalName} now.{ext}"),
       (folder / "-rf now.txt").string(), ""},
      {"200 characters fit", long_name, rename_template("{originalName} (new).{ext}"),
       (folder / (std::string(200, 'n') + " (new).txt")).string(), ""},
      {"400 characters do not", long_name, rename_template("{originalName}{originalName}.{ext}"), "",
       "The new name is longer than the file system allows."},
      {"no extension leaves no dot", no_ext, rename_template("{originalName} v2.{ext}"),
       (folder / "README v2").string(), ""},
      {"a parent folder in the folder template", dash,
       rename_template("{originalName}.{ext}", {{"folderTemplate", "../x"}}), "",
       "The folder template must stay inside the file's folder."},
      {"a full path as the folder template", dash,
       rename_template("{originalName}.{ext}", {{"folderTemplate", "/tmp/elsewhere"}}), "",
       "The folder template must stay inside the file's folder."},
      {"a folder in the filename template", dash, rename_template("../{originalName}.{ext}"), "",
       "The filename template cannot hold a folder; use the folder template."},
      {"an unknown token", dash, rename_template("{nickname}.{ext}"), "",
       "The template uses an unknown token {nickname}."},
  };
  // Each case is planned in a call of its own, so cases that use the same file cannot collide with
  // one another.
  for (const auto& c : cases) {
    const Json row = row_of(plan(module, {c.file}, c.plan_template), c.file);
    EXPECT_EQ(row["outputPath"], c.output.empty() ? c.file.string() : c.output) << c.what;
    EXPECT_EQ(row["changed"], !c.output.empty()) << c.what;
    // A row without a warning holds JSON null, not an empty string, so the empty `warning` of a
    // case is translated before comparing.
    EXPECT_EQ(row["warning"], c.warning.empty() ? Json(nullptr) : Json(c.warning)) << c.what;
  }

  // The awkward names rename and come back as they were.
  const Json planned = plan(module, {spaced, foreign, dash, long_name}, rename_template("{originalName} (new).{ext}"));
  const Json applied = module.ok("apply_rename", {{"rows", rows_to_apply(planned)}});
  EXPECT_EQ(applied["ok"], 4) << applied.dump(2);
  EXPECT_EQ(read_text(folder / "-rf (new).txt"), "-rf.txt");
  EXPECT_EQ(read_text(folder / "Ünïcode Ψ Файл (new).TXT"), foreign.filename().string());
  // This goes through the general undo, `revert_apply_journal`, which accepts a rename's journal
  // too. The tests below mostly use `revert_rename_journal`.
  const Json undone = module.ok("revert_apply_journal", {{"journalPath", applied["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 4);
  // The content was set to the original file name, so this shows that each file came back to its
  // own name and not to another's.
  for (const auto& file : {spaced, foreign, dash, long_name}) EXPECT_EQ(read_text(file), file.filename().string());
}

// Previews five renames, disturbs three of them before the apply, and checks that only the two
// untouched ones happen. It then sends a used row again, and undoes the apply after one renamed
// file was edited.
TEST(CatalogRename, ApplyRenamesOnlyWhatWasPreviewedNeverOverAFileAndUndoes) {
  TempDir dir;
  const fs::path folder = dir.path() / "Shoot";
  const std::vector<std::string> names = {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg", "IMG_5.jpg"};
  std::vector<fs::path> files;
  for (const auto& name : names) {
    files.push_back(folder / name);
    write_bytes(files.back(), "picture " + name);
  }
  CatalogModule module(dir.path());
  const Json planned =
      plan(module, files, rename_template("Lake {originalName}.{ext}", {{"folderTemplate", "sorted"}}));
  Json rows = rows_to_apply(planned);
  // Must be fatal: the code below indexes `rows[3]` and `rows[0]`, which relies on all five rows
  // being there.
  ASSERT_EQ(rows.size(), 5u);

  // After the preview: one file is edited, one target name appears on disk,
  // and a row is sent with a name the module never proposed.
  write_bytes(folder / "IMG_2.jpg", "edited since the preview");
  // This also means that the "sorted" folder exists before the apply, with a file in it that the
  // rename did not put there.
  write_bytes(folder / "sorted" / "Lake IMG_3.jpg", "someone else's file");
  // Only the target of the IMG_4.jpg row is altered; the rest still matches the preview. The new
  // target lies outside "Shoot", so following it would move the picture out of its folder.
  rows[3]["outputPath"] = (dir.path() / "escaped.jpg").string();

  const Json applied = module.ok("apply_rename", {{"rows", rows}});
  // IMG_1 and IMG_5 are renamed. The three disturbed rows are shared between skipped and failed,
  // so 2 + 2 + 1 accounts for all five rows sent, and one bad row does not stop the others.
  EXPECT_EQ(applied["ok"], 2) << applied.dump(2);
  EXPECT_EQ(applied["skipped"], 2);
  EXPECT_EQ(applied["failed"], 1);
  const auto sentences = applied["recoveryErrors"].get<std::vector<std::string>>();
  // The sentences are searched for by their full text, so neither their order nor other entries in
  // the list matter.
  EXPECT_NE(std::find(sentences.begin(), sentences.end(),
                      (folder / "IMG_2.jpg").string() + " changed since the rename was previewed; it was left alone."),
            sentences.end())
      << applied.dump(2);
  EXPECT_NE(std::find(sentences.begin(), sentences.end(),
                      (folder / "IMG_3.jpg").string() +
                          " was not renamed: " + (folder / "sorted" / "Lake IMG_3.jpg").string() + " already exists."),
            sentences.end());
  EXPECT_EQ(read_text(folder / "IMG_2.jpg"), "edited since the preview");
  EXPECT_EQ(read_text(folder / "sorted" / "Lake IMG_3.jpg"), "someone else's file");
  // A refused rename must leave both sides intact: the file in the way keeps its content, and the
  // source stays under its old name.
  EXPECT_EQ(read_text(folder / "IMG_3.jpg"), "picture IMG_3.jpg");
  EXPECT_TRUE(fs::exists(folder / "IMG_4.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() / "escaped.jpg"));
  EXPECT_EQ(read_text(folder / "sorted" / "Lake IMG_1.jpg"), "picture IMG_1.jpg");
  EXPECT_EQ(read_text(folder / "sorted" / "Lake IMG_5.jpg"), "picture IMG_5.jpg");
  EXPECT_FALSE(fs::exists(folder / "IMG_1.jpg"));

  // A previewed row is used once.
  const Json again = module.ok("apply_rename", {{"rows", Json::array({rows[0]})}});
  // The row is the same one that succeeded above, sent unaltered. It counts as skipped, not
  // failed, and with nothing renamed there is no journal to undo, so its path is null.
  EXPECT_EQ(again["ok"], 0);
  EXPECT_EQ(again["skipped"], 1);
  EXPECT_TRUE(again["undoJournalPath"].is_null());

  // The undo skips a renamed file changed since, and restores the other;
  // the folder it made still holds files, so it stays.
  write_bytes(folder / "sorted" / "Lake IMG_5.jpg", "retouched after the rename");
  const Json undone = module.ok("revert_rename_journal", {{"journalPath", applied["undoJournalPath"]}});
  // The journal covers two renames. IMG_1 goes back, while IMG_5 is skipped because its content
  // changed, and it still counts as remaining.
  EXPECT_EQ(undone["reverted"], 1) << undone.dump(2);
  EXPECT_EQ(undone["skipped"], 1);
  EXPECT_EQ(undone["remaining"], 1);
  EXPECT_EQ(read_text(folder / "IMG_1.jpg"), "picture IMG_1.jpg");
  EXPECT_FALSE(fs::exists(folder / "sorted" / "Lake IMG_1.jpg"));
  EXPECT_EQ(read_text(folder / "sorted" / "Lake IMG_5.jpg"), "retouched after the rename");
  EXPECT_TRUE(fs::is_directory(folder / "sorted"));
}

// The folders a rename made for its files go with the undo once they are
// empty; a folder that holds something, or that was there before, stays.
TEST(CatalogRename, TheUndoRemovesOnlyTheEmptyFoldersTheRenameMade) {
  TempDir dir;
  const fs::path inbox = dir.path() / "Inbox";
  const fs::path a = inbox / "a.txt";
  const fs::path b = inbox / "b.txt";
  const fs::path c = inbox / "c.txt";
  for (const auto& file : {a, b, c}) write_bytes(file, file.filename().string());
  // Made before any rename and left empty, so that the last part can tell a folder that was
  // already there from one the rename created.
  fs::create_directories(inbox / "Kept");
  CatalogModule module(dir.path());

  // The file names stay the same and only the folder differs, which still counts as a change:
  // a.txt goes to Made/a/a.txt and b.txt to Made/b/b.txt.
  const Json spread = plan(module, {a, b}, rename_template("{originalName}.{ext}", {{"folderTemplate", "Made/{originalName}"}}));
  const Json applied = module.ok("apply_rename", {{"rows", rows_to_apply(spread)}});
  ASSERT_EQ(applied["ok"], 2) << applied.dump(2);
  ASSERT_TRUE(fs::exists(inbox / "Made" / "a" / "a.txt"));
  // Placed between the apply and the undo, so that "Made/b" is not empty once b.txt has left it.
  write_bytes(inbox / "Made" / "b" / "note.txt", "left here after the rename");
  const Json undone = module.ok("revert_rename_journal", {{"journalPath", applied["undoJournalPath"]}});
  // The extra note keeps its folder but does not hold back the file: both renames are undone.
  EXPECT_EQ(undone["reverted"], 2) << undone.dump(2);
  EXPECT_EQ(read_text(a), "a.txt");
  EXPECT_EQ(read_text(b), "b.txt");
  EXPECT_FALSE(fs::exists(inbox / "Made" / "a"));
  EXPECT_EQ(read_text(inbox / "Made" / "b" / "note.txt"), "left here after the rename");

  // A folder that was there before stays, empty as it was.
  const Json into_kept = plan(module, {c}, rename_template("{originalName}.{ext}", {{"folderTemplate", "Kept/new"}}));
  // Only "new" is created by this rename, below the existing "Kept". After the undo both are
  // empty, so being empty cannot be the only test for removal.
  const Json kept = module.ok("apply_rename", {{"rows", rows_to_apply(into_kept)}});
  ASSERT_EQ(kept["ok"], 1) << kept.dump(2);
  EXPECT_EQ(module.ok("revert_rename_journal", {{"journalPath", kept["undoJournalPath"]}})["reverted"], 1);
  EXPECT_EQ(read_text(c), "c.txt");
  EXPECT_FALSE(fs::exists(inbox / "Kept" / "new"));
  EXPECT_TRUE(fs::is_directory(inbox / "Kept"));
  EXPECT_TRUE(fs::is_empty(inbox / "Kept"));
}

// The rename undo takes only a rename's journal; another apply's journal is
// refused whole and stays for its own undo.
TEST(CatalogRename, TheRenameUndoRefusesAnotherApplysJournal) {
  TempDir dir;
  const fs::path root = dir.path() / "Inbox";
  const fs::path empty = root / "empty.dat";
  const fs::path holding = dir.path() / "Holding";
  // The empty file is what the junk scan is meant to find; words.txt has content and stays out of
  // the way.
  write_bytes(empty, "");
  write_bytes(root / "words.txt", "some words");
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  // A junk move writes an undo journal as well, which gives the test a journal that is valid but
  // does not belong to a rename.
  const Json moved = module.ok(
      "apply_junk", {{"actions", {{{"type", "move"}, {"path", empty.string()}, {"destDir", holding.string()}}}}});
  ASSERT_EQ(moved["applied"], 1) << moved.dump(2);

  // Uses `call` instead of `ok` because a refusal is the expected answer. In this reply `ok` is a
  // success flag, while in the result of `apply_rename` the same key counts renamed files.
  const Json refused = module.call("revert_rename_journal", {{"journalPath", moved["undoJournalPath"]}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "That undo journal does not hold renames, so it was not used.")
      << refused.dump(2);
  EXPECT_FALSE(fs::exists(empty));
  // The same journal still works here, so the refusal neither used it up nor undid part of it.
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", moved["undoJournalPath"]}})["reverted"], 1);
  EXPECT_TRUE(fs::exists(empty));
}

// The review lists the file's findings under its new name, and under its
// old one again after the undo, which proposes the rename again.
TEST(CatalogRename, TheCatalogFollowsARenamedFileAndItsUndo) {
  TempDir dir;
  const fs::path root = dir.path() / "Inbox";
  const fs::path empty = root / "empty.txt";
  const fs::path renamed = root / "was empty.txt";
  write_bytes(empty, "");
  write_bytes(root / "words.txt", "some words");
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  // Indexes the folder with renames included, which the candidate list checked below needs; the
  // scan before it supplies the junk finding.
  module.ok("catalog_index_scan", {{"paths", {root.string()}}, {"includeRename", true}});
  // Queries the review afresh on each call and returns the junk paths first and the rename
  // candidates second, so the same check can be made before the rename, after it and after the
  // undo. No new scan runs in between.
  auto listed = [&] {
    const Json review = module.ok("catalog_hydrate_review", {{"status", "open"}});
    std::vector<std::string> junk, candidates;
    for (const auto& finding : review["junk"]) junk.push_back(finding["path"]);
    for (const auto& file : review["indexedFiles"]) candidates.push_back(file["path"]);
    return std::pair(junk, candidates);
  };
  ASSERT_EQ(listed().first, std::vector<std::string>{empty.string()});
  EXPECT_EQ(listed().second, (std::vector<std::string>{empty.string(), (root / "words.txt").string()}));

  const Json planned = plan(module, {empty}, rename_template("was {originalName}.{ext}"));
  const Json applied = module.ok("apply_rename", {{"rows", rows_to_apply(planned)}});
  ASSERT_EQ(applied["ok"], 1) << applied.dump(2);
  // The junk finding moves to the new path, while the renamed file leaves the candidates. The two
  // lists must therefore be updated in different ways by one apply.
  EXPECT_EQ(listed().first, std::vector<std::string>{renamed.string()});
  EXPECT_EQ(listed().second, std::vector<std::string>{(root / "words.txt").string()}) << "its rename is done";

  const Json undone = module.ok("revert_apply_journal", {{"journalPath", applied["undoJournalPath"]}});
  ASSERT_EQ(undone["reverted"], 1) << undone.dump(2);
  EXPECT_TRUE(fs::exists(empty));
  // Both lists must match their state before the rename, order included, since the vectors are
  // compared element by element.
  EXPECT_EQ(listed().first, std::vector<std::string>{empty.string()});
  EXPECT_EQ(listed().second, (std::vector<std::string>{empty.string(), (root / "words.txt").string()}));
}

}  // namespace
}  // namespace norvo::test
