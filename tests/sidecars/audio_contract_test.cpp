// The audio module driven over its real pipes through every command of the
// contract that the front end is tested against: each line it writes on the
// way, answers and events alike, must keep that contract.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "audio_settings_commands.hpp"
#include "contract_lines.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// The contract is built on the first call and then shared by the tests in this program. A
// function-local static puts that work off until a test asks for it, instead of running it before
// main.
const AudioContract& contract() {
  static const AudioContract loaded;
  return loaded;
}

// The commands and events each scenario below goes through; together they
// must cover the contract (checked at the end of this file).
const std::set<std::string> kPlanningCommands = {"preflight",
                                                 "list_soundfonts",
                                                 "get_batch_rip_status",
                                                 "scan_files",
                                                 "prepare_batch",
                                                 "get_prepared_batch",
                                                 "apply_prepared_encoding_overrides",
                                                 "probe_loop_tags",
                                                 "preview_conversion",
                                                 "read_audio_preview"};
// These sets serve twice: a scenario passes its own to expect_covered, and the coverage test joins
// them and compares the result with the contract. A name added here must therefore also be driven
// by the scenario that uses the set.
const std::set<std::string> kPlanningEvents = {"scan-files-progress", "prepare-batch-progress"};
// The run scenario also sends cancel_conversion, but that command is listed with the control
// commands, where it meets a conversion that is really running.
const std::set<std::string> kRunCommands = {"run_conversion",   "get_conversion_result_window", "list_jobs",
                                            "retry_failed_job", "restore_quarantined_output",   "delete_job"};
const std::set<std::string> kRunEvents = {"conversion-progress", "worker-stats"};
// There is no event set to match this one, because a paused or cancelled run reports through the
// same two events as kRunEvents.
const std::set<std::string> kControlCommands = {"pause_conversion", "resume_conversion", "cancel_conversion"};
const std::set<std::string> kMetadataCommands = {
    "open_tag_session",    "get_tag_window",        "sort_tag_session",
    "prepare_tag_changes", "get_tag_change_window", "close_tag_change_preview",
    "commit_tag_changes",  "cancel_metadata_write", "list_history",
    "revert_history",      "export_tags",           "import_tags",
    "embed_art",           "extract_art",           "rename_from_tags"};
const std::set<std::string> kMetadataEvents = {"tag-scan-progress", "metadata-write-progress"};
// Driven against a loopback stand-in of both services in lookup_test.cpp.
const std::set<std::string> kLookupCommands = {"lookup_musicbrainz", "fingerprint_acoustid"};
// Driven through their scenarios in library_migration_test.cpp.
const std::set<std::string> kLibraryMigrationCommands = {"parse_library_export", "match_library_tracks",
                                                         "plan_library_migration", "export_migration_playlists"};

