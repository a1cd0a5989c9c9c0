// Real conversions through the audio executable on fixtures FFmpeg makes at
// test time, each output checked with ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "audio_module_session.hpp"
#include "support/processes.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

using AudioModule = AudioModuleSession;

// Reads the raw bytes, so two files can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(AudioModule, EveryOutputFormatIsWrittenWithItsCodecAndRate) {
  make_sine(in / "tone.wav", 1);
  struct Case {
    const char* format;
    const char* file;
    const char* codec;
    int rate;
  };
  // Opus is expected at 48000 Hz from a 44100 Hz source because the codec runs at that rate.
  // Formats that share an extension need distinct names: ALAC becomes tone.alac.m4a beside
  // tone.m4a, and Opus in Ogg becomes tone.opus.ogg beside tone.ogg.
  const std::vector<Case> cases = {
      {"wav", "tone.wav", "pcm_s16le", 44100},       {"flac", "tone.flac", "flac", 44100},
      {"aiff", "tone.aiff", "pcm_s16be", 44100},     {"mp3", "tone.mp3", "mp3", 44100},
      {"m4a-aac", "tone.m4a", "aac", 44100},         {"m4a-alac", "tone.alac.m4a", "alac", 44100},
      {"ogg-vorbis", "tone.ogg", "vorbis", 44100},   {"ogg-opus", "tone.opus.ogg", "opus", 48000},
      {"opus", "tone.opus", "opus", 48000},          {"wma", "tone.wma", "wmav2", 44100},
      {"ac3", "tone.ac3", "ac3", 44100},             {"mp2", "tone.mp2", "mp2", 44100},
  };
  // Planned the way the wizard plans, so the output names come from the
  // module itself; then run by plan id.
  Json formats = Json::array();
  for (const auto& c : cases) formats.push_back(c.format);
  // The rows are left out because the test needs only the counts and the plan id; the run finds
  // the rows again by that id.
  Json plan = ok("prepare_batch", {{"inputFiles", {(in / "tone.wav").string()}}, {"outputPath", out.string()},
                                   {"outputFormats", formats}, {"policy", {{"onConflict", "prompt"}}}, {"omitRows", true}});
  // One input in twelve formats gives twelve rows. The test stops here on a mismatch, since the
  // per-file checks would then only repeat the same failure.
  ASSERT_EQ(plan["rowCount"], cases.size());
  EXPECT_EQ(plan["pendingConflictCount"], 0);
  Json result = ok("run_conversion", {{"usePreparedBatch", true}, {"planId", plan["planId"]}, {"attemptId", "formats"},
                                      {"preparedBatchRunContext", {{"outputQuality", 6}}}});
  EXPECT_EQ(result["summary"]["completedCount"], cases.size()) << result.dump();
  EXPECT_EQ(result["summary"]["failedCount"], 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    fs::path output = out / c.file;
    ASSERT_TRUE(fs::exists(output));
    Json info = probe(output);
    EXPECT_EQ(info["codec"], c.codec);
    EXPECT_EQ(info["sampleRate"], c.rate);
    EXPECT_EQ(info["channels"], 2);
    // Lossy encoders pad the audio to whole frames, so a one-second tone may come back slightly
    // longer.
    EXPECT_NEAR(info["duration"].get<double>(), 1.0, 0.1);
  }
}

TEST_F(AudioModule, EncodingSettingsReachTheEncoder) {
  make_sine(in / "tone.wav", 1, 44100, 2);
  // Both items read the same source but carry different settings, so each setting must be applied
  // per item and not to the whole run.
  Json items = {
      {{"inputFile", (in / "tone.wav").string()}, {"outputFile", (out / "cbr.mp3").string()}, {"outputFormat", "mp3"},
       {"outputEncoding", {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 96}}}},
      {{"inputFile", (in / "tone.wav").string()}, {"outputFile", (out / "mono.ogg").string()}, {"outputFormat", "ogg-vorbis"},
       {"outputChannelMode", "mono"}},
  };
  Json result = ok("run_conversion", {{"conversionItems", items}, {"attemptId", "settings"}});
  EXPECT_EQ(result["summary"]["completedCount"], 2);
  EXPECT_EQ(probe(out / "mono.ogg")["channels"], 1);
  // A 96 kbps constant-rate second is about 12 kB of audio.
  auto size = fs::file_size(out / "cbr.mp3");
  // 96,000 bits per second over 8 is 12,000 bytes for the one second. The upper limit of 16,000
  // matches 128 kbps, which leaves room for headers and padding but not for a clearly higher rate.
  EXPECT_GT(size, 10000u);
  EXPECT_LT(size, 16000u);
}

