// The picture organiser over the real module: analysis of pictures made at
// test time (EXIF by the exiv2 program, pictures by ImageMagick), their
// dates, categories and collections, file-name search and labels, and the
// copy plan with its free-space check, checked apply and careful undo.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "catalog_picture_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Reads one page of at most 48 items. Comparing the total with the map's size also catches two
// items that share a name, because the second would overwrite the first.
std::map<std::string, Json> items_by_name(CatalogModule& module, const std::string& collection) {
  Json page = module.ok("picture_list_items", {{"collectionId", collection}, {"offset", 0}, {"limit", 48}});
  std::map<std::string, Json> items;
  for (const auto& item : page["items"]) items[item["name"].get<std::string>()] = item;
  EXPECT_EQ(page["total"], items.size());
  return items;
}

// Reads only the first score, so the item needs at least one. The labels are joined into one
// string so that a test can look for part of a label.
std::string signals_of(const Json& item) {
  std::string joined;
  for (const auto& signal : item["scores"][0]["signals"]) joined += signal["label"].get<std::string>() + "; ";
  return joined;
}

TEST(CatalogPictures, AnalysisDatesSortsAndCollectsPictures) {
  TempDir dir;
  PictureLibrary library(dir.path());
  CatalogModule module(dir.path());
  // Before the first analysis the command succeeds with a null job; it does not answer with an
  // error.
  EXPECT_TRUE(module.ok("picture_get_analysis_job", Json::object())["job"].is_null());

  Json job = analysed(module, {library.root});
  EXPECT_EQ(job["status"], "complete");
  // The library holds eight files. notes.txt is discovered but not eligible, which leaves 7, and
  // broken.jpg is eligible by its name but cannot be analysed, which leaves 6.
  EXPECT_EQ(job["discovered"], 8);
  EXPECT_EQ(job["eligible"], 7);
  EXPECT_EQ(job["analyzed"], 6);
  EXPECT_EQ(job["skipped"], 1) << "the file that only looks like a JPEG";
  EXPECT_EQ(job["remaining"], 0);
  EXPECT_TRUE(job["finishedAt"].is_number_integer());
  bool followed = false;
  for (const auto& event : module.events) {
    // The job id is matched too, so a progress event from another job would not count.
    if (event["event"] == "picture-analysis-progress" && event["payload"]["jobId"] == job["id"]) followed = true;
  }
  EXPECT_TRUE(followed) << "the analysis reports its progress";

  auto items = items_by_name(module, "all");
  // Stops the test on a wrong count, because the lookups by name below would quietly insert a null
  // entry for a missing picture.
  ASSERT_EQ(items.size(), 6u);
  struct Expected {
    const char* name;
    const char* category;
    const char* year_month;
    const char* source;
    const char* confidence;
    const char* signal;
  };
  // The rows cover the three date sources and their confidence: EXIF is high, a date in the file
  // name is medium, and the file time is low. desktop.png counts as a screenshot by its pixel size
  // alone, as its name says nothing of the kind.
  const Expected cases[] = {
      {"IMG_0001.jpg", "camera", "2019-07", "exif", "high", "Camera EXIF (Canon Canon EOS 80D)"},
      {"Screenshot 2021-03-09 at 10.15.22.png", "screenshot", "2021-03", "filename", "medium", "File name says screenshot"},
      {"desktop.png", "screenshot", "2015-06", "file_time", "low", "Size matches a screen (1920x1080)"},
      {"scan_letter.jpg", "scan", nullptr, "file_time", "low", "File name says scan"},
      {"logo.png", "graphic", nullptr, "file_time", "low", "Has transparency"},
      {"2018-12-24 party.jpg", "other", "2018-12", "filename", "medium", "No camera"},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    const Json& item = items[expected.name];
    EXPECT_EQ(item["primaryCategory"], expected.category);
    // A null month marks a picture dated by the moment the test created it, so the month depends
    // on the day of the run and cannot be written down here.
    if (expected.year_month) {
      EXPECT_EQ(item["effectiveDate"]["yearMonth"], expected.year_month);
    }
    EXPECT_EQ(item["effectiveDate"]["source"], expected.source);
    EXPECT_EQ(item["effectiveDate"]["confidence"], expected.confidence);
    EXPECT_NE(signals_of(item).find(expected.signal), std::string::npos) << signals_of(item);
  }
  // EXIF separates the date with colons, "2019:07:04 13:05:00"; the answer turns it into ISO form
  // with a T and adds no time zone.
  EXPECT_EQ(items["IMG_0001.jpg"]["effectiveDate"]["iso"], "2019-07-04T13:05:00");
  EXPECT_EQ(items["desktop.png"]["width"], 1920);
  EXPECT_EQ(items["desktop.png"]["height"], 1080);

  std::map<std::string, Json> collections;
  Json listed = module.ok("picture_list_collections", Json::object());
  for (const auto& collection : listed["collections"]) {
    collections[collection["id"].get<std::string>()] = collection;
  }
  EXPECT_EQ(collections["all"]["count"], 6);
  // The two are the picture named as a screenshot and desktop.png.
  EXPECT_EQ(collections["category:screenshot"]["count"], 2);
  EXPECT_EQ(collections["category:camera"]["name"], "Camera photos");
  EXPECT_EQ(collections["year:2019"]["count"], 1);
  EXPECT_EQ(collections["year:2015"]["count"], 1);
  EXPECT_EQ(items_by_name(module, "year:2021").count("Screenshot 2021-03-09 at 10.15.22.png"), 1u);

  // A second analysis reuses what has not changed and forgets what is gone.
  fs::remove(library.root / "art" / "logo.png");
  // Six pictures were analysed and one was removed, so 6 - 1 = 5 are reused and none is analysed
  // afresh.
  Json again = analysed(module, {library.root});
  EXPECT_EQ(again["reused"], 5);
  EXPECT_EQ(again["analyzed"], 0);
  EXPECT_EQ(items_by_name(module, "all").count("logo.png"), 0u);

  auto missing = module.call("picture_start_analysis", {{"rootPaths", Json::array()}});
  EXPECT_EQ(missing["error"], "Choose at least one library root to analyse.");
}

