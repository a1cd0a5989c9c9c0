/*
 * Answers preset requests for a single module, on top of the preset store shared by all modules.
 * An operation belongs to a module when its name starts with the module's id and a dot, and
 * requests naming an operation outside that are refused. Listing, saving and validating reach the
 * store or the preset code only after these checks, and errors come back as ready ApiResponse
 * values.
 */
#include "norvo/sidecar/api/preset_routes.hpp"

#include <algorithm>

#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar::api {

namespace {

// The dot keeps ids with a common start apart: "video" owns "video.trim" but not "videos.trim".
bool belongs_to(const std::string& module_id, const Json& operation) {
  return operation.is_string() && operation.get_ref<const std::string&>().starts_with(module_id + ".");
}

// Yields null for anything without an operation, which belongs_to then rejects without throwing.
Json operation_of(const Json& preset) { return preset.is_object() ? preset.value("operation", Json()) : Json(); }

// The optional `operation` of a request: absent, or one of the module's.
std::expected<std::string, ApiResponse> requested_operation(const std::string& module_id, const Json& request) {
  // An empty string means no filter; callers test for it before comparing.
  if (!request.is_object() || !request.contains("operation")) return std::string();
  const Json& operation = request["operation"];
  if (!belongs_to(module_id, operation)) {
    return std::unexpected(
        error_response(400, "PRESET_OPERATION_UNSUPPORTED", "This module has no preset operation of that name."));
  }
  return operation.get<std::string>();
}

// Opens the default store for each request, so nothing is cached here between calls.
std::expected<Json, ApiResponse> stored_presets() {
  presets::PresetStore store(presets::default_store_file());
  auto list = store.list();
  if (!list) return std::unexpected(error_response(500, "PRESET_LIBRARY_UNAVAILABLE", list.error()));
  return *list;
}

ApiResponse refused_preset(const Json& reply) {
  return error_response(400, "PRESET_INVALID", reply.value("error", std::string("The preset request is not valid.")));
}

}  // namespace

// Takes an exact list of operations rather than a module id, and returns it along with the presets
// so the client sees what was matched.
ApiResponse job_presets(const std::vector<std::string>& operations) {
  auto list = stored_presets();
  if (!list) return list.error();
  Json usable = Json::array();
  for (const auto& preset : *list) {
    Json operation = operation_of(preset);
    if (operation.is_string() &&
        std::find(operations.begin(), operations.end(), operation.get<std::string>()) != operations.end()) {
      usable.push_back(preset);
    }
  }
  return {200, Json{{"presets", usable}, {"operations", operations}}};
}

ApiResponse operation_presets(const std::string& module_id, const Json& request) {
  auto operation = requested_operation(module_id, request);
  if (!operation) return operation.error();
  auto list = stored_presets();
  if (!list) return list.error();
  Json matching = Json::array();
  for (const auto& preset : *list) {
    if (!belongs_to(module_id, operation_of(preset))) continue;
    // Narrows the module's presets to the one operation asked for, if there was one.
    if (!operation->empty() && operation_of(preset) != *operation) continue;
    matching.push_back(preset);
  }
  return {200, Json{{"presets", matching}}};
}

ApiResponse operation_preset_schema(const std::string& module_id, const Json& request) {
  auto operation = requested_operation(module_id, request);
  if (!operation) return operation.error();
  presets::PresetStore unused(presets::default_store_file());
  Json ask{{"action", "schema"}};
  // Left out when no operation was named, which asks for the whole schema; that reply is cut down
  // below.
  if (!operation->empty()) ask["operation"] = *operation;
  Json reply = presets::handle_request(ask, unused);
  if (!reply.value("ok", false)) return refused_preset(reply);
  Json data = reply["data"];
  // The reply for a single operation needs no filtering, as its name was checked against the
  // module already.
  if (!operation->empty()) return {200, data};
  // The whole schema names every module's operations; only this module's
  // are kept, with the shared definitions they refer to.
  Json names = Json::array();
  Json schemas = Json::object();
  for (auto& [name, schema] : data["schemas"]["operations"].items()) {
    if (!belongs_to(module_id, name)) continue;
    names.push_back(name);
    schemas[name] = schema;
  }
  // Both the name list and the schemas are replaced, so they keep naming the same operations.
  data["operations"] = names;
  data["schemas"]["operations"] = schemas;
  return {200, data};
}

ApiResponse save_operation_preset(const std::string& module_id, const Json& request) {
  if (!request.is_object() || !request.contains("preset") || !request["preset"].is_object()) {
    return error_response(400, "INVALID_REQUEST", "Send the preset to save as {\"preset\": {...}}.");
  }
  // Checked before validation, so a preset of another module is refused as unsupported whatever
  // its contents.
  if (!belongs_to(module_id, operation_of(request["preset"]))) {
    return error_response(400, "PRESET_OPERATION_UNSUPPORTED", "This module has no preset operation of that name.");
  }
  auto preset = presets::validate_preset(request["preset"]);
  if (!preset) return error_response(400, "PRESET_INVALID", preset.error());
  presets::PresetStore store(presets::default_store_file());
  // What is saved is the result of validate_preset, not the client's raw object, and the reply
  // carries what the store returned.
  auto stored = store.save(*preset);
  if (!stored) return error_response(500, "PRESET_LIBRARY_UNAVAILABLE", stored.error());
  return {200, Json{{"preset", *stored}}};
}

ApiResponse validate_operation_preset(const std::string& module_id, const Json& request) {
  if (!request.is_object() || (!request.contains("preset") && !request.contains("file"))) {
    return error_response(400, "INVALID_REQUEST", "Send {\"preset\": {...}} or {\"file\": {...}} to validate.");
  }
  if (request.contains("preset") && !belongs_to(module_id, operation_of(request["preset"]))) {
    return error_response(400, "PRESET_OPERATION_UNSUPPORTED", "This module has no preset operation of that name.");
  }
  Json ask = request;
  // Overwrites any action the client sent, so this route cannot be used to reach the handler's
  // other actions.
  ask["action"] = "validate";
  presets::PresetStore unused(presets::default_store_file());
  Json reply = presets::handle_request(ask, unused);
  if (!reply.value("ok", false)) return refused_preset(reply);
  return {200, reply["data"]};
}

}  // namespace norvo::sidecar::api
