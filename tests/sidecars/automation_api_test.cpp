// The automation-API mode of the module executables, started the way the
// host starts them ("--api --port=N" with the token, approval key and bridge
// flag in the environment) and driven over loopback HTTP.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "norvo/automation_approval/signature.hpp"
#include "api_process.hpp"
#include "support/processes.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Runs real module executables and checks their HTTP answers, their exit codes and the files they
// leave on disk. The fixture gives an audio test its own process with an in and an out folder. A
// job test puts a source into in, builds a body, previews it with the token alone, starts it with
// a signed post and polls until the job ends. The picture, video and set-up tests arrange the same
// by hand around other programs or environments. A body is built once and reused, because the
// signature covers its exact bytes.
class AudioApi : public ::testing::Test {
 protected:
  // Declared first on purpose: in, out and api are initialised from it, and members are destroyed
  // in reverse order, so the folder outlives the process object that works in it.
  TempDir dir;
  fs::path in = dir.path() / "in";
  fs::path out = dir.path() / "out";
  // Constructed before SetUp runs, so in and out do not exist yet at that moment.
  ApiProcess api{"norvo-audio-sidecar", dir.path()};

  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(out);
  }

  // Turns a list of format names into the request's output objects: {"mp3", "flac"} becomes
  // [{"format":"mp3"},{"format":"flac"}]. The input is fixed to in/tone.wav, which the calling
  // test has to create first if the job is meant to run.
  std::string job_body(const Json& formats) const {
    Json outputs = Json::array();
    for (const auto& format : formats) outputs.push_back({{"format", format}});
    return Json{{"inputs", {(in / "tone.wav").string()}},
                {"outputDirectory", out.string()},
                {"operations", {{"outputs", outputs}}}}
        .dump();
  }

  // Follows a job the way the front end does, until its status is final.
  Json follow(const std::string& id) const {
    // The pauses add up to 2000 times 20 ms, so a job gets at least 40 seconds before the wait is
    // given up.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      Reply reply = api.call("GET", "/jobs/" + id);
      EXPECT_EQ(reply.status, 200) << reply.body;
      Json job = reply.json();
      // An error answer has no status text, so this conversion throws and ends the test instead of
      // polling on.
      std::string status = job["status"];
      // Whatever is not "running" counts as final, failures and cancellations included. Callers
      // therefore have to check the status they get back.
      if (status != "running") return job;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A fatal gtest assertion cannot be used in a function that returns a value. The exception has
    // the same effect, since gtest reports it as a failure of the running test.
    throw std::runtime_error("job never ended");
  }
};

// Varies the Authorization header while the request stays the same. The last two rows show that
// the scheme's case does not matter, whereas the token has to match in full.
TEST_F(AudioApi, HealthAnswersOnlyTheExactBearerToken) {
  struct Case {
    const char* what;
    // Tests that pass no Authorization header still get through, so call supplies the token by
    // itself. The values here have to take the place of that default.
    std::map<std::string, std::string> headers;
    int status;
  };
  std::string one_off = kToken;
  // Changes the last character alone, so the wrong token has the right length and differs at the
  // very end. A comparison that stopped early would let it pass.
  one_off.back() = one_off.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"empty header", {{"Authorization", ""}}, 401},
      {"wrong token", {{"Authorization", "Bearer " + one_off}}, 401},
      {"token prefix", {{"Authorization", "Bearer " + kToken.substr(0, 63)}}, 401},
      {"token with more", {{"Authorization", "Bearer " + kToken + "0"}}, 401},
      {"another scheme", {{"Authorization", "Basic " + kToken}}, 401},
      {"right token", {{"Authorization", "Bearer " + kToken}}, 200},
      {"scheme in lower case", {{"Authorization", "bearer " + kToken}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = api.call("GET", "/health", "", c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 401) {
      EXPECT_EQ(reply.code(), "UNAUTHORIZED");
      // The refusal must not give away the expected token in its text.
      EXPECT_EQ(reply.body.find(kToken), std::string::npos);
    } else {
      EXPECT_EQ(reply.json()["module"], "audio");
      EXPECT_EQ(reply.json()["engine"], "available");
    }
  }
}

