// The catalog's detectors on trees made at test time: exact duplicates held
// to what jdupes finds on the same tree, and the junk rules on real media.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

using InodeSet = std::set<std::pair<dev_t, ino_t>>;

// Identity is device plus inode, so several hard-linked paths shrink to one entry and two tools'
// lists compare equal whichever name each one printed. It uses lstat, not stat, so a symbolic link
// shows up as its own inode rather than hiding behind its target. A path that cannot be read fails
// the test, but still adds the zeroed pair.
InodeSet inodes_of(const std::vector<std::string>& paths) {
  InodeSet set;
  for (const auto& path : paths) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    set.emplace(st.st_dev, st.st_ino);
  }
  return set;
}

// jdupes -r, its sets read from its NUL-separated output, as inode sets:
// which path of a hard-linked file a tool lists depends on order.
std::set<InodeSet> jdupes_sets(const fs::path& root) {
  // With -0 each path ends in a NUL and a further NUL closes a set, so names holding spaces or
  // newlines survive. For example "a", "b", "", "c", "d", "" gives the sets {a, b} and {c, d}.
  std::string out = run_capture({"jdupes", "-r", "-q", "-0", root.string()});
  std::set<InodeSet> sets;
  std::vector<std::string> current;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\0', start);
    // Output without a final NUL still yields its last path; start then moves past the end and the
    // loop stops.
    if (end == std::string::npos) end = out.size();
    std::string path = out.substr(start, end - start);
    // An empty piece means two NULs in a row, the end of a set. The check on current keeps stray
    // NULs from adding an empty set.
    if (path.empty()) {
      if (!current.empty()) sets.insert(inodes_of(current));
      current.clear();
    } else {
      current.push_back(path);
    }
    start = end + 1;
  }
  // Keeps a last set that no closing NUL followed.
  if (!current.empty()) sets.insert(inodes_of(current));
  return sets;
}

std::set<InodeSet> cluster_sets(const Json& clusters) {
  std::set<InodeSet> sets;
  for (const auto& cluster : clusters) {
    std::vector<std::string> paths;
    for (const auto& member : cluster["members"]) paths.push_back(member["path"]);
    InodeSet set = inodes_of(paths);
    // The inode set silently merges hard links, so a group listing one file twice would still
    // match jdupes. Comparing the two sizes catches that.
    EXPECT_EQ(set.size(), paths.size()) << "two members of one group share an inode: " << cluster.dump();
    sets.insert(set);
  }
  return sets;
}

// Copies, same-size files that differ only in their last byte, hard links,
// empty files and a symbolic link.
fs::path make_duplicate_tree(const fs::path& base) {
  fs::path root = base / "tree";
  // Fixed seeds give the same bytes on each run, and different seeds keep the unrelated files from
  // matching each other.
  std::string big = random_content(300 * 1024, 1);
  write_bytes(root / "album" / "a.bin", big);
  write_bytes(root / "backup" / "a copy.bin", big);
  write_bytes(root / "backup" / "deeper" / "a again.bin", big);
  // The group of big files now has four paths but three inodes, and the comparison counts it as
  // three.
  fs::create_hard_link(root / "album" / "a.bin", root / "album" / "a-link.bin");
  std::string near = random_content(200 * 1024, 2);
  write_bytes(root / "near" / "one.bin", near);
  // Flipping the lowest bit of the last byte keeps the size and the first 204799 bytes equal, so
  // only a comparison that reads to the end separates the two.
  near.back() = static_cast<char>(near.back() ^ 1);
  write_bytes(root / "near" / "two.bin", near);
  write_bytes(root / "small" / "x.txt", "same words\n");
  write_bytes(root / "small" / "y.txt", "same words\n");
  // Also 11 bytes long, like the two texts above, so size alone would wrongly put it in their
  // group.
  write_bytes(root / "small" / "z.txt", "other word\n");
  std::string linked = random_content(5000, 3);
  // One inode under two names and no second copy: removing either name would free nothing, so it
  // must not form a group.
  write_bytes(root / "links" / "only.bin", linked);
  fs::create_hard_link(root / "links" / "only.bin", root / "links" / "only-link.bin");
  // Equal in content but empty; jdupes leaves such files out by default, and the detector has to
  // do the same.
  write_bytes(root / "empty" / "e1.dat", "");
  write_bytes(root / "empty" / "e2.dat", "");
  fs::create_symlink(root / "album" / "a.bin", root / "links" / "to-a.bin");
  return root;
}

