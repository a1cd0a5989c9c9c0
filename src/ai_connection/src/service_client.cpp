/*
 * Posts JSON to the pairing service over HTTPS and turns the answer into either a JSON value or an
 * error code. remote() has origin() check the configured address and strip its trailing slash,
 * then appends the path and sends the body. A 2xx answer gives the parsed value; any other status
 * gives the service's own error code when its form is acceptable, else a fixed one.
 * ai_connection_info uses the same origin check, without a network call, to report what is
 * configured and connected.
 */
#include "norvo/ai_connection/service_client.hpp"

#include <curl/curl.h>

#include <memory>

#include "http_client.hpp"
#include "norvo/common/json_reader.hpp"

namespace norvo::ai_connection {

namespace {

constexpr const char* kNotConfigured = "AI_SERVICE_NOT_CONFIGURED";
constexpr const char* kUnavailable = "AI_CONNECTION_UNAVAILABLE";

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// True when the URL part is absent, or present and empty.
bool part_is_empty(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  CURLUcode code = curl_url_get(url, part, &value, 0);
  // libcurl reports an absent part through an error code, not through a null value; other read
  // errors are treated as absent too.
  if (code != CURLUE_OK) return true;
  bool empty = value == nullptr || *value == '\0';
  curl_free(value);
  return empty;
}

}  // namespace

// Accepts an https address with a host, an optional port and no path beyond "/", and returns it
// without the trailing slash, so that appending "/pair/review" gives a single slash.
Result<std::string> origin(std::string_view constant) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(std::string(kNotConfigured));
  const std::string text(constant);
  // The path is examined as written: "/a/.." must not pass as "/".
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::unexpected(std::string(kNotConfigured));
  }

  char* scheme = nullptr;
  // The view is built only after a successful read, because the pointer stays null otherwise;
  // curl_free accepts null, so it can run in both cases.
  bool https =
      curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
  curl_free(scheme);

  char* path = nullptr;
  // libcurl gives "/" for an address written without a path, so both spellings pass.
  bool root = curl_url_get(url.get(), CURLUPART_PATH, &path, 0) == CURLUE_OK && std::string_view(path) == "/";
  curl_free(path);

  char* password = nullptr;
  // Mere presence counts here, even of an empty password, unlike the parts tested with
  // part_is_empty.
  bool has_password = curl_url_get(url.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
  curl_free(password);

  if (!https || !root || has_password || part_is_empty(url.get(), CURLUPART_HOST) ||
      !part_is_empty(url.get(), CURLUPART_USER) || !part_is_empty(url.get(), CURLUPART_QUERY) ||
      !part_is_empty(url.get(), CURLUPART_FRAGMENT)) {
    return std::unexpected(std::string(kNotConfigured));
  }
  // libcurl accepts "?" and "#" with nothing after them as absent parts; an
  // origin constant carrying them is still not a plain origin.
  if (text.find_first_of("?#") != std::string::npos) return std::unexpected(std::string(kNotConfigured));

  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

// Keeps free text from the service out of the error result: "PAIRING_EXPIRED" passes, "Not found"
// and "E404" do not.
bool is_relayable_code(std::string_view code) {
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

Result<Json> remote(const ConnectionSettings& settings, std::string_view path, const Json& body) {
  auto client = http::Client::create();
  if (!client) return std::unexpected(std::string(kUnavailable));
  auto base = origin(settings.service_origin);
  if (!base) return std::unexpected(base.error());

  http::Request request;
  request.method = "POST";
  request.url = *base + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = to_compact_json(body);

  http::Options options;
  options.timeout = settings.service_timeout;
  options.ca_file = settings.service_ca_file;
  options.refuse_announced_oversize = true;

  auto response = client->perform(request, options);
  if (!response) {
    // Only the size limit has a code of its own; no response and an unreadable body both become
    // AI_CONNECTION_UNAVAILABLE.
    if (response.error() == http::Failure::TooLarge) return std::unexpected(std::string("AI_RESPONSE_TOO_LARGE"));
    return std::unexpected(std::string(kUnavailable));
  }

  // Parsed before the status is looked at, so an error page that is not JSON gives
  // AI_RESPONSE_INVALID whatever its status.
  auto value = parse_json(response->body);
  if (!value) return std::unexpected(std::string("AI_RESPONSE_INVALID"));
  if (response->status >= 200 && response->status <= 299) return std::move(*value);

  // Stands unless the answer is an object whose "error" is a string: {"error":"CODE_USED"} with
  // status 409 gives CODE_USED, while an object under "error" keeps this default.
  std::string code = "AI_CONNECTION_FAILED";
  if (value->is_object()) {
    auto error = value->find("error");
    if (error != value->end() && error->is_string()) code = error->get<std::string>();
  }
  if (!is_relayable_code(code)) code = "AI_CONNECTION_FAILED";
  return std::unexpected(std::move(code));
}

Json ai_connection_info(AiConnectionState& state) {
  auto base = origin(state.settings().service_origin);
  bool connected = false;
  // This report has no error result, so a failure to reach the device slot shows as not connected.
  try {
    state.device.with([&](std::optional<Device>& slot) { connected = slot.has_value(); });
  } catch (...) {
  }
  return Json{{"configured", base.has_value()},
              {"connected", connected},
              {"connectorUrl", base ? Json(*base + "/mcp") : Json(nullptr)}};
}

}  // namespace norvo::ai_connection
