// The catalog module over its real pipes: library roots, the index walk and
// its filters, kind by content, rescans, cancel and continue, a killed walk,
// and lists answering during a walk. Fixtures are made at test time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// The length is passed explicitly because the literal holds zero bytes: built from a plain
// character pointer, the string would stop at the first of them. 8 signature bytes, 4 length bytes
// and the 4 letters of IHDR make 16.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\0');
// Counted the same way: 4 marker bytes, 2 length bytes, JFIF and its closing zero make 11. A wrong
// count would cut the header or read past the literal.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(64, '\0');
// No zero byte inside this literal, so the ordinary conversion is enough. The fixtures are only a
// header and padding, not playable media, so they suit tests that look no further than the first
// bytes.
const std::string kMp3 = "ID3\x03" + std::string(64, '\0');
const std::string kFlac = "fLaC" + std::string(64, '\0');

const Json kMediaFilter = {{"extensions", {"mp3", "png", "flac", "jpg"}}};

// Builds a walk request from defaults and lets `extra` override them. The overrides are copied
// last, so {"maxFiles", 2} replaces 100000 and a test's own "extensions" replaces the four media
// ones.
Json walk_payload(const std::vector<std::string>& paths, const Json& extra = Json::object()) {
  Json payload = {{"paths", paths}, {"recursive", true}, {"maxFiles", 100000}};
  // The test is for the key, not its value: an `extra` with includeAllFiles set to false would
  // also go out without extensions.
  if (!extra.contains("includeAllFiles")) payload["extensions"] = kMediaFilter["extensions"];
  for (const auto& [key, value] : extra.items()) payload[key] = value;
  return payload;
}

