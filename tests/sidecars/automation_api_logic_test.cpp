// The automation API's pure parts: reading a request head, the port
// argument, which requests need approval, idempotency, the audio job
// request, and how a module's conversion answer becomes a job's outcome.
#include <gtest/gtest.h>

#include "norvo/audio_module/api_jobs.hpp"
#include "norvo/sidecar/api/automation_api.hpp"
#include "norvo/sidecar/api/http.hpp"
#include "norvo/sidecar/api/idempotency.hpp"
#include "norvo/sidecar/api/job_request.hpp"
#include "norvo/sidecar/api/server.hpp"

namespace norvo::sidecar::api {
namespace {

// Calls the API's functions directly, with no process or socket, and compares their results with
// fixed expectations. Parsing and job requests are tested with tables in which one row is one
// input and its expected status or error code, and SCOPED_TRACE names the row that failed. The
// idempotency test is one sequence on a single store, so its steps depend on those before them.
// The conversion tests pass in a small lambda as the module's command, so each answer can be
// chosen freely.
TEST(ApiHead, RequestHeadsAreReadStrictly) {
  struct Case {
    const char* what;
    std::string head;
    int status;  // 0 when the head is accepted
  };
  // Repeated lengths and approvals are refused even when both values agree, and their names match
  // in any letter case. The long target is a slash plus kMaxTargetBytes letters, one byte over the
  // limit. In the large head the header value alone fills kMaxHeadBytes, while the target stays
  // short, so 431 is expected and not 414.
  const std::vector<Case> cases = {
      {"plain GET", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 0},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
      {"no final empty line", "GET / HTTP/1.1\r\nHost: x\r\n", 400},
      {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", 400},
      {"HTTP/2 line", "GET / HTTP/2\r\n\r\n", 505},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", 400},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n", 400},
      {"two approvals", "POST / HTTP/1.1\r\nX-NORVO-Approval: a\r\nx-norvo-approval: a\r\n\r\n", 400},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400},
      {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", 400},
      {"transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"long target", "GET /" + std::string(kMaxTargetBytes, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"large head", "GET / HTTP/1.1\r\nA: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_head(c.head);
    if (c.status == 0) {
      // Checked before std::get reads the variant, which would throw if it held the other type.
      ASSERT_TRUE(std::holds_alternative<HttpHead>(parsed));
    } else {
      ASSERT_TRUE(std::holds_alternative<HeadRejection>(parsed));
      EXPECT_EQ(std::get<HeadRejection>(parsed).status, c.status);
    }
  }
  // Spaces around a value are dropped, so "  job_1 " reads as "job_1", and a header is found by
  // its lower-case name however the client wrote it.
  auto head = std::get<HttpHead>(parse_head("POST /api/v1/jobs HTTP/1.1\r\nIdempotency-Key:  job_1 \r\nCONTENT-LENGTH: 12\r\n\r\n"));
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.target, "/api/v1/jobs");
  EXPECT_EQ(head.content_length, 12u);
  EXPECT_EQ(head.header("idempotency-key"), "job_1");
}

TEST(ApiHead, PortArgumentIsAPlainDecimal) {
  EXPECT_EQ(parse_port_argument("--port=1"), 1);
  EXPECT_EQ(parse_port_argument("--port=65535"), 65535);
  // The range is 1 to 65535, with no sign, leading zero, or characters after the digits. The last
  // number does not fit in 32 bits and must be refused, not wrapped into the range.
  for (const char* bad : {"--port=", "--port=0", "--port=65536", "--port=080", "--port=+80", "--port=80 ", "--port=8o",
                          "-port=80", "--port=99999999999"}) {
    EXPECT_FALSE(parse_port_argument(bad)) << bad;
  }
}

TEST(ApiApproval, OnlyJobStartsAndApplyActionsNeedApproval) {
  // Paths are given without the /api/v1 prefix. "/jobs" has to match as a whole, so its preview
  // and cancel paths need no approval, while the service actions match by the beginning "apply-",
  // even with nothing after it.
  EXPECT_TRUE(requires_approval("POST", "/jobs"));
  EXPECT_TRUE(requires_approval("POST", "/service/apply-rename"));
  EXPECT_TRUE(requires_approval("POST", "/service/apply-"));
  EXPECT_FALSE(requires_approval("POST", "/service/apply"));
  EXPECT_FALSE(requires_approval("POST", "/jobs/preview"));
  EXPECT_FALSE(requires_approval("POST", "/jobs/job_1/cancel"));
  EXPECT_FALSE(requires_approval("GET", "/jobs"));
  EXPECT_FALSE(requires_approval("post", "/jobs")) << "such a method is refused before routing anyway";
}

TEST(ApiIdempotency, TheFirstSuccessfulAnswerIsReplayedAndFailuresReleaseTheKey) {
  IdempotencyStore store;
  const std::string a = request_fingerprint("POST", "/api/v1/jobs", "{}");
  // The body differs from the one above by a single trailing space, which is enough to make it
  // another request.
  const std::string b = request_fingerprint("POST", "/api/v1/jobs", "{} ");
  EXPECT_NE(a, b);
  // Path and body joined give the same text in both calls, "/api/v1/jobsx". The fingerprints must
  // still differ, so the boundary between the parts has to count.
  EXPECT_NE(request_fingerprint("POST", "/api/v1/jobs", "x"), request_fingerprint("POST", "/api/v1/jobsx", ""));

  // A fresh claim holds the key until finish(). Meanwhile the same request finds it in use, and a
  // different request under that key is a conflict.
  EXPECT_EQ(store.claim("k", a).outcome, IdempotencyStore::Outcome::Fresh);
  EXPECT_EQ(store.claim("k", a).outcome, IdempotencyStore::Outcome::InUse);
  EXPECT_EQ(store.claim("k", b).outcome, IdempotencyStore::Outcome::Conflict);
  // An error answer is not remembered: the key becomes free, and even the other request, b, may
  // claim it.
  store.finish("k", error_response(409, "ENGINE_BUSY", ""));
  EXPECT_EQ(store.claim("k", b).outcome, IdempotencyStore::Outcome::Fresh) << "a refused request performed nothing";
  store.finish("k", ApiResponse{202, Json{{"jobId", "job_1"}}});
  // The successful answer to b is kept, so claiming again returns the stored status and body
  // instead of a fresh claim.
  auto replay = store.claim("k", b);
  EXPECT_EQ(replay.outcome, IdempotencyStore::Outcome::Replay);
  EXPECT_EQ(replay.answer.status, 202);
  EXPECT_EQ(replay.answer.body["jobId"], "job_1");

  // "k" already holds one remembered answer, so this many more puts the store one over its limit
  // and "k", the oldest, is dropped. Each key must be finished, since only answers are remembered.
  for (int i = 0; i < static_cast<int>(kMaxRememberedAnswers); ++i) {
    std::string key = "key-" + std::to_string(i);
    ASSERT_EQ(store.claim(key, a).outcome, IdempotencyStore::Outcome::Fresh);
    store.finish(key, ApiResponse{200, Json::object()});
  }
  EXPECT_EQ(store.claim("k", b).outcome, IdempotencyStore::Outcome::Fresh) << "the oldest answer made room";
  EXPECT_TRUE(valid_idempotency_key("job_0b7c-1"));
  EXPECT_TRUE(valid_idempotency_key(std::string(128, 'k')));
  // Empty, one character over the limit of 128, a control character, and bytes outside ASCII.
  for (const std::string& bad : {std::string(), std::string(129, 'k'), std::string("a\tb"), std::string("\xc3\xa9")}) {
    EXPECT_FALSE(valid_idempotency_key(bad));
  }
}

TEST(AudioJobRequest, RequestsAreReadStrictly) {
  using audio_module::read_job_request;
  // Has one format under a short name, "ogg", and one setting, midiGain, that must not reach the
  // job; both are checked further down.
  const Json preset = {{"id", "user_p"}, {"operation", "audio.convert"},
                       {"settings", {{"outputFormats", {"mp3", "ogg"}}, {"outputQuality", 3}, {"midiGain", 1}}}};
  const Json rip = {{"id", "user_rip"}, {"operation", "audio.rip"}, {"settings", {{"outputFormats", {"flac"}}}}};
  // Takes the place of the saved presets. An id it does not know gives nullopt, which the reader
  // must report as PRESET_NOT_FOUND.
  auto lookup = [&](const std::string& id) -> std::optional<Json> {
    if (id == "user_p") return preset;
    if (id == "user_rip") return rip;
    return std::nullopt;
  };
  // "MP3" and "mp3" are the same format, so these three entries come out as two.
  const Json outputs = {{"outputs", {{{"format", "MP3"}}, {{"format", "mp3"}}, {{"format", "flac"}}}}};
  struct Case {
    const char* what;
    Json body;
    const char* code;  // empty when accepted
  };
  // The first two rows are read again by index after the loop, so they must stay in these places.
  const std::vector<Case> cases = {
      {"formats", {{"inputs", {"/a.wav", "/a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}}, ""},
      {"preset", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"presetId", "user_p"}}, ""},
      {"not an object", Json::array(), "INVALID_JOB_REQUEST"},
      {"unknown field", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}, {"extra", 1}},
       "INVALID_JOB_REQUEST"},
      {"no inputs", {{"inputs", Json::array()}, {"outputDirectory", "/out"}, {"operations", outputs}}, "INVALID_JOB_REQUEST"},
      {"relative input", {{"inputs", {"a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}}, "INVALID_JOB_REQUEST"},
      {"relative output", {{"inputs", {"/a.wav"}}, {"outputDirectory", "out"}, {"operations", outputs}}, "INVALID_JOB_REQUEST"},
      {"both preset and formats",
       {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}, {"presetId", "user_p"}},
       "INVALID_JOB_REQUEST"},
      {"neither", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}}, "INVALID_JOB_REQUEST"},
      {"output with more than a format",
       {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", {{"outputs", {{{"format", "mp3"}, {"q", 1}}}}}}},
       "INVALID_JOB_REQUEST"},
      {"unknown format", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", {{"outputs", {{{"format", "mp4"}}}}}}},
       "UNSUPPORTED_FORMAT"},
      {"unknown preset", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"presetId", "user_x"}}, "PRESET_NOT_FOUND"},
      {"preset of another tool", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"presetId", "user_rip"}},
       "PRESET_NOT_APPLICABLE"},
      {"overwrite", {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}, {"options", {{"overwrite", true}}}},
       "OVERWRITE_NOT_ALLOWED"},
      {"option of the wrong type",
       {{"inputs", {"/a.wav"}}, {"outputDirectory", "/out"}, {"operations", outputs}, {"options", {{"preserveMetadata", "no"}}}},
       "INVALID_JOB_REQUEST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = read_job_request(c.body, lookup);
    if (std::string(c.code).empty()) {
      // The message is evaluated only when the check fails, so error() is not called on a request
      // that holds a value.
      EXPECT_TRUE(request.has_value()) << request.error().message;
    } else {
      // Fatal, because error() may only be read when there is no value.
      ASSERT_FALSE(request.has_value());
      EXPECT_EQ(request.error().code, c.code);
    }
  }

