// The catalog's apply tools on real files: recycle into the desktop trash
// and undo from the journal, the fresh checks before anything is removed,
// and journals the module did not write or that changed since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Builds small folders of real files, scans them through a CatalogModule and applies removals to
// the findings, then checks the disk, the counts and the exact sentences in the outcome. An action
// names a finding of an earlier scan by cluster id or path, so every test scans first and only
// then edits files or applies. An apply that can be undone returns a journal path, which
// revert_apply_journal takes to put the files back. The helpers here read files and pick groups,
// paths and messages out of the module's Json answers.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Apply outcomes keep their messages under the default key, while undo outcomes use "errors". The
// key must be present and hold an array of strings.
std::vector<std::string> sentences(const Json& outcome, const char* key = "recoveryErrors") {
  return outcome[key].get<std::vector<std::string>>();
}

// Compares whole sentences, not parts of them, so a change of wording in the module fails the
// tests that use this.
bool mentions(const std::vector<std::string>& lines, const std::string& sentence) {
  return std::find(lines.begin(), lines.end(), sentence) != lines.end();
}

// The group holding `path`, from a scan result.
Json cluster_with(const Json& scan, const fs::path& path) {
  for (const auto& cluster : scan["clusters"]) {
    for (const auto& member : cluster["members"]) {
      // Paths are compared as text, so the caller has to build the path just as the scan reported
      // it.
      if (member["path"] == path.string()) return cluster;
    }
  }
  // An ASSERT cannot be used in a function that returns a value. The failure is recorded and the
  // caller goes on with an empty object.
  ADD_FAILURE() << "no group holds " << path;
  return Json::object();
}

// Keeps the order of the scan and gives the list in the form that memberPaths takes in an apply
// request.
Json member_paths(const Json& cluster) {
  Json paths = Json::array();
  for (const auto& member : cluster["members"]) paths.push_back(member["path"]);
  return paths;
}

