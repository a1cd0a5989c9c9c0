// The command against the audio module's own preset mode, as the suite runs
// it: the module executable beside the host, one request, one answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_app.hpp"
#include "norvo/preset_library/bridge.hpp"
#include "support/presets.hpp"
#include "temp_dir.hpp"
#include "support/test_paths.hpp"

namespace {

using nlohmann::json;
namespace pl = norvo::preset_library;
using norvo::test::audio_preset;

// Sends requests to the real module with a data directory of its own for each test, so a test
// begins without presets and leaves the user's store alone.
class RealPresetService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module keeps its preset store under the user's data directory.
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    app_.paths_.executable_dir = test_paths::binaries_dir;
    // The first entry is the one that gets started, so the audio module has to stay at the front.
    app_.context_.external_bin = {"binaries/norvo-audio-sidecar", "binaries/norvo-picture-sidecar",
                                  "binaries/norvo-video-sidecar", "binaries/norvo-organize-sidecar"};
  }

  // Each call is an exchange with a new process, so a saved preset can reach a later call only
  // through the store on disk.
  std::expected<json, std::string> ask(const json& request) { return pl::preset_library(app_, request); }

  norvo::testing::TempDir dir_;
  norvo::testing::FakeApp app_;
};

TEST_F(RealPresetService, SavesListsValidatesAndExports) {
  auto empty = ask({{"action", "list"}});
  ASSERT_TRUE(empty) << empty.error();
  // Indexing a missing key yields null, for which empty() is also true, so the type is checked
  // first.
  ASSERT_TRUE((*empty)["presets"].is_array());
  EXPECT_TRUE((*empty)["presets"].empty());

  auto saved = ask({{"action", "save"}, {"preset", audio_preset("user_1", "Podcast")}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["preset"]["name"], "Podcast");

  auto listed = ask({{"action", "list"}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ((*listed)["presets"].size(), 1u);
  EXPECT_EQ((*listed)["presets"][0]["id"], "user_1");

  auto valid = ask({{"action", "validate"}, {"preset", audio_preset("user_2", "Other")}});
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_EQ((*valid)["valid"], true);

  auto file = dir_.path() / "podcast.norvopreset.json";
  auto exported =
      ask({{"action", "export"}, {"filePath", file.string()}, {"preset", audio_preset("user_1", "Podcast")}});
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ((*exported)["exported"], true);
  // Reads the file itself, since the answer only claims that it was written.
  std::ifstream in(file);
  // Throws on a missing or malformed file, which fails the test.
  json written = json::parse(in);
  EXPECT_EQ(written["kind"], "norvo-suite-presets");
  EXPECT_EQ(written["schemaVersion"], 1);
}

TEST_F(RealPresetService, RefusalsComeBackAsSentences) {
  // Refused by the command before a service starts, whereas the bad operation below passes that
  // check and is judged by the service.
  auto unknown = ask({{"action", "rename"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unsupported preset action.");

  json bad = audio_preset("user_1", "Broken");
  bad["operation"] = "audio.nonsense";
  auto refused = ask({{"action", "save"}, {"preset", bad}});
  ASSERT_FALSE(refused);
  // The wording belongs to the module, so only its form is checked: some text that ends in a full
  // stop.
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(refused.error().back(), '.') << refused.error();

  auto still_empty = ask({{"action", "list"}});
  ASSERT_TRUE(still_empty) << still_empty.error();
  EXPECT_TRUE((*still_empty)["presets"].empty()) << "a refused save must store nothing";
}

}  // namespace