  auto formats = read_job_request(cases[0].body, lookup);
  // The input was named twice in the first row and is kept once.
  EXPECT_EQ(formats->inputs, std::vector<std::string>{"/a.wav"});
  EXPECT_EQ(formats->formats, (std::vector<std::string>{"mp3", "flac"}));
  // The request gave no options, so these are the defaults: metadata is preserved, while
  // overwriting and keeping the folder structure are off.
  EXPECT_EQ(formats->to_json()["options"], (Json{{"overwrite", false}, {"preserveMetadata", true}, {"preserveStructure", false}}));
  auto from_preset = read_job_request(cases[1].body, lookup);
  // The preset's "ogg" becomes "ogg-opus", the same setting outputQuality is passed on, and
  // midiGain is left out.
  EXPECT_EQ(from_preset->formats, (std::vector<std::string>{"mp3", "ogg-opus"}));
  EXPECT_EQ(from_preset->run_context["outputQuality"], 3);
  EXPECT_FALSE(from_preset->run_context.contains("midiGain"));
  EXPECT_EQ(from_preset->to_json()["presetId"], "user_p");

  Json many = Json::array();
  // The names differ because repeated inputs are folded into one. With two formats, 300 inputs
  // would make 600 outputs.
  for (int i = 0; i < 300; ++i) many.push_back("/in/" + std::to_string(i) + ".wav");
  auto too_large = read_job_request(
      {{"inputs", many}, {"outputDirectory", "/out"}, {"operations", {{"outputs", {{{"format", "mp3"}}, {{"format", "flac"}}}}}}},
      lookup);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().code, "JOB_TOO_LARGE");
}