// Four files with the same bytes form one group; three go to the trash under the test's data
// folder and come back through the journal. The names cover spaces, non-ASCII letters and a length
// near the limit.
TEST(CatalogApply, RecycleOthersMovesCopiesToTheTrashAndUndoBringsThemBack) {
  TempDir dir;
  fs::path root = dir.path() / "photos";
  const std::string content = random_content(80 * 1024, 7);
  write_bytes(root / "keep.jpg", content);
  write_bytes(root / "copies" / "keep.jpg", content);
  write_bytes(root / "copies" / "other name ünï.jpg", content);
  // Its name fits the file system, but not with ".trashinfo" added.
  const std::string long_name = std::string(200, 'l') + "日本語日本語日本語日本語日本語.jpg";
  // The name has 200 + 45 + 4 = 249 bytes, as each of the 15 characters takes three in UTF-8. That
  // is within the usual limit of 255, but ".trashinfo" adds 10 and makes 259.
  write_bytes(root / "copies" / long_name, content);
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  ASSERT_EQ(scan["clusters"].size(), 1u);
  Json cluster = scan["clusters"][0];
  // recommendedKeepIndex is a position in the group's own members, not a path, so it has to be
  // looked up there.
  EXPECT_EQ(cluster["members"][cluster["recommendedKeepIndex"].get<int>()]["path"], (root / "keep.jpg").string());

  auto outcome = module.ok("apply_dedupe", {{"actions", {{{"type", "recycle-others"},
                                                          {"clusterId", cluster["id"]},
                                                          {"keepPath", (root / "keep.jpg").string()}}}},
                                            {"clusters", {{{"id", cluster["id"]}, {"memberPaths", member_paths(cluster)}}}}});
  // Four members less the keeper make three. Recycling can be undone, so none of them counts as
  // irreversible.
  EXPECT_EQ(outcome["applied"], 3) << outcome.dump(2);
  EXPECT_EQ(outcome["failed"], 0);
  EXPECT_EQ(outcome["irreversibleCount"], 0);
  EXPECT_TRUE(fs::exists(root / "keep.jpg"));
  EXPECT_FALSE(fs::exists(root / "copies" / "keep.jpg"));
  EXPECT_FALSE(fs::exists(root / "copies" / "other name ünï.jpg"));
  EXPECT_FALSE(fs::exists(root / "copies" / long_name));

  // The home trash (on the home's file system) holds the copies, each with
  // its .trashinfo naming where it came from, percent-encoded.
  fs::path trash = dir.path() / "data" / "Trash";
  std::set<std::string> origins;
  // Goes from each stored file to its info file by the stored name. The long name cannot be kept
  // as it is, so the check rests on the recorded origins and not on the names in the trash.
  for (const auto& entry : fs::directory_iterator(trash / "files")) {
    EXPECT_EQ(read_text(entry.path()), content);
    std::string info = read_text(trash / "info" / (entry.path().filename().string() + ".trashinfo"));
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (root / "copies").string() + "/")) << info;
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
    // The 8 is the length of "/copies/", so what is cut out runs from the file name to the end of
    // the Path line.
    auto from = info.find("/copies/") + 8;
    origins.insert(info.substr(from, info.find('\n', from) - from));
  }
  // Each three-byte character becomes three percent codes, and the plain letters stay as they are.
  // The origin is thus kept in full even where the stored name is not.
  const std::string long_encoded =
      std::string(200, 'l') + "%E6%97%A5%E6%9C%AC%E8%AA%9E%E6%97%A5%E6%9C%AC%E8%AA%9E%E6%97%A5%E6%9C%AC%E8%AA%9E%E6%97%A5"
                              "%E6%9C%AC%E8%AA%9E%E6%97%A5%E6%9C%AC%E8%AA%9E.jpg";
  EXPECT_EQ(origins, (std::set<std::string>{"keep.jpg", "other%20name%20%C3%BCn%C3%AF.jpg", long_encoded}));
  EXPECT_TRUE(fs::exists(trash / "files" / "other name ünï.jpg"));

  // The journal lies in a private folder of the module's data folder.
  fs::path journal = outcome["undoJournalPath"].get<std::string>();
  EXPECT_EQ(journal.parent_path(), dir.path() / "data" / "norvo-suite" / "cleanup" / "journals");
  // Masking with perms::all leaves the plain permission bits, which must be exactly read, write
  // and search for the owner and nothing for others.
  EXPECT_EQ(fs::status(journal.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  auto undone = module.ok("revert_apply_journal", {{"journalPath", journal.string()}});
  EXPECT_EQ(undone["reverted"], 3);
  EXPECT_EQ(undone["failed"], 0);
  EXPECT_EQ(undone["remaining"], 0);
  EXPECT_EQ(read_text(root / "copies" / "keep.jpg"), content);
  EXPECT_EQ(read_text(root / "copies" / "other name ünï.jpg"), content);
  EXPECT_EQ(read_text(root / "copies" / long_name), content);
  // An undo must clear both halves of a trash entry; an info file left behind would describe a
  // file that is no longer there.
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::is_empty(trash / "info"));
  // Undoing again finds nothing left to do.
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", journal.string()}})["reverted"], 0);
}