// Sends one valid job body with a series of unusable approvals. The bearer token is right
// throughout, so the answer is 403 for the missing approval and not 401.
TEST_F(AudioApi, JobStartsWithoutAValidSignatureAreRefusedAndStartNothing) {
  make_sine(in / "tone.wav", 1);
  const std::string body = job_body({"mp3"});
  // Has the form of a usable key, so the signature made with it looks regular and fails on its
  // value, not on its shape.
  const std::string other_key = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
  struct Case {
    const char* what;
    // Keeps two cases apart: nullopt sends no approval header at all, while an empty string sends
    // the header without a value.
    std::optional<std::string> approval;
  };
  // The signed rows change one ingredient at a time: the key, the body by a single trailing space,
  // or the path. The path that counts is the full one with /api/v1, not the short form that the
  // tests pass to call.
  const std::vector<Case> cases = {
      {"no signature", std::nullopt},
      {"empty signature", ""},
      {"signed under another key", signature(other_key, "POST", "/api/v1/jobs", body)},
      {"signed for another body", signature(kKeyText, "POST", "/api/v1/jobs", body + " ")},
      {"signed for another path", signature(kKeyText, "POST", "/api/v1/jobs/preview", body)},
      {"signed without the prefix", signature(kKeyText, "POST", "/jobs", body)},
      {"upper-case digits", [&] {
         std::string text = signature(kKeyText, "POST", "/api/v1/jobs", body);
         for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // The loop above also raised the "v" of the prefix. Putting "v1=" back leaves the digits
         // as the sole difference: "v1=ab" became "V1=AB" and ends as "v1=AB".
         return "v1=" + text.substr(3);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> headers;
    if (c.approval) headers["X-NORVO-Approval"] = *c.approval;
    // Uses call and not signed_post, which would add a valid signature of its own.
    Reply reply = api.call("POST", "/jobs", body, headers);
    EXPECT_EQ(reply.status, 403) << reply.body;
    EXPECT_EQ(reply.code(), "APPROVAL_REQUIRED");
  }
  // The rows share one process, so a job started by any of them would still be listed here.
  EXPECT_TRUE(api.call("GET", "/jobs").json()["jobs"].empty());
  EXPECT_TRUE(fs::is_empty(out));
}

// Follows one job through preview, start, polling and results, then repeats the start with the
// same key, with a used key on another body, and with a new key. The order matters, because the
// later checks count jobs and files left by the earlier ones.
TEST_F(AudioApi, ASignedJobConvertsItsFilesAndReportsThem) {
  make_sine(in / "tone.wav", 1);
  const std::string body = job_body({"mp3", "flac"});

  // A preview goes through with the token alone; no approval signature is sent.
  Reply preview = api.call("POST", "/jobs/preview", body);
  ASSERT_EQ(preview.status, 200) << preview.body;
  Json plan = preview.json();
  EXPECT_EQ(plan["inputCount"], 1);
  EXPECT_EQ(plan["outputCount"], 2);
  // The paths are pasted into the JSON text unescaped, which works as long as the temporary path
  // holds no quote or backslash. The outputs are expected in the order in which the formats were
  // requested.
  EXPECT_EQ(plan["files"], Json::parse(R"([{"input":")" + (in / "tone.wav").string() + R"(","outputs":[")" +
                                       (out / "tone.mp3").string() + R"(",")" + (out / "tone.flac").string() + R"("]}])"));
  // The body never mentioned options, so the echoed request shows the default that was filled in.
  EXPECT_EQ(plan["request"]["options"]["overwrite"], false);
  EXPECT_TRUE(fs::is_empty(out)) << "a preview writes nothing";

  Reply started = api.signed_post("/jobs", body, {{"Idempotency-Key", "job_first"}});
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string id = started.json()["jobId"];
  // Only the type is checked, because a one-second source may be converted quickly and the test
  // does not depend on which status the first answer carries.
  EXPECT_TRUE(started.json()["status"].is_string());

  Json job = follow(id);
  EXPECT_EQ(job["status"], "completed");
  // Progress counts outputs, not inputs: one source in two formats gives 2.
  EXPECT_EQ(job["progress"]["completed"], 2);
  Reply results = api.call("GET", "/jobs/" + id + "/results");
  ASSERT_EQ(results.status, 200) << results.body;
  EXPECT_EQ(results.json()["jobId"], id);
  EXPECT_EQ(results.json()["summary"]["outputs"], 2);
  EXPECT_EQ(results.json()["summary"]["failed"], 0);
  EXPECT_EQ(results.json()["files"].size(), 2u);
  // Probing the files shows that the content was really encoded, which the file names alone would
  // not prove.
  EXPECT_EQ(probe(out / "tone.mp3")["codec"], "mp3");
  EXPECT_EQ(probe(out / "tone.flac")["codec"], "flac");

  // The same start again replays the first answer instead of a second job;
  // the key on another request is refused.
  Reply again = api.signed_post("/jobs", body, {{"Idempotency-Key", "job_first"}});
  EXPECT_EQ(again.status, 202);
  // The whole body is compared, so the job id has to be the same one. The list below then confirms
  // that no second job was made.
  EXPECT_EQ(again.body, started.body);
  EXPECT_EQ(api.call("GET", "/jobs").json()["jobs"].size(), 1u);
  // This request is properly signed and differs in its format, so the reused key is what gets it
  // refused.
  Reply conflict = api.signed_post("/jobs", job_body({"wav"}), {{"Idempotency-Key", "job_first"}});
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.code(), "IDEMPOTENCY_CONFLICT");

  // A second job never replaces what the first wrote.
  Reply second = api.signed_post("/jobs", body, {{"Idempotency-Key", "job_second"}});
  ASSERT_EQ(second.status, 202) << second.body;
  EXPECT_EQ(follow(second.json()["jobId"])["status"], "completed");
  // The body is unchanged but the key is new, so this is a new job. It finds tone.mp3 and
  // tone.flac in place and writes beside them under numbered names.
  EXPECT_TRUE(fs::exists(out / "tone-copy(1).mp3"));
  EXPECT_TRUE(fs::exists(out / "tone-copy(1).flac"));

  // A finished job cannot be cancelled any more.
  Reply cancel = api.call("POST", "/jobs/" + id + "/cancel");
  // Cancelling after the end is not an error: the answer is 200 with the final status, and
  // cancelRequested stays false.
  EXPECT_EQ(cancel.status, 200);
  EXPECT_EQ(cancel.json()["status"], "completed");
  EXPECT_EQ(cancel.json()["cancelRequested"], false);
}

