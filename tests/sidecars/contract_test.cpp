// The line protocol as the front end relies on it, checked against every
// module executable over its real pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

// Points both home variables into the test's own directory, so data a module places by them does
// not mix between tests or with the user's own.
std::map<std::string, std::string> isolated_env(const TempDir& dir) {
  return {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}};
}

// Takes a copy because it lowercases the text in place. The unsigned char parameter matters:
// tolower is undefined for negative char values, which bytes above 127 can be.
bool mentions_sidecar(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("sidecar") != std::string::npos;
}

class EveryModule : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryModule, AnnouncesVersionOneAndAnswersCommandsSentBeforeReady) {
  TempDir dir;
  SidecarProcess module(binary_path(GetParam()), {"--gui"}, isolated_env(dir));
  // Everything is written before a single line is read back.
  module.send({{"type", "analytics-policy"}, {"excluded", false}, {"enabled", true}, {"credentials", {{"k", "v"}}}});
  // An unknown message type is not a command, so the test expects no particular answer to it; the
  // module only has to carry on to the command after it.
  module.send({{"type", "something-new"}, {"requestId", "x"}});
  module.command("early-1", "no_such_command", Json::object());

  // The ready line has to come first even though three messages were already waiting on the pipe.
  auto first = module.read_line();
  ASSERT_TRUE(first);
  Json ready = Json::parse(*first);
  EXPECT_EQ(ready["type"], "ready");
  ASSERT_TRUE(ready["protocolVersion"].is_number());
  EXPECT_EQ(ready["protocolVersion"], 1);

  Json response = module.response_to("early-1");
  EXPECT_EQ(response["command"], "no_such_command");
  EXPECT_EQ(response["ok"], false);
  ASSERT_TRUE(response["error"].is_string());
  // Error texts are read by users, so the internal word must not appear in them in any letter
  // case.
  EXPECT_FALSE(mentions_sidecar(response["error"]));
}

TEST_P(EveryModule, WritesOnlyEnvelopesAnswersEachCommandOnceAndExitsWhenInputCloses) {
  TempDir dir;
  SidecarProcess module(binary_path(GetParam()), {"--gui"}, isolated_env(dir));
  // Four bad inputs: text that is not JSON, an object without a type, a blank line, and a command
  // without a name. Only the last carries a request id, so it is the only one that is owed an
  // answer.
  module.write_line("this is not json");
  module.write_line("{}");
  module.write_line("   ");
  module.write_line(R"({"type":"command","requestId":"nameless"})");
  std::set<std::string> sent = {"nameless"};
  for (int i = 0; i < 5; ++i) {
    std::string id = "request-" + std::to_string(i);
    // Even numbers send unknown commands (unknown_0, unknown_2, unknown_4) and odd ones a known
    // command, so both paths must answer exactly once.
    module.command(id, i % 2 ? "get_batch_rip_status" : "unknown_" + std::to_string(i), Json::object());
    sent.insert(id);
  }
  // Input is closed before reading, because read_all waits for the end of the output and the
  // module ends its output by exiting.
  module.close_input();
  std::string output = module.read_all();
  EXPECT_EQ(module.wait(), 0);

  std::map<std::string, int> responses;
  std::size_t start = 0;
  int lines = 0;
  while (start < output.size()) {
    auto end = output.find('\n', start);
    // Each line must end in a newline, the last one included; this also keeps `end + 1` valid as
    // the next start.
    ASSERT_NE(end, std::string::npos) << "output ends with an unfinished line";
    Json envelope = Json::parse(output.substr(start, end - start));
    ++lines;
    ASSERT_TRUE(envelope.is_object());
    std::string type = envelope.value("type", "");
    EXPECT_TRUE(type == "ready" || type == "response" || type == "event" || type == "fatal-error") << type;
    if (type == "response") {
      ++responses[envelope["requestId"].get<std::string>()];
      EXPECT_TRUE(envelope["command"].is_string());
      EXPECT_TRUE(envelope["ok"].is_boolean());
      if (envelope["ok"] == false) {
        EXPECT_FALSE(mentions_sidecar(envelope["error"]));
      }
    }
    start = end + 1;
  }
  EXPECT_GE(lines, 1);
  // Compared before the loop below, since `responses[id]` would insert a missing id and hide the
  // difference. Six ids were sent, so a seventh answered id fails here.
  EXPECT_EQ(responses.size(), sent.size());
  for (const auto& id : sent) EXPECT_EQ(responses[id], 1) << id;
}