TEST(CatalogPictures, FileNameSearchLabelsAndTaughtCollections) {
  TempDir dir;
  PictureLibrary library(dir.path());
  CatalogModule module(dir.path());
  analysed(module, {library.root});

  // No model is installed at any point in this test, which is why each search below has to report
  // the mode "filename".
  EXPECT_EQ(module.ok("picture_model_status", Json::object())["status"]["state"], "not installed");
  EXPECT_EQ(module.call("picture_install_model", {{"sourcePath", "/opt/models"}})["error"],
            "Local model packs are not supported in this build.");

  struct Search {
    const char* query;
    const char* collection;
    std::vector<std::string> names;
  };
  // Case and extra spaces do not matter: "PARTY" finds "party". The collection narrows the result,
  // so ".png" within the screenshots leaves out logo.png, and "party" among the camera photos
  // finds nothing. A description of what a picture shows matches no file name.
  const Search searches[] = {
      {"PARTY", "all", {"2018-12-24 party.jpg"}},
      {"  screenshot  2021 ", "all", {"Screenshot 2021-03-09 at 10.15.22.png"}},
      {".png", "category:screenshot", {"Screenshot 2021-03-09 at 10.15.22.png", "desktop.png"}},
      {"party", "category:camera", {}},
      {"sunset on the beach", "all", {}},
  };
  for (const auto& search : searches) {
    SCOPED_TRACE(search.query);
    Json found = module.ok("picture_semantic_search",
                           {{"query", search.query}, {"collectionId", search.collection}, {"offset", 0}, {"limit", 48}});
    EXPECT_EQ(found["mode"], "filename");
    EXPECT_NE(found["message"].get<std::string>().find("local model"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& item : found["items"]) names.push_back(item["name"]);
    // Sorting makes the check independent of the order of the results. The expected lists must be
    // in byte order, where the capital "S" of "Screenshot" (83) comes before the "d" of
    // "desktop.png" (100).
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, search.names);
    EXPECT_EQ(found["total"], search.names.size());
  }

  // Paging: the second page starts where the first ended.
  Json first = module.ok("picture_list_items", {{"collectionId", "all"}, {"offset", 0}, {"limit", 4}});
  // With six pictures and a limit of 4, offset 0 gives four items and offset 4 gives the last two.
  // The total stays 6 because it counts the whole collection, not the page.
  Json second = module.ok("picture_list_items", {{"collectionId", "all"}, {"offset", 4}, {"limit", 4}});
  EXPECT_EQ(first["items"].size(), 4u);
  EXPECT_EQ(second["items"].size(), 2u);
  EXPECT_EQ(second["total"], 6);

  // "Not this" takes a picture out of a rule's collection; "In collection"
  // puts pictures into a taught one.
  std::string camera = (library.root / "DCIM" / "IMG_0001.jpg").string();
  // Labels name a picture by its full source path, which serves as its fileId.
  std::string party = (library.root / "2018-12-24 party.jpg").string();
  module.ok("picture_set_labels", {{"labels", {{{"fileId", camera}, {"collectionId", "category:camera"}, {"label", "negative"}}}}});
  EXPECT_TRUE(items_by_name(module, "category:camera").empty());
  // Spaces around the name are trimmed on saving. The id in the answer, not the name, is what the
  // later calls use.
  Json taught = module.ok("picture_save_collection", {{"name", "  Family  "}})["collection"];
  EXPECT_EQ(taught["name"], "Family");
  std::string family = taught["id"];
  module.ok("picture_set_labels", {{"labels",
                                    {{{"fileId", camera}, {"collectionId", family}, {"label", "positive"}},
                                     {{"fileId", party}, {"collectionId", family}, {"label", "positive"}}}}});
  auto members = items_by_name(module, family);
  EXPECT_EQ(members.size(), 2u);
  EXPECT_EQ(members.count("IMG_0001.jpg"), 1u);
  // A new label for the same picture and collection replaces the old one, so the party picture
  // leaves and the two members become one.
  module.ok("picture_set_labels", {{"labels", {{{"fileId", party}, {"collectionId", family}, {"label", "negative"}}}}});
  EXPECT_EQ(items_by_name(module, family).size(), 1u);

  // "all" takes no labels: it holds whatever was analysed, so a label there is refused.
  EXPECT_EQ(module.call("picture_set_labels",
                        {{"labels", {{{"fileId", party}, {"collectionId", "all"}, {"label", "positive"}}}}})["ok"],
            false);
  // An unknown collection id is an error, not an empty page.
  EXPECT_EQ(module.call("picture_list_items", {{"collectionId", "taught:nothing"}, {"offset", 0}, {"limit", 48}})["ok"],
            false);
  // Three labels are stored by now: the camera picture's negative one, its positive one in Family,
  // and the party picture's, which was replaced and not added. The check allows a higher count.
  EXPECT_GE(module.ok("picture_reset_personalization", Json::object())["removed"], 3);
  // With the negative label gone, the rule puts the picture back into its category.
  EXPECT_EQ(items_by_name(module, "category:camera").size(), 1u);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CatalogPictures, CopyPlanAppliesCheckedCopiesAndUndoKeepsWhatChanged) {
  TempDir dir;
  PictureLibrary library(dir.path());
  CatalogModule module(dir.path());
  analysed(module, {library.root});
  fs::path destination = dir.path() / "Sorted";
  // A different file already holds the camera picture's place, and the
  // party picture's place holds its very bytes.
  fs::path taken = destination / "2019" / "2019-07" / "camera" / "IMG_0001.jpg";
  // This layout places a picture under year, year-month and category, so both files must sit at
  // exactly those paths before the plan is built, or no collision would arise.
  write_bytes(taken, "someone else's picture");
  fs::path same = destination / "2018" / "2018-12" / "other" / "2018-12-24 party.jpg";
  fs::create_directories(same.parent_path());
  fs::copy_file(library.root / "2018-12-24 party.jpg", same);

  // A destination made only of spaces counts as empty.
  EXPECT_EQ(module.call("picture_build_copy_plan", {{"destinationRoot", "  "}, {"layout", "primary_category"}})["error"],
            "Choose a destination folder");
  // The trailing slash must leave no trace in the planned paths, which are compared below as
  // strings.
  Json plan = module.ok("picture_build_copy_plan", {{"destinationRoot", destination.string() + "/"},
                                                    {"layout", "primary_category"},
                                                    {"collisionPolicy", "rename"},
                                                    {"collectionIds", {"all"}}});
  EXPECT_EQ(plan["job"]["status"], "planned");
  EXPECT_EQ(plan["job"]["planned"], 6);
  EXPECT_FALSE(plan.contains("blockedReason"));
  std::map<std::string, Json> planned;
  // Keying by file name works because the six source names all differ.
  for (const auto& item : plan["items"]) planned[fs::path(item["sourcePath"].get<std::string>()).filename()] = item;
  EXPECT_EQ(planned["IMG_0001.jpg"]["collision"], "renamed");
  // The number goes before the extension, so the copy is still a .jpg.
  EXPECT_EQ(planned["IMG_0001.jpg"]["destinationPath"], (taken.parent_path() / "IMG_0001 (2).jpg").string());
  EXPECT_EQ(planned["desktop.png"]["destinationPath"], (destination / "2015/2015-06/screenshot/desktop.png").string());
  EXPECT_EQ(planned["desktop.png"]["collision"], "none");
  EXPECT_EQ(planned["2018-12-24 party.jpg"]["collision"], "identical");
  EXPECT_EQ(planned["2018-12-24 party.jpg"]["destinationPath"], same.string());
  EXPECT_FALSE(fs::exists(destination / "2015")) << "a plan writes nothing";

  Json applied = module.ok("picture_apply_copy_plan", {{"jobId", plan["job"]["id"]}})["job"];
  EXPECT_EQ(applied["status"], "completed");
  // Of the six planned items, the identical one needs no copy, so 6 - 1 = 5 are written.
  EXPECT_EQ(applied["copied"], 5);
  EXPECT_EQ(applied["skipped"], 1) << "the same bytes were already there";
  EXPECT_EQ(applied["failed"], 0);
  EXPECT_EQ(read_all(taken), "someone else's picture");
  // Covers the skipped item too, since its destination already held the same bytes, and the
  // renamed one, whose copy sits at the new path.
  for (const auto& [name, item] : planned) {
    EXPECT_EQ(sha256sum(item["destinationPath"].get<std::string>()), sha256sum(item["sourcePath"].get<std::string>()))
        << name;
  }
  // Log lines start with the outcome and the source path, separated by a tab, so both are searched
  // for together.
  std::string log = read_all(applied["resultsLogPath"].get<std::string>());
  EXPECT_NE(log.find("copied\t" + (library.root / "desktop.png").string()), std::string::npos) << log;
  EXPECT_NE(log.find("skipped\t" + (library.root / "2018-12-24 party.jpg").string()), std::string::npos) << log;
  EXPECT_EQ(module.call("picture_apply_copy_plan", {{"jobId", plan["job"]["id"]}})["error"],
            "This copy plan has already been applied.");

  // Someone edits one copy before the undo.
  fs::path edited = destination / "2015/2015-06/screenshot/desktop.png";
  { std::ofstream(edited, std::ios::app) << "edited"; }
  // Five copies were made and one was edited afterwards, so 5 - 1 = 4 are removed and 1 is kept.
  // The skipped picture is in neither count because the apply did not write it.
  Json undone = module.ok("picture_undo_copy", {{"jobId", plan["job"]["id"]}})["job"];
  EXPECT_EQ(undone["status"], "undone");
  EXPECT_EQ(undone["removed"], 4);
  EXPECT_EQ(undone["kept"], 1);
  EXPECT_TRUE(fs::exists(edited)) << "a copy changed since is kept";
  EXPECT_EQ(read_all(taken), "someone else's picture") << "a file the apply did not make is kept";
  EXPECT_TRUE(fs::exists(same)) << "the identical file was there before the apply";
  EXPECT_FALSE(fs::exists(taken.parent_path() / "IMG_0001 (2).jpg"));
  EXPECT_FALSE(fs::exists(destination / "2021")) << "folders the apply made go when empty";
  EXPECT_TRUE(fs::exists(library.root / "DCIM" / "IMG_0001.jpg")) << "sources stay";
  // A second undo is refused, yet the job can still be read and keeps its "undone" status.
  EXPECT_EQ(module.call("picture_undo_copy", {{"jobId", plan["job"]["id"]}})["ok"], false);
  EXPECT_EQ(module.ok("picture_get_copy_job", {{"jobId", plan["job"]["id"]}})["job"]["status"], "undone");

  // A plan of chosen pictures by collection folders.
  Json chosen = module.ok("picture_build_copy_plan",
                          {{"destinationRoot", (dir.path() / "Chosen").string()},
                           {"layout", "collection_folders"},
                           {"collisionPolicy", "rename"},
                           {"collectionIds", {"category:screenshot"}},
                           {"fileIds", {(library.root / "desktop.png").string()}}});
  // The collection holds two screenshots, but fileIds narrows the plan to the one chosen.
  ASSERT_EQ(chosen["items"].size(), 1u);
  // The folder takes the collection's display name, "Screenshots", and not its id,
  // "category:screenshot".
  EXPECT_EQ(chosen["items"][0]["destinationPath"], (dir.path() / "Chosen" / "Screenshots" / "desktop.png").string());
}