// One scan finds five groups, then one call sends six actions against files changed in different
// ways since. Sending them together also shows that a refused group does not stop the others.
TEST(CatalogApply, EveryRemovalIsCheckedAgainstTheFilesAsTheyAreNow) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  // Each group has its own seed, so its files match each other but no other group. Numbers start
  // at 1.
  auto group = [&](const std::string& name, unsigned seed, int copies) {
    std::string content = random_content(20 * 1024, seed);
    for (int i = 1; i <= copies; ++i) write_bytes(root / name / (name + std::to_string(i) + ".flac"), content);
  };
  // This group gets three files so that, with the first kept and the third edited, one unchanged
  // copy is left to recycle.
  group("changed", 1, 3);
  group("gone", 2, 2);
  group("foreign", 3, 2);
  group("near", 4, 2);
  group("alien", 5, 2);
  write_bytes(dir.path() / "elsewhere.flac", "not in any group");
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  ASSERT_EQ(scan["clusters"].size(), 5u);
  // Has to build names the same way as group above, or the later lookups would miss the files.
  auto path = [&](const std::string& name, int i) { return (root / name / (name + std::to_string(i) + ".flac")).string(); };

  // After the scan: a member edited, a keeper removed, and a member given
  // other bytes of the same size with its old time, which only its content
  // tells apart.
  write_bytes(path("changed", 3), "edited since the scan");
  fs::remove(path("gone", 1));
  // The times are read before the file is touched, because the write below replaces the
  // modification time.
  struct stat before {};
  ::stat(path("near", 2).c_str(), &before);
  {
    // Opening for both reading and writing does not truncate, so two bytes at offsets 100 and 101
    // are replaced and the size stays 20480. The block closes the stream before the times are set
    // back; a later flush would give the file a new time again.
    std::fstream file(path("near", 2), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('\x01');
    file.put('\x02');
  }
  // utimensat takes the access time first and the modification time second.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, path("near", 2).c_str(), times, 0);

  // Looks up the group through its second file, which every group has. The lookup uses the earlier
  // scan result, so it still works for a group whose files have since been removed or edited.
  auto action = [&](const std::string& name, const std::string& type, const std::string& keep) {
    return Json{{"type", type}, {"clusterId", cluster_with(scan, path(name, 2))["id"]},
                {"keepPath", keep}};
  };
  // Only the "foreign" group is sent as the page would send it, with one path added that the scan
  // never put there. The other actions rely on what the module itself holds.
  Json page_clusters = Json::array();
  Json foreign = cluster_with(scan, path("foreign", 1));
  Json foreign_paths = member_paths(foreign);
  foreign_paths.push_back((dir.path() / "elsewhere.flac").string());
  page_clusters.push_back({{"id", foreign["id"]}, {"memberPaths", foreign_paths}});

  // The "alien" group is aimed at twice, once with a keeper from outside it and once with a
  // cluster id that no scan gave. Both its files must survive both actions.
  Json actions = {action("changed", "recycle-others", path("changed", 1)),
                  action("gone", "delete-others", path("gone", 1)),
                  action("foreign", "delete-others", path("foreign", 1)),
                  action("near", "delete-others", path("near", 1)),
                  action("alien", "delete-others", (dir.path() / "elsewhere.flac").string()),
                  {{"type", "delete-others"}, {"clusterId", "dupe-999-1"}, {"keepPath", path("alien", 1)}}};
  auto outcome = module.ok("apply_dedupe", {{"actions", actions}, {"clusters", page_clusters}});
  auto said = sentences(outcome);

  struct Case {
    const char* what;
    std::string file;
    bool exists;
    std::string sentence;
  };
  // Each row pairs a file with its expected fate and message. An empty sentence marks a plain
  // removal, for which no message is looked up.
  const std::vector<Case> table = {
      {"an unchanged copy is recycled", path("changed", 2), false, ""},
      {"a member edited since is kept", path("changed", 3), true, path("changed", 3) + " changed since the scan; it was kept."},
      {"a missing keeper removes nothing", path("gone", 2), true,
       path("gone", 1) + " no longer exists, so nothing in its group was removed."},
      {"a foreign page path is left alone", (dir.path() / "elsewhere.flac").string(), true,
       (dir.path() / "elsewhere.flac").string() + " is not part of that duplicate group; it was left alone."},
      {"the group's own copy is deleted", path("foreign", 2), false, ""},
      {"a member that is no exact copy survives a delete", path("near", 2), true,
       path("near", 2) + " is not an exact copy of the kept file; it was kept."},
      {"a keeper from outside the group removes nothing", path("alien", 2), true,
       (dir.path() / "elsewhere.flac").string() + " is not part of that duplicate group, so nothing in it was changed."},
      {"an unknown group is refused", path("alien", 1), true,
       "That duplicate group is not one Norvo Catalog found, so nothing in it was changed. Run Discover again."},
  };
  for (const auto& row : table) {
    EXPECT_EQ(fs::exists(row.file), row.exists) << row.what;
    if (!row.sentence.empty()) {
      EXPECT_TRUE(mentions(said, row.sentence)) << row.what << "\n" << outcome.dump(2);
    }
  }
  // Applied are changed2, recycled, and foreign2, deleted for good, which is why one is
  // irreversible. The six sentences tell of three single files left alone and three whole groups
  // refused, matching the two counts of three below.
  EXPECT_EQ(outcome["applied"], 2);
  EXPECT_EQ(outcome["irreversibleCount"], 1);
  EXPECT_EQ(outcome["skipped"], 3);
  EXPECT_EQ(outcome["failed"], 3);
  // Also catches an extra message, which the row by row search above would not notice.
  EXPECT_EQ(said.size(), 6u) << outcome.dump(2);
}

