// The benchmark-only progress stream of the picture executable: present only
// when the environment asks for it, and then every event in order before the
// answer.
#include <gtest/gtest.h>

#include "norvo/sidecar/bench_commands.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

// Runs the picture executable, sends it one command and collects the lines it writes up to the
// answer with the same id; a last test calls the payload reader directly, with no process. Both
// process tests take their environment from here, so home and data folders lie in the test's own
// TempDir.
std::map<std::string, std::string> env_with(const TempDir& dir, const std::string& bench) {
  return {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}, {"NORVO_BENCH_COMMANDS", bench}};
}

TEST(BenchProgressStream, IsNotOfferedUnlessTheEnvironmentAsksForIt) {
  // Empty, "0" and "yes" all count as off; the next test switches the stream on with "1".
  for (std::string bench : {"", "0", "yes"}) {
    TempDir dir;
    SidecarProcess module(binary_path("norvo-picture-sidecar"), {"--gui"}, env_with(dir, bench));
    module.command("b-1", "bench_progress_stream", {{"count", 3}, {"rate", 1000}});
    std::vector<Json> seen;
    Json response = module.response_to("b-1", &seen);
    EXPECT_EQ(response["ok"], false) << bench;
    for (const Json& line : seen) EXPECT_NE(line["type"], "event") << bench;
  }
}

TEST(BenchProgressStream, WritesEveryEventInOrderBeforeItsAnswer) {
  TempDir dir;
  SidecarProcess module(binary_path("norvo-picture-sidecar"), {"--gui"}, env_with(dir, "1"));
  module.command("b-1", "bench_progress_stream", {{"count", 250}, {"rate", 50000}});
  std::vector<Json> seen;
  Json response = module.response_to("b-1", &seen);
  ASSERT_EQ(response["ok"], true) << response.dump();
  EXPECT_EQ(response["payload"]["emitted"], 250);

  std::vector<int> completed;
  for (const Json& line : seen) {
    if (line["type"] != "event") continue;
    EXPECT_EQ(line["event"], "convert-progress");
    EXPECT_EQ(line["payload"]["total"], 250);
    completed.push_back(line["payload"]["completed"].get<int>());
  }
  // Stops here on a wrong count, since the loop below indexes completed up to 249.
  ASSERT_EQ(completed.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(completed[i], i + 1);
}

TEST(BenchProgressStream, ReadsItsFiguresForgivinglyAndWithinBounds) {
  struct Case {
    Json payload;
    std::int64_t count;
    std::int64_t rate;
  };
  // A payload that is no object gives 0 and 0, while an object without a usable rate gets 10000.
  // Negatives become 0, 1e12 is cut to each figure's own ceiling, and fractions are dropped, so
  // 2.9 reads as 2.
  const Case cases[] = {
      {Json(), 0, 0},
      {Json::array(), 0, 0},
      {Json::object(), 0, 10000},
      {{{"count", 5}}, 5, 10000},
      {{{"count", "5"}, {"rate", "fast"}}, 0, 10000},
      {{{"count", -4}, {"rate", -1}}, 0, 0},
      {{{"count", 1e12}, {"rate", 1e12}}, 10'000'000, 1'000'000},
      {{{"count", 2.9}, {"rate", 100.5}}, 2, 100},
  };
  for (const auto& c : cases) {
    auto stream = sidecar::read_progress_stream(c.payload);
    EXPECT_EQ(stream.count, c.count) << c.payload.dump();
    EXPECT_EQ(stream.rate, c.rate) << c.payload.dump();
  }
}

}  // namespace
}  // namespace norvo::test