TEST_F(AudioModule, ARunsEncodersStartFromOneFfmpegItLoaded) {
  // Loading FFmpeg costs more than encoding a short file; the run loads it
  // once, as a child of the module, and each encoder is a fork of it.
  make_sine(in / "tone.wav", 2);
  Json items = Json::array();
  // Sixty files keep the run going long enough for the polling below to catch an encoder alive.
  for (int i = 0; i < 60; ++i) {
    items.push_back({{"inputFile", (in / "tone.wav").string()},
                     {"outputFile", (out / ("tone-" + std::to_string(i) + ".mp3")).string()},
                     {"outputFormat", "mp3"}});
  }
  module.command("run", "run_conversion", {{"conversionItems", items}, {"attemptId", "served"}});
  std::set<pid_t> servers, encoders;
  // Polls until the first encoder is seen, for at most 20,000 tries with 500 microseconds between
  // them, so about ten seconds or a little more. The limit keeps the test from hanging when no
  // encoder ever shows up.
  for (int attempt = 0; attempt < 20000 && encoders.empty(); ++attempt) {
    for (pid_t child : children_of(module.pid())) {
      auto args = command_line(child);
      // A child may end between being listed and being looked at, which leaves no arguments to
      // read. Children other than FFmpeg are passed over.
      if (args.empty() || fs::path(args[0]).filename() != "ffmpeg") continue;
      servers.insert(child);
      // The encoders are grandchildren of the module: children of the loaded FFmpeg, not of the
      // module itself.
      for (pid_t grandchild : children_of(child)) encoders.insert(grandchild);
    }
    if (encoders.empty()) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  Json result = module.response_to("run");
  EXPECT_EQ(result["payload"]["summary"]["completedCount"], 60) << result.dump();
  // A second FFmpeg directly below the module would mean that it was loaded more than once while
  // the test was looking.
  EXPECT_EQ(servers.size(), 1u);
  EXPECT_FALSE(encoders.empty()) << "no encoder was started from the loaded FFmpeg";
  // The server ends with the run.
  for (pid_t server : servers) EXPECT_TRUE(command_line(server).empty());
}

TEST_F(AudioModule, APlanOf600OutputsTravelsByIdAndIsPaged) {
  make_sine(in / "seed.wav", 0.1);
  fs::create_directories(in / "album");
  // 300 files in two formats give the 600 outputs. Copies of one very short tone keep the setup
  // quick, and the seed is removed so that it is not counted.
  for (int i = 0; i < 300; ++i) fs::copy_file(in / "seed.wav", in / "album" / ("track-" + std::to_string(i) + ".wav"));
  fs::remove(in / "seed.wav");
  std::vector<Json> events;
  module.command("plan", "prepare_batch", {{"inputFolders", {in.string()}}, {"outputPath", out.string()},
                                           {"outputFormats", {"mp3", "flac"}}, {"policy", {{"preserveStructure", true}}}});
  Json plan = module.response_to("plan", &events)["payload"];
  EXPECT_EQ(plan["rowCount"], 600);
  EXPECT_EQ(plan["readyRowCount"], 600);
  // The answer carries the counts and the id only; the rows have to be fetched in windows, as
  // below.
  EXPECT_TRUE(plan["rows"].empty()) << "plans of 500 or more outputs are not shipped in the answer";
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Json& e) { return e.value("event", "") == "prepare-batch-progress"; }));

  // A limit far above the total is allowed and simply returns all the rows, with nothing left to
  // fetch.
  Json whole = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 10000}});
  EXPECT_EQ(whole["rows"].size(), 600u);
  EXPECT_EQ(whole["hasMore"], false);
  std::set<std::string> ids;
  for (const auto& row : whole["rows"]) {
    ids.insert(row["id"].get<std::string>());
    EXPECT_TRUE(row["outputFile"].get<std::string>().starts_with((out / "album").string())) << "folder structure kept";
  }
  // A set drops duplicates, so 600 entries prove that no two rows share an id, even where one
  // source gives both an mp3 and a flac.
  EXPECT_EQ(ids.size(), 600u);

  Json first = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 250}});
  // From offset 500 only 100 of the 600 rows remain, so the window is shorter than its limit and
  // `hasMore` turns false.
  Json last = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 500}, {"limit", 250}});
  EXPECT_EQ(first["rows"].size(), 250u);
  EXPECT_EQ(first["hasMore"], true);
  EXPECT_EQ(last["rows"].size(), 100u);
  EXPECT_EQ(last["hasMore"], false);
  // Windows must cut the same order each time: the first row at offset 500 is row 500 of the whole
  // list.
  EXPECT_EQ(last["rows"][0], whole["rows"][500]);

  // With the scope "all", the change made on one row goes to every row of that row's format. That
  // is 300 of the 600, as the other format stays untouched.
  Json override = ok("apply_prepared_encoding_overrides",
                     {{"planId", plan["planId"]}, {"rowId", whole["rows"][0]["id"]}, {"scope", "all"},
                      {"encoding", {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 128}}}});
  EXPECT_EQ(override["matchingFormatCount"], 300);
  EXPECT_EQ(override["affectedCount"], 300);

  // An id the module does not know is answered with an error, not with an empty page.
  Json unknown = call("get_prepared_batch", {{"planId", "plan-gone"}, {"offset", 0}, {"limit", 10}});
  EXPECT_EQ(unknown["ok"], false);
}