// Three empty files are the findings and fine.txt is none. The leading dash in one name would read
// as an option if the path were ever passed on as a bare command-line word.
TEST(CatalogApply, JunkActsOnlyOnFindingsTheModuleHolds) {
  TempDir dir;
  fs::path root = dir.path() / "junk";
  write_bytes(root / "empty one.dat", "");
  write_bytes(root / "empty two.dat", "");
  write_bytes(root / "-leading dash.dat", "");
  write_bytes(root / "fine.txt", "words\n");
  fs::path holding = dir.path() / "holding";
  fs::path journals = dir.path() / "my journals";
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  ASSERT_EQ(scan["junk"].size(), 3u);
  // Written after the scan, so the module still holds a finding for this file that is no longer
  // true.
  write_bytes(root / "empty two.dat", "written since");

  // Mixes good and stale requests in one call: two moves, a delete of a finding, a delete of a
  // file that is no finding, and an explicit skip. The journal folder is given with spaces around
  // it, which must be trimmed for the parent check below to hold.
  auto outcome = module.ok(
      "apply_junk",
      {{"actions",
        {{{"type", "move"}, {"path", (root / "empty one.dat").string()}, {"destDir", holding.string()}},
         {{"type", "move"}, {"path", (root / "empty two.dat").string()}, {"destDir", holding.string()}},
         {{"type", "delete"}, {"path", (root / "-leading dash.dat").string()}},
         {{"type", "delete"}, {"path", (root / "fine.txt").string()}},
         {{"type", "skip"}, {"path", (root / "fine.txt").string()}}}},
       {"journalBaseDir", "  " + journals.string() + " "}});
  EXPECT_EQ(outcome["applied"], 2);
  EXPECT_EQ(outcome["skipped"], 2);
  // The delete is the irreversible one; the move can be taken back from the journal.
  EXPECT_EQ(outcome["irreversibleCount"], 1);
  EXPECT_TRUE(fs::exists(holding / "empty one.dat"));
  EXPECT_TRUE(fs::exists(root / "empty two.dat"));
  EXPECT_FALSE(fs::exists(root / "-leading dash.dat"));
  EXPECT_TRUE(fs::exists(root / "fine.txt"));
  auto said = sentences(outcome);
  EXPECT_TRUE(mentions(said, (root / "empty two.dat").string() + " changed since the scan; it was left alone."));
  EXPECT_TRUE(mentions(said, (root / "fine.txt").string() + " is not a junk finding Norvo Catalog holds; it was left alone."));
  fs::path journal = outcome["undoJournalPath"].get<std::string>();
  EXPECT_EQ(journal.parent_path(), journals);

  // A finding acted on is closed: the same action again does nothing.
  auto again = module.ok("apply_junk", {{"actions", {{{"type", "delete"}, {"path", (root / "empty one.dat").string()}}}}});
  // With nothing applied there is nothing to undo, so the journal path is null and a caller must
  // not read it as text.
  EXPECT_EQ(again["applied"], 0);
  EXPECT_TRUE(again["undoJournalPath"].is_null());

  auto undone = module.ok("revert_apply_journal", {{"journalPath", journal.string()}});
  // Two actions were applied but one comes back: the moved file is restored, and the deleted one
  // is gone for good.
  EXPECT_EQ(undone["reverted"], 1);
  EXPECT_TRUE(fs::exists(root / "empty one.dat"));
  EXPECT_FALSE(fs::exists(holding / "empty one.dat"));
}

