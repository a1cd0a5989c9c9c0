// The relay and the automation-API processes against the real module
// executables: the host starts them as it does in the product, and the
// module's own checks (bearer token, approval signature over the exact body,
// Idempotency-Key, job engine) judge what the host sends.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/ai_connection/relay.hpp"
#include "norvo/common/clock.hpp"
#include "support/audio_files.hpp"
#include "support/loopback.hpp"
#include "support/processes.hpp"
#include "test_certificates.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norvo::ai_connection;
using namespace norvo::ai_connection::testing;

Json confirmed(Json req) {
  req["humanConfirmed"] = true;
  return req;
}

// Sends raw bytes to a module's port and gives the status of its answer, or
// 0 when nothing came back.
int raw_status(std::uint16_t port, const std::string& bytes) {
  int fd = norvo::test::connect_loopback(port);
  if (fd < 0) return 0;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return all.size() >= 12 ? std::stoi(all.substr(9, 3)) : 0;
}

// The automation-API processes of `program` that this test process started
// and that are still running (a reaped or dying process has no command line).
std::set<pid_t> api_processes_of(const std::string& program) {
  std::set<pid_t> found;
  for (pid_t pid : norvo::test::children_of(::getpid())) {
    auto args = norvo::test::command_line(pid);
    if (args.size() == 3 && fs::path(args[0]).filename() == program && args[1] == "--api") found.insert(pid);
  }
  return found;
}

class RealModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module is started once on its own (it prints its usage and ends),
    // so its first start by the host finds the executable and its libraries
    // already read from disk.
    const std::string warm = std::string("'") + test_paths::binaries_dir + "/norvo-audio-sidecar' >/dev/null 2>&1";
    (void)std::system(warm.c_str());
    ConnectionSettings settings = service.settings();
    settings.module_dir = test_paths::binaries_dir;
    state = std::make_unique<AiConnectionState>(settings);
    pair_device(*state);
    fs::create_directories(in);
    fs::create_directories(out);
  }

  void TearDown() override {
    state.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Every call carries a deadline a minute ahead, as the assistant's do.
  Result<Json> api(const Json& req) {
    return ai_connection_api(*state, req, norvo::unix_millis().value_or(0) + 60'000);
  }

  AutomationApiProcess recorded(const std::string& media = "audio") {
    AutomationApiProcess process;
    state->apis->with([&](ApiProcesses& all) { process = all.at(media); });
    return process;
  }

  Json job_body(const std::string& format = "flac") const {
    return Json{{"inputs", {(in / "tone.wav").string()}},
                {"outputDirectory", out.string()},
                {"operations", {{"outputs", {{{"format", format}}}}}}};
  }

  // Follows a job through the relay until its status is final.
  Json follow(const std::string& id) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      auto answer = api(request("GET", "/jobs/" + id));
      if (!answer) throw std::runtime_error(answer.error());
      if ((*answer)["status"] != 200) throw std::runtime_error((*answer).dump());
      const Json& job = (*answer)["data"];
      if (job["status"] != "running") return job;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("job never ended");
  }

  StandInService service;
  std::unique_ptr<AiConnectionState> state;
  fs::path dir = make_temp_dir();
  fs::path in = dir / "in";
  fs::path out = dir / "out";
};

TEST_F(RealModule, HealthAnswersThroughTheRelayAndTheTokenIsTheModulesOwn) {
  auto health = api(request("GET", "/health"));
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ((*health)["status"], 200);
  EXPECT_EQ((*health)["data"]["module"], "audio");
  EXPECT_EQ((*health)["data"]["engine"], "available");
  // Approvals are on only when the module got the bridge flag and could read
  // the approval key the host generated.
  EXPECT_EQ((*health)["data"]["approvals"], true);

  const AutomationApiProcess process = recorded();
  const std::string get = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  EXPECT_EQ(raw_status(process.port, get + "\r\n"), 401);
  EXPECT_EQ(raw_status(process.port, get + "Authorization: Bearer " + process.approvalKey + "\r\n\r\n"), 401);
  EXPECT_EQ(raw_status(process.port, get + "Authorization: Bearer " + process.token + "\r\n\r\n"), 200);
}

TEST_F(RealModule, AConfirmedJobConvertsASineAndIsFollowedUp) {
  norvo::test::make_sine(in / "tone.wav", 1);
  Json start = confirmed(request("POST", "/jobs"));
  start["key"] = "convert-1";
  start["body"] = job_body();

  auto started = api(start);
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ((*started)["status"], 202) << started->dump();
  const std::string id = (*started)["data"]["jobId"];

  Json job = follow(id);
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["progress"]["completed"], 1);
  auto results = api(request("GET", "/jobs/" + id + "/results"));
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ((*results)["status"], 200);
  EXPECT_EQ((*results)["data"]["summary"]["outputs"], 1);
  EXPECT_EQ((*results)["data"]["files"].size(), 1u);
  Json written = norvo::test::probe(out / "tone.flac");
  EXPECT_EQ(written["codec"], "flac");
  EXPECT_NEAR(written["duration"].get<double>(), 1.0, 0.1);

  // The host writes the same body the same way every time, so the module
  // recognises the repeated start by its Idempotency-Key and replays it.
  auto again = api(start);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *started);
  auto listed = api(request("GET", "/jobs"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["data"]["jobs"].size(), 1u);

  // An app confirmation instead of the flag is signed the same way.
  Json second = request("POST", "/jobs");
  second["body"] = job_body("wav");
  auto opened = ai_connection_confirmation_open(*state, second);
  ASSERT_TRUE(opened) << opened.error();
  second["appConfirmation"] = (*opened)["id"];
  auto second_started = api(second);
  ASSERT_TRUE(second_started) << second_started.error();
  ASSERT_EQ((*second_started)["status"], 202) << second_started->dump();
  EXPECT_EQ(follow((*second_started)["data"]["jobId"])["status"], "completed");
  EXPECT_EQ(norvo::test::probe(out / "tone.wav")["codec"], "pcm_s16le");

  // Without the host's signature the module itself refuses to start a job.
  const AutomationApiProcess process = recorded();
  const std::string body = start["body"].dump();
  EXPECT_EQ(raw_status(process.port, "POST /api/v1/jobs HTTP/1.1\r\nAuthorization: Bearer " + process.token +
                                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body),
            403);
}

