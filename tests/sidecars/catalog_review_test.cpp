// The review side of the catalog on the real module: the inbox built from
// the findings the module recorded, its pages and filters, the organise
// plan, an apply that never replaces a file (a rename, or a verified copy
// across file systems) and the preserve marks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so bytes compare exactly. A file that cannot be opened
// gives an empty string and no exception, so a comparison with non-empty content fails where it is
// made.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes to the module's database beside the running module, as a finished
// detector scan does: one finding per row, kept under the scan id.
void record_finding(const CatalogModule& module, std::int64_t scan_id, const std::string& category,
                    const std::string& path, const Json& finding) {
  // The statement is handed to the sqlite3 command as text with nothing bound, so each value must
  // be a quoted SQL literal. A single quote inside is doubled: it's becomes 'it''s'.
  auto quote = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  // The path column and the path inside the JSON are given separately, so callers have to pass the
  // same file in both. For a cluster, the column names the one member this row belongs to.
  run_capture({"sqlite3", module.database().string(),
               "INSERT INTO review_findings(scan_id, category, path, finding) VALUES(" + std::to_string(scan_id) +
                   ", " + quote(category) + ", " + quote(path) + ", " + quote(finding.dump()) + ")"});
}

// A folder of real files, indexed by a detector scan, and the review tables
// made ready.
struct IndexedTree {
  // Declaration order matters here: root is built from dir, and since members are destroyed in
  // reverse order, the module goes before the folder that holds its data.
  TempDir dir;
  fs::path root = dir.path() / "library";
  std::unique_ptr<CatalogModule> module;
  std::int64_t scan_id = 0;

  // The steps depend on each other: the files must exist before the scan, and the scan must finish
  // before its id can be stored. Each content includes the file's name, so no two files are exact
  // copies by accident.
  explicit IndexedTree(const std::vector<std::string>& names) {
    for (const auto& name : names) write_bytes(root / name, "content of " + name + "\n");
    module = std::make_unique<CatalogModule>(dir.path());
    // With all six categories off, the findings a test checks are the ones it writes with
    // record_finding, not results of this scan.
    Json categories = {{"dedupe", false},      {"junk", false},     {"loudness", false},
                       {"trimSilence", false}, {"metadata", false}, {"rename", false}};
    // Later tests expect .txt files and a file with no extension to be in the index, which is why
    // includeAllFiles is set.
    auto result =
        module->ok("scan_folder", {{"paths", {root.string()}}, {"categories", categories}, {"includeAllFiles", true}});
    scan_id = result["scanId"];
    // This call has to come before any record_finding, which inserts straight into the
    // review_findings table.
    module->ok("catalog_hydrate_review", {{"status", "open"}});
  }

  // Only joins the names and does not look at the disk, so tests also use it to name files that
  // were never there, such as gone.wav.
  std::string path(const std::string& name) const { return (root / name).string(); }
};

// A set ignores the order of the items and hides repeated ids, so tests that care about repeats
// also check total or the number of items.
std::set<std::string> ids_of(const Json& items) {
  std::set<std::string> ids;
  for (const auto& item : items) ids.insert(item["id"].get<std::string>());
  return ids;
}

