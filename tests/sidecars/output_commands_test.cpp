// The audio executable's commands behind the wizard's Output and Review
// extras: the soundfont kit list, per-file encodings of a prepared plan and
// the loop-tag probe, as the front end reads their answers.
#include <gtest/gtest.h>

#include <fstream>

#include "audio_module_session.hpp"
#include "support/audio_files.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Gives the module a resource folder and a data namespace of its own, so the tests decide which
// kits lie in both. The lambda works from the home it is handed, because it is set up before the
// members below exist.
class AudioOutputCommands : public AudioModuleSession {
 protected:
  AudioOutputCommands()
      : AudioModuleSession([](const fs::path& home) {
          return Environment{{"NORVO_APP_DATA_NAMESPACE", "Norvo-Suite"}, {"NORVO_RESOURCE_DIR", (home / "resources").string()}};
        }) {}

  fs::path resources = dir.path() / "resources";
  // The namespace is passed as Norvo-Suite but expected in lower case on disk.
  fs::path user_kits = dir.path() / "data" / "norvo-suite" / "soundfonts";
};

// The content is filler, not a soundfont: the listing is tested on file names and sizes alone.
void write_bytes(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Keeps the order of the list, so comparing the result also tests the sorting.
Json kit_ids(const Json& kits) {
  Json ids = Json::array();
  for (const auto& kit : kits) ids.push_back(kit["id"]);
  return ids;
}

TEST_F(AudioOutputCommands, SoundfontKitsAreListedWithWhereTheyComeFromAndTheirSize) {
  write_bytes(resources / "soundfonts" / "GeneralUser.sf2", 4096);
  write_bytes(user_kits / "piano.sf2", 2048);
  // The upper-case extension must still count as a kit, while the text file and the folder named
  // like a kit must be left out.
  write_bytes(user_kits / "Strings.SF3", 10);
  write_bytes(user_kits / "readme.txt", 10);
  fs::create_directories(user_kits / "folder.sf2");

  Json kits = ok("list_soundfonts", Json::object());
  ASSERT_FALSE(kits["bundled"].empty());
  // Compares the whole object, so an added or renamed field fails too. Only the first entry is
  // fixed; other bundled kits may follow.
  EXPECT_EQ(kits["bundled"][0], Json({{"id", "bundled:GeneralUser.sf2"},
                                      {"name", "GeneralUser"},
                                      {"path", (resources / "soundfonts" / "GeneralUser.sf2").string()},
                                      {"sizeBytes", 4096},
                                      {"source", "bundled"}}));
  // Capital S comes before small p in byte order, so piano.sf2 is at index 1 below. A sort that
  // ignores case would swap them.
  EXPECT_EQ(kit_ids(kits["user"]), Json({"user:Strings.SF3", "user:piano.sf2"}));
  EXPECT_EQ(kits["user"][1]["sizeBytes"], 2048);
  EXPECT_EQ(kits["user"][1]["path"], (user_kits / "piano.sf2").string());
  EXPECT_EQ(kits["userSoundfontsDir"], user_kits.string());
}

TEST_F(AudioOutputCommands, AnEmptySoundfontFolderListsNoUserKit) {
  // No kit folder has been created here, and the answer must still be an empty array, not null.
  Json kits = ok("list_soundfonts", Json::object());
  EXPECT_EQ(kits["user"], Json::array());
  EXPECT_TRUE(kits["bundled"].is_array());
}

TEST_F(AudioOutputCommands, PerFileEncodingsReachTheirScopeOfAPreparedPlan) {
  fs::create_directories(in / "A");
  fs::create_directories(in / "B");
  make_sine(in / "A" / "one.wav", 0.2);
  fs::copy_file(in / "A" / "one.wav", in / "A" / "two.wav");
  fs::copy_file(in / "A" / "one.wav", in / "B" / "three.wav");
  Json plan = ok("prepare_batch", {{"inputFolders", {in.string()}}, {"outputPath", out.string()},
                                   {"outputFormats", {"mp3", "flac"}}, {"omitRows", true}});
  // Three files in two formats make six rows. They are left out of the plan's answer and fetched
  // by its id.
  ASSERT_EQ(plan["rowCount"], 6);
  Json rows = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 100}})["rows"];
  // Finds a row by bare file name, which works because the three names differ across the folders.
  // A miss is recorded as a failure and gives an empty id, as a fatal assertion cannot be used in
  // a lambda that returns a value.
  auto row_id = [&](const std::string& file, const std::string& format) {
    for (const auto& row : rows) {
      if (row["outputFormat"] == format && fs::path(row["inputFile"].get<std::string>()).filename() == file) return row["id"].get<std::string>();
    }
    ADD_FAILURE() << "no row for " << file << " as " << format;
    return std::string();
  };
  const Json low = {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 96}};
  const Json high = {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 320}};
  auto apply = [&](const std::string& row, const std::string& scope, const Json& encoding) {
    Json payload = {{"planId", plan["planId"]}, {"rowId", row}, {"scope", scope}};
    // Leaving the key out is how an override is cleared.
    if (!encoding.is_null()) payload["encoding"] = encoding;
    return ok("apply_prepared_encoding_overrides", payload);
  };
  std::string one = row_id("one.wav", "mp3");

  Json applied = apply(one, "row", low);
  EXPECT_EQ(applied["outputFormat"], "mp3");
  // Three rows are MP3, but the scope reaches one. The affected count covers rows whose encoding
  // really changed, which is why repeating the call below gives 0.
  EXPECT_EQ(applied["matchingFormatCount"], 3);
  EXPECT_EQ(applied["affectedCount"], 1);
  EXPECT_EQ(applied["encoding"], low);

  // The wizard asks about a row by applying the row's own encoding to it.
  Json asked = apply(one, "row", low);
  EXPECT_EQ(asked["affectedCount"], 0);
  EXPECT_EQ(asked["encoding"], low);

  // Folder A holds two MP3 rows: one.wav goes from 96 to 320 and two.wav from nothing to 320. The
  // row in B is untouched.
  EXPECT_EQ(apply(one, "folder", high)["affectedCount"], 2);
  // Nothing changes, although low differs from what all three MP3 rows hold at this point.
  EXPECT_EQ(apply(one, "unselected", low)["affectedCount"], 0);

  Json after = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 100}})["rows"];
  for (const auto& row : after) {
    std::string file = fs::path(row["inputFile"].get<std::string>()).filename();
    // FLAC rows and three.wav must have no encoding at all, for which value() gives null.
    bool reached = row["outputFormat"] == "mp3" && file != "three.wav";
    EXPECT_EQ(row.value("outputEncoding", Json()), reached ? high : Json()) << file << " as " << row["outputFormat"];
  }

  // Started from a row that has no override, yet it clears the two in folder A. three.wav had
  // nothing to lose and is not counted.
  EXPECT_EQ(apply(row_id("three.wav", "mp3"), "all", Json())["affectedCount"], 2);
  Json cleared = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 100}})["rows"];
  for (const auto& row : cleared) EXPECT_FALSE(row.contains("outputEncoding")) << row.dump();

  Json unknown = call("apply_prepared_encoding_overrides", {{"planId", plan["planId"]}, {"rowId", one}, {"scope", "everything"}});
  EXPECT_EQ(unknown["ok"], false);
  Json refused = call("apply_prepared_encoding_overrides",
                      {{"planId", plan["planId"]}, {"rowId", one}, {"scope", "row"},
                       {"encoding", {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 100}}}});
  EXPECT_EQ(refused["ok"], false) << "100 kbps is not an MP3 bitrate";
  Json gone = call("apply_prepared_encoding_overrides", {{"planId", "plan-gone"}, {"rowId", one}, {"scope", "row"}});
  EXPECT_EQ(gone["ok"], false);
}

