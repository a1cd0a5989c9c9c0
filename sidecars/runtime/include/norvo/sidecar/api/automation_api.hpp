#pragma once
// The automation API of a module process, apart from sockets: the bearer
// token, the approval signature of state-changing requests, idempotency, and
// the routes under "/api/v1". The server hands it parsed requests.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/automation_approval/signature.hpp"
#include "norvo/sidecar/api/http.hpp"
#include "norvo/sidecar/api/idempotency.hpp"
#include "norvo/sidecar/api/jobs.hpp"
#include "norvo/sidecar/api/response.hpp"
#include "norvo/sidecar/command.hpp"

namespace norvo::sidecar::api {

inline constexpr std::string_view kApiPrefix = "/api/v1";

struct ApiConfig {
  std::string token;
  // The approval key's text form; state-changing requests are refused when
  // it is not a valid key.
  std::string approval_key;
  // Set when the host's own bridge started this process; only then are
  // state-changing requests accepted at all.
  bool trusted_app_bridge = false;
};

// Reads NORVO_AUTOMATION_API_TOKEN, NORVO_AUTOMATION_APP_APPROVAL_KEY and
// NORVO_AUTOMATION_TRUSTED_APP_BRIDGE ("1"), then removes them from the
// environment so no child process inherits them. Call it before any thread
// starts.
ApiConfig take_api_config_from_environment();

using automation_approval::requires_approval;

class AutomationApi {
 public:
  AutomationApi(const Module& module, ApiConfig config);
  ~AutomationApi();

  // Checks what can be checked before the body is read: the method, the
  // bearer token and the declared body size. An answer means "refuse".
  std::optional<ApiResponse> screen(const HttpHead& head) const;
  // Answers a request whose head passed `screen`.
  ApiResponse handle(const HttpRequest& request);
  // Refuses new jobs and stops the running one.
  void shutdown();

 private:
  ApiResponse route(const std::string& method, std::string_view path, const std::string& body);
  ApiResponse health() const;

  const Module& module_;
  std::string token_;
  std::optional<std::array<std::uint8_t, 32>> approval_key_;
  bool trusted_app_bridge_;
  std::chrono::steady_clock::time_point started_;
  IdempotencyStore idempotency_;
  std::unique_ptr<JobRegistry> jobs_;
};

}  // namespace norvo::sidecar::api
