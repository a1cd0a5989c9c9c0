// Kinds known by the framing of their content (audio streams and transport
// streams without a leading signature, made with FFmpeg at test time), the
// quick kinds of a scan that only looks for duplicates, and a full scan that
// reads those guesses again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "catalog_fixtures.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two seconds of a tone in `format`, with `codec` and its options, with no
// tag in front.
void make_stream(const fs::path& path, const std::string& format, const std::vector<std::string>& codec,
                 int sample_rate) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel",
      "error",  "-y",           "-f",
      "lavfi",  "-i",           "sine=frequency=440:duration=2:sample_rate=" + std::to_string(sample_rate)};
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-f", format, "file:" + path.string()});
  run_capture(args);
}

struct Stream {
  const char* name;
  const char* kind;
  std::size_t header_bytes;  // how much of its first header a near miss keeps
};

const Stream kStreams[] = {
    {"mpeg1-layer3.bin", "audio", 4}, {"mpeg2-layer3.bin", "audio", 4}, {"mpeg1-layer2.bin", "audio", 4},
    {"adts.bin", "audio", 7},         {"ac3.bin", "audio", 6},          {"eac3.bin", "audio", 6},
    {"transport.bin", "video", 4},
};

// The streams above in `root`, and beside each a near miss: the first bytes
// of its header, then random bytes. Also one MPEG audio frame on its own.
void make_streams(const fs::path& root) {
  fs::create_directories(root);
  make_stream(root / "mpeg1-layer3.bin", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"}, 44100);
  make_stream(root / "mpeg2-layer3.bin", "mp3", {"-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0"}, 22050);
  make_stream(root / "mpeg1-layer2.bin", "mp2", {"-c:a", "mp2", "-b:a", "192k"}, 48000);
  make_stream(root / "adts.bin", "adts", {"-c:a", "aac", "-b:a", "96k"}, 44100);
  make_stream(root / "ac3.bin", "ac3", {"-c:a", "ac3", "-b:a", "192k"}, 48000);
  make_stream(root / "eac3.bin", "eac3", {"-c:a", "eac3", "-b:a", "192k"}, 48000);
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg2video", "-f", "mpegts",
               "file:" + (root / "transport.bin").string()});
  unsigned seed = 1;
  for (const auto& stream : kStreams) {
    std::string made = read_all(root / stream.name);
    ASSERT_GT(made.size(), 4096u) << stream.name;
    write_bytes(root / ("near " + std::string(stream.name)),
                made.substr(0, stream.header_bytes) + random_content(16384, seed++));
  }
  // MPEG-1 layer III, 128 kbit/s at 44.1 kHz: a 417-byte frame, and the file
  // ends with it.
  write_bytes(root / "lone frame.bin", std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0'));
}

std::map<std::string, Json> files_by_name(const Json& result) {
  std::map<std::string, Json> by_name;
  for (const auto& file : result["files"]) by_name[fs::path(file["path"].get<std::string>()).filename()] = file;
  return by_name;
}

TEST(CatalogQuickKinds, StreamsAreKnownByTheirFramingAndLookalikesAreNeverProbed) {
  TempDir dir;
  fs::path root = dir.path() / "streams";
  make_streams(root);
  // Both the quick guess and the full sniff know the streams by framing;
  // what libmagic makes of the lookalikes in a full sniff is its own call.
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "dedupe only" : "with junk");
    TempDir home;
    CatalogModule module(home.path());
    auto result = module.ok("scan_folder",
                            scan_everything(root, quick ? detectors_on({"dedupe"}) : detectors_on({"dedupe", "junk"})));
    auto by_name = files_by_name(result);
    ASSERT_EQ(by_name.size(), 2 * std::size(kStreams) + 1);
    for (const auto& stream : kStreams) {
      EXPECT_EQ(by_name[stream.name]["kind"], stream.kind) << stream.name;
      EXPECT_TRUE(by_name[stream.name].contains("media")) << stream.name << " was not probed";
    }
    if (!quick) continue;
    for (const auto& stream : kStreams) {
      std::string near = "near " + std::string(stream.name);
      EXPECT_EQ(by_name[near]["kind"], "other") << near;
      EXPECT_FALSE(by_name[near].contains("media")) << near;
    }
    EXPECT_EQ(by_name["lone frame.bin"]["kind"], "other");
    // Only the real streams reached a probe: a lookalike would have left a
    // verdict that it cannot be read.
    EXPECT_EQ(module.sql("SELECT count(*) FROM probes"), std::to_string(std::size(kStreams)));
    EXPECT_EQ(module.sql("SELECT count(*) FROM probe_failures"), "0");
  }
}