TEST(ConversionJob, TheAnswerBecomesTheOutcomeWhicheverWayAModuleSaysItWasStopped) {
  JobPlan plan;
  plan.output_count = 2;
  // One row for each expected result, in the same order: the first result belongs to webp, the
  // second to png.
  plan.work = {{"rows", Json::array({{{"format", "webp"}}, {{"format", "png"}}})}};
  // Builds one file entry from a result and the row at the same position, so /b.jpg must end up
  // with png.
  auto row_of = [](const Json& item, const Json& row) {
    return Json{{"input", item.value("input", "")}, {"format", row.value("format", "")}};
  };
  struct Case {
    Json answer;
    std::string status;
  };
  const Json two = Json::array({{{"input", "/a.jpg"}}, {{"input", "/b.jpg"}}});
  // One completed and one failed gives "completed_with_errors". A stop may be told by "cancelled"
  // or by the reason "cancel", and both give "cancelled", even with a file completed. Another
  // reason, such as "disk-space", with nothing completed is "failed".
  const Case cases[] = {
      {{{"completed", 2}, {"failed", 0}, {"skipped", 0}, {"results", two}}, "completed"},
      {{{"completed", 1}, {"failed", 1}, {"skipped", 0}, {"results", two}}, "completed_with_errors"},
      {{{"completed", 1}, {"failed", 0}, {"skipped", 1}, {"cancelled", true}, {"results", two}}, "cancelled"},
      {{{"completed", 0}, {"failed", 0}, {"skipped", 2}, {"interruptedReason", "cancel"}, {"results", two}}, "cancelled"},
      {{{"completed", 0}, {"failed", 2}, {"skipped", 0}, {"interruptedReason", "disk-space"}, {"results", two}}, "failed"},
  };
  for (const auto& c : cases) {
    // New for each row and not stopped, so the status can only come from the answer.
    std::stop_source stop;
    auto outcome = run_conversion_job(
        plan, nullptr, stop.get_token(), [] {}, [&](const Json&, CommandContext&) -> CommandResult { return c.answer; },
        row_of);
    EXPECT_EQ(outcome.status, c.status) << c.answer.dump();
    ASSERT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.files[1], (Json{{"input", "/b.jpg"}, {"format", "png"}}));
  }

  std::stop_source stopped;
  // Stopped before the job begins: the command must not run at all, and both planned outputs count
  // as skipped.
  stopped.request_stop();
  bool ran = false;
  auto before = run_conversion_job(
      plan, nullptr, stopped.get_token(), [] {},
      [&](const Json&, CommandContext&) -> CommandResult {
        ran = true;
        return Json::object();
      },
      row_of);
  EXPECT_FALSE(ran);
  EXPECT_EQ(before.status, "cancelled");
  EXPECT_EQ(before.skipped, 2u);

  std::stop_source fine;
  auto failed = run_conversion_job(
      plan, nullptr, fine.get_token(), [] {},
      [](const Json&, CommandContext&) -> CommandResult { return std::unexpected("The output folder is read-only."); },
      row_of);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.skipped, 2u);
  EXPECT_EQ(failed.message, "The output folder is read-only.");
}