// The open inbox items of the removal kinds.
std::set<std::string> open_removal_items(CatalogModule& module) {
  // The limit is far above the few items these tests create, so one page holds them all.
  auto inbox = module.ok("catalog_list_inbox", {{"status", "open"},
                                                {"kinds", {"exact_duplicate", "perceptual_duplicate", "junk"}},
                                                {"limit", 500},
                                                {"offset", 0}});
  std::set<std::string> ids;
  for (const auto& item : inbox["items"]) ids.insert(item["id"].get<std::string>());
  return ids;
}

// Applied as the review does: the tool, then every item of the acted-on
// files marked; undone, the files it put back are proposed again, and only
// those.
TEST(CatalogApply, AnUndoneRemovalIsProposedAgainForTheFilesItRestored) {
  TempDir dir;
  fs::path root = dir.path() / "files";
  const std::string content = random_content(40 * 1024, 11);
  write_bytes(root / "keep.bin", content);
  write_bytes(root / "copies" / "a.bin", content);
  write_bytes(root / "copies" / "b.bin", content);
  write_bytes(root / "empty one.dat", "");
  write_bytes(root / "empty two.dat", "");
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe", "junk"})));
  module.ok("catalog_index_scan", {{"paths", {root.string()}}, {"merge", false}, {"includeRename", false}});
  const std::string a = (root / "copies" / "a.bin").string();
  const std::string b = (root / "copies" / "b.bin").string();
  const std::string one = (root / "empty one.dat").string();
  const std::string two = (root / "empty two.dat").string();
  // An item's id is its kind, a colon and the path. Five files give four items, because keep.bin
  // is the one to keep and has none.
  const std::set<std::string> all_items{"exact_duplicate:" + a, "exact_duplicate:" + b, "junk:" + one, "junk:" + two};
  ASSERT_EQ(open_removal_items(module), all_items);
  Json cluster = cluster_with(scan, root / "keep.bin");

  // No clusters list is sent here; the cluster id and the keeper are enough for the module to find
  // the group.
  auto recycled = module.ok("apply_dedupe", {{"actions", {{{"type", "recycle-others"},
                                                          {"clusterId", cluster["id"]},
                                                          {"keepPath", (root / "keep.bin").string()}}}}});
  ASSERT_EQ(recycled["applied"], 2) << recycled.dump(2);
  fs::path holding = dir.path() / "holding";
  auto moved = module.ok("apply_junk", {{"actions",
                                         {{{"type", "move"}, {"path", one}, {"destDir", holding.string()}},
                                          {{"type", "move"}, {"path", two}, {"destDir", holding.string()}}}}});
  ASSERT_EQ(moved["applied"], 2) << moved.dump(2);
  // The test closes the items in a step of its own after the apply calls, naming the files that
  // were acted on. Both the inbox and the review must then be empty.
  module.ok("catalog_mark_applied", {{"appliedPaths", {a, b, one, two}}});
  EXPECT_TRUE(open_removal_items(module).empty());
  auto emptied = module.ok("catalog_hydrate_review", {{"status", "open"}});
  EXPECT_EQ(emptied["clusters"].size(), 0u);
  EXPECT_EQ(emptied["junk"].size(), 0u);

  // One copy changed in the trash and one junk file changed in the holding
  // folder: their undo steps are skipped, and their items stay closed.
  write_bytes(dir.path() / "data" / "Trash" / "files" / "b.bin", "changed in the trash");
  write_bytes(holding / "empty two.dat", "changed in the holding folder");
  // Each journal holds two steps, of which one file is unchanged and one was edited. The edited
  // one is skipped without holding back the other.
  auto undone = module.ok("revert_apply_journal", {{"journalPath", recycled["undoJournalPath"]}});
  EXPECT_EQ(undone["reverted"], 1);
  EXPECT_EQ(undone["skipped"], 1);
  auto unmoved = module.ok("revert_apply_journal", {{"journalPath", moved["undoJournalPath"]}});
  EXPECT_EQ(unmoved["reverted"], 1);
  EXPECT_EQ(unmoved["skipped"], 1);
  // Only a and one were put back, so only their items open again. Reopening b or two would propose
  // files that are not at their old paths.
  EXPECT_EQ(open_removal_items(module), (std::set<std::string>{"exact_duplicate:" + a, "junk:" + one}));
  auto review = module.ok("catalog_hydrate_review", {{"status", "open"}});
  ASSERT_EQ(review["clusters"].size(), 1u) << review.dump(2);
  // The group returns under its old id, which lets the cluster taken from the first scan be used
  // again below.
  EXPECT_EQ(review["clusters"][0]["id"], cluster["id"]);
  ASSERT_EQ(review["junk"].size(), 1u);
  EXPECT_EQ(review["junk"][0]["path"], one);

  // The reopened findings act again on the files as the undo left them.
  auto again = module.ok("apply_dedupe", {{"actions", {{{"type", "move-others"},
                                                       {"clusterId", cluster["id"]},
                                                       {"keepPath", (root / "keep.bin").string()},
                                                       {"destDir", holding.string()}}}}});
  // Of the two copies only a is back in place and can be moved. The other still lies in the trash,
  // so it gets a message instead of stopping the action.
  EXPECT_EQ(again["applied"], 1) << again.dump(2);
  EXPECT_TRUE(mentions(sentences(again), b + " no longer exists."));
  auto junk_again = module.ok("apply_junk", {{"actions", {{{"type", "recycle"}, {"path", one}}}}});
  EXPECT_EQ(junk_again["applied"], 1) << junk_again.dump(2);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(one));
}

