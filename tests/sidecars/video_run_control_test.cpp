// A running video conversion held, resumed and cancelled over the module's
// real pipes, and a batch whose rows cannot all be written: every row is
// answered for, and a cancelled or failed row leaves no file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "video_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// The scheduler state letter of a process ('R', 'S', 'T', ...), or 0 once
// it is gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Signals are delivered a moment after kill() returns, so the state is read
// until it shows `wanted` or the process has gone.
char settle_state(pid_t pid, char wanted) {
  for (int tries = 0; tries < 2000; ++tries) {
    char state = state_of(pid);
    if (state == wanted || state == 0) return state;
    ::usleep(1000);
  }
  return state_of(pid);
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

class VideoRunControl : public VideoSession {
 protected:
  // An encode slow enough that the test's requests land while FFmpeg is
  // still working: a larger clip at a slow preset on one thread.
  Json slow_run(const std::vector<std::string>& names) {
    std::vector<std::string> inputs;
    for (const auto& name : names) {
      make_clip(in / name, "640x360", 4, "libx264", "aac", {"-preset", "ultrafast"});
      inputs.push_back((in / name).string());
    }
    Json target = video_target("slow", "mp4", "h264", {{"videoCodec", {{"preset", "slow"}}}});
    return Json{{"plan",
                 {{"inputs", inputs},
                  {"outputDir", out.string()},
                  {"targets", {target}},
                  {"maxConcurrentEncoders", 1},
                  {"ffmpegThreadsPerEncoder", 1}}}};
  }

  // Items reported by convert-progress events, counted by input.
  std::map<std::string, int> reported_items() const {
    std::map<std::string, int> counts;
    for (const auto& line : events) {
      if (line.value("event", "") == "convert-progress") ++counts[line["payload"]["item"]["input"]];
    }
    return counts;
  }
};

TEST_F(VideoRunControl, PauseHoldsTheEncoderAndResumeFinishesTheBatch) {
  std::string run = send("convert_videos", slow_run({"a.mp4", "b.mp4"}));
  pid_t encoder = wait_for_encoder();
  ASSERT_GT(encoder, 0);

  EXPECT_EQ(ok("pause_conversion", Json::object()), Json({{"paused", true}}));
  EXPECT_EQ(settle_state(encoder, 'T'), 'T') << "FFmpeg is stopped while the run is paused";
  EXPECT_EQ(ok("resume_conversion", Json::object()), Json({{"resumed", true}}));
  char after = settle_state(encoder, 'R');
  EXPECT_NE(after, 'T') << "FFmpeg runs again after resume";

  Json answer_to_run = answer(run);
  ASSERT_EQ(answer_to_run["ok"], true) << answer_to_run.dump().substr(0, 800);
  const Json& result = answer_to_run["payload"];
  EXPECT_EQ(result["completed"], 2) << result.dump().substr(0, 800);
  EXPECT_FALSE(result.contains("interruptedReason"));
  for (const auto& item : result["results"]) {
    fs::path file = item["outputs"][0]["path"].get<std::string>();
    Json probe = ffprobe_json(file);
    EXPECT_NEAR(std::stod(probe["format"].value("duration", "0")), 4, 0.3) << file << " is whole";
  }
  // The last worker-stats of the run says it is no longer paused.
  Json last_stats;
  for (const auto& line : events) {
    if (line.value("event", "") == "worker-stats") last_stats = line["payload"];
  }
  EXPECT_EQ(last_stats["paused"], false);
  EXPECT_EQ(files_in(out).size(), 2u);
}

TEST_F(VideoRunControl, CancelKillsTheEncoderLeavesNoFileAndReportsEachRowOnce) {
  // Cancelled while paused too: a stopped FFmpeg must still die.
  for (bool paused_first : {false, true}) {
    SCOPED_TRACE(paused_first ? "cancelled while paused" : "cancelled while encoding");
    events.clear();
    std::string run = send("convert_videos", slow_run({"a.mp4", "b.mp4", "c.mp4"}));
    pid_t encoder = wait_for_encoder();
    ASSERT_GT(encoder, 0);
    if (paused_first) {
      ok("pause_conversion", Json::object());
      EXPECT_EQ(settle_state(encoder, 'T'), 'T');
    }
    EXPECT_EQ(ok("cancel_conversion", Json::object()), Json({{"cancelled", true}}));

    Json answer_to_run = answer(run);
    ASSERT_EQ(answer_to_run["ok"], true) << answer_to_run.dump().substr(0, 800);
    const Json& result = answer_to_run["payload"];
    EXPECT_EQ(result["interruptedReason"], "cancel");
    EXPECT_EQ(result["completed"], 0);
    EXPECT_EQ(result["failed"], 0) << "a cancel is not a failure";
    ASSERT_EQ(result["results"].size(), 3u);
    for (const auto& item : result["results"]) {
      EXPECT_EQ(item["status"], "skipped");
      EXPECT_EQ(item["detail"], "Cancelled");
      EXPECT_TRUE(item["outputs"].empty());
    }
    EXPECT_EQ(state_of(encoder), 0) << "no FFmpeg is left";
    EXPECT_TRUE(files_in(out).empty()) << "no partial output, no temporary file";
    std::map<std::string, int> reported = reported_items();
    EXPECT_EQ(reported.size(), 3u);
    for (const auto& [input, count] : reported) EXPECT_EQ(count, 1) << input << " is reported once";

    EXPECT_EQ(ok("cancel_conversion", Json::object()), Json({{"cancelled", false}}))
        << "nothing is left to cancel";
    for (const auto& name : {"a.mp4", "b.mp4", "c.mp4"}) fs::remove(in / name);
  }
}

TEST_F(VideoSession, ARowWhoseContainerCannotCarryItsCodecFailsAloneWithASentence) {
  make_clip(in / "a.mp4", "160x120", 0.5);
  // wmv with H.265 is refused by FFmpeg (found by the probe); WebM never
  // carries H.264.
  Json targets = Json::array({video_target("fine", "mp4", "h264"), video_target("asf", "wmv", "hevc"),
                              video_target("web", "webm", "h264")});
  Json request{{"inputs", {(in / "a.mp4").string()}}, {"outputDir", out.string()}, {"targets", targets}};
  Json plan = ok("plan_conversions", request);
  ASSERT_EQ(plan["rows"].size(), 3u);
  const std::map<std::string, std::string> sentences = {
      {"asf", "WMV cannot carry H.265 video. Choose another codec or container."},
      {"web", "WebM cannot carry H.264 video. Choose another codec or container."}};

  // Rows given straight, and the batch planned by the run itself.
  for (bool given_rows : {true, false}) {
    SCOPED_TRACE(given_rows ? "rows given" : "planned by the run");
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    Json payload{{"plan", request}};
    if (given_rows) payload["rows"] = plan["rows"];
    Json run = ok("convert_videos", payload);
    EXPECT_EQ(run["completed"], 1) << run.dump().substr(0, 1200);
    EXPECT_EQ(run["failed"], 2);
    EXPECT_FALSE(run.contains("interruptedReason"));
    for (const auto& item : run["results"]) {
      const std::string target = item["targetId"];
      if (target == "fine") {
        EXPECT_EQ(item["status"], "completed");
        EXPECT_EQ(ffprobe_json(item["outputs"][0]["path"].get<std::string>())["streams"][0]["codec_name"], "h264");
      } else {
        EXPECT_EQ(item["status"], "failed") << target;
        EXPECT_EQ(item.value("detail", ""), sentences.at(target));
        EXPECT_TRUE(item["outputs"].empty());
      }
    }
    EXPECT_EQ(files_in(out).size(), 1u) << "only the mp4, no temporary file";
  }
}

}  // namespace
}  // namespace norvo::test
