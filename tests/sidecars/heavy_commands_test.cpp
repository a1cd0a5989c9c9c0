// Many decodes at once: forty whole-file previews of a five-minute file are
// all answered, while the module runs only a few decoders at a time, keeps
// its memory bounded during the burst and gives it back afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "audio_module_session.hpp"
#include "support/processes.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// A figure from /proc/<pid>/status in kB ("VmHWM", "VmRSS").
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

using AudioModule = AudioModuleSession;

TEST_F(AudioModule, FortyPreviewsAtOnceAreAllAnsweredWithBoundedDecodersAndMemory) {
  make_sine(in / "long.wav", 300, 8000, 1);
  const std::size_t slots = std::max<std::size_t>(2, std::max(1u, std::thread::hardware_concurrency()) / 2);
  for (int i = 0; i < 40; ++i) {
    module.command("preview-" + std::to_string(i), "read_audio_preview", {{"path", (in / "long.wav").string()}});
  }
  std::set<std::string> answered;
  std::size_t most_decoders = 0;
  std::vector<std::string> order;
  while (answered.size() < 40) {
    auto line = module.read_line();
    ASSERT_TRUE(line.has_value()) << "the module stopped after " << answered.size() << " answers";
    // While answers arrive, the decoders running are counted.
    most_decoders = std::max(most_decoders, children_of(module.pid()).size());
    Json envelope = Json::parse(*line);
    if (envelope["type"] != "response") continue;
    ASSERT_EQ(envelope["ok"], true) << line->substr(0, 300);
    EXPECT_GT(envelope["payload"]["base64"].get<std::string>().size(), 1'000'000u);
    answered.insert(envelope["requestId"].get<std::string>());
    order.push_back(envelope["requestId"].get<std::string>());
  }
  EXPECT_LE(most_decoders, slots);
  // Waiting requests are served in the order they came: the last one sent
  // is among the last answered.
  auto last = std::find(order.begin(), order.end(), "preview-39");
  EXPECT_GE(last - order.begin(), static_cast<long>(40 - slots));

  // Forty decodes at once peaked near 1 GB and kept half of it; a few at a
  // time stay far below that, and the memory goes back afterwards. Under
  // AddressSanitizer freed memory is held in quarantine on purpose, so the
  // figures only mean something in an ordinary build.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
#endif
  EXPECT_LT(status_kb(module.pid(), "VmHWM"), static_cast<long>(100 + 60 * slots) * 1024);
  ok("preflight", Json::object());
  EXPECT_LT(status_kb(module.pid(), "VmRSS"), 100 * 1024);
}

}  // namespace
}  // namespace norvo::test