// Needs a job that is still running at several points in a row: for the early results request, the
// look at the encoders, the second start and the cancel. The size of the inputs is what keeps
// those steps from racing the job's end.
TEST_F(AudioApi, ACancelledJobStopsItsEncodersAndLeavesNoPartialFiles) {
  // Minutes of audio in several formats keep the job busy far longer than
  // the few requests below take.
  make_sine(in / "long-0.wav", 120);
  Json inputs = {(in / "long-0.wav").string()};
  for (int i = 1; i < 4; ++i) {
    // Copies are enough, since the inputs need different names and not different sound. Four
    // inputs in three formats make 12 planned outputs.
    fs::copy_file(in / "long-0.wav", in / ("long-" + std::to_string(i) + ".wav"));
    inputs.push_back((in / ("long-" + std::to_string(i) + ".wav")).string());
  }
  const std::string body = Json{{"inputs", inputs}, {"outputDirectory", out.string()},
                                {"operations", {{"outputs", {{{"format", "flac"}}, {{"format", "mp3"}}, {{"format", "opus"}}}}}}}
                               .dump();
  Reply started = api.signed_post("/jobs", body);
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string id = started.json()["jobId"];

  // Results are held back until the job has ended. The 409 tells a client to keep polling, where
  // an unknown id would give 404.
  Reply early = api.call("GET", "/jobs/" + id + "/results");
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.code(), "JOB_NOT_FINISHED");
  // The encoders run without the process's secrets in their environment.
  // Only children that have started the encoder count: a child between fork
  // and exec still shows the module's own start-up environment.
  std::vector<pid_t> encoders;
  // Waits up to 500 times 5 ms, about 2.5 seconds, for the first encoder to appear, and stops at
  // the first round that finds one.
  for (int attempt = 0; attempt < 500 && encoders.empty(); ++attempt) {
    for (pid_t child : children_of(api.process().pid())) {
      auto args = command_line(child);
      // The argument list may be empty, so that is tested before args[0] is read. Comparing the
      // file name alone accepts both a bare "ffmpeg" and a full path.
      if (!args.empty() && fs::path(args[0]).filename() == "ffmpeg") encoders.push_back(child);
    }
    if (encoders.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(encoders.empty());
  for (pid_t encoder : encoders) {
    // The entries in this /proc file are separated by NUL bytes, so it is read as binary into one
    // string and searched as a whole.
    std::ifstream file("/proc/" + std::to_string(encoder) + "/environ", std::ios::binary);
    std::string environment{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(environment.find(kToken), std::string::npos);
    EXPECT_EQ(environment.find(kKeyText), std::string::npos);
  }
  // The same body is sent again without an Idempotency-Key, so it counts as a new start and is
  // refused while the first job holds the engine.
  Reply busy = api.signed_post("/jobs", body);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.code(), "ENGINE_BUSY");

  Reply cancel = api.call("POST", "/jobs/" + id + "/cancel");
  ASSERT_EQ(cancel.status, 200);
  // The answer confirms the request, not the end of the job, so the next line polls until the
  // status becomes "cancelled".
  EXPECT_EQ(cancel.json()["cancelRequested"], true);
  EXPECT_EQ(follow(id)["status"], "cancelled");
  Reply results = api.call("GET", "/jobs/" + id + "/results");
  // A cancelled job has results too, covering what was finished before it stopped.
  ASSERT_EQ(results.status, 200);
  EXPECT_EQ(results.json()["status"], "cancelled");
  // 12 is the full plan of four inputs in three formats, so a smaller number proves that the job
  // was cut short.
  EXPECT_LT(results.json()["summary"]["outputs"].get<int>(), 12);
  // Runs after the final status was seen, so by then the temporary files must be gone. Finished
  // outputs may remain.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_EQ(entry.path().string().find(".norvo-partial"), std::string::npos) << entry.path();
  }
}