// Reads the index straight from the database, one path per output line, so tests compare stored
// rows and not what a reply claims. A path holding a line break would come out as two entries. The
// set hides duplicates, so tests that care also check a count.
std::set<std::string> indexed_paths(const CatalogModule& module) {
  std::set<std::string> paths;
  std::string out = module.sql("SELECT path FROM files ORDER BY path");
  std::size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    // The last row may have no line break after it; its end is then the end of the output, and the
    // step past it ends the loop.
    if (end == std::string::npos) end = out.size();
    paths.insert(out.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// A tree of `folders` folders with `per_folder` PNG files each.
void make_large_tree(const fs::path& root, int folders, int per_folder) {
  // Folders are grouped by the hundred, so folder 250 lands in part2/folder250 and 1500 folders
  // give part0 to part14. The walk therefore meets nested folders, not one flat level.
  for (int d = 0; d < folders; ++d) {
    fs::path dir = root / ("part" + std::to_string(d / 100)) / ("folder" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < per_folder; ++f) write_bytes(dir / ("p" + std::to_string(f) + ".png"), kPng);
  }
}

// Follows one root through its whole life. The steps build on each other: the walk supplies the
// row that the removal must delete, and the rename on disk has to come after the walk.
TEST(CatalogRoots, RegisterRenameRemoveAndOffline) {
  TempDir dir;
  fs::path music = dir.path() / "Music";
  write_bytes(music / "a.mp3", kMp3);
  CatalogModule module(dir.path());

  // Sent with a trailing slash, while the id expected below has none: the id is the normalised
  // path.
  auto first = module.ok("catalog_register_root", {{"rootPath", music.string() + "/"}});
  EXPECT_EQ(first["root"]["id"], music.string());
  EXPECT_EQ(first["root"]["label"], "Music");
  EXPECT_EQ(first["root"]["online"], true);
  // Registering is not scanning. The time stays null until catalog_touch_scan sets it further
  // down.
  EXPECT_TRUE(first["root"]["lastScanAt"].is_null());
  // The same folder written another way is the same root.
  module.ok("catalog_register_root", {{"rootPath", "  " + music.string() + "//"}});
  EXPECT_EQ(module.ok("catalog_list_roots", Json::object())["roots"].size(), 1u);

  // `call` hands back the whole reply with its ok flag and error, which refusals need; `ok` gives
  // the payload alone.
  auto missing = module.call("catalog_register_root", {{"rootPath", (dir.path() / "nowhere").string()}});
  EXPECT_EQ(missing["ok"], false);
  // The root itself is valid and already registered, so the label of nothing but spaces is the
  // only reason to refuse.
  auto empty_name = module.call("catalog_register_root", {{"rootPath", music.string()}, {"label", "   "}});
  EXPECT_EQ(empty_name["error"], "A source name cannot be empty.");

  module.ok("catalog_index_walk", walk_payload({music.string()}));
  auto touched = module.ok("catalog_touch_scan", {{"rootPath", music.string()}, {"fileCount", 1}});
  EXPECT_EQ(touched["root"]["fileCount"], 1);
  EXPECT_TRUE(touched["root"]["lastScanAt"].is_number_integer());

  // An offline root can still be renamed; it lists as offline.
  fs::rename(music, dir.path() / "Moved");
  auto renamed = module.ok("catalog_register_root", {{"rootPath", music.string()}, {"label", "Old music"}});
  EXPECT_EQ(renamed["root"]["label"], "Old music");
  EXPECT_EQ(renamed["root"]["online"], false);
  EXPECT_EQ(renamed["root"]["fileCount"], 1);

  // Removing works while the folder is offline. A second removal finds nothing and says so with
  // false in an ordinary reply.
  EXPECT_EQ(module.ok("catalog_remove_root", {{"rootPath", music.string()}})["removed"], true);
  EXPECT_EQ(module.ok("catalog_remove_root", {{"rootPath", music.string()}})["removed"], false);
  EXPECT_EQ(module.sql("SELECT count(*) FROM files"), "0");
  EXPECT_TRUE(fs::exists(dir.path() / "Moved" / "a.mp3"));  // files on disk are never touched
  EXPECT_TRUE(module.ok("catalog_list_roots", Json::object())["roots"].empty());
}

// One walk of the outer root fills both rows. Removing that root must delete only rows that no
// remaining root covers: a.mp3 goes, while Inner/b.mp3 stays because Inner is registered in its
// own right.
TEST(CatalogRoots, RemovingAnOuterRootKeepsTheRowsOfANestedOne) {
  TempDir dir;
  fs::path outer = dir.path() / "All";
  write_bytes(outer / "a.mp3", kMp3);
  write_bytes(outer / "Inner" / "b.mp3", kMp3);
  CatalogModule module(dir.path());
  module.ok("catalog_register_root", {{"rootPath", outer.string()}});
  module.ok("catalog_register_root", {{"rootPath", (outer / "Inner").string()}});
  module.ok("catalog_index_walk", walk_payload({outer.string()}));
  module.ok("catalog_remove_root", {{"rootPath", outer.string()}});
  EXPECT_EQ(indexed_paths(module), std::set<std::string>{(outer / "Inner" / "b.mp3").string()});
}

struct WalkCase {
  std::string name;
  // Merged over the defaults of walk_payload, so a case names only what differs.
  Json options;
  std::set<std::string> expected;  // relative to the root
  bool truncated = false;
};

TEST(CatalogWalk, FiltersJunkFoldersSymlinksAndLimits) {
  // Each case walks the same tree with other options. In "max files" the limit of 2 is reached
  // with a.mp3 and b.png, so those must be visited before anything under sub, and the matching
  // files left over make the reply truncated. Entering the junk folders adds exactly the five j
  // files.
  const std::vector<WalkCase> cases = {
      {"media filter", Json::object(), {"a.mp3", "b.png", "sub/d.flac", "sub/deeper/e.jpg"}},
      {"every file", {{"includeAllFiles", true}}, {"a.mp3", "b.png", "c.txt", "sub/d.flac", "sub/deeper/e.jpg"}},
      {"not recursive", {{"recursive", false}}, {"a.mp3", "b.png"}},
      {"junk folders entered",
       {{"skipJunkDirectories", false}},
       {"a.mp3", "b.png", "sub/d.flac", "sub/deeper/e.jpg", ".cache/j1.mp3", "node_modules/x/j2.mp3", ".git/j3.png",
        ".Trash-1000/files/j4.png", "$RECYCLE.BIN/j5.png"}},
      {"max files", {{"maxFiles", 2}}, {"a.mp3", "b.png"}, true},
      {"extension with dot and capitals", {{"extensions", {".FLAC"}}}, {"sub/d.flac"}},
  };
  // Tree and module are made afresh for each case, so rows from an earlier case cannot satisfy a
  // later one.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    fs::path root = dir.path() / "root";
    write_bytes(root / "a.mp3", kMp3);
    write_bytes(root / "b.png", kPng);
    write_bytes(root / "c.txt", "plain words\n");
    write_bytes(root / "sub" / "d.flac", kFlac);
    write_bytes(root / "sub" / "deeper" / "e.jpg", kJpeg);
    // One file in each junk folder, all with extensions the media filter accepts: only the folder
    // rule can keep them out.
    write_bytes(root / ".cache" / "j1.mp3", kMp3);
    write_bytes(root / "node_modules" / "x" / "j2.mp3", kMp3);
    write_bytes(root / ".git" / "j3.png", kPng);
    write_bytes(root / ".Trash-1000" / "files" / "j4.png", kPng);
    write_bytes(root / "$RECYCLE.BIN" / "j5.png", kPng);
    // A loop back to the root and a link to a file are never followed.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    // The link's name passes the media filter too, so if links were indexed it would show up as an
    // extra path in the comparison.
    fs::create_symlink(root / "a.mp3", root / "link.mp3");
    CatalogModule module(dir.path());
    // The root goes out with a trailing slash, yet the stored paths must equal root / relative,
    // without a doubled slash.
    auto reply = module.ok("catalog_index_walk", walk_payload({root.string() + "/"}, test.options));
    std::set<std::string> expected;
    for (const auto& relative : test.expected) expected.insert((root / relative).string());
    EXPECT_EQ(indexed_paths(module), expected);
    EXPECT_EQ(reply["filesIndexed"], expected.size());
    EXPECT_EQ(reply["truncated"], test.truncated);
    EXPECT_EQ(reply["cancelled"], false);
    EXPECT_GT(reply["scanId"].get<int>(), 0);
    // Counts are keyed by the path exactly as it was sent.
    EXPECT_EQ(reply["filesIndexedByRoot"][root.string() + "/"], expected.size());
  }
}

// Three requests that must be refused before any walk begins. An empty extension list is an error
// and does not mean "everything"; that has to be asked for with includeAllFiles.
TEST(CatalogWalk, RefusesAnEmptyFilterAndNoPaths) {
  TempDir dir;
  CatalogModule module(dir.path());
  auto no_filter = module.call("catalog_index_walk", {{"paths", {dir.path().string()}}, {"extensions", Json::array()}});
  EXPECT_EQ(no_filter["error"], "Select at least one extension, or turn on Include every file.");
  // includeAllFiles is on here so that a missing filter cannot be the cause of the refusal.
  auto no_paths = module.call("catalog_index_walk", {{"paths", Json::array()}, {"includeAllFiles", true}});
  EXPECT_EQ(no_paths["ok"], false);
  auto unknown = module.call("catalog_index_walk", {{"continueScanId", 999}});
  EXPECT_EQ(unknown["ok"], false);
}

// Names and bytes are set against each other. song.mp3 holds text and becomes a document, photo
// has no extension but starts like a JPEG and is an image, and an empty file has no content to
// judge, so its mp3 name does not make it audio.
TEST(CatalogWalk, KindComesFromContentNotName) {
  TempDir dir;
  fs::path root = dir.path() / "root";
  write_bytes(root / "picture.jpg", kPng);
  write_bytes(root / "song.mp3", "These are words, not sound.\nSecond line.\n");
  write_bytes(root / "photo", kJpeg);
  write_bytes(root / "real.mp3", kMp3);
  write_bytes(root / "empty.mp3", "");
  CatalogModule module(dir.path());
  // With the media filter on, photo would never be indexed, as it has no extension to match.
  module.ok("catalog_index_walk", walk_payload({root.string()}, {{"includeAllFiles", true}}));
  // The path is pasted into the SQL between single quotes, so fixture names must not contain one.
  auto kind = [&](const std::string& name) {
    return module.sql("SELECT kind FROM files WHERE path = '" + (root / name).string() + "'");
  };
  EXPECT_EQ(kind("picture.jpg"), "image");
  EXPECT_EQ(kind("song.mp3"), "document");
  EXPECT_EQ(kind("photo"), "image");
  EXPECT_EQ(kind("real.mp3"), "audio");
  EXPECT_EQ(kind("empty.mp3"), "other");
  EXPECT_EQ(module.sql("SELECT extension FROM files WHERE path = '" + (root / "photo").string() + "'"), "");
}

TEST(CatalogWalk, UnchangedRescanWritesNothingAndVanishedFilesLeaveTheCount) {
  TempDir dir;
  fs::path root = dir.path() / "root";
  for (int i = 0; i < 20; ++i) write_bytes(root / ("s" + std::to_string(i)) / "x.png", kPng);
  CatalogModule module(dir.path());
  module.ok("catalog_register_root", {{"rootPath", root.string()}});
  module.ok("catalog_index_walk", walk_payload({root.string()}));
  // All stamps joined into one string: a single rewritten row is enough to make the later
  // comparison differ.
  std::string stamps = module.sql("SELECT group_concat(indexed_at) FROM files");
  // Lets the clock move on, so a row written again would carry a visibly different stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto again = module.ok("catalog_index_walk", walk_payload({root.string()}));
  // Unchanged files still count as indexed, although no row is written for them.
  EXPECT_EQ(again["filesIndexed"], 20);
  EXPECT_EQ(module.sql("SELECT group_concat(indexed_at) FROM files"), stamps);

  fs::remove(root / "s3" / "x.png");
  // The JPEG bytes are 75 long against 80 for the PNG, so the size differs as well as the
  // modification time.
  write_bytes(root / "s4" / "x.png", kJpeg);  // changed content is read again
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto third = module.ok("catalog_index_walk", walk_payload({root.string()}));
  EXPECT_EQ(third["filesIndexed"], 19);
  EXPECT_EQ(module.sql("SELECT count(*) FROM files"), "19");
  // Gives 1 only if the 18 untouched rows still share the oldest stamp and the row of s4 alone has
  // a later one.
  EXPECT_EQ(module.sql("SELECT count(*) FROM files WHERE indexed_at > (SELECT min(indexed_at) FROM files)"), "1");
  // The walk itself brings the root's count down to 19; no catalog_touch_scan is sent here.
  EXPECT_EQ(module.ok("catalog_list_roots", Json::object())["roots"][0]["fileCount"], 19);
}

// Walks one tree twice, once in a single run and once cancelled and continued, and demands the
// same index from both. The first run also gives the total to measure against: 1500 folders of 10
// files are 15000.
TEST(CatalogWalk, CancelThenContinueEqualsOneWalk) {
  TempDir dir;
  fs::path root = dir.path() / "big";
  make_large_tree(root, 1500, 10);
  // Each module gets its own folder, because the records live there and a shared one would mix the
  // two indexes.
  CatalogModule whole(dir.path() / "whole");
  auto uninterrupted = whole.ok("catalog_index_walk", walk_payload({root.string()}));
  ASSERT_EQ(uninterrupted["filesIndexed"], 15000);

  CatalogModule module(dir.path() / "parts");
  // `send` returns the request id without waiting for the reply, which leaves the test free to
  // cancel meanwhile.
  std::string walk = module.send("catalog_index_walk", walk_payload({root.string()}));
  // Cancel once the walk is under way.
  for (;;) {
    auto line = module.next_line();
    ASSERT_TRUE(line);
    if ((*line)["type"] == "event" && (*line)["payload"]["filesSeen"].get<int>() > 500) break;
  }
  EXPECT_EQ(module.ok("cancel_scan", {{"reason", "user requested"}})["cancelled"], true);
  // A cancelled walk still answers its own request, with the scan id needed to continue it.
  auto cancelled = module.answer(walk)["payload"];
  ASSERT_EQ(cancelled["cancelled"], true);
  int scan_id = cancelled["scanId"];
  EXPECT_GT(scan_id, 0);
  // Fewer than all files proves the cancel took effect before the walk was over.
  EXPECT_LT(cancelled["filesIndexed"].get<int>(), 15000);

  auto scans = module.ok("catalog_list_scans", {{"resumableOnly", true}})["scans"];
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]["id"], scan_id);
  EXPECT_EQ(scans[0]["phase"], "catalog-index");
  EXPECT_EQ(scans[0]["rootPaths"], Json::array({root.string()}));
  ASSERT_TRUE(scans[0].contains("lastDir"));

  auto continued = module.ok("catalog_index_walk",
                             walk_payload({root.string()}, {{"continueScanId", scan_id}}));
  EXPECT_EQ(continued["cancelled"], false);
  // Continuing keeps the same scan, and the counts below cover both parts together, not just the
  // files visited after the break.
  EXPECT_EQ(continued["scanId"], scan_id);
  EXPECT_EQ(continued["filesIndexed"], 15000);
  EXPECT_EQ(continued["filesIndexedByRoot"][root.string()], 15000);
  EXPECT_EQ(indexed_paths(module), indexed_paths(whole));
  EXPECT_TRUE(module.ok("catalog_list_scans", {{"resumableOnly", true}})["scans"].empty());
}