// Missing parent folders are created first, so callers can name deep paths directly. Binary mode
// keeps the bytes as given, and the temporary stream closes at the end of the statement, so the
// file is complete when this returns.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A session with the real audio executable in a private home, in which every
// line read is held to the contract.
class ContractSession : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared. The folder must stay first, since the
  // three paths and the environment of the process are built from it, and being first also makes
  // it the last to be destroyed, after the process object.
  TempDir dir;
  fs::path in = dir.path() / "in";
  fs::path out = dir.path() / "out";
  fs::path data = dir.path() / "data";
  // The process starts while the fixture is being constructed, before SetUp. Both home variables
  // point into the temporary folder, so the soundfont written under data is the one the module
  // lists and its job list starts empty. gtest builds a new fixture for each test, so no module
  // state passes from one scenario to the next.
  SidecarProcess module{
      binary_path("norvo-audio-sidecar"), {"--gui"}, {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", data.string()}}};
  // Only call() adds to this set. A command sent straight through module.command, like the long
  // run in the pause scenario, is not recorded here.
  std::set<std::string> answered;  // commands answered with ok true
  std::set<std::string> events;
  // Holds the whole event lines in order of arrival, envelope included; events_named takes the
  // inner payload out.
  std::vector<Json> event_payloads;
  // Raised before use, so the first id is "request-1". The hand-written id "run" cannot clash with
  // these.
  int next_id = 0;

  // The ready line comes before any answer, so it has to be taken off the pipe and checked here.
  // If none arrives, the fatal assertion in SetUp makes gtest skip the test body.
  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(out);
    auto ready = module.read_line();
    ASSERT_TRUE(ready);
    check(Json::parse(*ready));
  }

  // A broken line is reported without stopping the scenario, so one run can show several problems.
  // Events are recorded even when they break the contract, which keeps a malformed event from also
  // being reported as one that never arrived.
  void check(const Json& line) {
    auto problems = contract().problems(line);
    std::string listed;
    for (const auto& problem : problems) listed += "\n  " + problem;
    // The line is cut to 600 characters because answers with many rows would bury the list of
    // problems that follows it.
    EXPECT_TRUE(problems.empty()) << line.dump().substr(0, 600) << listed;
    if (line.value("type", "") == "event") {
      events.insert(line["event"].get<std::string>());
      event_payloads.push_back(line);
    }
  }

  // Sends a command and reads up to its answer, checking every line.
  Json call(const std::string& command, const Json& payload) {
    // A fresh id for each command lets response_to pick out the matching answer while progress
    // events arrive in between.
    std::string id = "request-" + std::to_string(++next_id);
    module.command(id, command, payload);
    std::vector<Json> seen;
    Json response = module.response_to(id, &seen);
    for (const auto& line : seen) check(line);
    // A refusal is held to the contract like other lines but does not count as coverage: a command
    // must succeed at least once to satisfy expect_covered.
    if (response["ok"] == true) answered.insert(command);
    return response;
  }

  // For commands that must succeed. A refusal is recorded as a failure and the test goes on with
  // whatever payload there is, or null; looking up a key in that null gives null again, while
  // converting it to a string throws. Expected refusals go through call() instead.
  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump().substr(0, 600);
    return response.value("payload", Json());
  }

  // Looks back over the whole test so far, not just the last command, so two runs in one scenario
  // end up in the same list.
  std::vector<Json> events_named(const std::string& name) const {
    std::vector<Json> found;
    for (const auto& line : event_payloads) {
      if (line["event"] == name) found.push_back(line["payload"]);
    }
    return found;
  }

  // Belongs at the end of a scenario, since it judges only what has been answered and received up
  // to that point.
  void expect_covered(const std::set<std::string>& commands, const std::set<std::string>& wanted_events) {
    for (const auto& command : commands) EXPECT_TRUE(answered.contains(command)) << command << " was never answered";
    for (const auto& event : wanted_events) EXPECT_TRUE(events.contains(event)) << event << " never arrived";
  }
};