// What the host lets through and the module then decides. A signed start is
// never refused for its signature: the module answers about the request.
TEST_F(RealModule, TheModuleJudgesEveryRequestTheHostRelays) {
  norvo::test::make_sine(in / "tone.wav", 1);
  struct Case {
    const char* name;
    Json request;
    int status;
    const char* code;  // the module's error code; nullptr for a success
  };
  Json null_body = confirmed(request("POST", "/jobs"));
  null_body["body"] = nullptr;
  Json missing_input = confirmed(request("POST", "/jobs"));
  missing_input["body"] = job_body();
  missing_input["body"]["inputs"] = {(in / "gone.wav").string()};
  Json empty_key = confirmed(request("POST", "/jobs"));
  empty_key["body"] = job_body();
  empty_key["key"] = "";
  Json tab_key = empty_key;
  tab_key["key"] = "tab\tinside";
  Json preview = request("POST", "/jobs/preview");
  preview["body"] = job_body();
  Json get_with_body = request("GET", "/jobs");
  get_with_body["body"] = Json{{"ignored", true}};
  get_with_body["key"] = "on-a-get";

  const std::vector<Case> cases = {
      {"start signed over the bytes null", null_body, 400, "INVALID_JOB_REQUEST"},
      {"start signed over no body", confirmed(request("POST", "/jobs")), 400, "INVALID_JOB_REQUEST"},
      {"start for a file that is gone", missing_input, 400, "INPUT_NOT_FOUND"},
      {"empty idempotency key", empty_key, 400, "IDEMPOTENCY_KEY_INVALID"},
      {"idempotency key with a tab", tab_key, 400, "IDEMPOTENCY_KEY_INVALID"},
      {"unsigned preview", preview, 200, nullptr},
      {"signed apply on a module without a catalog", confirmed(request("POST", "/service/apply-rename")), 404,
       "NOT_FOUND"},
      // The catalog serves the rename actions itself: an apply naming no
      // prepared plan is judged, and refused, by the module.
      {"signed apply on the catalog module", confirmed(request("POST", "/service/apply-rename", "cleanup")), 400,
       "INVALID_REQUEST"},
      {"get with a body and a key", get_with_body, 200, nullptr},
      {"get of a post-only path", request("GET", "/jobs/preview"), 405, "METHOD_NOT_ALLOWED"},
      {"post to health", request("POST", "/health"), 405, "METHOD_NOT_ALLOWED"},
      {"unknown job", request("GET", "/jobs/job_unknown"), 404, "JOB_NOT_FOUND"},
      {"unknown path", request("GET", "/nothing"), 404, "NOT_FOUND"},
      {"empty segments", request("GET", "//health"), 404, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = api(c.request);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["status"], c.status) << answer->dump();
    if (c.code != nullptr) {
      EXPECT_EQ((*answer)["data"]["error"]["code"], c.code) << answer->dump();
    }
  }
  auto listed = api(request("GET", "/jobs"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE((*listed)["data"]["jobs"].empty());
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(RealModule, TwoSimultaneousFirstRequestsStartOneProcess) {
  const std::set<pid_t> before = api_processes_of("norvo-audio-sidecar");
  auto call = [&] { return api(request("GET", "/health")); };
  auto [a, b] = at_once(call, call);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*a)["status"], 200);
  EXPECT_EQ((*b)["status"], 200);

  std::set<pid_t> started;
  for (pid_t pid : api_processes_of("norvo-audio-sidecar")) {
    if (!before.contains(pid)) started.insert(pid);
  }
  EXPECT_EQ(started, std::set<pid_t>{static_cast<pid_t>(recorded().child->pid())});
  EXPECT_EQ(api_process_count(*state), 1u);
}

TEST_F(RealModule, AProcessKilledFromOutsideIsReplacedWithNewPortTokenAndKey) {
  auto first = api(request("GET", "/health"));
  ASSERT_TRUE(first) << first.error();
  const AutomationApiProcess before = recorded();
  ASSERT_EQ(::kill(static_cast<pid_t>(before.child->pid()), SIGKILL), 0);
  // The watcher forgets the process once it has seen it end.
  while (api_process_count(*state) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(before.child->reaped());

  auto second = api(request("GET", "/health"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["status"], 200);
  const AutomationApiProcess after = recorded();
  EXPECT_NE(after.child->pid(), before.child->pid());
  EXPECT_NE(after.port, before.port);
  EXPECT_NE(after.token, before.token);
  EXPECT_NE(after.approvalKey, before.approvalKey);
  EXPECT_EQ(
      raw_status(before.port, "GET /api/v1/health HTTP/1.1\r\nAuthorization: Bearer " + before.token + "\r\n\r\n"), 0);
}

}  // namespace