TEST(ConversionJob, ThePreviewListsEveryInputWithItsOutputsInTheOrderNamed) {
  JobPreview preview;
  // Deliberately not in alphabetical order, and only a.png has an entry in outputs. The preview
  // must follow this order and show b.png with an empty list instead of leaving it out.
  preview.inputs = {"/in/b.png", "/in/a.png"};
  preview.outputs["/in/a.png"] = Json::array({"/out/a.webp"});
  preview.output_directory = "/out";
  preview.formats = {"webp"};
  preview.preserve_structure = true;
  const Json shown = job_preview(preview, 1);
  EXPECT_EQ(shown["inputCount"], 2);
  EXPECT_EQ(shown["outputCount"], 1);
  EXPECT_EQ(shown["files"], Json::parse(R"([{"input":"/in/b.png","outputs":[]},{"input":"/in/a.png","outputs":["/out/a.webp"]}])"));
  // Compared as parsed JSON, so spacing does not matter, but an extra or missing option would
  // fail.
  EXPECT_EQ(shown["request"], Json::parse(R"({"outputDirectory":"/out","operations":{"outputs":[{"format":"webp"}]},
                                             "options":{"overwrite":false,"preserveStructure":true}})"));
  // With nothing to report, the field is still there as an empty list.
  EXPECT_EQ(shown["findings"], Json::array());
}

}  // namespace
}  // namespace norvo::sidecar::api