// Uses three journals for three cases: one edited in place, one copied elsewhere, and one left
// intact whose trashed file was changed.
TEST(CatalogApply, UndoRefusesJournalsItDidNotWriteOrThatChanged) {
  TempDir dir;
  fs::path root = dir.path() / "junk";
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) write_bytes(root / name, "");
  CatalogModule module(dir.path());
  module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  // Recycles one file per call, so each gets a journal of its own and spoiling one leaves the
  // others usable.
  auto recycle = [&](const char* name) {
    auto outcome = module.ok("apply_junk", {{"actions", {{{"type", "recycle"}, {"path", (root / name).string()}}}}});
    EXPECT_EQ(outcome["applied"], 1);
    return fs::path(outcome["undoJournalPath"].get<std::string>());
  };

  // Edited: the same format, another path to put a file back to.
  fs::path edited = recycle("a.dat");
  // Only the path to restore to is replaced and the rest of the text stays as written, so the
  // refusal must come from noticing the change itself.
  std::string text = read_text(edited);
  auto at = text.find((root / "a.dat").string());
  ASSERT_NE(at, std::string::npos);
  text.replace(at, (root / "a.dat").string().size(), (dir.path() / "planted.dat").string());
  write_bytes(edited, text);
  // Uses call and not ok, because a refusal is the expected answer and its error text is what gets
  // checked.
  auto refused = module.call("revert_apply_journal", {{"journalPath", edited.string()}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "That undo journal was changed since it was written, so it was not used.");
  // Proves that the refusal came before any file was put at the path written into the journal.
  EXPECT_FALSE(fs::exists(dir.path() / "planted.dat"));

  // Forged: a copy of a real journal under a name the module never wrote.
  fs::path real = recycle("b.dat");
  fs::path forged = dir.path() / "forged.json";
  // The copy has the very same bytes as a real journal, so right content is not enough: the module
  // must also know the path.
  fs::copy_file(real, forged);
  refused = module.call("revert_apply_journal", {{"journalPath", forged.string()}});
  EXPECT_EQ(refused["error"], "That undo journal was not written by Norvo Catalog, so it was not used.");
  EXPECT_FALSE(fs::exists(root / "b.dat"));

  // A trashed file changed since is not put back, and stays for a later try.
  fs::path changed = recycle("c.dat");
  write_bytes(dir.path() / "data" / "Trash" / "files" / "c.dat", "changed in the trash");
  auto skipped = module.ok("revert_apply_journal", {{"journalPath", changed.string()}});
  // The step is skipped and still counted as remaining, so the journal is not used up by this try.
  EXPECT_EQ(skipped["reverted"], 0);
  EXPECT_EQ(skipped["skipped"], 1);
  EXPECT_EQ(skipped["remaining"], 1);
  EXPECT_EQ(sentences(skipped, "errors"),
            std::vector<std::string>{(root / "c.dat").string() +
                                     " was not restored: it changed in the trash since it was moved there."});
  EXPECT_FALSE(fs::exists(root / "c.dat"));
  // The real journal still works.
  EXPECT_EQ(module.ok("revert_apply_journal", {{"journalPath", real.string()}})["reverted"], 1);
  EXPECT_TRUE(fs::exists(root / "b.dat"));
}