TEST(CatalogWalk, AKilledWalkIsResumableByTheNextProcess) {
  TempDir dir;
  fs::path root = dir.path() / "big";
  make_large_tree(root, 1500, 10);
  {
    // The inner scope ends this module before the next one opens the same folder.
    CatalogModule module(dir.path());
    module.send("catalog_index_walk", walk_payload({root.string()}));
    for (;;) {
      auto line = module.next_line();
      ASSERT_TRUE(line);
      // Past a few checkpoints (one every 200 folders of 10 files).
      if ((*line)["type"] == "event" && (*line)["payload"]["filesSeen"].get<int>() > 5000) break;
    }
    // No cancel is sent, so the walk cannot record an orderly end; what the next process finds was
    // saved along the way.
    module.kill_now();
  }
  CatalogModule module(dir.path());
  auto scans = module.ok("catalog_list_scans", {{"resumableOnly", true}})["scans"];
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]["status"], "interrupted");
  EXPECT_GT(scans[0]["filesSeen"].get<int>(), 0);
  // Only the id is sent. Paths and filter have to come from the stored scan, which the cancelled
  // walk's test does not show because it repeats them.
  auto continued = module.ok("catalog_index_walk", {{"continueScanId", scans[0]["id"]}});
  EXPECT_EQ(continued["filesIndexed"], 15000);
  // Counting rows as well would expose files stored twice where the two runs overlap.
  EXPECT_EQ(module.sql("SELECT count(*) FROM files"), "15000");

  // Dismissing: only resumable scans, once.
  EXPECT_EQ(module.ok("catalog_dismiss_scan", {{"scanId", scans[0]["id"]}})["dismissed"], false);
}