// Compares the detector with jdupes by inode sets, then rescans twice: once unchanged, to show
// that the hashes come from the cache, and once after an edit, to show that a stale hash is not
// used.
TEST(CatalogDedupe, ClustersEqualWhatJdupesFinds) {
  TempDir dir;
  fs::path root = make_duplicate_tree(dir.path());
  CatalogModule module(dir.path());
  auto result = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  const Json& clusters = result["clusters"];
  auto expected = jdupes_sets(root);
  // Checks the yardstick itself: were jdupes to print nothing, an empty cluster list would pass
  // the next comparison. The two sets are the 300 KiB copies and the pair of "same words" texts.
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(cluster_sets(clusters), expected);
  for (const auto& cluster : clusters) {
    EXPECT_EQ(cluster["strategy"], "exact");
    // Fatal, because the index is used to pick a member further down.
    ASSERT_LT(cluster["recommendedKeepIndex"].get<std::size_t>(), cluster["members"].size());
    for (const auto& member : cluster["members"]) {
      // The links folder holds just the symbolic link and the two names of one inode, so no member
      // may come from it.
      EXPECT_EQ(fs::path(member["path"].get<std::string>()).parent_path().filename() == "links", false)
          << "a symbolic link or a lone hard link was listed: " << member.dump();
    }
  }
  // Of identical copies the shortest path is the one to keep.
  for (const auto& cluster : clusters) {
    const auto& keep = cluster["members"][cluster["recommendedKeepIndex"].get<std::size_t>()];
    for (const auto& member : cluster["members"]) {
      // Less-or-equal, because paths can tie: x.txt and y.txt are equally long and either may be
      // kept.
      EXPECT_LE(keep["path"].get<std::string>().size(), member["path"].get<std::string>().size());
    }
  }
  bool dedupe_phase = false;
  for (const auto& event : module.events) dedupe_phase = dedupe_phase || event["payload"]["phase"] == "dedupe";
  EXPECT_TRUE(dedupe_phase);
  for (const auto& warning : result["warnings"]) EXPECT_EQ(warning.get<std::string>().find("Find duplicates"), std::string::npos);

  // Hashes are cached by device, inode, size and modification time: a rescan
  // hashes nothing again and finds the same groups under new ids.
  std::string hashed = module.sql("SELECT count(*) FROM file_analyses WHERE analysis = 'sha256'");
  // Seven agrees with three inodes of the 300 KiB content, the two near files, and x.txt and
  // y.txt. The hard link adds no row of its own, and z.txt, which differs from its first byte,
  // needs no full hash.
  EXPECT_EQ(hashed, "7");
  auto again = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  EXPECT_EQ(module.sql("SELECT count(*) FROM file_analyses WHERE analysis = 'sha256'"), hashed);
  EXPECT_EQ(cluster_sets(again["clusters"]), expected);
  EXPECT_NE(again["clusters"][0]["id"], clusters[0]["id"]);
  // Two groups from each of the two scans: a rescan adds rows under new ids and leaves the earlier
  // ones in the table.
  EXPECT_EQ(module.sql("SELECT count(*) FROM duplicate_clusters"), "4");

  // A file edited since is hashed again and leaves its group.
  write_bytes(root / "small" / "y.txt", "new words!\n");
  // The new text is 11 bytes again, so the size gives no sign of the edit. With y.txt changed,
  // x.txt has no partner and only the 300 KiB group remains.
  auto edited = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  EXPECT_EQ(edited["clusters"].size(), 1u);
  // jdupes runs again here, since the sets gathered earlier describe the tree before the edit.
  EXPECT_EQ(cluster_sets(edited["clusters"]), jdupes_sets(root));
}


