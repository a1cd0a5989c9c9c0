/*
 * Relays one API request to a module process on this machine and returns the module's status and
 * JSON body. ai_connection_api validates the request, settles the confirmation where one is
 * needed, gets an endpoint from ensure_api, probes its health until it answers, and then sends the
 * request once. The deadline and the pairing are checked again between the slow steps, against the
 * generation read at the start, so an expired command or a disconnect stops the relay at the next
 * check.
 */
#include "norvo/ai_connection/relay.hpp"

#include <chrono>
#include <thread>

#include "http_client.hpp"
#include "norvo/ai_connection/api_processes.hpp"
#include "norvo/ai_connection/confirmation_commands.hpp"
#include "norvo/automation_approval/approval.hpp"
#include "norvo/common/json_reader.hpp"
#include "strict_json.hpp"

#include "json_members.hpp"

namespace norvo::ai_connection {

namespace {

using nlohmann::json;

constexpr const char* kInvalidRequest = "INVALID_REQUEST";
constexpr std::size_t kMaxPathLength = 256;
// Bounds the wait for a module that is still starting. When connections are refused at once, 30
// pauses of 100 ms make about 3 seconds; when each probe runs into its 500 ms time-out, 30 times
// 600 ms make about 18 seconds.
constexpr int kHealthAttempts = 30;
constexpr std::chrono::milliseconds kProbeTimeout{500};
constexpr std::chrono::milliseconds kProbePause{100};

// A call cut short by a disconnect says that it was cancelled, not that
// nothing is paired. A disconnect moves the generation on before it clears
// the device, so a missing device is put down to a disconnect whenever the
// generation has moved by the time it is seen missing.
Result<void> check_still_paired(AiConnectionState& state, std::uint64_t generation) {
  if (state.generation.load() != generation) return std::unexpected(std::string(kCancelled));
  auto paired = device(state);
  if (!paired) {
    if (state.generation.load() != generation) return std::unexpected(std::string(kCancelled));
    return std::unexpected(paired.error());
  }
  return {};
}

// The request as it goes to the module: bearer token, the caller's
// idempotency key, the body as compact JSON, and the signature when the
// request changes state.
Result<http::Request> relayed_request(const json& request, const std::string& method, const std::string& path,
                                      const std::string& url, const ApiEndpoint& endpoint, bool approval) {
  http::Request out;
  out.method = method == "GET" ? "GET" : "POST";
  out.url = url;
  out.headers.emplace_back("Authorization", "Bearer " + endpoint.token);
  if (const std::string* key = string_member(request, "key")) out.headers.emplace_back("Idempotency-Key", *key);
  // A body given as JSON null is still a member, so it is sent as the text `null`; only an absent
  // member sends no body.
  if (const json* body = member(request, "body")) {
    auto text = write_exact_json(*body);
    if (!text) return std::unexpected(std::string(kInvalidRequest));
    out.body = std::move(*text);
    out.headers.emplace_back("Content-Type", "application/json");
  }
  if (approval) {
    // Covers the exact bytes held in `out.body` and the path with its "/api/v1" prefix, so the
    // body must be final by now: changing it later would leave the signature covering something
    // other than what is sent. A request without a body is signed over an empty string.
    auto signature = automation_approval::approval_signature(endpoint.approvalKey, method, "/api/v1" + path,
                                                             out.body ? *out.body : std::string());
    if (!signature) return std::unexpected(signature.error());
    out.headers.emplace_back("X-NORVO-Approval", *signature);
  }
  return out;
}

// Ready means any 2xx status. A transport failure and any other status both count as not ready
// yet, so the caller can simply pause and try again, and the short time-out keeps a module that
// accepts the connection but stays silent from using up the whole wait.
bool probe_health(http::Client& client, const std::string& base, const std::string& token) {
  http::Request probe;
  probe.method = "GET";
  probe.url = base + "/api/v1/health";
  probe.headers.emplace_back("Authorization", "Bearer " + token);
  http::Options options;
  options.loopback = true;
  options.timeout = kProbeTimeout;
  options.head_only = true;
  auto answer = client.perform(probe, options);
  return answer && answer->status >= 200 && answer->status <= 299;
}

}  // namespace

// A deadline equal to the present moment has already passed: with the clock at 1000, 1000 is
// refused and 1001 accepted. The clock is read even when there is no deadline, so an unreadable
// clock fails the call either way.
Result<void> check_deadline(const WallClock& clock, std::optional<std::uint64_t> expires, bool required) {
  auto now = clock();
  if (!now) return std::unexpected(std::string("CLOCK_UNAVAILABLE"));
  if (!expires) {
    if (required) return std::unexpected(std::string("COMMAND_DEADLINE_REQUIRED"));
    return {};
  }
  if (*expires <= *now) return std::unexpected(std::string("COMMAND_EXPIRED"));
  return {};
}

// The path is joined to the base address as text, so nothing that could start a query, a fragment
// or an escape is let in: "/jobs/12" passes, while "/jobs?x=1" and "/jobs%2F1" do not.
bool is_relayable_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength || path.front() != '/') return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (char c : path) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Result<json> ai_connection_api(AiConnectionState& state, const json& request, std::optional<std::uint64_t> expires) {
  return contained([&]() -> Result<json> {
    const std::uint64_t generation = state.generation.load();
    const WallClock& clock = state.settings().clock;

    if (auto paired = device(state); !paired) return std::unexpected(paired.error());
    const std::string* media_type = string_member(request, "mediaType");
    if (media_type == nullptr) return std::unexpected(std::string(kInvalidRequest));
    auto program = module_binary(*media_type);
    if (!program) return std::unexpected(program.error());
    const std::string* method = string_member(request, "method");
    if (method == nullptr) return std::unexpected(std::string(kInvalidRequest));
    const std::string* path = string_member(request, "path");
    if (path == nullptr) return std::unexpected(std::string(kInvalidRequest));
    const bool is_post = *method == "POST";
    // A POST must carry a deadline, a GET may leave it out. Any other method is treated like a GET
    // here and refused just below.
    if (auto in_time = check_deadline(clock, expires, is_post); !in_time) return std::unexpected(in_time.error());
    if ((*method != "GET" && !is_post) || !is_relayable_path(*path)) {
      return std::unexpected(std::string(kInvalidRequest));
    }

    const bool approval = requires_approval(*method, *path);
    if (approval) {
      // Exactly one of two proofs is wanted: humanConfirmed as JSON true, or appConfirmation as a
      // string. Both together make the request invalid, and neither asks for a confirmation. A
      // value of the wrong type, such as the string "true" for humanConfirmed, counts as not
      // given.
      const json* human = member(request, "humanConfirmed");
      const bool human_confirmed = human != nullptr && human->is_boolean() && human->get<bool>();
      const std::string* app_confirmation = string_member(request, "appConfirmation");
      if (human_confirmed && app_confirmation != nullptr) return std::unexpected(std::string(kInvalidRequest));
      if (!human_confirmed && app_confirmation == nullptr) {
        return std::unexpected(std::string("HUMAN_CONFIRMATION_REQUIRED"));
      }
      if (app_confirmation != nullptr) {
        auto consumed = consume_confirmation(state, *app_confirmation, request, generation);
        if (!consumed) return std::unexpected(consumed.error());
      }
    }

    auto endpoint = ensure_api(state, *media_type, *program, generation);
    if (!endpoint) return std::unexpected(endpoint.error());
    auto client = http::Client::create();
    if (!client) return std::unexpected(std::string("AI_CONNECTION_UNAVAILABLE"));
    const std::string base = "http://127.0.0.1:" + std::to_string(endpoint->port);
    const std::string url = base + "/api/v1" + *path;

    // Stays empty until the request has been sent and a response head has arrived. Filling it ends
    // the loop, so the request is not sent a second time; if no probe succeeds it is still empty
    // afterwards, which means the module did not start.
    std::optional<std::expected<http::Response, http::Failure>> outcome;
    for (int attempt = 0; attempt < kHealthAttempts && !outcome; ++attempt) {
      if (auto in_time = check_deadline(clock, expires, is_post); !in_time) return std::unexpected(in_time.error());
      if (auto current = check_still_paired(state, generation); !current) return std::unexpected(current.error());
      if (!probe_health(*client, base, endpoint->token)) {
        std::this_thread::sleep_for(kProbePause);
        continue;
      }
      // Repeated because the probe may have taken up to its time-out, and a disconnect in that
      // time must keep the request from going out.
      if (auto current = check_still_paired(state, generation); !current) return std::unexpected(current.error());
      auto relayed = relayed_request(request, *method, *path, url, *endpoint, approval);
      if (!relayed) return std::unexpected(relayed.error());
      // The last look at the clock comes after the body is written and signed, right before
      // sending, so a command that ran out during the probe is not carried out.
      if (auto in_time = check_deadline(clock, expires, is_post); !in_time) return std::unexpected(in_time.error());

      http::Options options;
      options.loopback = true;
      options.timeout = state.settings().service_timeout;
      auto sent = client->perform(*relayed, options);
      // Ends the call instead of going round again: a time-out can also mean that the module has
      // the request and is working on it, and a second POST could do the work twice.
      if (!sent && sent.error() == http::Failure::NoResponse) return std::unexpected(std::string("API_UNAVAILABLE"));
      outcome = std::move(sent);
    }

    // Comes before the outcome is examined, so an answer that arrived, or a start that never
    // succeeded, is reported as cancelled when a disconnect happened meanwhile.
    if (auto current = check_still_paired(state, generation); !current) return std::unexpected(current.error());
    if (!outcome) return std::unexpected(std::string("API_START_FAILED"));
    if (!*outcome) {
      if (outcome->error() == http::Failure::TooLarge) return std::unexpected(std::string("API_RESPONSE_TOO_LARGE"));
      return std::unexpected(std::string("API_RESPONSE_INVALID"));
    }
    auto data = parse_json((*outcome)->body);
    if (!data) return std::unexpected(std::string("API_RESPONSE_INVALID"));
    // The module's own status, 4xx and 5xx included, travels inside a successful result; the
    // caller has to look at it.
    return json{{"status", (*outcome)->status}, {"data", std::move(*data)}};
  });
}

}  // namespace norvo::ai_connection
