// Near-duplicate recordings and videos: a re-encoded copy groups with its
// original, another recording or video of the same length does not, and a
// permanent delete still keeps the near copy since its bytes differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  run_capture(args);
}

std::set<std::string> member_set(const Json& cluster) {
  std::set<std::string> paths;
  for (const auto& member : cluster["members"]) paths.insert(member["path"].get<std::string>());
  return paths;
}

std::vector<Json> clusters_of(const Json& scan, const std::string& strategy) {
  std::vector<Json> found;
  for (const auto& cluster : scan["clusters"]) {
    if (cluster["strategy"] == strategy) found.push_back(cluster);
  }
  return found;
}

TEST(CatalogNearMedia, AReencodedRecordingGroupsWithItsOriginalAndAnotherOneDoesNot) {
  TempDir dir;
  fs::path root = dir.path() / "music";
  fs::create_directories(root);
  // Music-like sources of one length: a chord over noise, and a different melody.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*220*t)*sin(2*PI*0.5*t)+0.2*sin(2*PI*330*t):d=30:s=44100", "-f",
          "lavfi", "-i", "anoisesrc=d=30:a=0.05:seed=3", "-filter_complex", "amix=inputs=2",
          (root / "song.wav").string()});
  ffmpeg({"-i", (root / "song.wav").string(), "-b:a", "96k", (root / "-song copy ☂.mp3").string()});
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*(400+200*sin(2*PI*0.3*t))*t):d=30:s=44100", "-f", "lavfi", "-i",
          "anoisesrc=d=30:a=0.05:seed=9", "-filter_complex", "amix=inputs=2", (root / "other.wav").string()});
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  auto near = clusters_of(scan, "perceptual-audio");
  ASSERT_EQ(near.size(), 1u) << scan["clusters"].dump();
  EXPECT_EQ(near[0]["kind"], "audio");
  EXPECT_EQ(member_set(near[0]),
            (std::set<std::string>{(root / "song.wav").string(), (root / "-song copy ☂.mp3").string()}));
  // The lossless original is the one to keep.
  EXPECT_EQ(near[0]["members"][near[0]["recommendedKeepIndex"].get<int>()]["path"], (root / "song.wav").string());

  // A permanent delete removes only exact copies of the kept file.
  auto outcome = module.ok("apply_dedupe", {{"actions", {{{"type", "delete-others"},
                                                          {"clusterId", near[0]["id"]},
                                                          {"keepPath", (root / "song.wav").string()}}}}});
  EXPECT_EQ(outcome["applied"], 0);
  EXPECT_TRUE(fs::exists(root / "-song copy ☂.mp3"));

  // A second scan answers from the cached fingerprints with the same group.
  auto again = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  ASSERT_EQ(clusters_of(again, "perceptual-audio").size(), 1u);
  EXPECT_EQ(member_set(clusters_of(again, "perceptual-audio")[0]), member_set(near[0]));
}

TEST(CatalogNearMedia, AResizedReencodedVideoGroupsWithItsOriginalAndAnotherOneDoesNot) {
  TempDir dir;
  fs::path root = dir.path() / "clips";
  fs::create_directories(root);
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          (root / "clip.mp4").string()});
  ffmpeg({"-i", (root / "clip.mp4").string(), "-vf", "scale=160:120", "-c:v", "libx264", "-crf", "35",
          (root / "clip small.mkv").string()});
  ffmpeg({"-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-t", "8", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          (root / "other.mp4").string()});
  CatalogModule module(dir.path());
  auto scan = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  auto near = clusters_of(scan, "perceptual-video");
  ASSERT_EQ(near.size(), 1u) << scan["clusters"].dump();
  EXPECT_EQ(near[0]["kind"], "video");
  EXPECT_EQ(member_set(near[0]),
            (std::set<std::string>{(root / "clip.mp4").string(), (root / "clip small.mkv").string()}));
  EXPECT_TRUE(clusters_of(scan, "exact").empty());
}

}  // namespace
}  // namespace norvo::test