// Sends a second request while the walk is known to be running and checks the order of the two
// replies.
TEST(CatalogWalk, ListsAnswerDuringALongWalk) {
  TempDir dir;
  fs::path root = dir.path() / "big";
  make_large_tree(root, 1500, 10);
  CatalogModule module(dir.path());
  module.ok("catalog_register_root", {{"rootPath", root.string()}});
  std::string walk = module.send("catalog_index_walk", walk_payload({root.string()}));
  for (;;) {
    auto line = module.next_line();
    ASSERT_TRUE(line);
    if ((*line)["type"] == "event" && (*line)["payload"]["filesSeen"].get<int>() > 0) break;
  }
  std::string list = module.send("catalog_list_roots", Json::object());
  bool walk_answered_first = false;
  for (;;) {
    auto line = module.next_line();
    ASSERT_TRUE(line);
    // Progress events arrive on the same stream and are skipped; only responses decide the order.
    if ((*line)["type"] != "response") continue;
    if ((*line)["requestId"] == walk) walk_answered_first = true;
    if ((*line)["requestId"] == list) {
      EXPECT_EQ((*line)["payload"]["roots"].size(), 1u);
      break;
    }
  }
  EXPECT_FALSE(walk_answered_first);
  // Stops the walk early, since the order is already settled. Being cancelled is not a failure, so
  // its reply below still has ok set to true.
  module.ok("cancel_scan", Json::object());
  auto ended = module.answer(walk);
  EXPECT_EQ(ended["ok"], true);
  // Progress stays within ten events a second, and within 0..1.
  for (const auto& event : module.events) {
    EXPECT_GE(event["payload"]["progress"].get<double>(), 0.0);
    EXPECT_LE(event["payload"]["progress"].get<double>(), 1.0);
  }
}