// The files are laid out so that one plan meets a same-name pair, a missing input and an occupied
// output. Later steps depend on earlier ones: paging and overrides need the planId from
// prepare_batch, and the override needs a row id from its rows.
TEST_F(ContractSession, PlanningAndSampleCommandsAnswerInTheContractsShapes) {
  fs::create_directories(in / "album");
  make_sine(in / "album" / "tone.wav", 1);
  make_sine(in / "album" / "song.wav", 1);
  // Shares its folder and stem with song.wav, which makes the pair that deduplication has to
  // reduce to one.
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
               "file:" + (in / "album" / "song.wav").string(), "-metadata", "LOOPSTART=4410",
               "file:" + (in / "album" / "song.mp3").string()});
  // Written beside the album folder rather than in it, so the scan finds it but the plan made from
  // the album does not. At 44100 samples a second the loop length is exactly one second.
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
               "file:" + (in / "album" / "tone.wav").string(), "-metadata", "LOOPSTART=0", "-metadata",
               "LOOPLENGTH=44100", "file:" + (in / "loop.flac").string()});
  // Has the right extension but no audio: the scan still counts it, and the preview further down
  // must fail on it.
  write_file(in / "broken.wav", "not a sound file at all");
  write_file(data / "norvo-suite" / "soundfonts" / "piano.sf2", std::string(64, 'x'));
  // This is the name planned for tone.wav as FLAC, so the plan has one conflict to put to the
  // user.
  write_file(out / "tone.flac", "in the way");

  Json preflight = ok("preflight", Json::object());
  EXPECT_EQ(preflight["platform"], "linux");
  Json fonts = ok("list_soundfonts", Json::object());
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(fonts["user"].size(), 1u);
  EXPECT_EQ(fonts["user"][0]["source"], "user");
  EXPECT_EQ(ok("get_batch_rip_status", Json::object())["concurrency"], 1);

  Json scan = ok("scan_files", {{"inputPath", in.string()}, {"inputFormats", {"wav", "flac", "mp3"}}});
  // The five are tone.wav, song.wav and song.mp3 in the album, and loop.flac and broken.wav above
  // it, so the scan goes down into subfolders.
  EXPECT_EQ(scan["count"], 5);

  // A folder, a missing file and an output already on disk, with rows in the
  // answer; the same-name pair in the folder is reported as dropped.
  Json plan = ok("prepare_batch", {{"inputFolders", {(in / "album").string()}},
                                   {"inputFiles", {(in / "gone.wav").string()}},
                                   {"inputFormats", {"wav", "mp3"}},
                                   {"outputPath", out.string()},
                                   {"outputFormats", {"flac"}},
                                   {"policy", {{"onConflict", "prompt"}, {"dedupeInputs", true}}}});
  // The album offers three files, the song pair counts as one, and the missing gone.wav still gets
  // a row: 3 - 1 + 1 = 3.
  EXPECT_EQ(plan["rowCount"], 3);
  EXPECT_EQ(plan["pendingConflictCount"], 1);
  EXPECT_EQ(plan["rows"].size(), 3u);
  EXPECT_EQ(plan["droppedInputs"].size(), 1u);
  std::set<std::string> phases;
  for (const auto& progress : events_named("prepare-batch-progress")) {
    phases.insert(progress["phase"].get<std::string>());
    EXPECT_LE(progress["completed"], progress["total"]) << progress.dump();
  }
  // Comparing sets checks both ways: each of the three phases must be reported, and a phase with
  // another name fails too.
  EXPECT_EQ(phases, (std::set<std::string>{"scanning-sources", "planning-rows", "preflight"}));

  // Offset 1 with limit 1 takes the middle one of three rows, which leaves one behind it, so
  // hasMore must be true.
  Json page = ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 1}, {"limit", 1}});
  EXPECT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["hasMore"], true);
  std::string row_id = plan["rows"][0]["id"];
  // With no encoding in the request nothing is overridden, and the answer says so with an explicit
  // null.
  Json asked =
      ok("apply_prepared_encoding_overrides", {{"planId", plan["planId"]}, {"rowId", row_id}, {"scope", "row"}});
  EXPECT_TRUE(asked["encoding"].is_null());
  // Fields beyond the four settings are not kept or echoed.
  Json encoding = {
      {"rateControl", "vbr"}, {"useDirectValue", false}, {"qualityLevel", 8}, {"directValue", 5}, {"label", "x"}};
  // Scope "all" reaches beyond the row named in the request: the three planned rows are changed,
  // hence the count of 3.
  Json applied = ok("apply_prepared_encoding_overrides",
                    {{"planId", plan["planId"]}, {"rowId", row_id}, {"scope", "all"}, {"encoding", encoding}});
  EXPECT_EQ(applied["affectedCount"], 3);
  EXPECT_FALSE(applied["encoding"].contains("label"));
  // Reads the rows again now that they carry overrides, so the contract is also checked against
  // that form of a row. The limit is far above the three rows there are.
  ok("get_prepared_batch", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 10000}});

  Json loops = ok("probe_loop_tags", {{"inputFiles", {(in / "loop.flac").string(), (in / "gone.wav").string()}}});
  // Results are read by position, in the order of inputFiles: first loop.flac, then gone.wav.
  EXPECT_EQ(loops["results"][0]["sourceHasLoopTags"], true);
  // Zero is a real loop start at the first sample and must not be reported as missing.
  EXPECT_EQ(loops["results"][0]["loopStart"], 0);
  EXPECT_EQ(loops["results"][0]["loopLength"], 44100);
  EXPECT_EQ(loops["results"][0]["sampleRateHz"], 44100);
  // A file that cannot be read gives null, meaning unknown, where false would claim that it has no
  // loop tags.
  EXPECT_TRUE(loops["results"][1]["sourceHasLoopTags"].is_null());

  Json sample = ok("preview_conversion",
                   {{"item", {{"inputFile", (in / "album" / "tone.wav").string()}, {"outputFormat", "mp3"}}},
                    {"includeAudio", true},
                    {"audioDurationSeconds", 1}});
  EXPECT_EQ(sample["failed"], false);
  EXPECT_TRUE(sample.contains("audio"));
  Json failed =
      ok("preview_conversion", {{"item", {{"inputFile", (in / "broken.wav").string()}, {"outputFormat", "mp3"}}},
                                {"includeAudio", true},
                                {"audioDurationSeconds", 1}});
  // A source that cannot be converted is a result, not a refusal: the command answers ok true and
  // the failure is told inside the payload.
  EXPECT_EQ(failed["failed"], true);
  // The window from 0.25 to 0.75 seconds lies inside the one-second tone. The call after it leaves
  // both values out, which must be accepted as well.
  ok("read_audio_preview",
     {{"path", (in / "album" / "tone.wav").string()}, {"atSeconds", 0.25}, {"durationSeconds", 0.5}});
  ok("read_audio_preview", {{"path", (in / "album" / "tone.wav").string()}});

  // Refusals keep the shape of an answer too.
  EXPECT_EQ(call("get_prepared_batch", {{"planId", "plan-unknown"}})["ok"], false);
  // The path exists nowhere, but being relative is already reason enough to refuse it. call() is
  // used because ok() would report the refusal as a failure.
  EXPECT_EQ(call("scan_files", {{"inputPath", "relative/folder"}})["ok"], false);
  // The list comes from the contract itself, so a command marked unavailable there is tested here
  // without an edit. One payload serves for them all, as the only thing expected is a refusal.
  for (const auto& command : contract().unavailable_commands()) {
    Json refused = call(command, {{"catalogId", "fluidr3-gm"}});
    EXPECT_EQ(refused["ok"], false) << command;
  }
  expect_covered(kPlanningCommands, kPlanningEvents);
}

