/*
 * Checks how a release channel and its namespace are chosen from plugin settings, and how that
 * choice is then fixed for the process and exported to the environment. The table test calls the
 * chooser directly and touches no shared state. The death tests go through the process-wide value,
 * where the order of the first read and the export decides the outcome.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "norvo/sidecar_env/release_channel.hpp"

namespace {

using norvo::sidecar_env::choose_release_channel;
using norvo::sidecar_env::ReleaseChannel;
using nlohmann::json;

// Both parameters are json rather than strings so that a case can supply a wrong type, such as the
// number 1 as the channel.
json settings(json channel, json ns) {
  return json{{"norvoSuite", json{{"channel", channel}, {"appDataNamespace", ns}}}};
}

TEST(ReleaseChannel, ChoosesOnlyConsistentPairsAndOtherwiseStable) {
  // A refused pair is replaced as a whole: dev with Norvo-Suite-dev2 gives stable and Norvo-Suite,
  // so a valid channel name is not kept beside a namespace that was turned down.
  const ReleaseChannel stable{"stable", "Norvo-Suite"};
  // Matching is exact and case-sensitive. The bare Norvo-Suite goes with stable, while the
  // accepted dev and staging rows add one hyphen and ASCII letters; a digit, a second hyphen or
  // nothing after the hyphen leads to the fallback.
  struct Case {
    const char* name;
    json plugin_settings;
    ReleaseChannel expected;
  } cases[] = {
      {"no entry", json::object(), stable},
      {"entry is an array", json{{"norvoSuite", json::array()}}, stable},
      {"entry is a string", json{{"norvoSuite", "dev"}}, stable},
      {"settings not an object", json::array(), stable},
      {"shipped values", settings("stable", "Norvo-Suite"), stable},
      {"dev with its namespace", settings("dev", "Norvo-Suite-Dev"), {"dev", "Norvo-Suite-Dev"}},
      {"staging with its namespace", settings("staging", "Norvo-Suite-Beta"), {"staging", "Norvo-Suite-Beta"}},
      {"staging with the default namespace", settings("staging", "Norvo-Suite"), stable},
      {"stable with another namespace", settings("stable", "Norvo-Suite-Beta"), stable},
      {"no letters after the hyphen", settings("dev", "Norvo-Suite-"), stable},
      {"a digit", settings("dev", "Norvo-Suite-dev2"), stable},
      {"a second hyphen", settings("dev", "Norvo-Suite-Dev-X"), stable},
      {"a non-ASCII letter", settings("dev", "Norvo-Suite-D\xC3\xA9v"), stable},
      {"prefix in another case", settings("dev", "norvo-suite-dev"), stable},
      {"channel in another case", settings("Stable", "Norvo-Suite"), stable},
      {"channel upper case", settings("DEV", "Norvo-Suite-Dev"), stable},
      {"channel as a number", settings(1, "Norvo-Suite-Dev"), stable},
      {"namespace missing", json{{"norvoSuite", json{{"channel", "dev"}}}}, stable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_release_channel(c.plugin_settings), c.expected) << c.name;
  }
}

TEST(ReleaseChannel, CompactNamespaceDropsEveryHyphen) {
  EXPECT_EQ(norvo::sidecar_env::compact_namespace({"stable", "Norvo-Suite"}), "NorvoSuite");
  EXPECT_EQ(norvo::sidecar_env::compact_namespace({"dev", "Norvo-Suite-Dev"}), "NorvoSuiteDev");
}

// The cell is process-wide and set once, so each ordering runs in its own
// child process.
TEST(ReleaseChannelDeathTest, ExportFixesTheValueAndTheEnvironment) {
  // The block runs in the child, where a failed EXPECT would not reach the parent's result, so the
  // comparisons are folded into the exit code: 0 when they all hold, 1 otherwise.
  EXPECT_EXIT(
      {
        norvo::sidecar_env::export_release_channel(settings("dev", "Norvo-Suite-Dev"));
        const auto& v = norvo::sidecar_env::release_channel();
        bool ok = v.channel == "dev" && v.namespace_ == "Norvo-Suite-Dev" &&
                  std::string(std::getenv("NORVO_RELEASE_CHANNEL")) == "dev" &&
                  std::string(std::getenv("NORVO_APP_DATA_NAMESPACE")) == "Norvo-Suite-Dev";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first read settles the value at stable. The later export cannot turn it into dev, yet it
// still has to set both variables, and to the settled pair rather than the one in the settings, so
// that the environment and this process agree.
TEST(ReleaseChannelDeathTest, AnEarlyReaderPinsStableAndTheVariablesFollowIt) {
  EXPECT_EXIT(
      {
        const auto& early = norvo::sidecar_env::release_channel();
        norvo::sidecar_env::export_release_channel(settings("dev", "Norvo-Suite-Dev"));
        const auto& later = norvo::sidecar_env::release_channel();
        bool ok = early.channel == "stable" && later.channel == "stable" &&
                  later.namespace_ == "Norvo-Suite" &&
                  std::string(std::getenv("NORVO_RELEASE_CHANNEL")) == "stable" &&
                  std::string(std::getenv("NORVO_APP_DATA_NAMESPACE")) == "Norvo-Suite";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