TEST_F(AudioModule, ConflictsFollowThePolicyAndNeverReplaceASource) {
  make_sine(in / "song.wav", 0.5);
  // The existing output has another length than the source, so replacing it would change the bytes
  // compared later.
  make_sine(out / "song.mp3", 0.2);
  std::string before = file_bytes(out / "song.mp3");
  // Plans the one source again with another policy, folder or format. `same` asks for the output
  // beside the input, which the self-replacement case needs.
  auto prepare = [&](const std::string& on_conflict, const fs::path& output_path, Json formats, bool same = false) {
    Json plan = ok("prepare_batch", {{"inputFiles", {(in / "song.wav").string()}}, {"outputPath", output_path.string()},
                                     {"outputFormats", formats},
                                     {"policy", {{"onConflict", on_conflict}, {"onSelfConvert", "prompt"}, {"sameAsInput", same}}}});
    return plan;
  };
  // This plan is kept and run further down, after a second one has been prepared, so a new plan
  // must not displace an older one.
  Json asked = prepare("prompt", out, {"mp3"});
  EXPECT_EQ(asked["pendingConflictCount"], 1);
  EXPECT_EQ(asked["rows"][0]["decision"], "pending");
  EXPECT_EQ(asked["rows"][0]["conflictKind"], "existing-output");

  Json renamed = prepare("rename", out, {"mp3"});
  EXPECT_EQ(renamed["rows"][0]["decision"], "rename");
  // The name is only planned. Nothing has been written yet, which is why the later run can still
  // take the same song-copy(1).mp3.
  EXPECT_EQ(renamed["rows"][0]["outputFile"], (out / "song-copy(1).mp3").string());

  // A pending row resolved by the run's bulk decision gets a copy name.
  Json run = ok("run_conversion", {{"usePreparedBatch", true}, {"planId", asked["planId"]},
                                   {"preparedBatchConflictResolution", "rename-pending"}, {"attemptId", "r"}});
  EXPECT_EQ(run["summary"]["completedCount"], 1);
  EXPECT_TRUE(fs::exists(out / "song-copy(1).mp3"));
  // The older file keeps its bytes: the bulk decision renames the new output and does not touch
  // what was there.
  EXPECT_EQ(file_bytes(out / "song.mp3"), before);

  // Keeping the format into the source's own folder would replace the
  // source; even "overwrite pending" leaves it alone.
  Json self = prepare("prompt", in, {"wav"}, true);
  // Input and output would be the same file here, so the row gets its own conflict kind instead of
  // "existing-output".
  EXPECT_EQ(self["rows"][0]["conflictKind"], "same-type-in-place");
  std::string source = file_bytes(in / "song.wav");
  Json refused = ok("run_conversion", {{"usePreparedBatch", true}, {"planId", self["planId"]},
                                       {"preparedBatchConflictResolution", "overwrite-pending"}, {"attemptId", "s"}});
  // The command itself is answered as ok, but no row is completed; the refusal applies to the row
  // and not to the run.
  EXPECT_EQ(refused["summary"]["completedCount"], 0);
  EXPECT_EQ(file_bytes(in / "song.wav"), source);
  Json inline_self = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "song.wav").string()},
                                                                  {"outputFile", (in / "song.wav").string()},
                                                                  {"outputFormat", "wav"}}}},
                                           {"attemptId", "t"}});
  // Items given without a plan skip the planning checks, so the run has to notice by itself that
  // input and output are one file. It counts that as a failed row.
  EXPECT_EQ(inline_self["summary"]["failedCount"], 1);
  EXPECT_EQ(file_bytes(in / "song.wav"), source);
}