// One job is followed from plan to deletion: prepared, run, paged, retried, restored and deleted.
// The order matters, since the retry needs the job's failures, the restore needs the quarantined
// file, and the deletion ends the job they belong to.
TEST_F(ContractSession, RunRetryAndRestoreAnswerInTheContractsShapes) {
  make_sine(in / "tone.wav", 1);
  make_sine(in / "other.wav", 1);
  // A FLAC cut short, as an interrupted download leaves it: its header
  // promises ten seconds, so the output fails the length check and is kept
  // in quarantine.
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=8000:duration=10", "-ac", "1", "file:" + (in / "cut.flac").string()});
  // The cut must fall below the full encoded size, because resize_file would pad a shorter file
  // with zeros instead of truncating it.
  fs::resize_file(in / "cut.flac", 25000);
  write_file(in / "empty.wav", "");

  Json plan = ok("prepare_batch", {{"inputFiles",
                                    {(in / "tone.wav").string(), (in / "other.wav").string(),
                                     (in / "cut.flac").string(), (in / "empty.wav").string()}},
                                   {"outputPath", out.string()},
                                   {"outputFormats", {"mp3"}},
                                   {"omitRows", true}});
  // The plan was made with omitRows, so the run names it by planId alone and does not send the
  // rows back. The findings, in contrast, are handed in again and are expected in the result.
  Json run = ok("run_conversion", {{"usePreparedBatch", true},
                                   {"planId", plan["planId"]},
                                   {"attemptId", "attempt-1"},
                                   {"preparedBatchConflictResolution", "rename-pending"},
                                   {"preparedFindings", plan["findings"]},
                                   {"preparedBatchRunContext", {{"outputQuality", 6}}}});
  // Four inputs and one output format make four rows: tone.wav and other.wav succeed, cut.flac and
  // empty.wav fail.
  EXPECT_EQ(run["summary"]["completedCount"], 2) << run.dump();
  EXPECT_EQ(run["summary"]["failedCount"], 2);
  EXPECT_FALSE(run["findings"].empty()) << "the plan's findings come back with the result";
  // Fatal, because the retry, the restore and the deletion below all need this id.
  ASSERT_TRUE(run["jobId"].is_string());
  Json quarantined;
  for (const auto& row : run["rows"]) {
    // Starts as null and is filled only by a row that names a quarantined file, so the null check
    // after the loop shows whether one was found.
    if (row["quarantinedOutputFile"].is_string()) quarantined = row;
  }
  ASSERT_FALSE(quarantined.is_null()) << run.dump();
  EXPECT_EQ(quarantined["validation"]["ok"], false);

  // Offset 1 with limit 2 takes the second and third of four rows. Windows are asked for by
  // resultId, while job commands use jobId.
  Json window = ok("get_conversion_result_window", {{"resultId", run["resultId"]}, {"offset", 1}, {"limit", 2}});
  EXPECT_EQ(window["rows"].size(), 2u);
  Json jobs = ok("list_jobs", {{"limit", 25}});
  // Exactly one job is possible, since the private data folder held none before this run.
  ASSERT_EQ(jobs["jobs"].size(), 1u);
  EXPECT_EQ(jobs["jobs"][0]["jobId"], run["jobId"]);

  // A retry stays in the same job but runs under a new attempt id.
  Json retry = ok("retry_failed_job", {{"jobId", run["jobId"]},
                                       {"attemptId", "attempt-2"},
                                       {"scope", "failed"},
                                       {"savePlayableValidationFailures", true}});
  EXPECT_EQ(retry["jobId"], run["jobId"]);
  EXPECT_EQ(retry["summary"]["failedCount"], 2) << "the same two files fail again";
  for (const auto& row : retry["rows"]) {
    // The row is replaced by the retry's version, because the restore must name the quarantined
    // file of the latest attempt rather than that of the first.
    if (row["id"] == quarantined["id"]) quarantined = row;
  }
  ASSERT_TRUE(quarantined["quarantinedOutputFile"].is_string());
  Json restored = ok("restore_quarantined_output", {{"jobId", run["jobId"]},
                                                    {"rowId", quarantined["id"]},
                                                    {"quarantinedOutputFile", quarantined["quarantinedOutputFile"]},
                                                    {"outputFile", quarantined["outputFile"]}});
  EXPECT_TRUE(fs::exists(restored["outputFile"].get<std::string>()));

  Json dry = ok("run_conversion", {{"conversionItems",
                                    {{{"inputFile", (in / "tone.wav").string()},
                                      {"outputFile", (out / "dry.flac").string()},
                                      {"outputFormat", "flac"}}}},
                                   {"dryRun", true},
                                   {"attemptId", "attempt-3"}});
  // A dry run leaves no job behind, so there is no id to give.
  EXPECT_TRUE(dry["jobId"].is_null());
  EXPECT_EQ(ok("delete_job", {{"jobId", run["jobId"]}})["deleted"], true);
  // With nothing running, cancel still answers ok and reports false. The true case needs a live
  // run and is covered by the next scenario.
  EXPECT_EQ(ok("cancel_conversion", {{"reason", "user-cancel"}})["cancelled"], false);

  for (const char* kind : {"conversion-progress", "worker-stats"}) {
    // Despite its name, this list holds the events of every attempt made in this test.
    auto attempt_one = events_named(kind);
    EXPECT_FALSE(attempt_one.empty()) << kind;
  }
  expect_covered(kRunCommands, kRunEvents);
}