TEST(CatalogQuickKinds, ADedupeOnlyScanGuessesAndAFullScanReadsTheGuessesAgain) {
  TempDir dir;
  fs::path root = dir.path() / "tree";
  const std::string content = random_content(100000, 3);
  write_bytes(root / "a" / "original.bin", content);
  write_bytes(root / "b" / "copy.bin", content);
  write_bytes(root / "notes.txt", "Shopping list\nbread\nmilk\n");
  run_capture({"convert", "-size", "8x8", "xc:blue", (root / "blue.png").string()});
  CatalogModule module(dir.path());
  auto quick_of = [&](const std::string& name) {
    return module.sql("SELECT kind || ' ' || kind_quick FROM files WHERE path = '" + (root / name).string() + "'");
  };

  auto first = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  ASSERT_EQ(first["clusters"].size(), 1u);
  EXPECT_EQ(first["clusters"][0]["strategy"], "exact");
  EXPECT_EQ(first["clusters"][0]["members"].size(), 2u);
  // Text has no signature: a guess. A picture's signature is what a full
  // sniff would read first too, so its kind is settled.
  EXPECT_EQ(quick_of("notes.txt"), "other 1");
  EXPECT_EQ(quick_of("a/original.bin"), "other 1");
  EXPECT_EQ(quick_of("blue.png"), "image 0");
  EXPECT_EQ(files_by_name(first)["blue.png"]["media"]["width"], 8);

  // Nothing changed on disk, yet a full scan reads the guesses again.
  auto full = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe", "junk"})));
  EXPECT_EQ(files_by_name(full)["notes.txt"]["kind"], "document");
  EXPECT_EQ(quick_of("notes.txt"), "document 0");
  EXPECT_EQ(quick_of("a/original.bin"), "other 0");
  ASSERT_EQ(full["clusters"].size(), 1u);

  // A kind known in full serves the next quick scan.
  auto again = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  EXPECT_EQ(files_by_name(again)["notes.txt"]["kind"], "document");
  EXPECT_EQ(quick_of("notes.txt"), "document 0");
  EXPECT_EQ(again["clusters"][0]["fullHash"], first["clusters"][0]["fullHash"]);
}

// A library written before quick kinds existed opens, and its kinds count as
// read in full. The older library is this one with the column taken out.
TEST(CatalogQuickKinds, ALibraryFromBeforeQuickKindsIsMigrated) {
  TempDir dir;
  fs::path root = dir.path() / "tree";
  write_bytes(root / "notes.txt", "Shopping list\nbread\n");
  fs::path database;
  {
    CatalogModule module(dir.path());
    module.ok("scan_folder", scan_everything(root, detectors_on({"junk"})));
    database = module.database();
  }
  run_capture({"sqlite3", database.string(),
               "ALTER TABLE files DROP COLUMN kind_quick; PRAGMA user_version = 1; "
               "UPDATE files SET kind = 'archive'"});

  CatalogModule module(dir.path());
  auto result = module.ok("scan_folder", scan_everything(root, detectors_on({"dedupe"})));
  // The unchanged file is not read again: its stored kind stands.
  EXPECT_EQ(files_by_name(result)["notes.txt"]["kind"], "archive");
  EXPECT_EQ(module.sql("PRAGMA user_version"), "2");
  EXPECT_EQ(module.sql("SELECT kind_quick FROM files"), "0");
}

}  // namespace
}  // namespace norvo::test
