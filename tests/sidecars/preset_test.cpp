// The preset service exactly as the host drives it: one request line on
// standard input (which stays open), one JSON document back, then a kill.
#include <gtest/gtest.h>

#include <fstream>

#include "norvo/sidecar/presets.hpp"
#include "sidecar_process.hpp"
#include "support/presets.hpp"
#include "support/test_paths.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Each request starts its own `norvo-audio-sidecar --presets` process with HOME and XDG_DATA_HOME
// inside the test's folder, so one request can affect the next only through what was written to
// disk. The tests on this fixture save, list, export and validate through that process, while the
// PresetSchema tests below call the validators directly, without it.
class PresetService : public ::testing::Test {
 protected:
  TempDir dir;

  // Sends one request as the host does and reads until the output parses as
  // one JSON document.
  Json ask(const Json& request) { return ask_line(request.dump()); }

  // Takes raw text so that a test can also send a line that is not JSON, which `ask` cannot
  // produce.
  Json ask_line(const std::string& line) {
    SidecarProcess service(binary_path("norvo-audio-sidecar"), {"--presets"},
                           {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}});
    service.write_line(line);
    std::string output;
    for (;;) {
      auto chunk = service.read_line();
      if (!chunk) break;
      output += *chunk + "\n";
      // A reply may span several lines, so the whole text so far is parsed again after each one.
      // The `false` turns exceptions off: "{" alone gives a discarded value and the loop reads on,
      // then "{" and "}" together parse and are returned without waiting for the output to end.
      Json reply = Json::parse(output, nullptr, false);
      if (!reply.is_discarded()) return reply;
    }
    // Does not stop the test: the caller gets a null document, whose members read as null, so its
    // own expectations fail too.
    ADD_FAILURE() << "no complete reply: " << output;
    return nullptr;
  }
};

TEST_F(PresetService, SavesListsAndReplacesPresetsInOneStore) {
  Json empty = ask({{"action", "list"}});
  ASSERT_EQ(empty["ok"], true);
  EXPECT_EQ(empty["data"]["presets"], Json::array());

  Json saved = ask({{"action", "save"}, {"preset", audio_preset("user_1", "  Podcast  ")}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["data"]["preset"]["name"], "Podcast");
  ask({{"action", "save"}, {"preset", audio_preset("user_2", "Archive")}});
  // Saving `user_1` again replaces the entry where it stands: the list still has two presets, and
  // the renamed one stays at index 0, ahead of `user_2`.
  ask({{"action", "save"}, {"preset", audio_preset("user_1", "Podcast v2")}});

  Json listed = ask({{"action", "list"}});
  ASSERT_EQ(listed["data"]["presets"].size(), 2u);
  EXPECT_EQ(listed["data"]["presets"][0]["name"], "Podcast v2");
  EXPECT_EQ(listed["data"]["presets"][1]["id"], "user_2");
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "norvo-suite" / "presets" / "presets.json"));
}

TEST_F(PresetService, RefusesInvalidPresetsWithTheirSentence) {
  Json bad = audio_preset("user_1", "Bad");
  bad["settings"]["outputEncodingByFormat"] = {
      {"mp3", {{"rateControl", "cbr"}, {"useDirectValue", true}, {"qualityLevel", 6}, {"directValue", 100}}}};
  Json reply = ask({{"action", "save"}, {"preset", bad}});
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "Unsupported native encoder value.");
  // The refused preset must not have reached the store either.
  EXPECT_EQ(ask({{"action", "list"}})["data"]["presets"], Json::array());
}