// The run has to last until three more commands have been answered: had it ended first, cancel
// would report false. Four thirty-second encodings with loudness work and a low CPU setting give
// it that time.
TEST_F(ContractSession, PauseResumeAndCancelOfARunningConversionAnswerInTheContractsShapes) {
  make_sine(in / "long.wav", 30);
  Json items = Json::array();
  for (int i = 0; i < 4; ++i) {
    items.push_back({{"inputFile", (in / "long.wav").string()},
                     {"outputFile", (out / ("long-" + std::to_string(i) + ".flac")).string()},
                     {"outputFormat", "flac"}});
  }
  // Sent directly because call() would wait for the answer of the run, and nothing could then be
  // paused. The id is chosen by hand so that the answer can be collected at the end.
  module.command("run", "run_conversion",
                 {{"conversionItems", items},
                  {"attemptId", "attempt-slow"},
                  {"convertWorkerCpuPercent", 10},
                  {"preparedBatchRunContext", {{"loudnessNormalize", "streaming"}}}});
  // Once a worker has taken a file, the run can be paused and cancelled.
  for (;;) {
    auto line = module.read_line();
    // The loop has no time limit of its own; it ends on the awaited event or, through this
    // assertion, when no further line can be read.
    ASSERT_TRUE(line);
    Json envelope = Json::parse(*line);
    check(envelope);
    // The type is tested first so that the worker count is converted only for a worker-stats
    // event; on another line the field would be null and the conversion would throw.
    if (envelope["type"] == "event" && envelope["event"] == "worker-stats" &&
        envelope["payload"]["taskWorkerCount"].get<int>() > 0) {
      break;
    }
  }
  EXPECT_EQ(ok("pause_conversion", Json::object())["paused"], true);
  EXPECT_EQ(ok("resume_conversion", Json::object())["paused"], false);
  // Sent after the resume, so it is a running conversion that gets cancelled and not a paused one.
  EXPECT_EQ(ok("cancel_conversion", {{"reason", "user-cancel"}})["cancelled"], true);
  std::vector<Json> seen;
  // A cancelled run still answers under its own id, and that answer is an ordinary result with a
  // payload.
  Json result = module.response_to("run", &seen);
  for (const auto& line : seen) check(line);
  check(result);
  EXPECT_EQ(result["payload"]["cancelled"], true);
  // The result uses its own word, "cancel", not the "user-cancel" that was sent as the reason.
  EXPECT_EQ(result["payload"]["interruptedReason"], "cancel");
  expect_covered(kControlCommands, {"conversion-progress", "worker-stats"});
}