// Findings go into the database, catalog_index_scan turns them into inbox items, and the list,
// hydrate and mark calls then work on those items. Six files and four kinds of input (junk, exact
// cluster, near cluster, forged copy) should end in three items.
TEST(CatalogInbox, IsBuiltFromRecordedFindingsNeverFromThePagesCopy) {
  IndexedTree tree({"a.wav", "b1.wav", "b2.wav", "n1.png", "n2.png", "quiet.wav"});
  auto& module = *tree.module;
  record_finding(module, tree.scan_id, "junk", tree.path("quiet.wav"),
                 {{"path", tree.path("quiet.wav")},
                  {"kind", "audio"},
                  {"sizeBytes", 10},
                  {"confidence", 0.95},
                  {"reasons", {"Silent audio"}}});
  // Index 0 recommends keeping b1.wav, so b2.wav is the copy to be proposed for removal. The
  // scores differ so that the test can tell which member's score an item carries.
  Json exact = {{"id", "c1"},
                {"kind", "audio"},
                {"strategy", "sha256"},
                {"recommendedKeepIndex", 0},
                {"members",
                 {{{"path", tree.path("b1.wav")}, {"sizeBytes", 5}, {"score", 2.5}},
                  {{"path", tree.path("b2.wav")}, {"sizeBytes", 5}, {"score", 1.25}}}}};
  // The whole cluster is stored once for each member, under that member's path. Cluster c1
  // therefore has two rows but must still give one inbox item.
  for (const auto& member : exact["members"]) record_finding(module, tree.scan_id, "cluster", member["path"], exact);
  // Here the kept member is the second one, n2.png, so n1.png becomes the item. Together with c1
  // this shows that the index decides and not the position in the list.
  Json near = {{"id", "c2"},
               {"kind", "image"},
               {"strategy", "near dHash"},
               {"recommendedKeepIndex", 1},
               {"members",
                {{{"path", tree.path("n1.png")}, {"sizeBytes", 5}, {"score", 1}},
                 {{"path", tree.path("n2.png")}, {"sizeBytes", 5}, {"score", 2}}}}};
  for (const auto& member : near["members"]) record_finding(module, tree.scan_id, "cluster", member["path"], near);
  // A finding for a file that is not indexed (gone since) proposes nothing.
  record_finding(module, tree.scan_id, "junk", tree.path("gone.wav"),
                 {{"path", tree.path("gone.wav")}, {"confidence", 1.0}, {"reasons", {"Zero bytes"}}});

  // The page's copy names a file outside the library: it is not believed.
  Json forged = {{"junk", {{{"path", "/etc/passwd"}, {"confidence", 1.0}, {"reasons", {"forged"}}}}}};
  // The forged result is passed where a page would send its scan result. With merge and
  // includeRename off, the open items come from the recorded findings and no rename candidates are
  // mixed in.
  module.ok("catalog_index_scan",
            {{"paths", {tree.root.string()}}, {"scanResult", forged}, {"merge", false}, {"includeRename", false}});
  auto inbox = module.ok("catalog_list_inbox", {{"status", "open"},
                                                {"kinds", {"exact_duplicate", "perceptual_duplicate", "junk"}},
                                                {"limit", 500},
                                                {"offset", 0}});
  // An item id is its kind, a colon and the full path. Neither b1.wav nor n2.png appears, because
  // they are the members to keep.
  EXPECT_EQ(ids_of(inbox["items"]),
            (std::set<std::string>{"exact_duplicate:" + tree.path("b2.wav"),
                                   "perceptual_duplicate:" + tree.path("n1.png"), "junk:" + tree.path("quiet.wav")}));
  // One exact copy, one near copy and one junk file make three. The finding for gone.wav and the
  // forged path add nothing to the total.
  EXPECT_EQ(inbox["total"], 3);
  for (const auto& item : inbox["items"]) {
    if (item["kind"] == "exact_duplicate") {
      // Despite its name, keepScore holds the score of the member the item is about: 1.25 for
      // b2.wav, not 2.5 for the kept b1.wav.
      EXPECT_EQ(item["keepScore"], 1.25);
      EXPECT_EQ(item["proposedAction"], "remove_duplicate");
    }
    // A near match waits for a person: it is an outlier.
    if (item["kind"] == "perceptual_duplicate") {
      EXPECT_EQ(item["proposedAction"], "review");
    }
  }
  // The same query narrowed by proposed action. Of the three items only the near match has
  // "review", so the filter must drop the other two.
  auto outliers = module.ok("catalog_list_inbox", {{"status", "open"},
                                                   {"kinds", {"exact_duplicate", "perceptual_duplicate", "junk"}},
                                                   {"proposedActions", {"review"}},
                                                   {"limit", 500},
                                                   {"offset", 0}});
  EXPECT_EQ(ids_of(outliers["items"]), (std::set<std::string>{"perceptual_duplicate:" + tree.path("n1.png")}));

  auto review = module.ok("catalog_hydrate_review", {{"status", "open"}});
  EXPECT_EQ(review["fromCatalog"], true);
  // The inbox count is the sum of the two below: the exact and the near match both fall under
  // dedupe (2), and quiet.wav is junk (1).
  EXPECT_EQ(review["counts"]["inbox"], 3);
  EXPECT_EQ(review["counts"]["dedupe"], 2);
  EXPECT_EQ(review["counts"]["junk"], 1);
  EXPECT_EQ(review["junk"][0]["path"], tree.path("quiet.wav"));

  // Applied items leave the open inbox, by id or by path.
  module.ok("catalog_mark_applied",
            {{"itemIds", {"exact_duplicate:" + tree.path("b2.wav")}}, {"appliedPaths", {tree.path("quiet.wav")}}});
  // The duplicate was marked by its id and the junk file by its path alone, so a total of 0 proves
  // that both ways of marking work.
  auto after = module.ok("catalog_list_inbox",
                         {{"status", "open"}, {"kinds", {"exact_duplicate", "junk"}}, {"limit", 500}, {"offset", 0}});
  EXPECT_EQ(after["total"], 0);
  // Three open items less the two applied leave the near match, which was not marked.
  EXPECT_EQ(module.ok("catalog_hydrate_review", {{"status", "open"}})["counts"]["inbox"], 1);
}