TEST_F(AudioModule, ARenamedOutputNeverReplacesAFileThatTookItsName) {
  make_sine(in / "song.wav", 0.5);
  make_sine(out / "song-copy(1).mp3", 0.2);
  std::string taken = file_bytes(out / "song-copy(1).mp3");
  // The copy name was planned before another run (or program) wrote it.
  Json inline_run = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "song.wav").string()},
                                                                {"outputFile", (out / "song-copy(1).mp3").string()},
                                                                {"outputFormat", "mp3"},
                                                                {"decision", "rename"}}}},
                                          {"attemptId", "rename-inline"}});
  // The name was free when it was chosen and is taken when the run starts. The run still
  // completes, under another name.
  EXPECT_EQ(inline_run["summary"]["completedCount"], 1) << inline_run.dump();
  // The row must report the name really used, song-copy(2).mp3, and not the one asked for, or the
  // caller would open the wrong file.
  EXPECT_EQ(inline_run["rows"][0]["outputFile"], (out / "song-copy(2).mp3").string());
  EXPECT_EQ(file_bytes(out / "song-copy(1).mp3"), taken);
  EXPECT_EQ(probe(out / "song-copy(2).mp3")["codec"], "mp3");

  // A plan whose rename was decided before the name was taken.
  make_sine(out / "song.mp3", 0.2);
  // By now song.mp3 and its copies 1 and 2 exist, so the plan picks copy 3. The test then writes
  // that file itself, between planning and running.
  Json plan = ok("prepare_batch", {{"inputFiles", {(in / "song.wav").string()}}, {"outputPath", out.string()},
                                   {"outputFormats", {"mp3"}}, {"policy", {{"onConflict", "rename"}}}});
  std::string planned = plan["rows"][0]["outputFile"];
  EXPECT_EQ(planned, (out / "song-copy(3).mp3").string());
  make_sine(out / "song-copy(3).mp3", 0.2);
  std::string third = file_bytes(out / "song-copy(3).mp3");
  Json by_plan = ok("run_conversion", {{"usePreparedBatch", true}, {"planId", plan["planId"]}, {"attemptId", "rename-plan"}});
  EXPECT_EQ(by_plan["summary"]["completedCount"], 1) << by_plan.dump();
  EXPECT_EQ(file_bytes(out / "song-copy(3).mp3"), third);
  // With copy 3 taken after planning, the run moves on to copy 4. Free names must therefore be
  // looked for at write time and not only in the plan.
  EXPECT_TRUE(fs::exists(out / "song-copy(4).mp3"));
}

TEST_F(AudioModule, NamesThatLookLikeOptionsAreOrdinaryFiles) {
  fs::create_directories(in / "-y");
  // The folder and both file names start with a dash and a letter that FFmpeg knows as an option:
  // -y, -i and -f.
  make_sine(in / "-y" / "-i.wav", 0.3);
  Json result = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "-y" / "-i.wav").string()},
                                                             {"outputFile", (out / "-f.mp3").string()},
                                                             {"outputFormat", "mp3"}}}},
                                      {"attemptId", "names"}});
  EXPECT_EQ(result["summary"]["completedCount"], 1) << result.dump();
  EXPECT_EQ(probe(out / "-f.mp3")["codec"], "mp3");
}

