// Byte-identical copies across registered roots on the real module: the
// groups and their SHA-256 against sha256sum, what does not group (one
// root only, a last-byte difference, a hard link, a file changed since the
// walk), and the ignore list kept in the library database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "catalog_save_session.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Longer than the 64 KiB head the screening pass hashes, so two contents
// that differ only in the last byte pass it and are told apart by SHA-256.
std::string content(char seed, std::size_t size = 70000) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

std::string sha256sum(const fs::path& path) { return run_capture({"sha256sum", path.string()}).substr(0, 64); }

struct TwoRoots {
  TempDir dir;
  fs::path a = dir.path() / "drive-a";
  fs::path b = dir.path() / "drive-b";
};

void index(CatalogModule& module, const TwoRoots& roots) {
  for (const auto& root : {roots.a, roots.b}) {
    module.ok("catalog_register_root", {{"rootPath", root.string()}});
    module.ok("catalog_index_walk", {{"paths", {root.string()}}, {"includeAllFiles", true}});
  }
}

std::map<std::string, Json> groups_by_hash(const Json& reply) {
  std::map<std::string, Json> out;
  for (const auto& group : reply["groups"]) out[group["fullHash"].get<std::string>()] = group;
  return out;
}

TEST(CatalogDuplicateGroups, CopiesAcrossRootsGroupUnderTheirSha256) {
  TwoRoots roots;
  const std::string x = content('x');
  std::string near_x = x;
  near_x.back() = static_cast<char>(near_x.back() + 1);
  write_bytes(roots.a / "x.bin", x);
  write_bytes(roots.a / "music" / "x again.bin", x);
  write_bytes(roots.b / "backup" / "x copy.bin", x);
  fs::create_hard_link(roots.b / "backup" / "x copy.bin", roots.b / "x link.bin");
  write_bytes(roots.b / "near x.bin", near_x);
  // Copies inside one root only are the scan's business, not a cross-drive group.
  write_bytes(roots.a / "z1.bin", content('z'));
  write_bytes(roots.a / "z2.bin", content('z'));
  // Names that would mean something to SQL or to a LIKE pattern.
  write_bytes(roots.a / "it's' OR '1'='1.bin", content('w', 5000));
  write_bytes(roots.b / "100%_done.bin", content('w', 5000));
  // Equal when indexed, different by the time the analysis reads it.
  write_bytes(roots.a / "edited.bin", content('e'));
  write_bytes(roots.b / "edited.bin", content('e'));
  write_bytes(roots.a / "empty.bin", "");
  write_bytes(roots.b / "empty.bin", "");

  CatalogModule module(roots.dir.path());
  EXPECT_EQ(module.ok("catalog_get_analysis_job", Json::object())["job"], nullptr);
  index(module, roots);
  write_bytes(roots.b / "edited.bin", content('f'));

  auto job = module.ok("catalog_analyze_duplicates", Json::object());
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["duplicateGroups"], 2);
  bool reported = false;
  for (const auto& event : module.events) {
    reported = reported || event["payload"].value("phase", "") == "duplicate-analysis";
  }
  EXPECT_TRUE(reported);
  auto latest = module.ok("catalog_get_analysis_job", Json::object())["job"];
  EXPECT_EQ(latest["id"], job["id"]);
  EXPECT_EQ(latest["status"], "completed");

  auto listed = module.ok("catalog_list_duplicate_groups", Json::object());
  auto groups = groups_by_hash(listed);
  ASSERT_EQ(groups.size(), 2u) << listed.dump();
  const auto& copies = groups[sha256sum(roots.a / "x.bin")];
  ASSERT_TRUE(copies.is_object()) << listed.dump();
  EXPECT_EQ(copies["fileCount"], 3);
  EXPECT_EQ(copies["sizeBytes"], x.size());
  EXPECT_EQ(copies["recommendedKeepPath"], (roots.a / "x.bin").string());
  std::vector<std::string> paths = copies["paths"];
  // The hard link and the copy are one file: either path stands for it.
  std::vector<std::string> expected{(roots.a / "music" / "x again.bin").string(), (roots.a / "x.bin").string()};
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 2), expected);
  EXPECT_TRUE(paths[2] == (roots.b / "backup" / "x copy.bin").string() ||
              paths[2] == (roots.b / "x link.bin").string());
  const auto& odd_names = groups[sha256sum(roots.b / "100%_done.bin")];
  ASSERT_TRUE(odd_names.is_object()) << listed.dump();
  EXPECT_EQ(odd_names["paths"],
            Json({(roots.a / "it's' OR '1'='1.bin").string(), (roots.b / "100%_done.bin").string()}));
  EXPECT_EQ(listed["totalReclaimableBytes"], 2 * x.size() + 5000);
}