TEST(CatalogPictures, APlanThatDoesNotFitFailsItsPreflightAndCannotBeApplied) {
  TempDir dir;
  fs::path root = dir.path() / "Pictures";
  make_picture(root / "big.png", "1200x1200", "plasma:");
  make_picture(root / "big2.png", "1200x1200", "plasma:");
  fs::path small = dir.path() / "small drive";
  fs::create_directories(small);
  // A tmpfs of 64 KiB gives the module a file system that really is too small. Where mounting is
  // not permitted, the test is skipped and does not fail.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs could not be mounted here (mount needs root): " << std::strerror(errno);
  }
  // Unmounts on every way out of the test, including a failed ASSERT. Locals are destroyed in
  // reverse order, so the module goes first, then this mount, then the temporary directory that
  // contains it. MNT_DETACH lets the unmount succeed even if something still holds the mount open.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  // Plasma pictures are random and their compressed size varies. Unless the two together exceed
  // 65536 bytes the plan could fit, and the checks below would prove nothing.
  ASSERT_GT(fs::file_size(root / "big.png") + fs::file_size(root / "big2.png"), 64u * 1024);
  CatalogModule module(dir.path());
  analysed(module, {root});
  // Building the plan still succeeds as a command; the lack of space shows in the job's status and
  // in blockedReason.
  Json plan = module.ok("picture_build_copy_plan", {{"destinationRoot", small.string()},
                                                    {"layout", "primary_category"},
                                                    {"collisionPolicy", "rename"},
                                                    {"collectionIds", {"all"}}});
  EXPECT_EQ(plan["job"]["status"], "preflight_failed");
  EXPECT_LT(plan["job"]["freeBytes"].get<std::int64_t>(), plan["job"]["requiredBytes"].get<std::int64_t>());
  EXPECT_EQ(plan["blockedReason"], plan["job"]["message"]);
  auto refused = module.call("picture_apply_copy_plan", {{"jobId", plan["job"]["id"]}});
  EXPECT_EQ(refused["ok"], false);
  // The refused apply must not leave even a partial copy or an empty folder behind.
  EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace
}  // namespace norvo::test