TEST_F(PresetService, ExportWritesAPresetFile) {
  fs::path file = dir.path() / "user_1.norvopreset.json";
  Json reply = ask({{"action", "export"}, {"filePath", file.string()}, {"preset", audio_preset("user_1", "Podcast")}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["data"]["exported"], true);
  std::ifstream in(file);
  Json written = Json::parse(in);
  EXPECT_EQ(written["kind"], "norvo-suite-presets");
  EXPECT_EQ(written["schemaVersion"], 1);
  EXPECT_EQ(written["presets"][0]["id"], "user_1");
  // An exported file has to pass the same check as any preset file, not just carry the right
  // fields.
  EXPECT_TRUE(norvo::sidecar::presets::validate_preset_file(written).has_value());

  // The folder is the one the accepted export just wrote to, so the refusal comes from the file
  // name and not from an unwritable place.
  Json not_json = ask(
      {{"action", "export"}, {"filePath", (dir.path() / ".bashrc").string()}, {"preset", audio_preset("user_1", "P")}});
  EXPECT_EQ(not_json["ok"], false);
  EXPECT_FALSE(fs::exists(dir.path() / ".bashrc"));
}

TEST_F(PresetService, ValidatesAndDescribesSchemas) {
  Json valid = ask({{"action", "validate"}, {"preset", audio_preset("user_1", "P")}});
  EXPECT_EQ(valid["data"]["valid"], true);
  // An invalid preset is a normal answer here, with the verdict and sentence under `data`; a
  // refused save puts its sentence in the top-level `error`.
  Json invalid = ask({{"action", "validate"}, {"preset", {{"id", "bad id!"}}}});
  EXPECT_EQ(invalid["data"]["valid"], false);
  EXPECT_EQ(invalid["data"]["error"], "Preset ID must be 1-128 letters, numbers, hyphens or underscores.");
  Json schema = ask({{"action", "schema"}, {"operation", "video.clip"}});
  EXPECT_EQ(schema["data"]["settings"]["keys"]["format"]["enum"], Json({"gif", "webp"}));
  Json all = ask({{"action", "schema"}});
  // Without an operation the reply covers all of them, so this count has to change whenever one is
  // added or removed.
  EXPECT_EQ(all["data"]["operations"].size(), 19u);
}

TEST(PresetSchema, LoudnessTargetsAreTheOutputStepsRange) {
  // The Output step accepts -70 to -5 LUFS; a preset outside that range
  // could never be shown or applied as saved.
  for (double target : {-70.0, -14.0, -5.0}) {
    Json preset = audio_preset("user_1", "P");
    preset["settings"]["loudnessTargetLufs"] = target;
    EXPECT_TRUE(norvo::sidecar::presets::validate_preset(preset).has_value()) << target;
  }
  // Half a unit beyond each end is already refused, and 0.0 is refused like other values above -5
  // instead of counting as no target.
  for (double target : {-70.5, -4.5, 0.0}) {
    Json preset = audio_preset("user_1", "P");
    preset["settings"]["loudnessTargetLufs"] = target;
    EXPECT_FALSE(norvo::sidecar::presets::validate_preset(preset).has_value()) << target;
  }
}

// The case table the front end's validator runs too: the same input must
// give the same sentence on both sides ("" means valid).
Json shared_cases() {
  std::ifstream in(fs::path(test_paths::contracts_dir) / "preset-cases.json");
  return Json::parse(in);
}

// Builds one case from a copy of the named base, so cases cannot affect each other. Paths in `set`
// and `unset` are dotted: "settings.loudnessTargetLufs" changes that key inside `settings`. An
// unknown base name throws and fails the test.
Json case_preset(const Json& bases, const std::string& base, const Json& set, const Json& unset) {
  Json preset = bases.at(base);
  auto parent_of = [&](const std::string& path, std::string& key) -> Json& {
    Json* node = &preset;
    std::size_t start = 0;
    // For "a.b.c" the loop steps into "a", then "b", and leaves "c" as the key. A path without a
    // dot skips the loop and names a top-level key.
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
      Json& next = (*node)[path.substr(start, dot - start)];
      // Creates missing levels, and also overwrites an array or plain value in the way, so a path
      // cannot reach into array elements.
      if (!next.is_object()) next = Json::object();
      node = &next;
      start = dot + 1;
    }
    key = path.substr(start);
    return *node;
  };
  for (auto it = set.begin(); it != set.end(); ++it) {
    std::string key;
    // `parent_of` fills `key` before the subscript uses it; the object expression is evaluated
    // first.
    parent_of(it.key(), key)[key] = it.value();
  }
  // Runs after `set`, so a path in both ends up absent. Erasing a key that is not there does
  // nothing.
  for (const auto& path : unset) {
    std::string key;
    parent_of(path.get<std::string>(), key).erase(key);
  }
  return preset;
}

TEST(PresetSchema, SharedCaseTableGivesTheFrontEndsSentences) {
  Json cases = shared_cases();
  const Json& bases = cases["bases"];
  for (const auto& entry : cases["presetCases"]) {
    SCOPED_TRACE(entry["name"].get<std::string>());
    // A case with `value` is used whole, which allows presets that are not objects at all;
    // otherwise the preset is built from its base.
    Json value = entry.contains("value") ? entry["value"]
                                         : case_preset(bases, entry["base"], entry.value("set", Json::object()),
                                                       entry.value("unset", Json::array()));
    auto result = norvo::sidecar::presets::validate_preset(value);
    EXPECT_EQ(result ? std::string() : result.error(), entry["error"].get<std::string>());
  }
  for (const auto& entry : cases["fileCases"]) {
    SCOPED_TRACE(entry["name"].get<std::string>());
    Json file = entry["file"];
    // Cases whose file is not an object, or whose `presets` is not an array, go to the validator
    // untouched.
    if (file.is_object() && file.contains("presets") && file["presets"].is_array()) {
      for (auto& preset : file["presets"]) {
        // A string in the list is the name of a base and is swapped for that preset, so a file
        // case cannot use a plain string as a malformed entry.
        if (preset.is_string()) preset = bases.at(preset.get<std::string>());
      }
    }
    auto result = norvo::sidecar::presets::validate_preset_file(file);
    EXPECT_EQ(result ? std::string() : result.error(), entry["error"].get<std::string>());
  }
}

TEST_F(PresetService, AnswersUnknownActionsAndUnreadableRequests) {
  // Action names are case-sensitive: "list" works, "List" does not.
  EXPECT_EQ(ask({{"action", "List"}}), Json({{"ok", false}, {"error", "Unsupported preset action."}}));
  EXPECT_EQ(ask_line("not json"), Json({{"ok", false}, {"error", "Invalid preset request."}}));
  // Valid JSON that is not an object gets the same sentence as text that does not parse.
  EXPECT_EQ(ask(Json::array({1})), Json({{"ok", false}, {"error", "Invalid preset request."}}));
}

}  // namespace
}  // namespace norvo::test