INSTANTIATE_TEST_SUITE_P(Executables, EveryModule,
                         ::testing::Values("norvo-audio-sidecar", "norvo-picture-sidecar", "norvo-video-sidecar",
                                           "norvo-organize-sidecar"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so the
                           // dashes of the executable names are replaced.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A run of several files on one worker, long enough to be paused and
// cancelled while it is going.
struct SlowRun {
  // Must stay the first member: `in` and `out` are initialised from it, in order of declaration.
  TempDir dir;
  std::filesystem::path in = dir.path() / "in";
  std::filesystem::path out = dir.path() / "out";
  Json payload;

  SlowRun() {
    std::filesystem::create_directories(in);
    make_sine(in / "tone.wav", 30);
    Json items = Json::array();
    for (int i = 0; i < 6; ++i) {
      auto source = in / ("tone-" + std::to_string(i) + ".wav");
      // One 30-second tone is generated and copied six times, which is quicker than making six.
      // The original is removed afterwards so that only the listed inputs remain.
      std::filesystem::copy_file(in / "tone.wav", source);
      items.push_back({{"inputFile", source.string()},
                       {"outputFile", (out / ("tone-" + std::to_string(i) + ".flac")).string()},
                       {"outputFormat", "flac"}});
    }
    std::filesystem::remove(in / "tone.wav");
    payload = {{"conversionItems", items}, {"attemptId", "attempt-slow"}, {"convertWorkerCpuPercent", 10},
               {"preparedBatchRunContext", {{"loudnessNormalize", "streaming"}}}};
  }

  // Checks names and lengths: a cut-off file under its final name would fail on duration even
  // without the partial marker.
  void expect_no_partial_outputs() const {
    std::error_code error;
    // The constructor does not create `out`, so it may be missing if the run stopped early. With
    // the error code the loop then sees no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(out, error)) {
      std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("norvo-partial"), std::string::npos) << name;
      Json info = probe(entry.path());
      EXPECT_NEAR(info["duration"].get<double>(), 30.0, 0.5) << name;
    }
  }
};

TEST(AudioRunControl, CancelAndPauseAreAnsweredWhileARunIsInProgressAndLeaveNoPartialFile) {
  SlowRun run;
  SidecarProcess module(binary_path("norvo-audio-sidecar"), {"--gui"}, isolated_env(run.dir));
  module.command("run", "run_conversion", run.payload);
  std::vector<Json> seen;
  // Wait for the first finished file, then pause so the rest cannot finish.
  for (;;) {
    auto line = module.read_line();
    ASSERT_TRUE(line);
    Json envelope = Json::parse(*line);
    // Every envelope is kept, here and in the `response_to` calls below, because the sequence
    // check at the end needs the events from the start of the run without gaps.
    seen.push_back(envelope);
    if (envelope["type"] == "event" && envelope["event"] == "conversion-progress" &&
        envelope["payload"]["completed"].get<int>() >= 1) {
      break;
    }
  }
  module.command("pause", "pause_conversion", Json::object());
  Json paused = module.response_to("pause", &seen);
  EXPECT_EQ(paused["ok"], true);
  // The cancel arrives while the run is paused, so it also shows that a paused run can still be
  // ended.
  module.command("cancel", "cancel_conversion", {{"reason", "user-cancel"}});
  Json cancelled = module.response_to("cancel", &seen);
  EXPECT_EQ(cancelled["ok"], true);
  EXPECT_EQ(cancelled["payload"]["cancelled"], true);
  Json result = module.response_to("run", &seen);
  // A cancelled run is still answered as ok; the cancellation is told in the payload, not as an
  // error.
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["payload"]["cancelled"], true);
  EXPECT_EQ(result["payload"]["interruptedReason"], "cancel");
  EXPECT_GE(result["payload"]["summary"]["skippedCount"].get<int>(), 1);

  // Progress and worker statistics each count up from 1 within the attempt.
  for (const char* event : {"conversion-progress", "worker-stats"}) {
    std::vector<int> sequences;
    for (const auto& envelope : seen) {
      if (envelope["type"] == "event" && envelope["event"] == event) {
        EXPECT_EQ(envelope["payload"]["attemptId"], "attempt-slow");
        sequences.push_back(envelope["payload"]["sequence"].get<int>());
      }
    }
    ASSERT_FALSE(sequences.empty()) << event;
    EXPECT_EQ(sequences.front(), 1) << event;
    // The numbers must rise by exactly one, so a lost event (1, 2, 4) fails as much as a repeated
    // one (1, 2, 2).
    for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], sequences[i - 1] + 1) << event;
  }
  run.expect_no_partial_outputs();
}

TEST(AudioRunControl, ClosingInputDuringARunStopsTheEncodersAndExits) {
  SlowRun run;
  SidecarProcess module(binary_path("norvo-audio-sidecar"), {"--gui"}, isolated_env(run.dir));
  module.command("run", "run_conversion", run.payload);
  for (;;) {
    auto line = module.read_line();
    ASSERT_TRUE(line);
    Json envelope = Json::parse(*line);
    // Worker statistics show that the run is under way, so the input is closed in the middle of it
    // and not before it starts.
    if (envelope["type"] == "event" && envelope["event"] == "worker-stats") break;
  }
  module.close_input();
  // The output is drained before waiting; a module blocked on a full pipe could not exit.
  module.read_all();
  EXPECT_EQ(module.wait(), 0);
  // No encoder is left writing into the output folder.
  run.expect_no_partial_outputs();
}

TEST(AudioRunControl, ASecondRunWhileOneIsGoingIsRefused) {
  SlowRun run;
  SidecarProcess module(binary_path("norvo-audio-sidecar"), {"--gui"}, isolated_env(run.dir));
  module.command("run", "run_conversion", run.payload);
  for (;;) {
    auto line = module.read_line();
    ASSERT_TRUE(line);
    // Any event will do here, since it only has to show that the first run has started.
    if (Json::parse(*line)["type"] == "event") break;
  }
  module.command("second", "run_conversion", run.payload);
  Json second = module.response_to("second");
  EXPECT_EQ(second["ok"], false);
  EXPECT_EQ(second["error"], "An audio conversion is already running. Wait for it to finish or cancel it before starting another.");
  module.command("cancel", "cancel_conversion", Json::object());
  // The first run is cancelled and its answer awaited, so the test does not sit through all six
  // files.
  module.response_to("run");
}

}  // namespace
}  // namespace norvo::test
