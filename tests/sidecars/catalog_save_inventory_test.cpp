// Save inventories on folders made at test time: the kinds found, the piles
// to review, what could not be read or was left out, the file check with
// camera dates from EXIF, exact copies across inventories, and folder
// inspection.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalog_save_session.hpp"
#include "support/permissions.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Makes a real image that camera tools can read. With an empty date no EXIF is written at all, and
// the model is then ignored.
void make_photo(const fs::path& path, const std::string& taken, const std::string& model, int size = 64) {
  fs::create_directories(path.parent_path());
  // ImageMagick's plasma pattern is random, so two photos of the same size still differ in
  // content. The size argument also drives the file size, which keeps larger ones out of the
  // tiny-image pile.
  run_capture({"convert", "-size", std::to_string(size) + "x" + std::to_string(size), "plasma:", path.string()});
  if (!taken.empty()) {
    run_capture({"exiv2", "-M", "set Exif.Photo.DateTimeOriginal " + taken, "-M", "set Exif.Image.Make Canon", "-M",
                 "set Exif.Image.Model " + model, "mo", path.string()});
  }
}

// Lets a test look up entries by name whatever their order. Entries with the same key collapse to
// the last one, and a missing key reads as null in the tests, so the expectation on it fails.
std::map<std::string, Json> by_key(const Json& list, const std::string& key) {
  std::map<std::string, Json> found;
  for (const auto& entry : list) found[entry[key].get<std::string>()] = entry;
  return found;
}

// Twelve entries are made, but eight count as seen: five images, one video, one song and one
// letter. The program, the two skipped folders and the link are accounted for under coverage.
TEST(CatalogSaveInventory, FindsTheFourKindsWithPilesGapsAndCameraDates) {
  TempDir dir;
  fs::path root = dir.path() / "Phone export";
  make_photo(root / "DCIM" / "IMG_0001.jpg", "2019:07:04 10:00:00", "Canon EOS 80D", 300);
  make_photo(root / "DCIM" / "IMG_0002.jpg", "2019:07:05 11:00:00", "Canon EOS 80D", 300);
  // This file and the ones below are just repeated letters, so their kind has to be found from the
  // name and not from the content.
  write_bytes(root / "Screenshots" / "Screenshot_20200101-101010.png", std::string(40000, 's'));
  write_bytes(root / "WhatsApp" / "IMG-20190101-WA0001.jpg", std::string(40000, 'w'));
  write_bytes(root / "icons" / "tiny.png", std::string(500, 't'));
  write_bytes(root / "clips" / "VID_20180302_120000.mp4", std::string(50000, 'v'));
  write_bytes(root / "music" / "song.mp3", std::string(3000, 'm'));
  write_bytes(root / "papers" / "letter.pdf", std::string(2000, 'd'));
  write_bytes(root / "papers" / "program.exe", std::string(2000, 'x'));
  write_bytes(root / "project" / "node_modules" / "logo.png", std::string(30000, 'n'));
  write_bytes(root / ".cache" / "thumb.jpg", std::string(30000, 'c'));
  // A link out of the source tree. Following it would bring in files that do not belong to the
  // source, so it is reported as unreadable instead.
  fs::create_symlink("/etc", root / "elsewhere");

  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, root);
  EXPECT_EQ(inventory["status"], "complete");
  EXPECT_EQ(inventory["filesSeen"], 8);
  auto categories = by_key(inventory["categories"], "category");
  // The two photos, the screenshot, the WhatsApp picture and the tiny icon. Being in a review pile
  // does not take a file out of its category.
  EXPECT_EQ(categories["image"]["count"], 5);
  EXPECT_EQ(categories["video"]["count"], 1);
  EXPECT_EQ(categories["video"]["bytes"], 50000);
  EXPECT_EQ(categories["audio"]["count"], 1);
  EXPECT_EQ(categories["document"]["count"], 1);

  auto piles = by_key(inventory["reviewPile"], "reason");
  EXPECT_EQ(piles.size(), 3u);
  EXPECT_EQ(piles["screenshot"]["count"], 1);
  EXPECT_EQ(piles["whatsapp"]["count"], 1);
  EXPECT_EQ(piles["tiny-image"]["count"], 1);
  EXPECT_EQ(piles["tiny-image"]["bytes"], 500);

  const Json& coverage = inventory["coverage"];
  // program.exe is the one file filtered by type. The two skipped directories are node_modules and
  // .cache, whose pictures are not counted anywhere above.
  EXPECT_EQ(coverage["filteredFileCount"], 1);
  EXPECT_EQ(coverage["skippedDirectoryCount"], 2);
  EXPECT_EQ(coverage["unreadableCount"], 1);
  EXPECT_EQ(coverage["unreadableSamples"][0]["code"], "SYMLINK_NOT_FOLLOWED");
  EXPECT_EQ(coverage["unreadableSamples"][0]["path"], (root / "elsewhere").string());

  EXPECT_EQ(inventory["enrichment"]["status"], "complete");
  // Matches filesSeen, so each file that was counted has also been hashed.
  EXPECT_EQ(inventory["enrichment"]["hashed"], 8);
  EXPECT_EQ(inventory["enrichment"]["pending"], 0);
  // Both photos name the same camera, so they give one hint and not two.
  ASSERT_EQ(inventory["cameraHints"].size(), 1u);
  EXPECT_EQ(inventory["cameraHints"][0], (Json{{"make", "Canon"}, {"model", "Canon EOS 80D"}}));

  // File ids start at 1, so skipping two files makes 3 the first id on the page. The total still
  // covers all eight.
  auto page = module.ok("catalog_list_save_inventory_files",
                        {{"inventoryId", inventory["id"]}, {"offset", 2}, {"limit", 3}});
  EXPECT_EQ(page["total"], 8);
  ASSERT_EQ(page["files"].size(), 3u);
  EXPECT_EQ(page["files"][0]["id"], 3);

  auto labelled = module.ok("catalog_set_save_inventory_label", {{"inventoryId", inventory["id"]}, {"label", "  Mom's phone "}});
  EXPECT_EQ(labelled["inventory"]["label"], "Mom's phone");
  // An unknown inventory is a successful reply holding null, not an error.
  EXPECT_EQ(module.ok("catalog_get_save_inventory", {{"inventoryId", "inventory-unknown"}})["inventory"], nullptr);
}