// A failed measurement is kept as a finding with null values and an error text. The review list
// has to show it, while the inbox must not offer an action for it.
TEST(CatalogInbox, ReviewListsUnmeasuredFilesWithTheirErrorButProposesNothingForThem) {
  // The dash sorts before the letter m, yet the list expected below has measured.wav first, so the
  // review list is not in plain path order.
  IndexedTree tree({"measured.wav", "-unmeasured.wav"});
  auto& module = *tree.module;
  Json measured = {
      {"path", tree.path("measured.wav")}, {"integratedLufs", -20.5}, {"loudnessRangeLu", 3.0}, {"truePeakDbtp", -2.0}};
  // The three measurements are explicit nulls and not left out, and the comparison below expects
  // them back in that form.
  Json unmeasured = {{"path", tree.path("-unmeasured.wav")},
                     {"integratedLufs", nullptr},
                     {"loudnessRangeLu", nullptr},
                     {"truePeakDbtp", nullptr},
                     {"error", "ffmpeg not found"}};
  record_finding(module, tree.scan_id, "loudness", tree.path("measured.wav"), measured);
  record_finding(module, tree.scan_id, "loudness", tree.path("-unmeasured.wav"), unmeasured);
  // A file no longer in the library is not listed at all.
  record_finding(module, tree.scan_id, "loudness", tree.path("gone.wav"),
                 {{"path", tree.path("gone.wav")}, {"integratedLufs", nullptr}, {"error", "ffmpeg not found"}});
  // No scanResult is sent, so the inbox can only be built from the rows recorded above.
  module.ok("catalog_index_scan", {{"paths", {tree.root.string()}}, {"merge", false}, {"includeRename", false}});

  auto review = module.ok("catalog_hydrate_review", {{"status", "open"}});
  // Compares whole objects, so every field has to come back unchanged. The list has two entries
  // and not three because gone.wav is not in the index.
  EXPECT_EQ(review["loudness"], Json::array({measured, unmeasured}));
  EXPECT_EQ(review["counts"]["loudness"], 2);
  EXPECT_EQ(review["counts"]["inbox"], 1);  // only the measured file has something to level

  // Once the measured file is levelled, the unmeasured one still says why it was not.
  module.ok("catalog_mark_applied", {{"itemIds", {"loudness:" + tree.path("measured.wav")}}});
  // Marking the item as applied also takes its finding out of the review list. The unmeasured file
  // never had an inbox item to mark, so it stays.
  EXPECT_EQ(module.ok("catalog_hydrate_review", {{"status", "open"}})["loudness"], Json::array({unmeasured}));
}