// The -y flag lets FFmpeg overwrite a file without stopping to ask, which would hang a test.
void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  run_capture(command);
}

// Puts each file that a rule should flag beside an ordinary one of its kind, so the test fails
// both when a rule misses and when it flags too much.
TEST(CatalogJunk, EachRuleGivesItsReasonAndConfidence) {
  TempDir dir;
  fs::path root = dir.path() / "junk";
  fs::create_directories(root);
  write_bytes(root / "empty.dat", "");
  // Just the eight-byte PNG signature: it looks like a picture by name and by its first bytes, yet
  // there is nothing to decode.
  write_bytes(root / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8));
  run_capture({"convert", "-size", "8x8", "xc:red", (root / "tiny.png").string()});
  // Random noise hardly compresses, which keeps this picture above the 20 KB limit; a plain colour
  // of the same dimensions could fall below it and be flagged.
  run_capture({"convert", "-size", "400x300", "xc:", "+noise", "Random", (root / "photo.png").string()});
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "1", (root / "silent.wav").string()});
  make_sine(root / "tone.wav", 1.0);
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p",
          (root / "black.mp4").string()});
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p",
          (root / "bars.mp4").string()});
  // Only six bytes, and still not junk: the small-size reason asserted below belongs to a picture.
  write_bytes(root / "notes.txt", "words\n");

  CatalogModule module(dir.path());
  auto result = module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  std::map<std::string, Json> junk;
  // Keyed by bare file name, which is enough because the files all lie in one folder.
  for (const auto& finding : result["junk"]) junk[fs::path(finding["path"].get<std::string>()).filename()] = finding;

  struct Expected {
    const char* name;
    double confidence;
    std::vector<std::string> reasons;
  };
  const std::vector<Expected> table = {
      {"empty.dat", 1.0, {"Empty file (0 bytes)"}},
      {"broken.png", 0.85, {"Could not be read as a picture"}},
      {"tiny.png", 0.84, {"Only 8×8 pixels", "Smaller than 20 KB"}},
      {"silent.wav", 0.95, {"Silent throughout"}},
      {"black.mp4", 0.85, {"Every frame is black"}},
  };
  for (const auto& expected : table) {
    // Must stop the test before the lookup below: operator[] on a map inserts a missing key, which
    // would also upset the size check after the loop.
    ASSERT_TRUE(junk.contains(expected.name)) << expected.name << " was not flagged";
    const Json& finding = junk[expected.name];
    EXPECT_NEAR(finding["confidence"].get<double>(), expected.confidence, 0.001) << expected.name;
    EXPECT_EQ(finding["reasons"].get<std::vector<std::string>>(), expected.reasons) << expected.name;
    EXPECT_EQ(finding["sizeBytes"], fs::file_size(root / expected.name)) << expected.name;
  }
  EXPECT_EQ(junk["tiny.png"]["detail"], "8×8 pixels");
  // The loop would pass with extra findings. Equal sizes prove that photo.png, tone.wav, bars.mp4
  // and notes.txt were not flagged.
  EXPECT_EQ(junk.size(), table.size()) << result["junk"].dump();
  bool junk_phase = false;
  for (const auto& event : module.events) junk_phase = junk_phase || event["payload"]["phase"] == "junk";
  EXPECT_TRUE(junk_phase);
  EXPECT_EQ(module.sql("SELECT count(*) FROM junk_findings WHERE status = 'open'"), "5");

  // A rescan judges the files again: the mended file's finding is closed.
  run_capture({"convert", "-size", "300x300", "xc:", "+noise", "Random", (root / "tiny.png").string()});
  // tiny.png is now 300×300 noise, so neither of its two reasons holds and five findings become
  // four.
  auto again = module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
  EXPECT_EQ(again["junk"].size(), 4u) << again["junk"].dump();
  // Checked in the table as well as in the reply: the old row must lose its open status, not
  // merely be left out of the answer.
  EXPECT_EQ(module.sql("SELECT count(*) FROM junk_findings WHERE status = 'open'"), "4");
}