TEST_F(AudioOutputCommands, LoopTagProbeTellsWhichSourcesCarryLoopPoints) {
  make_sine(in / "plain.wav", 0.2);
  // Makes a Vorbis copy of the same sound with both loop tags, so the two sources differ in tags
  // and container.
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", "file:" + (in / "plain.wav").string(), "-c:a",
               "libvorbis", "-metadata", "LOOPSTART=1000", "-metadata", "LOOPLENGTH=4000",
               "file:" + (in / "loop.ogg").string()});
  Json answer = ok("probe_loop_tags", {{"inputFiles", {(in / "loop.ogg").string(), (in / "plain.wav").string(),
                                                        (in / "missing.ogg").string()}}});
  ASSERT_EQ(answer["results"].size(), 3u);
  EXPECT_EQ(answer["results"][0]["sourceHasLoopTags"], true);
  EXPECT_EQ(answer["results"][1]["sourceHasLoopTags"], false);
  // A file that cannot be read gives null, meaning unknown, which is distinct from false. It
  // carries its own error and does not fail the other two, and the results keep the order of the
  // inputs.
  EXPECT_TRUE(answer["results"][2]["sourceHasLoopTags"].is_null());
  EXPECT_TRUE(answer["results"][2]["error"].is_string());
}

}  // namespace
}  // namespace norvo::test