TEST_F(AudioModule, ResultsThatOmitSuccessfulRowsStillPageEveryRow) {
  make_sine(in / "a.wav", 0.2);
  make_sine(in / "b.wav", 0.2);
  // The middle source does not exist, so the one failure lies between two successes and the order
  // of the rows can be told apart from the order of the items.
  Json items = {{{"inputFile", (in / "a.wav").string()}, {"outputFile", (out / "a.mp3").string()}, {"outputFormat", "mp3"}},
                {{"inputFile", (in / "gone.wav").string()}, {"outputFile", (out / "gone.mp3").string()}, {"outputFormat", "mp3"}},
                {{"inputFile", (in / "b.wav").string()}, {"outputFile", (out / "b.mp3").string()}, {"outputFormat", "mp3"}}};
  Json result = ok("run_conversion", {{"conversionItems", items}, {"attemptId", "omit"}, {"omitSuccessfulResultRows", true}});
  EXPECT_EQ(result["summary"]["completedCount"], 2);
  // Two rows are left out and one is sent, so `hasMore` is true although the run has finished.
  ASSERT_EQ(result["rows"].size(), 1u) << "only the failure travels with the answer";
  EXPECT_EQ(result["rows"][0]["status"], "failed");
  EXPECT_EQ(result["hasMore"], true);

  // Paging on from the one row the answer carried brings the rest.
  Json rest = ok("get_conversion_result_window", {{"resultId", result["resultId"]}, {"offset", 1}, {"limit", 500}});
  // The failed row takes place 0 in the stored result although it was the second item. Offset 1 of
  // 3 therefore brings exactly the two successes, and none is repeated or lost.
  EXPECT_EQ(rest["offset"], 1) << "the window says where it starts";
  EXPECT_EQ(rest["total"], 3);
  EXPECT_EQ(rest["hasMore"], false);
  std::set<std::string> completed;
  for (const auto& row : rest["rows"]) completed.insert(row["inputFile"].get<std::string>());
  // Compared as a set, since the order of the two successful rows is not part of the promise.
  EXPECT_EQ(completed, (std::set<std::string>{(in / "a.wav").string(), (in / "b.wav").string()}));
}

TEST_F(AudioModule, SourceRootsKeepTheSameStructureWhateverOneBatchTook) {
  fs::create_directories(in / "a");
  make_sine(in / "a" / "x.wav", 0.2);
  // Plans the same file with extra request fields laid over the defaults and returns the planned
  // output path. Nothing is converted, so the calls do not affect each other.
  auto planned = [&](Json extra) {
    Json request = {{"inputFiles", {(in / "a" / "x.wav").string()}}, {"outputPath", out.string()},
                    {"outputFormats", {"mp3"}}, {"policy", {{"onConflict", "overwrite"}, {"preserveStructure", true}}}};
    request.update(extra);
    Json plan = ok("prepare_batch", request);
    return plan["rows"][0]["outputFile"].get<std::string>();
  };
  // Alone, the file's own folder is the deepest common one, so the structure
  // below the watched folder is lost.
  EXPECT_EQ(planned(Json::object()), (out / "x.mp3").string());
  // With the watched folder as root, the part below it is kept: a/x.wav becomes a/x.mp3.
  EXPECT_EQ(planned({{"sourceRoots", {in.string()}}}), (out / "a" / "x.mp3").string());
  // Two of the three roots hold the file. The deeper one, in/a, leaves no folder part, so the
  // output is x.mp3. The trailing slash and the unrelated root must make no difference.
  EXPECT_EQ(planned({{"sourceRoots", {in.string() + "/", (in / "a").string(), "/elsewhere"}}}), (out / "x.mp3").string())
      << "the deepest root that holds the file wins";
  // A relative root has no fixed place to be measured from, so the whole request is refused.
  Json relative = call("prepare_batch", {{"inputFiles", {(in / "a" / "x.wav").string()}}, {"outputPath", out.string()},
                                         {"outputFormats", {"mp3"}}, {"sourceRoots", {"relative/root"}}});
  EXPECT_EQ(relative["ok"], false) << relative.dump();
}

