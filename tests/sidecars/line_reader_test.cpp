// The "--gui" reader facing lines a page should never send: one larger than
// the line limit, and commands whose id is readable but whose text cannot be
// parsed. Each gets its one answer, and the next command is still served.
#include <gtest/gtest.h>

#include <map>

#include "contract_lines.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

// Reads lines until the response to `last`, collecting every response.
std::map<std::string, Json> responses_until(SidecarProcess& module, const std::string& last) {
  std::map<std::string, Json> seen;
  const AudioContract contract;
  while (auto line = module.read_line()) {
    Json envelope = Json::parse(*line);
    EXPECT_EQ(contract.problems(envelope), std::vector<std::string>()) << line->substr(0, 300);
    if (envelope.value("type", "") != "response") continue;
    std::string id = envelope.value("requestId", "");
    seen[id] = envelope;
    if (id == last) break;
  }
  return seen;
}

std::string command_line(const std::string& id, const std::string& payload_text) {
  return R"({"type":"command","requestId":")" + id + R"(","command":"preflight","payload":)" + payload_text + "}";
}

TEST(ModuleLineReader, ALineOverTheLimitIsRefusedWithItsIdAndTheNextCommandIsAnswered) {
  TempDir dir;
  SidecarProcess module(binary_path("norvo-audio-sidecar"), {"--gui"},
                        {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}});
  ASSERT_TRUE(module.read_line().has_value());  // ready

  // 64 MiB and one byte, the newline not counted: a valid command that is
  // one byte too long.
  const std::size_t limit = 64u * 1024u * 1024u;
  std::string head = command_line("too-long", R"({"pad":")");
  std::string line = head + std::string(limit + 1 - head.size() - 3, 'x') + "\"}}";
  ASSERT_EQ(line.size(), limit + 1);
  module.write_line(line);
  line.clear();
  line.shrink_to_fit();
  module.command("after", "preflight", Json::object());

  auto seen = responses_until(module, "after");
  ASSERT_TRUE(seen.contains("too-long")) << "the oversized line got no answer";
  EXPECT_EQ(seen["too-long"]["ok"], false);
  EXPECT_NE(seen["too-long"]["error"].get<std::string>().find("larger than 64 MiB"), std::string::npos)
      << seen["too-long"].dump();
  EXPECT_EQ(seen["after"]["ok"], true) << seen["after"].dump();
}

TEST(ModuleLineReader, UnparseableCommandsAreAnsweredWithTheirIdAndReason) {
  TempDir dir;
  SidecarProcess module(binary_path("norvo-audio-sidecar"), {"--gui"},
                        {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}});
  ASSERT_TRUE(module.read_line().has_value());  // ready

  struct Case {
    const char* id;
    std::string payload;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"too-deep", std::string(200, '[') + std::string(200, ']'), "nested more than 128 levels"},
      {"lone-surrogate", R"({"name":"\ud800"})", "lone surrogate"},
      {"huge-number", R"({"seconds":1e400})", "number too large"},
      {"invalid-utf8", "{\"name\":\"\xff\xfe\"}", "not valid UTF-8"},
      {"cut-short", R"({"name":"open)", "not valid JSON"},
  };
  for (const auto& c : cases) module.write_line(command_line(c.id, c.payload));
  // A line that is not a command stays unanswered, even with an id.
  module.write_line(R"({"type":"event","requestId":"not-a-command","payload":[)");
  module.command("after", "preflight", Json::object());

  auto seen = responses_until(module, "after");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(seen.contains(c.id)) << "no answer";
    EXPECT_EQ(seen[c.id]["ok"], false);
    EXPECT_NE(seen[c.id]["error"].get<std::string>().find(c.reason), std::string::npos) << seen[c.id].dump();
  }
  EXPECT_FALSE(seen.contains("not-a-command"));
  EXPECT_EQ(seen["after"]["ok"], true);
}

}  // namespace
}  // namespace norvo::test