TEST(CatalogSaveInventory, UnreadableFoldersAndAMissingSourceAreReported) {
  TempDir dir;
  fs::path root = dir.path() / "source";
  write_bytes(root / "a.jpg", std::string(30000, 'a'));
  write_bytes(root / "locked" / "b.jpg", std::string(30000, 'b'));
  CatalogModule module(dir.path());

  auto missing = module.call("catalog_start_save_inventory", {{"rootPath", (dir.path() / "gone").string()}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "This source folder could not be opened. Reconnect it or choose another.");

  // Permission bits do not stop such a user, so the rest would prove nothing. The check sits after
  // the missing-folder part, which works for any user.
  if (bypasses_file_permissions()) GTEST_SKIP() << kRunsWithoutRootOverride;
  fs::permissions(root / "locked", fs::perms::none);
  Json inventory = scanned_inventory(module, root);
  // Given back before the expectations, so that the folder can be opened again when the temporary
  // tree is removed.
  fs::permissions(root / "locked", fs::perms::owner_all);
  EXPECT_EQ(inventory["coverage"]["unreadableCount"], 1);
  EXPECT_EQ(inventory["coverage"]["unreadableSamples"][0]["code"], "EACCES");
}

// Three files share their content and b.jpg has the same size but other bytes, so a comparison by
// size alone would give wrong counts.
TEST(CatalogSaveInventory, ExactCopiesAcrossInventoriesKeepTheShortestPath) {
  TempDir dir;
  std::string same(40000, 'x');
  write_bytes(dir.path() / "card" / "a.jpg", same);
  write_bytes(dir.path() / "card" / "backup" / "old" / "a-copy.jpg", same);
  write_bytes(dir.path() / "card" / "b.jpg", std::string(40000, 'y'));
  write_bytes(dir.path() / "laptop" / "Pictures" / "deep" / "a.jpg", same);
  CatalogModule module(dir.path());
  Json card = scanned_inventory(module, dir.path() / "card");
  Json laptop = scanned_inventory(module, dir.path() / "laptop");

  // Within the card, a.jpg is kept and its backup is the one copy. The duplicate bytes count
  // copies only, so they are 40000 and not 80000.
  auto alone = module.ok("catalog_find_save_duplicates", {{"inventoryIds", {card["id"]}}});
  EXPECT_EQ(alone["uncheckedFiles"], 0);
  EXPECT_EQ(alone["duplicateCount"], 1);
  EXPECT_EQ(alone["duplicateBytes"], 40000);
  EXPECT_EQ(alone["samples"][0]["keeper"]["relativePath"], "a.jpg");
  EXPECT_EQ(alone["samples"][0]["copies"][0]["relativePath"], "backup/old/a-copy.jpg");

  auto both = module.ok("catalog_find_save_duplicates", {{"inventoryIds", {card["id"], laptop["id"]}}});
  // The three equal files form one group across both sources: one is kept and two are copies, one
  // in each source.
  EXPECT_EQ(both["duplicateCount"], 2);
  auto sources = by_key(both["bySource"], "sourceLabel");
  EXPECT_EQ(sources["card"]["duplicateCount"], 1);
  EXPECT_EQ(sources["laptop"]["duplicateCount"], 1);
  // The card's a.jpg has a shorter relative path than Pictures/deep/a.jpg, so the card keeps its
  // file when the laptop is added.
  EXPECT_EQ(both["samples"][0]["keeper"]["sourceLabel"], "card");
}

TEST(CatalogSaveFolder, InspectionNamesTheVolumeAndFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "two");
  fs::create_directory_symlink(dir.path() / "one", dir.path() / "link to one");
  CatalogModule module(dir.path());
  auto one = module.ok("catalog_inspect_save_folder", {{"path", (dir.path() / "one").string()}});
  auto two = module.ok("catalog_inspect_save_folder", {{"path", (dir.path() / "two").string()}});
  auto link = module.ok("catalog_inspect_save_folder", {{"path", (dir.path() / "link to one").string()}});
  EXPECT_EQ(one["availability"], "available");
  EXPECT_FALSE(one["directoryIdentity"].get<std::string>().empty());
  EXPECT_GT(one["availableBytes"].get<std::int64_t>(), 0);
  // The two folders are siblings, so an identity that only named the volume would be the same for
  // both.
  EXPECT_NE(one["directoryIdentity"], two["directoryIdentity"]);
  // Opening a folder through a link must lead to the same identity, so one folder is not taken for
  // two sources.
  EXPECT_EQ(link["directoryIdentity"], one["directoryIdentity"]);
  EXPECT_EQ(link["resolvedPath"], fs::canonical(dir.path() / "one").string());

  // Unlike starting an inventory, inspecting an absent folder succeeds and reports it as
  // unavailable, with an empty identity.
  auto missing = module.ok("catalog_inspect_save_folder", {{"path", (dir.path() / "absent").string()}});
  EXPECT_EQ(missing["availability"], "unavailable");
  EXPECT_EQ(missing["directoryIdentity"], "");
}

}  // namespace
}  // namespace norvo::test