TEST_F(AudioModule, CompressNeverHandsBackALargerFileAndReportsBothSizes) {
  // Noise at a low rate: the default quality would make these larger.
  auto noise = [&](const fs::path& path, std::vector<std::string> codec) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "anoisesrc=color=pink:sample_rate=44100:duration=3", "-ac", "2"};
    args.insert(args.end(), codec.begin(), codec.end());
    // The file: prefix makes FFmpeg take the text as a path, even if it holds a colon that would
    // otherwise look like a protocol.
    args.push_back("file:" + path.string());
    run_capture(args);
  };
  noise(in / "low.ogg", {"-c:a", "libvorbis", "-q:a", "0"});
  noise(in / "low.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"});
  noise(in / "plain.wav", {"-c:a", "pcm_s16le"});
  // 24-bit samples leave something to save within WAV, unlike the 16-bit file above.
  noise(in / "deep.wav", {"-c:a", "pcm_s24le"});
  Json plan = ok("prepare_batch", {{"inputFolders", {in.string()}}, {"outputPath", out.string()},
                                   {"outputFormats", {"wav", "mp3", "ogg-vorbis", "opus"}},
                                   {"policy", {{"sameAsInput", true}, {"dedupeInputs", false}}}});
  // Four sources and four formats give four rows, not sixteen: with `sameAsInput` each source is
  // matched to its own format only.
  ASSERT_EQ(plan["rowCount"], 4);
  Json result = ok("run_conversion", {{"usePreparedBatch", true}, {"planId", plan["planId"]}, {"attemptId", "compress"},
                                      {"operation", "compress"}, {"preparedBatchRunContext", {{"outputQuality", 6}}}});
  EXPECT_EQ(result["summary"]["completedCount"], 4) << result.dump();
  std::map<std::string, Json> by_name;
  // Rows are looked up by file name, so the checks do not depend on the order in which files
  // finish. The four names are distinct, so no row overwrites another.
  for (const auto& row : result["rows"]) by_name[fs::path(row["inputFile"].get<std::string>()).filename().string()] = row;
  for (const char* name : {"low.ogg", "low.mp3", "plain.wav", "deep.wav"}) {
    SCOPED_TRACE(name);
    const Json& row = by_name.at(name);
    auto before = fs::file_size(in / name);
    auto after = fs::file_size(row["outputFile"].get<std::string>());
    // Equal size is allowed because a source that cannot shrink is passed on as it is.
    EXPECT_LE(after, before);
    // The reported sizes are compared with the files on disk, so figures worked out or guessed
    // beforehand would not pass.
    EXPECT_EQ(row["compression"]["inputSizeBytes"], before);
    EXPECT_EQ(row["compression"]["outputSizeBytes"], after);
    EXPECT_EQ(row["validation"]["outputSizeBytes"], after);
  }
  // Plain 16-bit PCM has no smaller form in its own type; it is kept and says so.
  EXPECT_EQ(by_name.at("plain.wav")["compression"]["keptOriginal"], true);
  EXPECT_EQ(by_name.at("plain.wav")["detail"], "Already smaller than compressing would make it, so it was kept as it was.");
  // Kept means copied byte for byte into the output folder, so the user still finds a file there
  // for every source.
  EXPECT_EQ(file_bytes(in / "plain.wav"), file_bytes(out / "plain.wav"));
  // The others really shrink, each still in its own codec.
  for (const char* name : {"low.ogg", "low.mp3", "deep.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(by_name.at(name)["compression"]["keptOriginal"], false);
    // Strictly smaller this time: a file reported as compressed has to have gained something.
    EXPECT_LT(fs::file_size(by_name.at(name)["outputFile"].get<std::string>()), fs::file_size(in / name));
  }
  EXPECT_EQ(probe(out / "low.ogg")["codec"], "vorbis");
  EXPECT_EQ(probe(out / "low.mp3")["codec"], "mp3");
}

TEST_F(AudioModule, DryRunWritesNothing) {
  make_sine(in / "a.wav", 0.3);
  Json result = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "a.wav").string()},
                                                             {"outputFile", (out / "sub" / "a.mp3").string()},
                                                             {"outputFormat", "mp3"}}}},
                                      {"dryRun", true}, {"attemptId", "dry"}});
  EXPECT_EQ(result["dryRun"], true);
  // A dry run leaves no job behind, so there is no id to list, retry or delete.
  EXPECT_TRUE(result["jobId"].is_null());
  // Even the missing folder "sub" must not be created, which is why the whole output folder has to
  // stay empty.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(AudioModule, FailedFilesAreRetriedFromTheJobAndJobsCanBeDeleted) {
  make_sine(in / "present.wav", 0.3);
  // late.wav is created only after the first run, so its row fails once and can succeed on the
  // retry without any change to the job.
  Json items = {{{"inputFile", (in / "present.wav").string()}, {"outputFile", (out / "present.mp3").string()}, {"outputFormat", "mp3"}},
                {{"inputFile", (in / "late.wav").string()}, {"outputFile", (out / "late.mp3").string()}, {"outputFormat", "mp3"}}};
  Json first = ok("run_conversion", {{"conversionItems", items}, {"attemptId", "one"}});
  EXPECT_EQ(first["summary"]["completedCount"], 1);
  EXPECT_EQ(first["summary"]["failedCount"], 1);
  std::string job = first["jobId"];

  Json jobs = ok("list_jobs", {{"limit", 25}});
  ASSERT_EQ(jobs["jobs"].size(), 1u);
  EXPECT_EQ(jobs["jobs"][0]["jobId"], job);
  // The job list uses its own shorter keys, total, completed and failed, and not the totalCount
  // style of a run's answer.
  EXPECT_EQ(jobs["jobs"][0]["summary"], Json({{"total", 2}, {"completed", 1}, {"failed", 1}}));

  make_sine(in / "late.wav", 0.3);
  Json retried = ok("retry_failed_job", {{"jobId", job}, {"attemptId", "two"}, {"scope", "failed"}});
  // Only the failed row is run again; the finished one is neither repeated nor counted.
  EXPECT_EQ(retried["summary"]["totalCount"], 1);
  EXPECT_EQ(retried["summary"]["completedCount"], 1);
  EXPECT_TRUE(fs::exists(out / "late.mp3"));
  // The retry is written back into the same job, which turns it from partly failed to completed.
  EXPECT_EQ(ok("list_jobs", {{"limit", 25}})["jobs"][0]["state"], "completed");

  // An id is turned down when it is shaped like a path, and the real job must survive this so that
  // the next line can delete it.
  EXPECT_EQ(call("delete_job", {{"jobId", "../../etc/passwd"}})["ok"], false);
  EXPECT_EQ(ok("delete_job", {{"jobId", job}})["deleted"], true);
  // An empty list also shows that the retry did not add a second job of its own.
  EXPECT_TRUE(ok("list_jobs", {{"limit", 25}})["jobs"].empty());
}