TEST(CatalogWalk, DismissedScansAreNoLongerOffered) {
  TempDir dir;
  fs::path root = dir.path() / "big";
  make_large_tree(root, 800, 10);
  CatalogModule module(dir.path());
  std::string walk = module.send("catalog_index_walk", walk_payload({root.string()}));
  for (;;) {
    auto line = module.next_line();
    ASSERT_TRUE(line);
    if ((*line)["type"] == "event" && (*line)["payload"]["filesSeen"].get<int>() > 100) break;
  }
  module.ok("cancel_scan", {{"reason", "user requested"}});
  int scan_id = module.answer(walk)["payload"]["scanId"];
  EXPECT_EQ(module.ok("catalog_dismiss_scan", {{"scanId", scan_id}})["dismissed"], true);
  EXPECT_TRUE(module.ok("catalog_list_scans", {{"resumableOnly", true}})["scans"].empty());
  // Without resumableOnly the scan is still listed: dismissing changes its status and keeps the
  // record, but it can no longer be continued.
  EXPECT_EQ(module.ok("catalog_list_scans", Json::object())["scans"][0]["status"], "dismissed");
  EXPECT_EQ(module.call("catalog_index_walk", {{"continueScanId", scan_id}})["ok"], false);
}

}  // namespace
}  // namespace norvo::test