// Measures files whose levels and silent edges are known from the formulas that made them, and
// includes a wholly silent file and a text file as edge cases.
TEST(CatalogLevels, LoudnessAndEdgeSilenceOfAudioFiles) {
  TempDir dir;
  fs::path root = dir.path() / "levels";
  fs::create_directories(root);
  // EBU's reference: a stereo 1 kHz sine at -23 dBFS reads -23 LUFS.
  const std::string sine = "0.0707945784*sin(2*PI*1000*t)";
  // The factor is 10^(-23/20), a peak of -23 dBFS. A sine's mean power lies 3 dB below its peak
  // and the second equal channel adds 3 dB back, so the reading is -23; in mono it would be about
  // -26.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + sine + "|" + sine + ":s=48000:d=6", (root / "reference.wav").string()});
  // Two seconds of silence, two of tone, two of silence.
  ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*440*t),0)':s=44100:d=6",
          (root / "edges.wav").string()});
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "1", (root / "silent.wav").string()});
  write_bytes(root / "notes.txt", "not audio\n");

  CatalogModule module(dir.path());
  auto result = module.ok("scan_folder", scan_everything(root, detectors_on({"loudness", "trimSilence"})));
  std::map<std::string, Json> loudness;
  for (const auto& entry : result["loudness"]) loudness[fs::path(entry["path"].get<std::string>()).filename()] = entry;
  std::map<std::string, Json> edges;
  for (const auto& entry : result["trimSilence"]) edges[fs::path(entry["path"].get<std::string>()).filename()] = entry;
  // Three audio files and no entry for notes.txt, even though the scan includes all files.
  EXPECT_EQ(loudness.size(), 3u);
  EXPECT_EQ(edges.size(), 3u);

  EXPECT_NEAR(loudness["reference.wav"]["integratedLufs"].get<double>(), -23.0, 0.2);
  EXPECT_NEAR(loudness["reference.wav"]["truePeakDbtp"].get<double>(), -23.0, 0.3);
  EXPECT_NEAR(loudness["reference.wav"]["loudnessRangeLu"].get<double>(), 0.0, 0.2);
  // Silence has no loudness to report, so the field is null and a note accompanies it; code that
  // reads the number must allow for that.
  EXPECT_TRUE(loudness["silent.wav"]["integratedLufs"].is_null());
  EXPECT_TRUE(loudness["silent.wav"].contains("note"));

  EXPECT_NEAR(edges["edges.wav"]["leadingSec"].get<double>(), 2.0, 0.05);
  EXPECT_NEAR(edges["edges.wav"]["trailingSec"].get<double>(), 2.0, 0.05);
  EXPECT_EQ(edges["edges.wav"]["shouldTrim"], true);
  EXPECT_EQ(edges["reference.wav"]["leadingSec"], 0.0);
  EXPECT_EQ(edges["reference.wav"]["trailingSec"], 0.0);
  EXPECT_EQ(edges["reference.wav"]["shouldTrim"], false);
  // Silent from end to end, so trimming its edges would leave nothing: it is listed but not
  // proposed.
  EXPECT_EQ(edges["silent.wav"]["shouldTrim"], false);

  std::set<std::string> phases;
  for (const auto& event : module.events) phases.insert(event["payload"]["phase"]);
  // Progress phases have their own spelling: the category is trimSilence, the phase trim_silence.
  EXPECT_TRUE(phases.contains("loudness"));
  EXPECT_TRUE(phases.contains("trim_silence"));
  // Measured once: a rescan reads the cache.
  EXPECT_EQ(module.sql("SELECT count(*) FROM file_analyses WHERE analysis = 'ebur128'"), "3");
  auto again = module.ok("scan_folder", scan_everything(root, detectors_on({"loudness"})));
  EXPECT_EQ(again["loudness"], result["loudness"]);
  // A category that is switched off has no key in the reply at all, rather than an empty list.
  EXPECT_FALSE(again.contains("trimSilence"));
}

}  // namespace
}  // namespace norvo::test