// Each bad body goes to the preview and to a signed start, and both have to answer with the same
// status. Otherwise a client could preview a job that then fails to start, or the reverse.
TEST_F(AudioApi, JobRequestsAreCheckedBeforeAnythingStarts) {
  make_sine(in / "tone.wav", 1);
  struct Case {
    const char* what;
    Json body;
    int status;
    const char* code;
  };
  const std::string tone = (in / "tone.wav").string();
  const std::vector<Case> cases = {
      {"missing input file", {{"inputs", {(in / "gone.wav").string()}}, {"outputDirectory", out.string()},
                              {"operations", {{"outputs", {{{"format", "mp3"}}}}}}}, 400, "INPUT_NOT_FOUND"},
      {"overwrite asked for", {{"inputs", {tone}}, {"outputDirectory", out.string()},
                               {"operations", {{"outputs", {{{"format", "mp3"}}}}}}, {"options", {{"overwrite", true}}}},
       400, "OVERWRITE_NOT_ALLOWED"},
      {"unknown format", {{"inputs", {tone}}, {"outputDirectory", out.string()},
                          {"operations", {{"outputs", {{{"format", "exe"}}}}}}}, 400, "UNSUPPORTED_FORMAT"},
      {"unknown preset", {{"inputs", {tone}}, {"outputDirectory", out.string()}, {"presetId", "user_none"}}, 404,
       "PRESET_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply preview = api.call("POST", "/jobs/preview", c.body.dump());
    EXPECT_EQ(preview.status, c.status) << preview.body;
    EXPECT_EQ(preview.code(), c.code);
    // Signed, because an unsigned start would stop at 403 before the body is judged.
    Reply start = api.signed_post("/jobs", c.body.dump());
    EXPECT_EQ(start.status, c.status) << start.body;
  }
  // The broken text is signed as it stands, so the approval holds and the parser is what refuses
  // it.
  Reply not_json = api.signed_post("/jobs", "{\"inputs\":");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.code(), "INVALID_JSON");
  EXPECT_TRUE(api.call("GET", "/jobs").json()["jobs"].empty());
  EXPECT_TRUE(fs::is_empty(out));
}

// Separates two refusals: 404 for a path that does not exist and 405 for a known path with the
// wrong method.
TEST_F(AudioApi, PathsMethodsAndUnknownJobs) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // GET /jobs/preview gives 405, so "preview" is not taken for a job id, which would give 404.
  // "/jobs/../health" must not be folded into /health, which would answer 200.
  const std::vector<Case> cases = {
      {"GET", "/nothing", 404},         {"GET", "/jobs/job_unknown", 404}, {"GET", "/jobs/job_unknown/results", 404},
      {"POST", "/jobs/job_unknown/cancel", 404}, {"GET", "/jobs/a.b", 404}, {"GET", "/jobs/preview", 405},
      {"POST", "/health", 405},         {"DELETE", "/health", 405},        {"GET", "/jobs/x/y", 404},
      {"GET", "/service/list", 404},    {"GET", "/jobs/../health", 404},   {"GET", "/jobs/", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Reply reply = api.call(c.method, c.path);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // Routing errors carry the same JSON error object as the others, so a client can read them in
    // one way.
    EXPECT_TRUE(reply.json()["error"]["code"].is_string());
  }
  // Goes through send_raw because call puts /api/v1 in front of the path.
  EXPECT_EQ(send_raw(api.port(), "GET /health HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n").status, 404)
      << "only paths under /api/v1 exist";
}

