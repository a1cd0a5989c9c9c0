/*
 * Answers a single preset request and then ends. run_preset_mode reads one line of JSON, hands the
 * parsed request to handle_request and writes one line back. The action chosen there works on the
 * preset library through PresetStore, or checks, describes or exports presets without touching the
 * library. Replies share one envelope: "ok" with "data", or "ok" false with an "error" sentence.
 * Presets pass validate_preset before they are saved or exported.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/presets.hpp"
#include "norvo/sidecar/storage.hpp"

namespace norvo::sidecar::presets {

namespace {

// The host never sends more than 128 KiB; a little slack keeps the limit
// the host's to enforce while bounding what this process buffers.
constexpr std::size_t kMaxRequestBytes = std::size_t{256} * 1024;

Json ok(Json data) { return Json{{"ok", true}, {"data", std::move(data)}}; }
Json failed(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// Ignores case, so "/home/a/Clip.JSON" is accepted. The length test comes first because substr
// would otherwise be given a start that wrapped below zero.
bool ends_with_json(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".json";
}

Json export_preset(const Json& request) {
  auto path = request.find("filePath");
  if (path == request.end() || !path->is_string()) return failed("Choose where to save the preset file.");
  const std::string& file = path->get_ref<const std::string&>();
  // The path comes from the save dialog; only an absolute path to a JSON file
  // is written, so a request cannot replace some other kind of file.
  if (file.empty() || file.front() != '/' || file.find('\0') != std::string::npos || !ends_with_json(file)) {
    return failed("Preset files must be saved as a .json file with a full folder path.");
  }
  std::error_code error;
  // If the path cannot be examined this is false, and the write below reports the problem instead.
  if (std::filesystem::is_directory(file, error))
    return failed("That path is a folder. Choose a file name for the preset.");
  // A missing preset becomes null, which validate_preset refuses as not being an object. What gets
  // written is the checked copy it returns, not the request's own data.
  auto preset = validate_preset(request.value("preset", Json()));
  if (!preset) return failed(preset.error());
  Json document{{"kind", "norvo-suite-presets"}, {"schemaVersion", 1}, {"presets", Json::array({*preset})}};
  if (auto written = write_file_atomically(file, document.dump(2)); !written) {
    return failed("The preset file could not be written. Check that the folder exists and you can save there.");
  }
  return ok(Json{{"exported", true}, {"filePath", file}});
}

Json validate_action(const Json& request) {
  if (request.contains("preset")) {
    auto preset = validate_preset(request["preset"]);
    // A preset that fails the rules is still a successful answer to the question, so the envelope
    // says ok and the verdict is in "valid". Only a request with nothing to check is a failure.
    if (!preset) return ok(Json{{"valid", false}, {"error", preset.error()}});
    return ok(Json{{"valid", true}, {"preset", *preset}});
  }
  if (request.contains("file")) {
    auto file = validate_preset_file(request["file"]);
    if (!file) return ok(Json{{"valid", false}, {"error", file.error()}});
    return ok(Json{{"valid", true}, {"file", *file}});
  }
  return failed("A validate request needs a preset or a preset file.");
}

Json schema_action(const Json& request) {
  // The schemas live in a static object, so holding a reference to them is fine for the life of
  // the process.
  const Json& operations = settings_schemas()["operations"];
  Json names = Json::array();
  for (auto it = operations.begin(); it != operations.end(); ++it) names.push_back(it.key());
  Json limits{
      {"presetBytes", kMaxPresetBytes}, {"presetsPerFile", kMaxPresetsPerFile}, {"fileBytes", kMaxPresetFileBytes}};
  if (auto op = request.find("operation"); op != request.end()) {
    // The type is tested before get, which throws on a value that is not a string. The name must
    // exist too, because a const lookup of a missing key is not allowed.
    if (!op->is_string() || !operations.contains(op->get<std::string>()))
      return failed("Unsupported preset operation.");
    return ok(Json{{"operation", *op},
                   {"settings", operations[op->get<std::string>()]},
                   {"defs", settings_schemas()["defs"]},
                   {"limits", limits}});
  }
  // Without an operation the caller gets the names and schemas of all of them at once.
  return ok(Json{{"schemaVersion", 1}, {"operations", names}, {"schemas", settings_schemas()}, {"limits", limits}});
}

}  // namespace

Json handle_request(const Json& request, PresetStore& store) {
  // The order matters: the object test guards the key test, and the key test guards the const
  // lookup, which needs the key to exist.
  if (!request.is_object() || !request.contains("action") || !request["action"].is_string()) {
    return failed("Invalid preset request.");
  }
  const std::string action = request["action"].get<std::string>();
  if (action == "list") {
    auto presets = store.list();
    if (!presets) return failed(presets.error());
    // An operation that is not a string is ignored, and the full list is returned.
    if (auto op = request.find("operation"); op != request.end() && op->is_string()) {
      Json matching = Json::array();
      for (const auto& preset : *presets) {
        if (preset.is_object() && preset.value("operation", std::string()) == op->get_ref<const std::string&>())
          matching.push_back(preset);
      }
      return ok(Json{{"presets", matching}});
    }
    return ok(Json{{"presets", *presets}});
  }
  if (action == "save") {
    auto preset = validate_preset(request.value("preset", Json()));
    if (!preset) return failed(preset.error());
    // The store replaces an entry with the same id and otherwise appends, so saving again does not
    // add a second copy.
    auto stored = store.save(*preset);
    if (!stored) return failed(stored.error());
    return ok(Json{{"preset", *stored}});
  }
  if (action == "schema") return schema_action(request);
  if (action == "export") return export_preset(request);
  if (action == "validate") return validate_action(request);
  return failed("Unsupported preset action.");
}

int run_preset_mode(int input_fd, int output_fd) {
  std::string line;
  char chunk[16384];
  bool too_large = false;
  for (;;) {
    ssize_t n = ::read(input_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
    // The newline is looked for before the size, so a request whose last read completes it is
    // accepted even when that read goes a little past the limit. Input that ends without a newline
    // is still parsed.
    if (line.find('\n') != std::string::npos) break;
    if (line.size() > kMaxRequestBytes) {
      too_large = true;
      break;
    }
  }
  // Anything after the first newline is dropped; one process answers one request.
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  Json reply;
  if (too_large) {
    reply = failed("Preset request is too large.");
  } else if (auto request = norvo::parse_json(line); !request) {
    reply = failed("Invalid preset request.");
  } else {
    // The store is opened only for a request that parsed.
    PresetStore store(default_store_file());
    reply = handle_request(*request, store);
  }
  std::string text = norvo::to_compact_json(reply) + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(output_fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // The exit code tells only whether the reply was delivered. A refused request also ends with
    // 0, since its error is in the reply.
    if (n <= 0) return 1;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace norvo::sidecar::presets