TEST_F(AudioModule, RestoreAcceptsOnlyWhatTheModuleQuarantined) {
  make_sine(in / "a.wav", 0.3);
  // A real run comes first so that the request below names an existing job. The refusal then has
  // to come from the file and not from an unknown id.
  Json run = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "a.wav").string()},
                                                          {"outputFile", (out / "a.mp3").string()},
                                                          {"outputFormat", "mp3"}}}},
                                   {"attemptId", "q"}});
  fs::path elsewhere = dir.path() / "private.txt";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the module is asked about it.
  std::ofstream(elsewhere) << "keep me";
  Json refused = call("restore_quarantined_output", {{"jobId", run["jobId"]}, {"rowId", "item-1"},
                                                     {"quarantinedOutputFile", elsewhere.string()},
                                                     {"outputFile", (out / "stolen.txt").string()}});
  EXPECT_EQ(refused["ok"], false);
  // The file must be neither moved away nor copied, so both its old place and the requested new
  // one are checked.
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(out / "stolen.txt"));
}

TEST_F(AudioModule, SamplePreviewStaysOutOfTheOutputFolder) {
  make_sine(in / "a.wav", 2);
  // The item names a target in the output folder, but a preview uses it only to describe the
  // conversion; the sample goes elsewhere.
  Json preview = ok("preview_conversion", {{"item", {{"inputFile", (in / "a.wav").string()},
                                                     {"outputFile", (out / "a.opus").string()},
                                                     {"outputFormat", "opus"}}},
                                           {"includeAudio", true}, {"audioDurationSeconds", 1}});
  EXPECT_EQ(preview["failed"], false) << preview.dump();
  EXPECT_TRUE(fs::is_empty(out));
  std::string sample = preview["outputFile"];
  EXPECT_FALSE(sample.starts_with(out.string()));
  EXPECT_EQ(probe(sample)["codec"], "opus");
  // Two things come back: the sample file in the target codec, and the audio to listen to, which
  // is WAV even when the sample is Opus.
  EXPECT_EQ(preview["audio"]["mimeType"], "audio/wav");
  EXPECT_TRUE(preview["audio"]["base64"].get<std::string>().starts_with("UklGR")) << "a RIFF header";

  // Asking for a start and a length gives a WAV excerpt. Without them, as in the next test, the
  // whole file is sent compressed.
  Json excerpt = ok("read_audio_preview", {{"path", (in / "a.wav").string()}, {"atSeconds", 0.5}, {"durationSeconds", 1}});
  EXPECT_TRUE(excerpt["base64"].get<std::string>().starts_with("UklGR"));
}

TEST_F(AudioModule, PlaybackOfAFileTheWebViewCannotPlayGetsTheWholeFileCompressed) {
  make_sine(in / "long.flac", 12);
  Json played = ok("read_audio_preview", {{"path", (in / "long.flac").string()}});
  // The dump is cut to 200 characters because a failure would otherwise print the whole file as
  // base64.
  ASSERT_EQ(played["mimeType"], "audio/ogg") << played.dump().substr(0, 200);
  std::ofstream(dir.path() / "played.b64") << played["base64"].get<std::string>();
  // Decoded with the base64 program, so the bytes are checked by a tool outside the module. The
  // text file must be written and closed first, which the end of the statement above ensures.
  std::ofstream(dir.path() / "played.ogg", std::ios::binary) << run_capture({"base64", "-d", (dir.path() / "played.b64").string()});
  Json heard = probe(dir.path() / "played.ogg");
  EXPECT_EQ(heard["codec"], "opus");
  // Not a few seconds' taste of it: the player gets the file from start to end.
  EXPECT_NEAR(heard["duration"].get<double>(), 12.0, 0.2);

  Json gone = call("read_audio_preview", {{"path", (in / "gone.flac").string()}});
  EXPECT_EQ(gone["ok"], false);
  // Only the start of the message is fixed, since the path follows it.
  EXPECT_TRUE(gone["error"].get<std::string>().starts_with("File not found: ")) << gone.dump();
}

