/*
 * Checks how request text becomes a request structure and how structures are written back as JSON.
 * Most tests start from one valid document, change a single member and compare either the parsed
 * fields or the exact refusal sentence. The sentences also show the order of the checks, because a
 * text with several faults reports the first one met. Size comes before parsing, and version
 * before the other members. Writing is tested separately, on structures filled by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvo/explorer_convert/request.hpp"

namespace {

using norvo::explorer_convert::ExplorerConvertRequestV1;
using norvo::explorer_convert::parse_request_json;
using Json = nlohmann::json;

// Starts from a valid request and applies changes to top-level members only. An override replaces
// the whole member: giving output with just an id therefore drops its kind as well.
std::string convert_text(Json overrides = Json::object()) {
  Json doc = {{"version", 1},
              {"requestId", "r-1"},
              {"action", "explorer-convert"},
              {"module", "audio"},
              {"output", {{"kind", "audio-format"}, {"id", "mp3"}}},
              {"paths", {"/music/a.wav"}}};
  for (auto& [key, value] : overrides.items()) {
    // A discarded value stands for removal. It cannot simply be stored, because dumping it would
    // not give valid JSON.
    if (value.is_discarded()) {
      doc.erase(key);
    } else {
      doc[key] = value;
    }
  }
  return doc.dump();
}

// A value that removes its key from the request text.
Json removed() { return Json(Json::value_t::discarded); }

// One refused text with its sentence; the name labels the case in test output.
struct Refusal {
  const char* name;
  std::string text;
  const char* sentence;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RequestRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RequestRefusals, ReturnTheirSentence) {
  auto result = parse_request_json(GetParam().text);
  // Stops here if the text was accepted, since there would be no error to read below.
  ASSERT_FALSE(result) << GetParam().name;
  EXPECT_EQ(result.error(), GetParam().sentence);
}

// Version must be the integer 1, so 1.0 and 1e0 are refused although they are equal in value.
// Action, module and output kind must match exactly, with case and blanks counting, while ids and
// paths are trimmed, the ideographic space included. The path limit applies to the raw array:
// 10,001 empty strings are too many, while 10,000 pass the count and then leave no usable path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestRefusals,
    ::testing::Values(
        Refusal{"NotJson", "{", "Explorer convert request is not valid JSON."},
        Refusal{"TwoDocuments", "{} {}", "Explorer convert request is not valid JSON."},
        Refusal{"Array", "[1]", "Explorer convert request must be an object."},
        Refusal{"VersionFraction", convert_text({{"version", 1.0}}),
                "Explorer convert request version is not supported."},
        Refusal{"VersionExponent", R"({"version":1e0,"requestId":"r"})",
                "Explorer convert request version is not supported."},
        Refusal{"VersionString", convert_text({{"version", "1"}}),
                "Explorer convert request version is not supported."},
        Refusal{"VersionTwo", convert_text({{"version", 2}}), "Explorer convert request version is not supported."},
        Refusal{"VersionNull", convert_text({{"version", nullptr}}),
                "Explorer convert request version is not supported."},
        Refusal{"VersionCheckedFirst", R"({"action":"explorer-convert"})",
                "Explorer convert request version is not supported."},
        Refusal{"BlankRequestId", convert_text({{"requestId", " \t\u3000 "}}),
                "Explorer convert request is missing requestId."},
        Refusal{"NumericRequestId", convert_text({{"requestId", 7}}),
                "Explorer convert request is missing requestId."},
        Refusal{"ActionCase", convert_text({{"action", "Explorer-Convert"}}),
                "Explorer request action is not supported."},
        Refusal{"ActionLeadingBlank", convert_text({{"action", " explorer-convert"}}),
                "Explorer request action is not supported."},
        Refusal{"ActionMissing", convert_text({{"action", removed()}}), "Explorer request action is not supported."},
        Refusal{"ModuleCase", convert_text({{"module", "Audio"}}),
                "Explorer convert request module is not supported."},
        Refusal{"ModuleMissing", convert_text({{"module", removed()}}),
                "Explorer convert request module is not supported."},
        Refusal{"ModuleCleanup", convert_text({{"module", "cleanup"}}),
                "Explorer convert request module is not supported."},
        Refusal{"OutputMissing", convert_text({{"output", removed()}}), "Explorer convert request is missing output."},
        Refusal{"OutputString", convert_text({{"output", "mp3"}}), "Explorer convert request is missing output."},
        Refusal{"OutputIdBlank", convert_text({{"output", {{"kind", "audio-format"}, {"id", "  "}}}}),
                "Explorer convert request output is incomplete."},
        Refusal{"KindLeadingBlank", convert_text({{"output", {{"kind", " audio-format"}, {"id", "mp3"}}}}),
                "Explorer convert request output is not a shipped convert type."},
        Refusal{"KindMissing", convert_text({{"output", {{"id", "mp3"}}}}),
                "Explorer convert request output is not a shipped convert type."},
        Refusal{"IdOfAnotherModule",
                convert_text({{"module", "video"}, {"output", {{"kind", "video-container"}, {"id", "mp3"}}}}),
                "Explorer convert request output is not a shipped convert type."},
        Refusal{"PathsString", convert_text({{"paths", "/a"}}), "Explorer request paths must be an array."},
        Refusal{"PathsMissing", convert_text({{"paths", removed()}}), "Explorer request paths must be an array."},
        Refusal{"TooManyPaths", convert_text({{"paths", std::vector<std::string>(10'001, "")}}),
                "Explorer convert request has too many paths."},
        Refusal{"OnlyEmptyPaths", convert_text({{"paths", std::vector<std::string>(10'000, "")}}),
                "Explorer convert request has no paths."},
        Refusal{"OnlyNonStringPaths", convert_text({{"paths", {1, nullptr, " "}}}),
                "Explorer convert request has no paths."},
        Refusal{"CatalogWithoutPaths",
                R"({"version":1,"requestId":"r","action":"explorer-catalog-add-folder"})",
                "Explorer request paths must be an array."}));

TEST(RequestParse, TrimsIdsAndPathsAndKeepsTheRestAsGiven) {
  // Empty and non-string paths are dropped without an error. The two that remain become equal
  // after trimming and both stay, so duplicates are not merged.
  auto result = parse_request_json(convert_text({{"requestId", "  r-1  "},
                                                 {"output", {{"kind", "audio-format"}, {"id", " mp3 "}}},
                                                 {"paths", {"  /a  ", "", 5, nullptr, "/a"}},
                                                 {"receivedAt", ""},
                                                 {"extra", {{"ignored", true}}}}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->request_id, "r-1");
  EXPECT_EQ(result->output.id, "mp3");
  EXPECT_EQ(result->output.kind, "audio-format");
  EXPECT_EQ(result->paths, (std::vector<std::string>{"/a", "/a"}));
  // An empty string is still a string, so it is kept and the default time is not used.
  EXPECT_EQ(result->received_at, "");
}

TEST(RequestParse, AddFolderGoesToTheCatalogWhateverModuleAndOutputSay) {
  auto result = parse_request_json(
      R"({"version":1,"requestId":"c","action":"explorer-catalog-add-folder","module":"audio","paths":["/m"]})");
  ASSERT_TRUE(result) << result.error();
  // The text says audio and has no output at all. For this action both values are fixed by the
  // parser, so callers can rely on them without checking what was sent.
  EXPECT_EQ(result->module, "cleanup");
  EXPECT_EQ(result->output, (norvo::explorer_convert::ExplorerConvertOutput{"catalog-root", "folder"}));
}

TEST(RequestParse, ReceivedAtDefaultsToTheEpochUnlessAString) {
  // A number, null and an absent member all lead to the default. Any string is taken as it is,
  // with its blanks and without a check that it is a time.
  for (const Json& value : {Json(5), Json(nullptr), removed()}) {
    auto result = parse_request_json(convert_text({{"receivedAt", value}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->received_at, "1970-01-01T00:00:00.000Z");
  }
  auto kept = parse_request_json(convert_text({{"receivedAt", " not a time "}}));
  EXPECT_EQ(kept->received_at, " not a time ");
}

TEST(RequestParse, SizeCapIsOneMebibyteCheckedBeforeParsing) {
  std::string base = convert_text({{"receivedAt", ""}});
  // Pad the receivedAt string until the text is exactly at the cap.
  std::string at_cap = base;
  // The searched text is 14 characters long and ends with the opening quote, so the padding lands
  // inside the string value. That value was empty, so adding the cap minus the base size gives
  // exactly 1,048,576 bytes.
  at_cap.insert(at_cap.find("\"receivedAt\":\"") + 14, std::string(1'048'576 - base.size(), 'x'));
  ASSERT_EQ(at_cap.size(), 1'048'576u);
  EXPECT_TRUE(parse_request_json(at_cap));
  // A trailing space is harmless in JSON, so size alone causes this refusal. The text below is
  // also invalid JSON, yet it gets the size sentence, which shows that size is checked first.
  EXPECT_EQ(parse_request_json(at_cap + " ").error(), "Explorer convert request exceeds the size cap.");
  EXPECT_EQ(parse_request_json(std::string(1'048'577, '{')).error(), "Explorer convert request exceeds the size cap.");
}

// Takes the ids and the kind from the same tables that it tests, so a new id is covered without a
// change here. The fixed counts further down then have to be updated along with the table.
TEST(RequestParse, EveryShippedOutputIdIsAccepted) {
  for (const char* module : {"video", "pictures", "audio"}) {
    auto ids = norvo::explorer_convert::output_ids_for_module(module);
    ASSERT_TRUE(ids);
    for (std::string_view id : *ids) {
      auto result = parse_request_json(convert_text(
          {{"module", module},
           {"output", {{"kind", *norvo::explorer_convert::expected_kind(module)}, {"id", std::string(id)}}}}));
      EXPECT_TRUE(result) << module << " " << id;
    }
  }
  EXPECT_EQ(norvo::explorer_convert::output_ids_for_module("video")->size(), 12u);
  EXPECT_EQ(norvo::explorer_convert::output_ids_for_module("pictures")->size(), 14u);
  EXPECT_EQ(norvo::explorer_convert::output_ids_for_module("audio")->front(), "ogg-vorbis");
  // The cleanup module is set by the folder action and has no convert outputs, so it has no list.
  // Module names are matched by case, and "Video" is unknown.
  EXPECT_FALSE(norvo::explorer_convert::output_ids_for_module("cleanup"));
  EXPECT_FALSE(norvo::explorer_convert::expected_kind("Video"));
}

TEST(RequestWriter, WritesCompactObjectsWithKeysInDeclarationOrder) {
  // The version is not set on either structure, yet it is written as 1.
  ExplorerConvertRequestV1 a;
  a.request_id = "r\"1";
  a.action = "explorer-convert";
  a.module = "video";
  a.output = {"video-container", "mp4"};
  a.paths = {"/v/caf\xC3\xA9.mov", "/v/b"};
  a.received_at = "2024-05-01T10:00:00.000Z";
  ExplorerConvertRequestV1 b;
  b.request_id = "c";
  b.action = "explorer-catalog-add-folder";
  b.module = "cleanup";
  b.output = {"catalog-root", "folder"};
  b.paths = {"/m"};
  // An empty time is written as an empty string; the writer does not put the default in its place.
  b.received_at = "";
  std::vector<ExplorerConvertRequestV1> both{a, b};
  EXPECT_EQ(norvo::explorer_convert::write_requests(both),
            R"([{"version":1,"requestId":"r\"1","action":"explorer-convert","module":"video",)"
            R"("output":{"kind":"video-container","id":"mp4"},"paths":["/v/caf)"
            "\xC3\xA9"
            R"(.mov","/v/b"],"receivedAt":"2024-05-01T10:00:00.000Z"},)"
            R"({"version":1,"requestId":"c","action":"explorer-catalog-add-folder","module":"cleanup",)"
            R"("output":{"kind":"catalog-root","id":"folder"},"paths":["/m"],"receivedAt":""}])");
  // No requests still give a valid JSON array, so the reader needs no special case for an empty
  // queue.
  EXPECT_EQ(norvo::explorer_convert::write_requests({}), "[]");
}

}  // namespace
