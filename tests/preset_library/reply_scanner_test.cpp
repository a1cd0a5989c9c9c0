/*
 * Feeds text to ReplyScanner in chunks and checks after which chunk, if any, it forms one complete
 * JSON document. The helper asks after each append, as a reader of a pipe would, and the table
 * holds the expected index and document. A last case covers deep nesting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "norvo/preset_library/reply_scanner.hpp"

namespace {

using nlohmann::json;
using norvo::preset_library::ReplyScanner;

// Feeds the chunks one at a time and reports after which chunk (0-based) the
// output first became one document, with that document.
std::optional<std::pair<std::size_t, json>> first_complete(const std::vector<std::string>& chunks) {
  ReplyScanner scanner;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    scanner.append(chunks[i]);
    // Stops at the first complete document, so later chunks are not fed: "12" followed by "3"
    // gives 12 at index 0.
    if (auto doc = scanner.complete()) return std::make_pair(i, *doc);
  }
  return std::nullopt;
}

TEST(ReplyScanner, CompleteWhenTheWholeOutputIsOneDocument) {
  struct Case {
    std::vector<std::string> chunks;
    std::optional<std::size_t> at;
    // Compared only when at holds an index.
    json doc;
  } cases[] = {
      {{"{\"ok\":true}\n"}, 0, {{"ok", true}}},
      {{"{\n", "  \"ok\": true,\n", "  \"data\": [1, {\"a\": \"}\"}]\n", "}\n"}, 3, {{"ok", true}, {"data", {1, {{"a", "}"}}}}}},
      {{"  [\"x\\\"]\"]", " \n"}, 0, {"x\"]"}},
      {{"\"str", "ing\""}, 1, "string"},
      {{"12", "3", "\n"}, 0, 12},  // a bare number is complete as soon as it parses
      {{"tr", "ue"}, 1, true},
      {{"log line\n", "{\"ok\":true}\n"}, std::nullopt, nullptr},
      {{"{\"ok\":true} trailing"}, std::nullopt, nullptr},
      {{"{\"ok\":true}", "{}"}, 0, {{"ok", true}}},
      {{"{bad}", "\n"}, std::nullopt, nullptr},
      {{"{\"a\":1", "}x"}, std::nullopt, nullptr},
      {{"\n", "\n"}, std::nullopt, nullptr},
      {{"}"}, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    auto got = first_complete(c.chunks);
    std::string shown = testing::PrintToString(c.chunks);
    // A mismatch ends the test here, so c.at is read below only when it holds a value.
    ASSERT_EQ(got.has_value(), c.at.has_value()) << shown;
    if (got) {
      EXPECT_EQ(got->first, *c.at) << shown;
      EXPECT_EQ(got->second, c.doc) << shown;
    }
  }
}

TEST(ReplyScanner, DeeplyNestedOutputNeverCompletes) {
  ReplyScanner scanner;
  // The brackets balance, so only the depth of 200 can prevent completion.
  scanner.append(std::string(200, '[') + std::string(200, ']'));
  EXPECT_FALSE(scanner.complete());
}

}  // namespace