// Writes the requests byte by byte, since these cases need headers that an ordinary client call
// would not produce. One process takes all of them in turn, and the last check shows that it
// survived.
TEST_F(AudioApi, OversizedAndMalformedRequestsAreRefused) {
  // Ends with its own line break, so it can be placed between other headers or used twice in a
  // row.
  const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
  // The body is never sent: the declared size alone is refused.
  Reply large = send_raw(api.port(), "POST /api/v1/jobs/preview HTTP/1.1\r\n" + auth + "Content-Length: 1048577\r\n\r\n");
  // The declared length is 1048577, one byte more than 1 MiB (1024 * 1024 = 1048576).
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.code(), "REQUEST_TOO_LARGE");
  // A body that is sent whole anyway still gets its answer.
  std::string big(1048577, ' ');
  // Closing a TCP connection with unread data can reset it and lose the reply on the client's
  // side, so a body that is really sent is a case of its own.
  Reply sent = send_raw(api.port(), "POST /api/v1/jobs/preview HTTP/1.1\r\n" + auth + "Content-Length: 1048577\r\n\r\n" + big);
  EXPECT_EQ(sent.status, 413);

  Reply head = send_raw(api.port(), "GET /api/v1/health HTTP/1.1\r\n" + auth + "X-Filler: " + std::string(20000, 'a') + "\r\n\r\n");
  EXPECT_EQ(head.status, 431);
  Reply chunked = send_raw(api.port(), "POST /api/v1/jobs/preview HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  // A chunked body has no declared length to check, and this encoding is refused as not
  // implemented.
  EXPECT_EQ(chunked.status, 501);
  // Both copies hold the right token, yet a repeated Authorization header is refused and not
  // resolved by picking one.
  Reply twice = send_raw(api.port(), "GET /api/v1/health HTTP/1.1\r\n" + auth + auth + "\r\n");
  EXPECT_EQ(twice.status, 400);
  // A token never unlocks an unauthenticated size check: without it, 401.
  Reply anonymous = send_raw(api.port(), "POST /api/v1/jobs/preview HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
  // The length is far beyond the one refused above with 413, so a 401 here shows that the token is
  // checked before the size.
  EXPECT_EQ(anonymous.status, 401);
  // The server still answers after all of that.
  EXPECT_EQ(api.call("GET", "/health").status, 200);
}

TEST_F(AudioApi, IdempotencyKeysMustBeShortAndPrintable) {
  // The first key is plain text of 129 characters, so its length is at fault. The second is short
  // but ends in the two UTF-8 bytes of an accented letter, which are outside ASCII.
  for (const std::string& key : {std::string(129, 'k'), std::string("caf\xc3\xa9")}) {
    Reply reply = api.call("POST", "/operation-presets/validate", R"({"preset":{}})", {{"Idempotency-Key", key}});
    EXPECT_EQ(reply.status, 400);
    // Status 400 is shared with other refusals, so the code is what shows that the key was the
    // reason.
    EXPECT_EQ(reply.code(), "IDEMPOTENCY_KEY_INVALID");
  }
}

// Saves a preset, finds it in both listings and runs a job that names it in place of operations.
// In between, a preset for another module's operation has to be turned away.
TEST_F(AudioApi, SavedPresetsAreSharedWithJobsAndKeptToTheModule) {
  make_sine(in / "tone.wav", 1);
  Json preset = {{"id", "user_ogg"},
                 {"name", "Small ogg"},
                 {"description", "Custom settings saved in Norvo."},
                 {"revision", 1},
                 {"operation", "audio.convert"},
                 {"settings",
                  {{"outputFormats", {"ogg-vorbis"}},
                   {"outputQuality", 3},
                   {"outputEncodingByFormat", Json::object()},
                   {"outputChannelMode", "mono"},
                   {"loudnessNormalize", "off"},
                   {"loudnessTargetLufs", -14},
                   {"trimSilence", "off"},
                   {"preserveStructure", false},
                   {"midiGain", 0.5},
                   {"selectedSoundfontId", nullptr}}}};
  Reply saved = api.call("POST", "/operation-presets/save", Json{{"preset", preset}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(api.call("GET", "/presets").json()["presets"][0]["id"], "user_ogg");
  EXPECT_EQ(api.call("GET", "/operation-presets").json()["presets"].size(), 1u);
  Json schema = api.call("GET", "/operation-presets/schema").json();
  for (const auto& name : schema["operations"]) EXPECT_TRUE(name.get<std::string>().starts_with("audio.")) << name;

  // A copy with a new id and another operation. The rest matches the preset that was just
  // accepted, so the operation is the reason for the refusal.
  Json video = preset;
  video["id"] = "user_video";
  video["operation"] = "video.clip";
  Reply refused = api.call("POST", "/operation-presets/save", Json{{"preset", video}}.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.code(), "PRESET_OPERATION_UNSUPPORTED");

  // Carries no operations: the format comes from the saved preset, where "ogg-vorbis" leads to the
  // file tone.ogg.
  std::string body = Json{{"inputs", {(in / "tone.wav").string()}}, {"outputDirectory", out.string()}, {"presetId", "user_ogg"}}.dump();
  Reply preview = api.call("POST", "/jobs/preview", body);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json()["request"]["presetId"], "user_ogg");
  Reply started = api.signed_post("/jobs", body);
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(follow(started.json()["jobId"])["status"], "completed");
  Json info = probe(out / "tone.ogg");
  EXPECT_EQ(info["codec"], "vorbis");
  EXPECT_EQ(info["channels"], 1) << "the preset's channel mode reached the encoder";
}

TEST_F(AudioApi, TheProcessEndsWhenTheHostClosesItsStandardInput) {
  api.process().close_input();
  // Waiting comes before the connection attempt, because the port may still be open while the
  // process is shutting down. Exit code 0 marks this as a normal end.
  EXPECT_EQ(api.process().wait(), 0);
  EXPECT_LT(connect_loopback(api.port()), 0);
}

TEST_F(AudioApi, TheProcessEndsOnATerminationSignal) {
  ::kill(api.process().pid(), SIGTERM);
  // Left to its default action, SIGTERM would kill the process without an exit code of its own.
  // The 0 shows that the signal leads to an orderly end.
  EXPECT_EQ(api.process().wait(), 0);
}

// Covers two set-ups in which starts are refused although the process runs: the bridge flag is
// off, or the key is unusable. Each has its own error code, so the host can tell them apart from a
// bad signature.
TEST(AutomationApiSetup, StateChangesNeedTheTrustedBridgeAndAValidKey) {
  TempDir dir;
  const std::string body = "{}";
  ApiProcess untrusted("norvo-audio-sidecar", dir.path(), {{"NORVO_AUTOMATION_TRUSTED_APP_BRIDGE", "0"}});
  Reply reply = untrusted.signed_post("/jobs", body);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.code(), "TRUSTED_APP_BRIDGE_REQUIRED");
  // Health tells the host beforehand that starts cannot be approved here.
  EXPECT_EQ(untrusted.call("GET", "/health").json()["approvals"], false);

  // An upper-case key is not the host's text form and is refused.
  std::string upper = kKeyText;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ApiProcess keyless("norvo-audio-sidecar", dir.path(), {{"NORVO_AUTOMATION_APP_APPROVAL_KEY", upper}});
  reply = keyless.signed_post("/jobs", body);
  EXPECT_EQ(reply.status, 403);
  // Not APPROVAL_REQUIRED: the process has no key to check against, so no signature could help.
  EXPECT_EQ(reply.code(), "APPROVAL_UNAVAILABLE");
  EXPECT_EQ(keyless.call("GET", "/health").status, 200) << "reading stays possible";
}

// Each row spoils one start-up condition and leaves the other in order, so the exit code 2 can be
// traced to it.
TEST(AutomationApiSetup, AProcessWithoutTokenOrPortRefusesToStart) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // 65536 is one past the highest TCP port, 65535. "08080" would be in range as a number but is
  // refused for the way it is written.
  const std::vector<Case> cases = {
      {"no token", {"--api", "--port=40000"}, {{"NORVO_AUTOMATION_API_TOKEN", ""}}},
      {"no port", {"--api"}, {{"NORVO_AUTOMATION_API_TOKEN", kToken}}},
      {"port zero", {"--api", "--port=0"}, {{"NORVO_AUTOMATION_API_TOKEN", kToken}}},
      {"port too large", {"--api", "--port=65536"}, {{"NORVO_AUTOMATION_API_TOKEN", kToken}}},
      {"leading zero", {"--api", "--port=08080"}, {{"NORVO_AUTOMATION_API_TOKEN", kToken}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Started as a plain process, since it is expected to exit without ever serving a request.
    SidecarProcess process(binary_path("norvo-audio-sidecar"), c.args, c.env);
    EXPECT_EQ(process.wait(), 2);
  }
}

TEST(AutomationApiSetup, ModulesWithoutAnEngineAnswerHealthAndSayTheEngineIsMissing) {
  TempDir dir;
  for (const auto& [program, module] : std::vector<std::pair<std::string, std::string>>{
           {"norvo-organize-sidecar", "cleanup"}}) {
    SCOPED_TRACE(program);
    ApiProcess api(program, dir.path());
    Reply health = api.call("GET", "/health");
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(health.json()["module"], module);
    EXPECT_EQ(health.json()["engine"], "unavailable");
    // The list is built in full before the loop starts, so all four requests are sent first. The
    // start is signed, as it would otherwise stop at the signature check.
    for (const auto& reply : {api.call("GET", "/jobs"), api.call("POST", "/jobs/preview", "{}"), api.signed_post("/jobs", "{}"),
                              api.call("GET", "/presets")}) {
      EXPECT_EQ(reply.status, 501) << reply.body;
      EXPECT_EQ(reply.code(), "UNSUPPORTED_ENGINE");
    }
    // The signed start above got 501 and this unsigned one gets 403, so the approval is checked
    // before the engine is looked for.
    EXPECT_EQ(api.call("POST", "/jobs", "{}").status, 403) << "the signature is checked first";
    EXPECT_EQ(api.call("GET", "/operation-presets").status, 200);
    if (module == "cleanup") {
      // The catalog serves its rename actions without a job engine: an
      // apply that names no prepared plan is a bad request.
      EXPECT_EQ(api.signed_post("/service/apply-rename", "{}").status, 400);
    }
  }
}

// The picture module serves the job paths on its own engine, under the same
// token, signature and Idempotency-Key rules as audio.
TEST(PictureApi, ASignedJobConvertsThePicturesItNames) {
  TempDir dir;
  fs::path in = dir.path() / "in", out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  // ImageMagick draws a 64 by 48 picture. The space in its name checks that paths stay in one
  // piece on the way to the tools and into the output names.
  run_capture({"convert", "-size", "64x48", "gradient:red-blue", (in / "shot one.png").string()});
  ApiProcess api("norvo-picture-sidecar", dir.path());
  EXPECT_EQ(api.call("GET", "/health").json()["module"], "pictures");
  const std::string body = Json{{"inputs", {(in / "shot one.png").string()}},
                                {"outputDirectory", out.string()},
                                {"operations", {{"outputs", {{{"format", "webp"}}, {{"format", "jpeg"}}}}}}}
                               .dump();
  Reply preview = api.call("POST", "/jobs/preview", body);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json()["outputCount"], 2);
  EXPECT_TRUE(fs::is_empty(out)) << "a preview writes nothing";
  EXPECT_EQ(api.call("POST", "/jobs", body).status, 403) << "an unsigned start is refused";

  Reply started = api.signed_post("/jobs", body, {{"Idempotency-Key", "pictures_first"}});
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string id = started.json()["jobId"];
  // Declared outside the loop so that the last answer can be checked afterwards. If the roughly 40
  // seconds of polling run out, it still says "running" and the check below fails with the job's
  // text.
  Json job;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    job = api.call("GET", "/jobs/" + id).json();
    if (job["status"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(job["status"], "completed") << job.dump();
  Reply results = api.call("GET", "/jobs/" + id + "/results");
  ASSERT_EQ(results.status, 200) << results.body;
  EXPECT_EQ(results.json()["summary"]["outputs"], 2);
  // The header of the new file still shows the size of the source, so the picture was converted
  // without being scaled.
  EXPECT_NE(run_capture({"vipsheader", (out / "shot one.webp").string()}).find("64x48"), std::string::npos);
  // The format "jpeg" is written with the extension .jpg. "jpegload" is the name of the libvips
  // loader that recognised the file, so this checks the content and not the extension.
  EXPECT_NE(run_capture({"vipsheader", (out / "shot one.jpg").string()}).find("jpegload"), std::string::npos);

  Reply again = api.signed_post("/jobs", body, {{"Idempotency-Key", "pictures_first"}});
  EXPECT_EQ(again.body, started.body) << "the same key replays the first answer";
  // This request asks for svg as an output format, which the picture module refuses.
  Reply overwrite = api.call("POST", "/jobs/preview",
                             Json{{"inputs", {(in / "shot one.png").string()}}, {"outputDirectory", out.string()},
                                  {"operations", {{"outputs", {{{"format", "svg"}}}}}}}
                                 .dump());
  EXPECT_EQ(overwrite.code(), "UNSUPPORTED_FORMAT");
  EXPECT_EQ(api.call("POST", "/jobs/" + id + "/cancel").json()["cancelRequested"], false);
}

// The video module's jobs run on its own engine under the same rules: a job
// names its containers or a saved preset's target profiles, never replaces
// a file and leaves no metadata in the new files.
TEST(VideoApi, ASignedJobConvertsTheVideosItNamesWithoutReplacingAnything) {
  TempDir dir;
  fs::path in = dir.path() / "in", out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  // Makes a one-second clip of 160 by 120 pixels with a tone. The title is set so that its absence
  // from the outputs can be checked later.
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata", "title=Holiday", (in / "clip one.mov").string()});
  // Takes the name that the mp4 output would normally get. The temporary stream is closed at the
  // end of this statement, so the text is on disk before the module starts.
  std::ofstream(out / "clip one.mp4") << "an earlier file";
  // Points the cache folder into the temporary directory, so the run neither uses nor changes the
  // user's own cache.
  ApiProcess api("norvo-video-sidecar", dir.path(), {{"XDG_CACHE_HOME", (dir.path() / "cache").string()}});
  Json health = api.call("GET", "/health").json();
  EXPECT_EQ(health["module"], "video");
  EXPECT_EQ(health["engine"], "available");
  EXPECT_EQ(api.call("GET", "/presets").status, 200);

  // "WebM" is in mixed case on purpose; the preview has to echo it as "webm".
  const std::string body = Json{{"inputs", {(in / "clip one.mov").string()}},
                                {"outputDirectory", out.string()},
                                {"operations", {{"outputs", {{{"format", "mp4"}}, {{"format", "WebM"}}}}}}}
                               .dump();
  Reply preview = api.call("POST", "/jobs/preview", body);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json()["inputCount"], 1);
  EXPECT_EQ(preview.json()["outputCount"], 2);
  // "clip one.mp4" is taken, so the plan moves to "clip one (2).mp4", while the webm name is free
  // and stays as it is. The preview already shows the names that the job will use.
  EXPECT_EQ(preview.json()["files"][0]["outputs"],
            Json::array({(out / "clip one (2).mp4").string(), (out / "clip one.webm").string()}));
  EXPECT_EQ(preview.json()["request"]["operations"]["outputs"], Json::parse(R"([{"format":"mp4"},{"format":"webm"}])"));
  EXPECT_EQ(api.call("POST", "/jobs", body).status, 403) << "an unsigned start is refused";
  Reply forged = api.call("POST", "/jobs", body,
                          {{"X-NORVO-Approval", signature(kKeyText, "POST", "/api/v1/jobs", body + " ")}});
  EXPECT_EQ(forged.code(), "APPROVAL_REQUIRED") << "a signature over other bytes is refused";

  Reply started = api.signed_post("/jobs", body, {{"Idempotency-Key", "video_first"}});
  ASSERT_EQ(started.status, 202) << started.body;
  const std::string id = started.json()["jobId"];
  Json job;
  // Three times as many rounds as for pictures, at least 120 seconds, since encoding video takes
  // longer.
  for (int attempt = 0; attempt < 6000; ++attempt) {
    job = api.call("GET", "/jobs/" + id).json();
    if (job["status"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(job["status"], "completed") << job.dump();
  Reply results = api.call("GET", "/jobs/" + id + "/results");
  ASSERT_EQ(results.status, 200) << results.body;
  EXPECT_EQ(results.json()["summary"]["outputs"], 2) << results.body;

  std::ifstream kept(out / "clip one.mp4");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "an earlier file");
  struct Expected {
    std::string file, format, video;
  };
  // The format texts are the names ffprobe gives to whole container families, so they do not
  // identify a file exactly. The codec of the first stream is checked as well.
  for (const auto& [file, format, video] : std::vector<Expected>{{"clip one (2).mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264"},
                                                                 {"clip one.webm", "matroska,webm", "vp9"}}) {
    Json probe = Json::parse(run_capture({"ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                                          "-show_streams", (out / file).string()}));
    EXPECT_EQ(probe["format"]["format_name"], format) << file;
    EXPECT_EQ(probe["streams"][0]["codec_name"], video) << file;
    EXPECT_EQ(probe["streams"][0]["width"], 160) << file;
    // ffprobe may leave out "tags" when there are none, so an empty object stands in for it.
    EXPECT_FALSE(probe["format"].value("tags", Json::object()).contains("title")) << file << " keeps no metadata";
  }

  Reply again = api.signed_post("/jobs", body, {{"Idempotency-Key", "video_first"}});
  EXPECT_EQ(again.body, started.body) << "the same key replays the first answer";
  // Correctly signed, but with another format under a key that already belongs to the first job,
  // so it conflicts instead of replaying.
  Reply other = api.signed_post("/jobs", Json{{"inputs", {(in / "clip one.mov").string()}},
                                              {"outputDirectory", out.string()},
                                              {"operations", {{"outputs", {{{"format", "mkv"}}}}}}}
                                             .dump(),
                                {{"Idempotency-Key", "video_first"}});
  EXPECT_EQ(other.code(), "IDEMPOTENCY_CONFLICT");

  struct Refusal {
    const char* what;
    Json body;
    const char* code;
  };
  const std::vector<Refusal> refusals = {
      {"a picture format",
       {{"inputs", {(in / "clip one.mov").string()}}, {"outputDirectory", out.string()},
        {"operations", {{"outputs", {{{"format", "webp"}}}}}}},
       "UNSUPPORTED_FORMAT"},
      {"a missing input",
       {{"inputs", {(in / "gone.mp4").string()}}, {"outputDirectory", out.string()},
        {"operations", {{"outputs", {{{"format", "mp4"}}}}}}},
       "INPUT_NOT_FOUND"},
      {"overwrite",
       {{"inputs", {(in / "clip one.mov").string()}}, {"outputDirectory", out.string()},
        {"operations", {{"outputs", {{{"format", "mp4"}}}}}}, {"options", {{"overwrite", true}}}},
       "OVERWRITE_NOT_ALLOWED"},
      {"an unknown preset",
       {{"inputs", {(in / "clip one.mov").string()}}, {"outputDirectory", out.string()}, {"presetId", "user_none"}},
       "PRESET_NOT_FOUND"},
  };
  for (const auto& refusal : refusals) {
    // The preview is enough to reach these checks and needs no signature.
    Reply reply = api.call("POST", "/jobs/preview", refusal.body.dump());
    EXPECT_EQ(reply.code(), refusal.code) << refusal.what;
  }
  // The job ended long ago, so the cancel has nothing to stop and reports that none was requested.
  EXPECT_EQ(api.call("POST", "/jobs/" + id + "/cancel").json()["cancelRequested"], false);
}

}  // namespace
}  // namespace norvo::test