// Seven files in one, three in two and one in one-more give eleven rename candidates. The counts
// below are all derived from that split.
TEST(CatalogInbox, PagesFiltersByRootPrefixAndAddsRenameCandidates) {
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back("one/f" + std::to_string(i) + ".txt");
  for (int i = 0; i < 3; ++i) names.push_back("two/g" + std::to_string(i) + ".txt");
  names.push_back("one-more/h.txt");  // shares the text "one" but is another folder
  IndexedTree tree(names);
  auto& module = *tree.module;
  module.ok("catalog_index_scan", {{"paths", {tree.root.string()}}, {"merge", false}, {"includeRename", true}});
  // Calls the inbox with a page of 4 rename items from offset 0. Fields in extra replace these
  // defaults, so a caller names only what differs.
  auto list = [&](const Json& extra) {
    Json payload = {{"status", "open"}, {"kinds", {"rename"}}, {"limit", 4}, {"offset", 0}};
    payload.update(extra);
    return module.ok("catalog_list_inbox", payload);
  };
  auto first = list(Json::object());
  EXPECT_EQ(first["total"], 11);
  // The page is cut at the limit of 4 while total still counts all eleven matches.
  EXPECT_EQ(first["items"].size(), 4u);
  std::set<std::string> seen;
  // Offsets 0, 4 and 8 give pages of 4, 4 and 3. A failed insert means that an id was on two
  // pages, and the size check after the loop catches ids that were on none.
  for (int offset = 0; offset < 11; offset += 4) {
    for (const auto& id : ids_of(list({{"offset", offset}})["items"])) EXPECT_TRUE(seen.insert(id).second) << id;
  }
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_EQ(list({{"rootFilter", (tree.root / "one").string()}, {"limit", 500}})["total"], 7);
  // A trailing slash on the folder makes no difference to the match.
  EXPECT_EQ(list({{"rootFilter", (tree.root / "two").string() + "/"}, {"limit", 500}})["total"], 3);
  // Filter values are bound, never spliced into the query.
  EXPECT_EQ(list({{"rootFilter", "x' OR '1'='1"}})["total"], 0);
  EXPECT_EQ(list({{"kinds", {"rename') OR ('1'='1"}}})["total"], 0);

  // Without merge a new index replaces the open items under the paths.
  module.ok("catalog_index_scan",
            {{"paths", {(tree.root / "two").string()}}, {"merge", false}, {"includeRename", false}});
  // The three open items under two are dropped and, with includeRename off, none are added: 11 - 3
  // = 8. Items outside the given path are untouched.
  EXPECT_EQ(list({{"limit", 500}})["total"], 8);
  // With merge the others stay and the found ones are added again.
  module.ok("catalog_index_scan",
            {{"paths", {(tree.root / "two").string()}}, {"merge", true}, {"includeRename", true}});
  // The three candidates under two come back, 8 + 3 = 11, and the eight that were open are neither
  // lost nor doubled.
  EXPECT_EQ(list({{"limit", 500}})["total"], 11);
  // An empty path list is refused. The test uses call here because it needs the reply of a failing
  // command, where ok is for commands that should succeed.
  EXPECT_FALSE(module.call("catalog_index_scan", {{"paths", Json::array()}})["ok"].get<bool>());
}