// The background start answers at once with a running job, which the job
// poll then follows to the same result the one-call analysis gives.
TEST(CatalogDuplicateGroups, AnAnalysisStartedInTheBackgroundIsFollowedToItsGroups) {
  TwoRoots roots;
  write_bytes(roots.a / "x.bin", content('x', 70000));
  write_bytes(roots.b / "x copy.bin", content('x', 70000));
  write_bytes(roots.a / "y.bin", content('y', 70000));
  write_bytes(roots.b / "not y.bin", content('n', 70000));
  CatalogModule module(roots.dir.path());
  index(module, roots);
  module.events.clear();

  const Json started = module.ok("catalog_start_analyze_duplicates", Json::object())["job"];
  EXPECT_EQ(started["status"], "running");
  const Json done = poll_until(module, "catalog_get_analysis_job", Json::object(),
                               [](const Json& answer) { return answer["job"]["status"] != "running"; })["job"];
  EXPECT_EQ(done["id"], started["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["duplicateGroups"], 1);
  EXPECT_EQ(done["filesToScreen"], 4);
  EXPECT_FALSE(done.contains("currentPath"));
  // Its progress reaches the page after the start has answered.
  bool reported = false;
  for (const auto& event : module.events) {
    reported = reported || event["payload"].value("phase", "") == "duplicate-analysis";
  }
  EXPECT_TRUE(reported);
  const Json groups = module.ok("catalog_list_duplicate_groups", Json::object())["groups"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["fullHash"], sha256sum(roots.a / "x.bin"));

  // A later start is a new job.
  const Json again = module.ok("catalog_start_analyze_duplicates", Json::object())["job"];
  EXPECT_NE(again["id"], started["id"]);
  poll_until(module, "catalog_get_analysis_job", Json::object(),
             [](const Json& answer) { return answer["job"]["status"] == "completed"; });
}

TEST(CatalogDuplicateGroups, IgnoreHidesAGroupUntilItIsRestored) {
  TwoRoots roots;
  write_bytes(roots.a / "big.bin", content('b', 90000));
  write_bytes(roots.b / "big.bin", content('b', 90000));
  write_bytes(roots.a / "small.bin", content('s', 3000));
  write_bytes(roots.b / "small.bin", content('s', 3000));
  const std::string big = sha256sum(roots.a / "big.bin");
  const std::string small = sha256sum(roots.a / "small.bin");
  {
    CatalogModule module(roots.dir.path());
    index(module, roots);
    module.ok("catalog_analyze_duplicates", Json::object());
    auto before = module.ok("catalog_list_duplicate_groups", Json::object());
    ASSERT_EQ(before["groups"].size(), 2u);
    EXPECT_EQ(before["groups"][0]["fullHash"], big);  // the larger saving first
    EXPECT_EQ(before["totalReclaimableBytes"], 93000);

    module.ok("catalog_ignore_duplicate", {{"fullHash", big}, {"reason", "Ignored from cross-drive panel"}});
    auto after = module.ok("catalog_list_duplicate_groups", Json::object());
    ASSERT_EQ(after["groups"].size(), 1u);
    EXPECT_EQ(after["groups"][0]["fullHash"], small);
    EXPECT_EQ(after["totalReclaimableBytes"], 3000);
    // A fresh analysis keeps the choice: the ignore list is by content.
    module.ok("catalog_analyze_duplicates", Json::object());
    EXPECT_EQ(module.ok("catalog_list_duplicate_groups", Json::object())["groups"].size(), 1u);

    // Values that would widen a query spliced together from text are
    // refused and change nothing.
    for (const std::string& forged :
         std::vector<std::string>{"' OR '1'='1", "%", big + "' OR 1=1 --", std::string(64, 'G')}) {
      auto refused = module.call("catalog_unignore_duplicate", {{"fullHash", forged}});
      EXPECT_EQ(refused["ok"], false) << forged;
      EXPECT_EQ(refused["error"], "That is not the hash of a duplicate group.");
      EXPECT_EQ(module.call("catalog_ignore_duplicate", {{"fullHash", forged}})["ok"], false) << forged;
    }
    EXPECT_EQ(module.call("catalog_ignore_duplicate", Json::object())["ok"], false);
  }
  // The list lives in the database: a new process still has it.
  CatalogModule module(roots.dir.path());
  auto ignored = module.ok("catalog_list_ignored_duplicates", Json::object());
  ASSERT_EQ(ignored["groups"].size(), 1u);
  EXPECT_EQ(ignored["groups"][0]["fullHash"], big);
  EXPECT_EQ(ignored["groups"][0]["reason"], "Ignored from cross-drive panel");
  EXPECT_EQ(module.ok("catalog_list_duplicate_groups", Json::object())["groups"].size(), 1u);

  EXPECT_EQ(module.ok("catalog_unignore_duplicate", {{"fullHash", big}})["restored"], true);
  EXPECT_EQ(module.ok("catalog_unignore_duplicate", {{"fullHash", big}})["restored"], false);
  EXPECT_EQ(module.ok("catalog_list_ignored_duplicates", Json::object())["groups"], Json::array());
  auto restored = module.ok("catalog_list_duplicate_groups", Json::object());
  EXPECT_EQ(restored["groups"].size(), 2u);
  EXPECT_EQ(restored["totalReclaimableBytes"], 93000);
}

}  // namespace
}  // namespace norvo::test