// Follows a tag session from opening through preview, commit and revert, then the file commands.
// The commit needs an open preview, and the revert needs the history entry that the commit leaves.
TEST_F(ContractSession, MetadataCommandsAnswerInTheContractsShapes) {
  for (const char* name : {"a.flac", "b.mp3"}) {
    run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.2",
                 "-metadata", std::string("title=") + name, "file:" + (in / name).string()});
  }
  // An empty file with an audio extension, there to be the one failure in the preview.
  write_file(in / "broken.mp3", "");
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=8x8",
               "-frames:v", "1", "file:" + (in / "cover.png").string()});
  Json files = {(in / "a.flac").string(), (in / "b.mp3").string(), (in / "broken.mp3").string()};
  Json session = ok("open_tag_session", {{"files", files}});
  Json window;
  // Opening the session does not wait for the tag scan, so the window is polled until the scanned
  // count reaches the total. At most 200 tries with 20 ms between them make about 4 seconds of
  // waiting.
  for (int i = 0; i < 200; ++i) {
    window = ok("get_tag_window", {{"sessionId", session["sessionId"]}, {"start", 0}, {"count", 10}, {"query", ""}});
    if (window["scanned"] == window["total"]) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ok("sort_tag_session", {{"sessionId", session["sessionId"]}, {"field", "title"}, {"direction", "desc"}});
  // The outer braces make a list holding one operation. In upper mode the title "a.flac" becomes
  // "A.FLAC".
  Json ops = {{{"kind", "case"}, {"field", "title"}, {"mode", "upper"}}};
  // Mode "all" with no exceptions selects the whole session. previewCount 1 keeps the answer to a
  // single row, and the window call below goes on from row 1.
  Json preview = ok("prepare_tag_changes", {{"sessionId", session["sessionId"]},
                                            {"selection", {{"mode", "all"}, {"exceptions", Json::array()}}},
                                            {"ops", ops},
                                            {"overlay", Json::object()},
                                            {"previewCount", 1}});
  EXPECT_EQ(preview["failedFileCount"], 1);
  ok("get_tag_change_window", {{"previewId", preview["previewId"]}, {"start", 1}, {"count", 50}});
  // Must come before the preview is closed, as it names the preview to write. It is a real write,
  // which is what puts an entry into the history.
  ok("commit_tag_changes",
     {{"previewId", preview["previewId"]}, {"writeMode", "inPlace"}, {"dryRun", false}, {"createBackup", false}});
  ok("close_tag_change_preview", {{"previewId", preview["previewId"]}});
  // No write is running any more, and the command must still answer ok.
  ok("cancel_metadata_write", Json::object());
  Json history = ok("list_history", {{"limit", 200}});
  // Fatal, because the revert takes the first entry.
  ASSERT_FALSE(history["entries"].empty());
  ok("revert_history", {{"entryId", history["entries"][0]["id"]}});
  Json rows = {{{"inputFile", (in / "a.flac").string()}, {"tags", {{"title", "A"}}}}};
  ok("export_tags", {{"rows", rows}, {"format", "csv"}, {"outputFile", (out / "tags.csv").string()}});
  // Reads the file the export has just written, so the two calls cannot change places.
  ok("import_tags", {{"inputFile", (out / "tags.csv").string()}, {"format", "csv"}});
  ok("embed_art", {{"files", {(in / "a.flac").string()}}, {"artFile", (in / "cover.png").string()}});
  // Must follow the embedding, which gives a.flac its cover. No art was put into b.mp3, and the
  // command must succeed all the same.
  ok("extract_art",
     {{"files", {(in / "a.flac").string(), (in / "b.mp3").string()}}, {"outputFolder", (out / "art").string()}});
  // As a dry run, this leaves the file under its old name.
  ok("rename_from_tags", {{"rows", rows}, {"template", "{title}"}, {"dryRun", true}});
  expect_covered(kMetadataCommands, kMetadataEvents);
}