// A resized, re-encoded copy of a picture groups with it as a near
// duplicate, an unrelated picture does not, and a permanent delete keeps
// the near copy since its bytes differ.
TEST(CatalogApply, NearDuplicatePicturesGroupButSurviveADelete) {
  // Exact copies are compared byte by byte, but these two pictures match only by how they look.
  // The test shows which actions accept such a match.
  TempDir dir;
  fs::path root = dir.path() / "pictures";
  fs::create_directories(root);
  // Draws a 400x300 picture with the convert tool, which must be installed; the next call makes a
  // JPEG of it at half the size, 200x150.
  run_capture({"convert", "-size", "400x300", "gradient:red-blue", "-fill", "white", "-draw", "circle 200,150 260,210",
               (root / "photo.png").string()});
  run_capture({"convert", (root / "photo.png").string(), "-resize", "50%", "-quality", "80",
               (root / "photo small.jpg").string()});
  // The same size as the original but a different image, so equal dimensions alone must not group
  // it. A single cluster below shows that it stayed out.
  run_capture({"convert", "-size", "400x300", "radial-gradient:yellow-black", (root / "other.png").string()});
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  ASSERT_EQ(scan["clusters"].size(), 1u) << scan["clusters"].dump();
  Json cluster = scan["clusters"][0];
  EXPECT_EQ(cluster["strategy"], "perceptual-image");
  EXPECT_EQ(cluster["kind"], "image");
  // The small copy comes first, which fits an order by path, since a space sorts before a full
  // stop.
  EXPECT_EQ(member_paths(cluster), (Json{(root / "photo small.jpg").string(), (root / "photo.png").string()}));
  // The larger, lossless original is the one to keep.
  EXPECT_EQ(cluster["members"][cluster["recommendedKeepIndex"].get<int>()]["path"], (root / "photo.png").string());

  // A permanent delete asks for equal bytes, so the near copy is kept and the refusal leaves the
  // group usable: the recycle below names the same cluster id and succeeds, as a file in the trash
  // can still be restored.
  auto outcome = module.ok("apply_dedupe", {{"actions", {{{"type", "delete-others"},
                                                          {"clusterId", cluster["id"]},
                                                          {"keepPath", (root / "photo.png").string()}}}}});
  EXPECT_EQ(outcome["applied"], 0);
  EXPECT_EQ(outcome["irreversibleCount"], 0);
  EXPECT_EQ(outcome["appliedPaths"], Json::array());
  EXPECT_EQ(sentences(outcome), std::vector<std::string>{(root / "photo small.jpg").string() +
                                                         " is not an exact copy of the kept file; it was kept."});
  EXPECT_TRUE(fs::exists(root / "photo small.jpg"));
  auto recycled = module.ok("apply_dedupe", {{"actions", {{{"type", "recycle-others"},
                                                           {"clusterId", cluster["id"]},
                                                           {"keepPath", (root / "photo.png").string()}}}}});
  EXPECT_EQ(recycled["applied"], 1);
  // Json::array makes the one-element list explicit, since a single value in plain braces may be
  // taken as that value itself.
  EXPECT_EQ(recycled["appliedPaths"], Json::array({(root / "photo small.jpg").string()}));
  EXPECT_FALSE(fs::exists(root / "photo small.jpg"));
}

}  // namespace
}  // namespace norvo::test
