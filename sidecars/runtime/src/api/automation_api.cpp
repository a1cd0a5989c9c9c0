/*
 * Turns one parsed HTTP request into a status and a JSON body for a single module's automation
 * API. The screen method judges the head alone; handle then checks the approval signature where
 * one is required, claims the idempotency key of a POST that carries one, and lets route pick the
 * answer by path. Job paths go to the JobRegistry, which exists only when the module brings a job
 * engine. Nothing in handle repeats the token, method or size checks, so screen has to run first
 * and return nullopt before handle is called.
 */
#include "norvo/sidecar/api/automation_api.hpp"

#include <algorithm>
#include <cstdlib>

#include "norvo/automation_approval/signature.hpp"
#include "norvo/common/env.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"
#include "norvo/sidecar/api/preset_routes.hpp"

namespace norvo::sidecar::api {

namespace {

constexpr std::size_t kMaxJobIdBytes = 128;

// The id is cut straight from the request path without percent-decoding, so "a%31" fails on its
// '%' and route answers 404.
bool valid_job_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxJobIdBytes && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

ApiResponse not_found() { return error_response(404, "NOT_FOUND", "This automation API has no such path."); }

ApiResponse method_not_allowed() {
  return error_response(405, "METHOD_NOT_ALLOWED", "This path does not accept that method.");
}

// The body as JSON: an empty body is null, anything else must be exactly one
// JSON value, read with the depth-limited reader.
std::expected<Json, ApiResponse> body_json(const std::string& body) {
  // A body of nothing but spaces, tabs and line breaks counts as empty too.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json();
  auto parsed = norvo::parse_json(body);
  if (!parsed) return std::unexpected(error_response(400, "INVALID_JSON", "The request body is not valid JSON."));
  return *parsed;
}

}  // namespace

ApiResponse error_response(int status, const std::string& code, const std::string& message) {
  return {status, Json{{"error", {{"code", code}, {"message", message}}}}};
}

ApiResponse error_response(const ApiError& error) { return error_response(error.status, error.code, error.message); }

// Works once per process: a second call finds the variables gone and returns an empty token and
// key. It has to run before any encoder is started, or that child inherits the secrets.
ApiConfig take_api_config_from_environment() {
  ApiConfig config;
  config.token = norvo::env_var("NORVO_AUTOMATION_API_TOKEN").value_or("");
  config.approval_key = norvo::env_var("NORVO_AUTOMATION_APP_APPROVAL_KEY").value_or("");
  // Only the exact text "1" turns this on; an unset variable or "true" leaves it off.
  config.trusted_app_bridge = norvo::env_var("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE").value_or("") == "1";
  // The encoders this process starts inherit its environment; the secrets
  // are this process's alone, so they leave the environment once read.
  for (const char* name :
       {"NORVO_AUTOMATION_API_TOKEN", "NORVO_AUTOMATION_APP_APPROVAL_KEY", "NORVO_AUTOMATION_TRUSTED_APP_BRIDGE"}) {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up, before any thread.
  }
  return config;
}

AutomationApi::AutomationApi(const Module& module, ApiConfig config)
    : module_(module),
      token_(std::move(config.token)),
      approval_key_(automation_approval::parse_key(norvo::trim_unicode(config.approval_key))),
      trusted_app_bridge_(config.trusted_app_bridge),
      started_(std::chrono::steady_clock::now()) {
  // Without an engine jobs_ stays null, which route answers with 501 on job paths and health
  // reports as "unavailable".
  if (module_.job_engine) jobs_ = std::make_unique<JobRegistry>(module_.job_engine);
}

AutomationApi::~AutomationApi() { shutdown(); }

// The destructor calls this again after an explicit shutdown, so the registry's own shutdown has
// to bear a second call.
void AutomationApi::shutdown() {
  if (jobs_) jobs_->shutdown();
}

// Nullopt means the request may go on. The token is judged first, so a caller without it gets 401
// whatever else is wrong with the head.
std::optional<ApiResponse> AutomationApi::screen(const HttpHead& head) const {
  // An empty configured token would match an empty presented one; the
  // server refuses to start without a token, and this keeps it refused here.
  const auto authorization = head.header("authorization");
  // The token is a view into the local string above, which therefore has to stay a named variable
  // until the comparison is done.
  auto presented = bearer_token(authorization);
  if (token_.empty() || !presented || !norvo::constant_time_equal(*presented, token_)) {
    return error_response(401, "UNAUTHORIZED", "A valid bearer token is required.");
  }
  if (head.method != "GET" && head.method != "POST") return method_not_allowed();
  // This is the length the client announced, not bytes counted; a body exactly at the limit
  // passes.
  if (head.content_length > kMaxBodyBytes) {
    return error_response(413, "REQUEST_TOO_LARGE", "Request bodies are limited to 1 MiB.");
  }
  return std::nullopt;
}

ApiResponse AutomationApi::handle(const HttpRequest& request) {
  const std::string& method = request.head.method;
  const std::string& target = request.head.target;
  // The slash is part of the test, so a longer word that merely begins with the prefix is refused.
  // The path keeps its leading slash, as in "/jobs". A query string is not cut off, so "/jobs?x=1"
  // matches no route.
  if (!target.starts_with(std::string(kApiPrefix) + "/")) return not_found();
  std::string_view path = std::string_view(target).substr(kApiPrefix.size());

  // Approval comes before the idempotency store, so an unsigned request can neither claim a key
  // nor fetch an answer stored under one.
  if (requires_approval(method, path)) {
    if (!trusted_app_bridge_) {
      return error_response(403, "TRUSTED_APP_BRIDGE_REQUIRED",
                            "State-changing requests are accepted only through the app's own bridge.");
    }
    if (!approval_key_) {
      return error_response(403, "APPROVAL_UNAVAILABLE", "This process has no approval key, so it changes nothing.");
    }
    // The signature covers the path exactly as received, prefix included,
    // and the body bytes exactly as received.
    if (!automation_approval::signature_matches(*approval_key_, request.head.header("x-norvo-approval"), method, target,
                                                request.body)) {
      return error_response(403, "APPROVAL_REQUIRED", "The request's approval signature is missing or wrong.");
    }
  }

  auto key = request.head.header("idempotency-key");
  // A key on a GET is ignored, since only POST answers are kept for replay.
  if (method != "POST" || !key) return route(method, path, request.body);
  if (!valid_idempotency_key(*key)) {
    return error_response(400, "IDEMPOTENCY_KEY_INVALID", "An Idempotency-Key is 1 to 128 printable ASCII characters.");
  }
  // The fingerprint ties the key to method, target and body. A Fresh outcome obliges this call to
  // finish the key on every way out, or later requests would keep finding it in use.
  auto claim = idempotency_.claim(*key, request_fingerprint(method, target, request.body));
  switch (claim.outcome) {
    case IdempotencyStore::Outcome::Replay:
      // The stored answer is returned without running route, so repeating a job start does not
      // start a second job.
      return claim.answer;
    case IdempotencyStore::Outcome::Conflict:
      return error_response(409, "IDEMPOTENCY_CONFLICT",
                            "This Idempotency-Key was already used for a different request.");
    case IdempotencyStore::Outcome::InUse:
      return error_response(409, "IDEMPOTENCY_KEY_IN_USE",
                            "A request with this Idempotency-Key is still being answered.");
    case IdempotencyStore::Outcome::Fresh:
      break;
  }
  ApiResponse answer;
  try {
    answer = route(method, path, request.body);
  } catch (...) {
    // Ends the claim before the exception travels on.
    idempotency_.finish(*key, error_response(500, "INTERNAL_ERROR", ""));
    throw;
  }
  idempotency_.finish(*key, answer);
  return answer;
}

ApiResponse AutomationApi::health() const {
  // The steady clock keeps the uptime right when the wall clock is changed.
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  return {200, Json{{"status", "ok"},
                    {"module", module_.id},
                    {"apiVersion", "v1"},
                    {"engine", jobs_ ? "available" : "unavailable"},
                    {"approvals", trusted_app_bridge_ && approval_key_.has_value()},
                    {"uptimeSeconds", uptime}}};
}

ApiResponse AutomationApi::route(const std::string& method, std::string_view path, const std::string& body) {
  // After screen only GET and POST are left, so "not get" means POST below.
  const bool get = method == "GET";
  // Parsed up front, but an error is returned only by the branches that use the body; a malformed
  // body does not disturb "/health" or a cancel.
  auto json = body_json(body);

  if (path == "/health") return get ? health() : method_not_allowed();

  if (path.starts_with("/operation-presets")) {
    // A bad body is reported before the path is matched, so an unknown path below this prefix gets
    // 400 with it and 404 without.
    if (!json) return json.error();
    if (path == "/operation-presets") return get ? operation_presets(module_.id, *json) : method_not_allowed();
    if (path == "/operation-presets/schema")
      return get ? operation_preset_schema(module_.id, *json) : method_not_allowed();
    if (path == "/operation-presets/save") return get ? method_not_allowed() : save_operation_preset(module_.id, *json);
    if (path == "/operation-presets/validate") {
      return get ? method_not_allowed() : validate_operation_preset(module_.id, *json);
    }
    return not_found();
  }

  if (path.starts_with("/service/")) {
    if (module_.id != "cleanup") return not_found();
    if (!module_.service) {
      return error_response(501, "UNSUPPORTED_ENGINE",
                            "The catalog's automation service is not available in this version yet.");
    }
    if (!json) return json.error();
    // The method is passed along because the service itself tells GET from POST. For
    // "/service/a/b" it receives "a/b".
    auto answer = module_.service(method, std::string(path.substr(std::string_view("/service/").size())), *json);
    if (!answer) return error_response(answer.error());
    return {200, *answer};
  }

  const bool job_path = path == "/presets" || path == "/jobs" || path.starts_with("/jobs/");
  if (!job_path) return not_found();
  if (!jobs_) {
    return error_response(
        501, "UNSUPPORTED_ENGINE",
        "The " + module_.display_name + " module's conversion engine is not available in this version yet.");
  }
  if (path == "/presets") return get ? job_presets(module_.job_engine->preset_operations()) : method_not_allowed();
  if (path == "/jobs" && get) return jobs_->list();
  // Matched before the id is cut out below, so "preview" can never be reached as a job id.
  if (path == "/jobs" || path == "/jobs/preview") {
    if (get) return method_not_allowed();
    if (!json) return json.error();
    return path == "/jobs" ? jobs_->start(*json) : jobs_->preview(*json);
  }

  // "/jobs/a1/cancel" leaves "a1/cancel", which splits into the id "a1" and the action "/cancel".
  // For "/jobs/a1" no slash is found, so the id is the whole rest and the action is empty.
  // "/jobs/a1/" has the action "/" and ends as 404.
  std::string_view rest = path.substr(std::string_view("/jobs/").size());
  std::string_view id = rest.substr(0, rest.find('/'));
  std::string_view action = id.size() < rest.size() ? rest.substr(id.size()) : std::string_view();
  if (!valid_job_id(id)) return not_found();
  if (action.empty()) return get ? jobs_->status(std::string(id)) : method_not_allowed();
  if (action == "/results") return get ? jobs_->results(std::string(id)) : method_not_allowed();
  if (action == "/cancel") return get ? method_not_allowed() : jobs_->cancel(std::string(id));
  return not_found();
}

}  // namespace norvo::sidecar::api