TEST_F(AudioModule, FolderScansFollowTheChosenFamiliesAndSkipJunk) {
  fs::create_directories(in / ".git");
  fs::create_directories(in / "disc 1");
  // The files hold a single letter and no audio, so a scan that finds them must go by name and
  // extension and not by content.
  for (const char* name : {"a.flac", "disc 1/b.mp3", "c.txt", ".git/d.flac", "e.mid", "f.ape"}) std::ofstream(in / name) << "x";
  Json found = ok("scan_files", {{"inputPath", in.string()}, {"inputFormats", {"flac", "mp3"}}});
  // d.flac has a wanted extension but lies in .git and is left out, while the folder "disc 1" is
  // entered. JSON arrays compare in order, so the order of the paths is checked too.
  EXPECT_EQ(found["files"], Json({(in / "a.flac").string(), (in / "disc 1" / "b.mp3").string()}));
  EXPECT_EQ(found["count"], 2);
  // "other" takes in only the extensions listed with it: f.ape is found through ".ape", while
  // c.txt stays out.
  Json others = ok("scan_files", {{"inputPath", in.string()}, {"inputFormats", {"midi", "other"}}, {"otherInputExtensions", {".ape"}}});
  EXPECT_EQ(others["files"], Json({(in / "e.mid").string(), (in / "f.ape").string()}));
}

TEST_F(AudioModule, PreflightAndOfflineCommandsAnswerPlainly) {
  Json report = ok("preflight", {{"includeOptional", true}});
  EXPECT_EQ(report["platform"], "linux");
  // Stays false when the report has no ffmpeg entry at all, so a missing entry fails just like an
  // absent program.
  bool ffmpeg_present = false;
  for (const auto& binary : report["binaries"]) {
    if (binary["name"] == "ffmpeg") ffmpeg_present = binary["present"];
  }
  EXPECT_TRUE(ffmpeg_present);
  EXPECT_TRUE(ok("list_soundfonts", Json::object())["user"].is_array());
  for (const char* command : {"rip_disc", "lookup_musicbrainz", "download_and_install_fluidsynth"}) {
    Json answer = call(command, Json::object());
    EXPECT_EQ(answer["ok"], false);
    // Only the full stop is checked, as a sign that the refusal is a finished sentence, whatever
    // its wording.
    EXPECT_TRUE(answer["error"].get<std::string>().ends_with(".")) << command;
  }
}

// Ripping is not offered on Linux: the auto-rip reports an idle run with no
// drives, and every disc command is refused with the same sentence, whatever
// it is sent.
TEST_F(AudioModule, AutoRipIsIdleAndEveryDiscCommandIsRefused) {
  // Compared as a whole object, so an extra or missing field in the idle status fails as well.
  EXPECT_EQ(ok("get_batch_rip_status", Json::object()),
            (Json{{"running", false}, {"drives", Json::array()}, {"unmatchedQueue", Json::array()}, {"concurrency", 1}}));
  const std::string sentence =
      "Disc ripping is not available on Linux in this version. Rip the disc with another program, then convert the files "
      "here.";
  for (const char* command : {"detect_cd_drives", "read_disc", "rip_disc", "cancel_rip", "probe_dvd", "rip_dvd",
                              "cancel_dvd_rip", "start_batch_rip", "stop_batch_rip", "acknowledge_batch_rip_drive",
                              "eject_drive", "dismiss_unmatched_rip"}) {
    // Each of the twelve commands is sent twice, once empty and once with plausible fields. The
    // refusal must therefore come before the payload is looked at, or the empty one would give a
    // different error.
    for (const Json& payload : {Json::object(), Json{{"driveId", "/dev/sr0"}, {"refresh", true}, {"config", Json::object()}}}) {
      Json answer = call(command, payload);
      EXPECT_EQ(answer["ok"], false) << command;
      EXPECT_EQ(answer.value("error", ""), sentence) << command;
    }
  }
}

}  // namespace
}  // namespace norvo::test
