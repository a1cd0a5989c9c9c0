#include "bridge/ipc_codec.hpp"

#include <algorithm>

#include "bridge/origin.hpp"
#include "norvo/common/json_reader.hpp"
#include "webshell/assets.hpp"

namespace webshell::bridge {

namespace {

constexpr std::size_t kMaxCommandName = 256;

std::vector<std::pair<std::string, std::string>> cors_headers(std::string_view app_origin) {
  return {
      {"Access-Control-Allow-Origin", std::string(app_origin)},
      {"Cache-Control", "no-store"},
  };
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The path of "ipc://localhost/<name>?..." without its leading "/".
std::string_view encoded_command(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  auto path = rest.substr(slash + 1);
  return path.substr(0, path.find_first_of("?#"));
}

bool plausible_command(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandName) return false;
  return std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool is_octet_stream(const SchemeRequest& request) {
  const std::string* type = request.header("content-type");
  return type != nullptr && type->starts_with("application/octet-stream");
}

}  // namespace

SchemeResponse error_response(int status, std::string_view message, std::string_view app_origin) {
  SchemeResponse response{status, cors_headers(app_origin), {}};
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = to_bytes(norvo::to_compact_json(Json(std::string(message))));
  return response;
}

std::expected<CommandCall, SchemeResponse> read_ipc_request(const SchemeRequest& request, const InvokeKey& key,
                                                            std::string_view app_origin) {
  if (request.method != "POST") {
    return std::unexpected(error_response(405, "commands are sent with POST", app_origin));
  }
  const std::string* origin = request.header("origin");
  if (origin == nullptr || !same_origin(*origin, app_origin)) {
    return std::unexpected(error_response(403, "commands are accepted only from the app's own pages", app_origin));
  }
  const std::string* presented = request.header(kInvokeKeyHeader);
  if (presented == nullptr || !key.matches(*presented)) {
    return std::unexpected(error_response(403, "the call does not carry this launch's invoke key", app_origin));
  }
  auto name = percent_decode(encoded_command(request.uri));
  if (!name || !plausible_command(*name)) {
    return std::unexpected(error_response(400, "the command name is missing or malformed", app_origin));
  }

  CommandCall call;
  call.name = std::move(*name);
  for (const auto& [header, value] : request.headers) {
    if (header != kInvokeKeyHeader) call.headers.emplace_back(header, value);
  }
  if (is_octet_stream(request)) {
    call.raw_body = request.body;
    return call;
  }
  if (request.body.empty()) return call;
  std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  auto args = norvo::parse_json(text);
  if (!args) {
    return std::unexpected(
        error_response(400, "invalid args for command `" + call.name + "`: " + args.error(), app_origin));
  }
  if (args->is_null()) return call;
  if (!args->is_object()) {
    return std::unexpected(
        error_response(400, "invalid args for command `" + call.name + "`: expected an object", app_origin));
  }
  call.args = std::move(*args);
  return call;
}

SchemeResponse preflight_response(const SchemeRequest& request, std::string_view app_origin) {
  const std::string* origin = request.header("origin");
  if (origin == nullptr || !same_origin(*origin, app_origin)) {
    return error_response(403, "commands are accepted only from the app's own pages", app_origin);
  }
  SchemeResponse response{204, cors_headers(app_origin), {}};
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  const std::string* asked = request.header("access-control-request-headers");
  response.headers.emplace_back("Access-Control-Allow-Headers", asked != nullptr ? *asked : "*");
  return response;
}

SchemeResponse encode_result(const CommandResult& result, std::string_view app_origin) {
  if (const auto* error = std::get_if<CommandError>(&result)) {
    return error_response(400, error->message, app_origin);
  }
  SchemeResponse response{200, cors_headers(app_origin), {}};
  if (const auto* bytes = std::get_if<Bytes>(&result)) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.body = *bytes;
  } else if (const auto* written = std::get_if<JsonText>(&result)) {
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = to_bytes(written->text);
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = to_bytes(norvo::to_compact_json(std::get<Json>(result)));
  }
  return response;
}

}  // namespace webshell::bridge