// A folder on another file system (a memory file system), removed after.
struct OtherFileSystemDir {
  // Stays empty when the folder could not be made, so a test must check it before use, as the
  // apply test does with its first assertion.
  fs::path path;
  OtherFileSystemDir() {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/dev/shm/norvo-review-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~OtherFileSystemDir() {
    // The overload that takes an error code reports failure there and does not throw, which
    // matters in a destructor. With an empty path there is nothing to remove.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Files under person_root belong to "Grandma" and are placed by the template: an image from 2011
// named photo.jpg goes to Grandma/image/2011/photo.jpg below the archive. The archive root is
// given with a trailing slash and the outlier root without one.
Json organize_payload(const fs::path& archive, const fs::path& outliers, const fs::path& person_root) {
  return {{"includeKinds", {"rename", "metadata", "loudness", "trim_silence"}},
          {"includeOrganizeKeepers", true},
          {"organize",
           {{"archiveRoot", archive.string() + "/"},
            {"archiveTemplate", "{person}/{mediaKind}/{year}/{name}.{ext}"},
            {"outlierRoot", outliers.string()},
            {"personMap", {{person_root.string(), "Grandma"}}}}}};
}

// The organise row of a kept file.
Json row_for(const Json& plan, const std::string& source) {
  // The kind is checked as well as the path, because the plan also takes in inbox kinds such as
  // rename. If no keeper row matches, the result is a null value, and the callers that depend on a
  // row assert is_object first.
  for (const auto& row : plan["rows"]) {
    if (row["sourcePath"] == source && row["kind"] == "keeper") return row;
  }
  return Json();
}

// Three files cover the cases: a photo dated by EXIF, a song dated by its file time whose name is
// taken, and a file that belongs to no person.
TEST(CatalogPlan, KeepersGoToThePersonsArchiveByTemplateAndOthersToOutliers) {
  TempDir dir;
  fs::path root = dir.path() / "library";
  fs::create_directories(root / "gran" / "sub");
  fs::create_directories(root / "misc");
  run_capture({"convert", "-size", "8x8", "xc:blue", (root / "gran" / "sub" / "photo.jpg").string()});
  // The year must come from this date, since the file itself was written just now. Without
  // -overwrite_original, exiftool would leave a backup file beside the photo.
  run_capture({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2011:05:04 10:00:00",
               (root / "gran" / "sub" / "photo.jpg").string()});
  make_sine(root / "gran" / "song.wav", 0.2);
  // The generated song is given no recording date, so its file time is set to 2016 to make the
  // year in the destination predictable.
  run_capture({"touch", "-d", "2016-03-01 12:00", (root / "gran" / "song.wav").string()});
  make_sine(root / "misc" / "stray.wav", 0.2);
  fs::path archive = dir.path() / "archive";
  // The first natural destination of the song is taken already.
  write_bytes(archive / "Grandma" / "audio" / "2016" / "song.wav", "older song\n");

  CatalogModule module(dir.path());
  module.ok("scan_folder", {{"paths", {root.string()}}, {"categories", Json::object()}, {"includeAllFiles", true}});
  // No catalog_index_scan has run in this test, so the inbox is empty and the rows come from the
  // keepers alone.
  auto plan = module.ok("catalog_build_plan", organize_payload(archive, dir.path() / "outliers", root / "gran"));
  auto photo = row_for(plan, (root / "gran" / "sub" / "photo.jpg").string());
  EXPECT_EQ(photo["id"], "keeper:" + (root / "gran" / "sub" / "photo.jpg").string());
  EXPECT_EQ(photo["action"], "move");
  EXPECT_EQ(photo["destinationPath"], (archive / "Grandma" / "image" / "2011" / "photo.jpg").string());
  auto song = row_for(plan, (root / "gran" / "song.wav").string());
  // The name song.wav is taken in the 2016 folder, so a number goes before the extension. The plan
  // settles this clash in advance; one that appears later is left to the apply step.
  EXPECT_EQ(song["destinationPath"], (archive / "Grandma" / "audio" / "2016" / "song (2).wav").string());
  // stray.wav lies outside gran and has no person, so it goes directly into the outlier folder,
  // without the template's subfolders, and waits for review.
  auto stray = row_for(plan, (root / "misc" / "stray.wav").string());
  EXPECT_EQ(stray["action"], "review");
  EXPECT_EQ(stray["destinationPath"], (dir.path() / "outliers" / "stray.wav").string());
  EXPECT_EQ(plan["summary"]["byAction"]["move"], 2);
  EXPECT_EQ(plan["summary"]["byAction"]["review"], 1);
  EXPECT_EQ(plan["summary"]["total"], plan["rows"].size());

  // A person label cannot step out of the archive.
  auto escaping = organize_payload(archive, dir.path() / "outliers", root / "gran");
  escaping["organize"]["personMap"] = {{(root / "gran").string(), "../../etc"}};
  auto guarded = module.ok("catalog_build_plan", escaping);
  auto guarded_song = row_for(guarded, (root / "gran" / "song.wav").string());
  // rfind with position 0 tests for a prefix. Joining an empty name adds the closing slash, so a
  // sibling folder whose name merely begins with "archive" would not pass.
  EXPECT_EQ(guarded_song["destinationPath"].get<std::string>().rfind((archive / "").string(), 0), 0u)
      << guarded_song.dump();
  // The prefix test is not enough: a path such as archive/../../etc also starts with the archive,
  // so each part is checked for "..".
  for (const auto& part : fs::path(guarded_song["destinationPath"].get<std::string>())) EXPECT_NE(part, "..");

  // Without keepers the organise stage plans only its inbox.
  auto without = organize_payload(archive, dir.path() / "outliers", root / "gran");
  without["includeOrganizeKeepers"] = false;
  EXPECT_EQ(module.ok("catalog_build_plan", without)["summary"]["total"], 0);
}

// The order is plan, disturb, apply, read the journal, repeat on another file system, undo, and
// plan again. Later steps use files and paths left by earlier ones, so moving a block changes what
// the rest sees.
TEST(CatalogApplyPlan, MovesWithoutReplacingAndCopiesVerifiedAcrossFileSystems) {
  TempDir dir;
  OtherFileSystemDir other;
  ASSERT_FALSE(other.path.empty());
  fs::path root = dir.path() / "library";
  fs::create_directories(root / "gran");
  make_sine(root / "gran" / "same.wav", 0.2);
  make_sine(root / "gran" / "far.wav", 0.3);
  make_sine(root / "gran" / "taken.wav", 0.25);
  make_sine(root / "misc.wav", 0.2);
  CatalogModule module(dir.path());
  module.ok("scan_folder", {{"paths", {root.string()}}, {"categories", Json::object()}, {"includeAllFiles", true}});

  // Creates the open rename items which are later checked to follow a moved file to its new path
  // and back.
  module.ok("catalog_index_scan", {{"paths", {root.string()}}, {"includeRename", true}});
  // Same file system: the archive beside the library.
  fs::path archive = dir.path() / "archive";
  auto plan = module.ok("catalog_build_plan", organize_payload(archive, dir.path() / "outliers", root / "gran"));
  auto same = row_for(plan, (root / "gran" / "same.wav").string());
  auto taken = row_for(plan, (root / "gran" / "taken.wav").string());
  ASSERT_TRUE(same.is_object());
  ASSERT_TRUE(taken.is_object());
  // Read before the apply, because the source is gone afterwards and the bytes are needed for
  // comparison after both the move and the undo.
  std::string same_bytes = read_all(root / "gran" / "same.wav");
  // Something appears at the destination after the plan was built.
  write_bytes(taken["destinationPath"].get<std::string>(), "arrived meanwhile\n");
  // Three moves are sent, each with a different fate: same.wav can move, taken.wav finds its
  // destination occupied, and misc.wav is paired with a destination that is in no plan.
  Json moves = Json::array();
  for (const auto& row : {same, taken}) {
    moves.push_back({{"sourcePath", row["sourcePath"]}, {"destinationPath", row["destinationPath"]}});
  }
  // A move the plan never proposed is refused.
  moves.push_back({{"sourcePath", (root / "misc.wav").string()}, {"destinationPath", (dir.path() / "x.wav").string()}});
  auto applied = module.ok("catalog_apply_plan", {{"moves", moves}});
  // A refusal counts as skipped and not as failed, and one refused move does not stop the others.
  // Both refusals are still explained in errors, which therefore has two entries.
  EXPECT_EQ(applied["applied"], 1);
  EXPECT_EQ(applied["skipped"], 2);
  EXPECT_EQ(applied["failed"], 0);
  EXPECT_EQ(read_all(same["destinationPath"].get<std::string>()), same_bytes);
  EXPECT_FALSE(fs::exists(root / "gran" / "same.wav"));
  EXPECT_EQ(read_all(taken["destinationPath"].get<std::string>()), "arrived meanwhile\n");
  EXPECT_TRUE(fs::exists(root / "gran" / "taken.wav"));
  EXPECT_TRUE(fs::exists(root / "misc.wav"));
  EXPECT_FALSE(fs::exists(dir.path() / "x.wav"));
  EXPECT_EQ(applied["errors"].size(), 2u);

  // The journal lies in a private folder of the module's data, not in the
  // shared temporary folder.
  fs::path journal = applied["undoJournalPath"].get<std::string>();
  EXPECT_EQ(journal.parent_path(), dir.path() / "data" / "norvo-suite" / "cleanup" / "journals");
  // The mask keeps only the permission bits for owner, group and others, which must be exactly
  // 0700.
  EXPECT_EQ(fs::status(journal.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  Json recorded = Json::parse(read_all(journal));
  // The journal holds the one move that was made. The two skipped moves must not appear, or an
  // undo would try to reverse something that never happened.
  ASSERT_EQ(recorded["entries"].size(), 1u);
  EXPECT_EQ(recorded["entries"][0]["from"], same["sourcePath"]);
  EXPECT_EQ(recorded["entries"][0]["to"], same["destinationPath"]);
  // The library follows the moved file.
  EXPECT_EQ(module.sql("SELECT count(*) FROM files WHERE path = '" + same["destinationPath"].get<std::string>() + "'"),
            "1");

  // Its open proposals follow it.
  auto renames =
      module.ok("catalog_list_inbox", {{"status", "open"}, {"kinds", {"rename"}}, {"limit", 500}, {"offset", 0}});
  // The id contains the path, so following the file means that the item has a new id and the old
  // one no longer exists.
  EXPECT_TRUE(ids_of(renames["items"]).contains("rename:" + same["destinationPath"].get<std::string>()));
  EXPECT_FALSE(ids_of(renames["items"]).contains("rename:" + same["sourcePath"].get<std::string>()));

  // Another file system: copied, compared, then the original removed.
  auto across =
      module.ok("catalog_build_plan", organize_payload(other.path / "archive", other.path / "outliers", root / "gran"));
  auto far = row_for(across, (root / "gran" / "far.wav").string());
  ASSERT_TRUE(far.is_object());
  std::string far_bytes = read_all(root / "gran" / "far.wav");
  // A rename keeps the modification time by itself, but a copy gets a new one unless it is set, so
  // the time is noted before the original disappears.
  auto mtime_before = fs::last_write_time(root / "gran" / "far.wav");
  // The test does not create this folder, so the apply has to, and the space in its name must
  // survive in the returned journal path.
  fs::path journals = dir.path() / "my journals";
  auto copied =
      module.ok("catalog_apply_plan",
                {{"moves", {{{"sourcePath", far["sourcePath"]}, {"destinationPath", far["destinationPath"]}}}},
                 {"journalBaseDir", journals.string()}});
  EXPECT_EQ(copied["applied"], 1);
  fs::path landed = far["destinationPath"].get<std::string>();
  EXPECT_EQ(read_all(landed), far_bytes);
  EXPECT_EQ(fs::last_write_time(landed), mtime_before);
  EXPECT_FALSE(fs::exists(root / "gran" / "far.wav"));
  EXPECT_EQ(fs::path(copied["undoJournalPath"].get<std::string>()).parent_path(), journals);
  // No hidden partial copy is left beside it.
  std::size_t entries = 0;
  // The iterator also returns names that start with a dot, so a leftover partial copy would raise
  // the count to 2.
  for (const auto& entry : fs::directory_iterator(landed.parent_path())) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);

  // "Undo changes" reverts the plan's move through the same journal every
  // apply writes.
  auto undone = module.ok("revert_apply_journal", {{"journalPath", journal.string()}});
  // This is the journal of the first apply, which has one entry. The later copy to the other file
  // system went to a journal of its own.
  EXPECT_EQ(undone["reverted"], 1);
  EXPECT_EQ(read_all(root / "gran" / "same.wav"), same_bytes);
  EXPECT_FALSE(fs::exists(same["destinationPath"].get<std::string>()));
  // The library and the file's proposals are back at its old path, and the
  // next plan moves it again.
  EXPECT_EQ(module.sql("SELECT count(*) FROM files WHERE path = '" + same["sourcePath"].get<std::string>() + "'"), "1");
  // Checked besides the old path so that an undo which added a row without removing the moved one
  // would be noticed.
  EXPECT_EQ(module.sql("SELECT count(*) FROM files WHERE path = '" + same["destinationPath"].get<std::string>() + "'"),
            "0");
  renames = module.ok("catalog_list_inbox", {{"status", "open"}, {"kinds", {"rename"}}, {"limit", 500}, {"offset", 0}});
  EXPECT_TRUE(ids_of(renames["items"]).contains("rename:" + same["sourcePath"].get<std::string>()));
  EXPECT_FALSE(ids_of(renames["items"]).contains("rename:" + same["destinationPath"].get<std::string>()));
  // The undo has to restore the state that planning reads too: with a stale path in the index
  // there would be no keeper row for same.wav.
  auto replanned = module.ok("catalog_build_plan", organize_payload(archive, dir.path() / "outliers", root / "gran"));
  auto again = row_for(replanned, same["sourcePath"].get<std::string>());
  ASSERT_TRUE(again.is_object()) << replanned.dump(2);
  auto reapplied =
      module.ok("catalog_apply_plan",
                {{"moves", {{{"sourcePath", again["sourcePath"]}, {"destinationPath", again["destinationPath"]}}}}});
  // The undo emptied the destination, so the same kind of move succeeds again and is not skipped
  // as occupied.
  EXPECT_EQ(reapplied["applied"], 1) << reapplied.dump(2);
}

// The four files move from undecided to marked as the test goes on, and at each stage the three
// counts must still add up to 4.
TEST(CatalogPreserve, ListsIndexedFilesByMarkAndSearchesLiterally) {
  IndexedTree tree({"keep/a.wav", "keep/b.wav", "100%/c.wav", "other/d.wav"});
  auto& module = *tree.module;
  auto all = module.ok("catalog_list_preserve_items", {{"limit", 100}, {"offset", 0}});
  EXPECT_EQ(all["total"], 4);
  EXPECT_EQ(all["counts"], Json({{"preserved", 0}, {"skipped", 0}, {"undecided", 4}}));
  EXPECT_EQ(all["items"][0]["preserveStatus"], "undecided");
  EXPECT_EQ(all["items"][0]["online"], true);

  // The third id is a real path but not an indexed file. It is left out without failing the call,
  // so the two valid files are still marked.
  module.ok("catalog_set_preserve_mark",
            {{"fileIds", {tree.path("keep/a.wav"), tree.path("keep/b.wav"), "/etc/passwd"}}, {"status", "preserved"}});
  module.ok("catalog_set_preserve_mark", {{"fileIds", {tree.path("other/d.wav")}}, {"status", "skipped"}});
  auto preserved = module.ok("catalog_list_preserve_items", {{"status", "preserved"}, {"limit", 100}, {"offset", 0}});
  // The total follows the status filter, while the counts below cover the whole catalog whatever
  // filter is given: 2 + 1 + 1 = 4.
  EXPECT_EQ(preserved["total"], 2);
  EXPECT_EQ(preserved["counts"], Json({{"preserved", 2}, {"skipped", 1}, {"undecided", 1}}));
  // Only files the catalog holds take a mark.
  EXPECT_EQ(module.sql("SELECT count(*) FROM preserve_marks"), "3");
  auto undecided = module.ok("catalog_list_preserve_items", {{"status", "undecided"}, {"limit", 100}, {"offset", 0}});
  // Asserted, not merely expected, because the next line reads the first item.
  ASSERT_EQ(undecided["items"].size(), 1u);
  EXPECT_EQ(undecided["items"][0]["name"], "c.wav");
  // "%" is a character to find, not a wildcard.
  auto percent = module.ok("catalog_list_preserve_items", {{"search", "100%"}, {"limit", 100}, {"offset", 0}});
  EXPECT_EQ(percent["total"], 1);
  auto paged = module.ok("catalog_list_preserve_items", {{"limit", 3}, {"offset", 3}});
  // Four files with offset 3 leave one for the last page, although the limit is 3.
  EXPECT_EQ(paged["items"].size(), 1u);
  // "gone" is not a known status, so the call must fail and not store it as a mark.
  EXPECT_FALSE(
      module.call("catalog_set_preserve_mark", {{"fileIds", {tree.path("keep/a.wav")}}, {"status", "gone"}})["ok"]
          .get<bool>());
}

TEST(CatalogPreserve, ExtensionsMatchTheNamesEndingInAnyLetterCase) {
  // Two names are traps: notes.jpg.txt has .jpg in the middle only, and the file called jpg has no
  // dot, so neither counts as a JPEG.
  IndexedTree tree({"IMG_1.JPG", "scan.Png", "song.mp3", "notes.jpg.txt", "jpg"});
  auto& module = *tree.module;
  auto photos = module.ok("catalog_list_preserve_items", {{"extensions", {"jpg", "jpeg", "png"}}, {"limit", 100}});
  EXPECT_EQ(ids_of(photos["items"]), std::set<std::string>({tree.path("IMG_1.JPG"), tree.path("scan.Png")}));
  EXPECT_EQ(photos["total"], 2);
  // Sizes and times come from the index.
  EXPECT_EQ(photos["items"][0]["sizeBytes"], std::string("content of IMG_1.JPG\n").size());
  EXPECT_GT(photos["items"][0]["modifiedAt"].get<std::int64_t>(), 0);
  // The wanted extensions may be in capitals and may carry a leading dot: MP3 finds song.mp3 and
  // .TXT finds notes.jpg.txt.
  auto upper = module.ok("catalog_list_preserve_items", {{"extensions", {"MP3", ".TXT"}}, {"limit", 100}});
  EXPECT_EQ(ids_of(upper["items"]), std::set<std::string>({tree.path("song.mp3"), tree.path("notes.jpg.txt")}));
}

}  // namespace
}  // namespace norvo::test
