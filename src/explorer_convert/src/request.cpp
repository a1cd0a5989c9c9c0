/*
 * Turns the text of a request file into a checked request, and writes checked requests back out as
 * JSON. parse_request_json is a chain of gates: size, syntax, version, id, action, module and
 * output, then paths. The first gate that fails returns its sentence and nothing after it is
 * looked at. The module tables decide which output ids and which kind a convert request may name.
 * Parsing touches nothing but its own result, so the same text can be parsed again later, for
 * example to find a file by its id.
 */
#include "norvo/explorer_convert/request.hpp"

#include <array>

#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"

namespace norvo::explorer_convert {

namespace {

// The count is part of each table's type: adding an id without raising it does not compile, while
// a count that is too high leaves empty entries at the end.
constexpr std::array<std::string_view, 12> kVideoIds{"mp4", "mkv", "webm", "mov", "avi", "flv",
                                                     "ts",  "3gp", "wmv",  "ogv", "gif", "webp"};
constexpr std::array<std::string_view, 14> kPictureIds{"jpeg", "png",  "webp", "avif", "heic", "jxl", "gif",
                                                       "bmp",  "tiff", "tga",  "ppm",  "exr",  "hdr", "dds"};
constexpr std::array<std::string_view, 12> kAudioIds{"ogg-vorbis", "mp3",      "flac",     "opus", "m4a-aac", "wav",
                                                     "aiff",       "m4a-alac", "ogg-opus", "wma",  "ac3",     "mp2"};

constexpr std::string_view kConvertAction = "explorer-convert";
constexpr std::string_view kCatalogAction = "explorer-catalog-add-folder";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00.000Z";

// A missing key and a value of another type both read as empty text, so one empty check in the
// caller covers both. The view points into `object` and is valid only while that document lives
// unchanged.
std::string_view string_or_empty(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

std::unexpected<std::string> refuse(const char* sentence) { return std::unexpected(std::string(sentence)); }

}  // namespace

// The span refers to a table with static storage, so callers may keep it. No value means that the
// module is unknown.
std::optional<std::span<const std::string_view>> output_ids_for_module(std::string_view module) {
  if (module == "video") return std::span<const std::string_view>(kVideoIds);
  if (module == "pictures") return std::span<const std::string_view>(kPictureIds);
  if (module == "audio") return std::span<const std::string_view>(kAudioIds);
  return std::nullopt;
}

std::optional<std::string_view> expected_kind(std::string_view module) {
  if (module == "video") return "video-container";
  if (module == "pictures") return "image-format";
  if (module == "audio") return "audio-format";
  return std::nullopt;
}

std::expected<ExplorerConvertRequestV1, std::string> parse_request_json(std::string_view text) {
  if (text.size() > kRequestSizeCap) return refuse("Explorer convert request exceeds the size cap.");
  auto parsed = parse_json(text);
  if (!parsed) return refuse("Explorer convert request is not valid JSON.");
  const Json& doc = *parsed;
  if (!doc.is_object()) return refuse("Explorer convert request must be an object.");

  // Only the integer 1 is version 1: 1.0, 1e0 and "1" are refused.
  auto version = doc.find("version");
  // The integer test is needed beside the comparison, because the JSON library compares 1.0 and 1
  // as equal.
  if (version == doc.end() || !version->is_number_integer() || *version != 1) {
    return refuse("Explorer convert request version is not supported.");
  }

  ExplorerConvertRequestV1 request;
  // Stored trimmed, so " a1 " and "a1" are one request to the queue and to the removal of files by
  // id.
  request.request_id = std::string(trim_unicode(string_or_empty(doc, "requestId")));
  if (request.request_id.empty()) return refuse("Explorer convert request is missing requestId.");

  auto action = doc.find("action");
  if (action == doc.end() || !action->is_string()) return refuse("Explorer request action is not supported.");
  request.action = action->get<std::string>();

  if (request.action == kCatalogAction) {
    // An add-folder request always goes to the catalog, whatever module and
    // output the text names.
    request.module = "cleanup";
    request.output = {"catalog-root", "folder"};
  } else if (request.action == kConvertAction) {
    request.module = std::string(string_or_empty(doc, "module"));
    auto ids = output_ids_for_module(request.module);
    if (!ids) return refuse("Explorer convert request module is not supported.");
    auto output = doc.find("output");
    if (output == doc.end() || !output->is_object()) return refuse("Explorer convert request is missing output.");
    // The id is trimmed but the kind is not: for module "audio", id " mp3 " with kind
    // "audio-format" is accepted and stored as "mp3", while kind "audio-format " is refused.
    std::string_view id = trim_unicode(string_or_empty(*output, "id"));
    if (id.empty()) return refuse("Explorer convert request output is incomplete.");
    std::string_view kind = string_or_empty(*output, "kind");
    bool shipped = false;
    for (std::string_view candidate : *ids) shipped = shipped || candidate == id;
    // Ids alone do not settle the kind, since "gif" and "webp" are listed for both video and
    // pictures. expected_kind must know every module that output_ids_for_module knows, or this
    // dereference has no value to read.
    if (!shipped || kind != *expected_kind(request.module)) {
      return refuse("Explorer convert request output is not a shipped convert type.");
    }
    request.output = {std::string(kind), std::string(id)};
  } else {
    return refuse("Explorer request action is not supported.");
  }

  auto paths = doc.find("paths");
  if (paths == doc.end() || !paths->is_array()) return refuse("Explorer request paths must be an array.");
  // Counted on the raw array, before anything is filtered or copied.
  if (paths->size() > kMaxRequestPaths) return refuse("Explorer convert request has too many paths.");
  for (const Json& element : *paths) {
    // Elements that are not text, and blank ones, are dropped without refusing the request: ["/a",
    // 7, " "] gives the single path "/a".
    if (!element.is_string()) continue;
    std::string_view trimmed = trim_unicode(element.get_ref<const std::string&>());
    if (!trimmed.empty()) request.paths.emplace_back(trimmed);
  }
  // Also reached when the array had elements but none of them survived the filter.
  if (request.paths.empty()) return refuse("Explorer convert request has no paths.");

  auto received = doc.find("receivedAt");
  // The text is passed on as it came and is not checked to be a date; only a missing or non-text
  // value becomes the epoch.
  request.received_at =
      received != doc.end() && received->is_string() ? received->get<std::string>() : std::string(kEpoch);
  return request;
}

nlohmann::ordered_json to_ordered_json(const ExplorerConvertRequestV1& request) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = request.version;
  out["requestId"] = request.request_id;
  out["action"] = request.action;
  out["module"] = request.module;
  nlohmann::ordered_json output = nlohmann::ordered_json::object();
  output["kind"] = request.output.kind;
  output["id"] = request.output.id;
  out["output"] = std::move(output);
  out["paths"] = request.paths;
  out["receivedAt"] = request.received_at;
  return out;
}

std::string write_requests(std::span<const ExplorerConvertRequestV1> requests) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& request : requests) array.push_back(to_ordered_json(request));
  // By default dump throws on text that is not valid UTF-8. The replace handler writes a
  // replacement character instead, so one bad string does not cost the whole batch.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace norvo::explorer_convert