// Starts no process and compares names only. That the commands are really answered is shown by
// expect_covered in the scenarios.
TEST(AudioContract, TheSessionsAboveCoverEveryCommandAndEventOfTheContract) {
  std::set<std::string> commands;
  for (const auto* list : {&kPlanningCommands, &kRunCommands, &kControlCommands, &kMetadataCommands,
                           &kAudioSettingsCommands, &kLibraryMigrationCommands, &kLookupCommands}) {
    commands.insert(list->begin(), list->end());
  }
  // Equality catches both directions: a contract command that no set lists, and a listed command
  // that the contract no longer has.
  EXPECT_EQ(commands, contract().reply_commands());
  std::set<std::string> events = kPlanningEvents;
  events.insert(kRunEvents.begin(), kRunEvents.end());
  events.insert(kMetadataEvents.begin(), kMetadataEvents.end());
  EXPECT_EQ(events, contract().events());
}

// The checks above are only as good as the validator: lines that break the
// contract in the ways a drifting module would must be reported.
TEST(AudioContract, LinesThatBreakTheContractAreReported) {
  // A correct answer that the cases below alter. It has to pass first, or a broken line might be
  // reported for some fault of the base and prove nothing.
  const Json scan_ok = {{"type", "response"},
                        {"requestId", "r"},
                        {"command", "scan_files"},
                        {"ok", true},
                        {"payload", {{"inputPath", "/music"}, {"files", {"/music/a.flac"}}, {"count", 1}}}};
  EXPECT_TRUE(contract().problems(scan_ok).empty());
  struct Case {
    const char* name;
    Json line;
  };
  // Works on a copy, so cases cannot affect one another. Assigning through a pointer replaces a
  // value that exists and adds one that does not, which is how the unknown field "folder" gets in.
  auto with = [&](const Json::json_pointer& at, const Json& value) {
    Json line = scan_ok;
    line[at] = value;
    return line;
  };
  Json without_count = scan_ok;
  without_count["payload"].erase("count");
  // Each case should stay right in everything but the fault it names. The fraction case rests on
  // JSON keeping 1.0 as a floating-point number, distinct from the integer 1 though equal in
  // value.
  const std::vector<Case> cases = {
      {"a required field is missing", without_count},
      {"a count is sent as a fraction", with(Json::json_pointer("/payload/count"), 1.0)},
      {"a count is a text", with(Json::json_pointer("/payload/count"), "1")},
      {"a field the contract does not name", with(Json::json_pointer("/payload/folder"), "/music")},
      {"a relative path", with(Json::json_pointer("/payload/files/0"), "a.flac")},
      {"a refusal without its sentence",
       {{"type", "response"}, {"requestId", "r"}, {"command", "scan_files"}, {"ok", false}}},
      {"an unavailable command that answers",
       {{"type", "response"},
        {"requestId", "r"},
        {"command", "lookup_disc"},
        {"ok", true},
        {"payload", Json::object()}}},
      {"a planning phase the front end does not know",
       {{"type", "event"},
        {"event", "prepare-batch-progress"},
        {"payload", {{"phase", "done"}, {"completed", 1}, {"total", 1}}}}},
      {"progress without its attempt",
       {{"type", "event"},
        {"event", "conversion-progress"},
        {"payload", {{"completed", 1}, {"total", 2}, {"phase", "encoding"}, {"sequence", 1}}}}},
      {"an event nobody reads", {{"type", "event"}, {"event", "made-up"}, {"payload", Json::object()}}},
      {"a ready line of another protocol version", {{"type", "ready"}, {"protocolVersion", 2}}},
  };
  // Only the presence of a problem is tested, not its wording, so the messages of the validator
  // can change freely.
  for (const auto& c : cases) EXPECT_FALSE(contract().problems(c.line).empty()) << c.name;
}

}  // namespace
}  // namespace norvo::test
