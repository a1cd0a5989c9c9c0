/*
 * Checks the two steps that come before a preset service is started. request_line turns a JSON
 * request into one compact line, and preset_program picks the executable from the configured list.
 * Both return a value or a refusal sentence, whose exact wording the cases pin.
 */
#include <gtest/gtest.h>

#include "norvo/preset_library/request.hpp"

namespace {

using nlohmann::json;
using norvo::preset_library::preset_program;
using norvo::preset_library::request_line;

// A missing or non-string action, or a request that is no object, is invalid, while an unknown
// string is unsupported; case matters. Keys come out sorted because nlohmann::json orders its
// objects by key.
TEST(PresetRequest, ActionMustBeOneOfFiveStrings) {
  struct Case {
    json request;
    std::string expected;  // the line, or the refusal
    bool ok;
  } cases[] = {
      {{{"action", "list"}}, R"({"action":"list"})", true},
      {{{"action", "save"}, {"preset", {{"z", 1}, {"a", 2}}}}, R"({"action":"save","preset":{"a":2,"z":1}})", true},
      {{{"action", "validate"}}, R"({"action":"validate"})", true},
      {{{"action", "List"}}, "Unsupported preset action.", false},
      {{{"action", "delete"}}, "Unsupported preset action.", false},
      {{{"action", 5}}, "Invalid preset request.", false},
      {{{"kind", "list"}}, "Invalid preset request.", false},
      {json::array({"list"}), "Invalid preset request.", false},
      {json(nullptr), "Invalid preset request.", false},
  };
  for (const Case& c : cases) {
    auto line = request_line(c.request);
    ASSERT_EQ(line.has_value(), c.ok) << c.request.dump();
    EXPECT_EQ(c.ok ? *line : line.error(), c.expected);
  }
}

TEST(PresetRequest, CompactLineMayBeExactlyTheCap) {
  std::string overhead = R"({"action":"save","p":""})";
  // The line without the text takes 24 bytes, so 131048 letters fill it to exactly 131072. One
  // more letter must be refused.
  json at_cap = {{"action", "save"}, {"p", std::string(131'072 - overhead.size(), 'x')}};
  ASSERT_TRUE(request_line(at_cap));
  EXPECT_EQ(request_line(at_cap)->size(), 131'072u);
  at_cap["p"] = at_cap["p"].get<std::string>() + "x";
  EXPECT_EQ(request_line(at_cap).error(), "Preset request is too large.");
}

// Only the last part of the entry is kept and joined to the host's directory. An empty list,
// directory or name counts as not installed, as do ".." and a name that is not valid UTF-8.
TEST(PresetProgram, FirstConfiguredExecutableBesideTheHost) {
  EXPECT_EQ(*preset_program({"binaries/norvo-audio-sidecar", "binaries/norvo-picture-sidecar"}, "/opt/norvo"),
            "/opt/norvo/norvo-audio-sidecar");
  const char* not_installed = "Preset service is not installed.";
  EXPECT_EQ(preset_program({}, "/opt/norvo").error(), not_installed);
  EXPECT_EQ(preset_program({"binaries/norvo-audio-sidecar"}, "").error(), not_installed);
  EXPECT_EQ(preset_program({"binaries/"}, "/opt/norvo").error(), not_installed);
  EXPECT_EQ(preset_program({"binaries/.."}, "/opt/norvo").error(), not_installed);
  EXPECT_EQ(preset_program({"binaries/\xFF"}, "/opt/norvo").error(), not_installed);
}

}  // namespace
