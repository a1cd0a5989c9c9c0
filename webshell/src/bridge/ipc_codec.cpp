/*
 * Translates between the wire forms of command calls and the types that commands work with. A call
 * arrives either as a scheme request, read by read_ipc_request, or as one text message, read by
 * read_invoke_message; both check the invoke key before they look at the name or the arguments.
 * Answers leave through encode_result as a response with headers, or through encode_reply as text
 * whose first character tells its kind. No state is kept between calls.
 */
#include "bridge/ipc_codec.hpp"

#include <algorithm>

#include "bridge/origin.hpp"
#include "norvo/common/json_reader.hpp"
#include "webshell/assets.hpp"

namespace webshell::bridge {

namespace {

constexpr std::size_t kMaxCommandName = 256;

// Lets only the application's own origin read the response across origins, and keeps command
// answers out of caches.
std::vector<std::pair<std::string, std::string>> cors_headers(std::string_view app_origin) {
  return {
      {"Access-Control-Allow-Origin", std::string(app_origin)},
      {"Cache-Control", "no-store"},
  };
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The path of "ipc://localhost/<name>?..." without its leading "/".
std::string_view encoded_command(std::string_view uri) {
  // The path "/plugin%3Afs%7Cread?x=1" yields "plugin%3Afs%7Cread". Decoding comes later, so an
  // encoded "?" or "#" inside a name does not cut it short. A URI without these parts yields an
  // empty view, which is refused as a name later.
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  auto path = rest.substr(slash + 1);
  return path.substr(0, path.find_first_of("?#"));
}

bool plausible_command(std::string_view name) {
  // The limit counts bytes after decoding. Control characters are refused, so a name cannot break
  // a log line; bytes from 0x80 up pass, which admits UTF-8.
  if (name.empty() || name.size() > kMaxCommandName) return false;
  return std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool is_octet_stream(const SchemeRequest& request) {
  const std::string* type = request.header("content-type");
  // A prefix test, so parameters after the media type are accepted.
  return type != nullptr && type->starts_with("application/octet-stream");
}

// Standard base64 with padding, as the page's atob reads it.
std::string base64(const Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two letters and "==", two bytes give three letters and "=". The single
  // byte 0x4d becomes "TQ==": its top six bits are 19, and its last two, padded with zeros, are
  // 16.
  if (std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

SchemeResponse error_response(int status, std::string_view message, std::string_view app_origin) {
  SchemeResponse response{status, cors_headers(app_origin), {}};
  response.headers.emplace_back("Content-Type", "application/json");
  // The message is sent as one JSON string, so quotes and line breaks in it arrive escaped.
  response.body = to_bytes(norvo::to_compact_json(Json(std::string(message))));
  return response;
}

std::expected<void, std::string> check_invoke_key(const std::string* presented, const InvokeKey& key) {
  // A missing key and a wrong one give the same error, so the reply does not tell them apart.
  if (presented == nullptr || !key.matches(*presented)) return std::unexpected(std::string(kNoInvokeKey));
  return {};
}

std::expected<std::string, std::string> read_command_name(std::string_view encoded) {
  auto name = percent_decode(encoded);
  // The test runs on the decoded name, so a line break written as "%0A" is caught too.
  if (!name || !plausible_command(*name)) return std::unexpected("the command name is missing or malformed");
  return std::move(*name);
}

std::expected<void, std::string> read_command_args(std::string_view text, CommandCall& call) {
  // Empty text and a JSON null both leave call.args as it was, so a command without arguments
  // needs no body. Arrays and plain values are refused because arguments are looked up by key. The
  // call's name must be set beforehand, as the errors quote it.
  if (text.empty()) return {};
  auto args = norvo::parse_json(text);
  if (!args) return std::unexpected("invalid args for command `" + call.name + "`: " + args.error());
  if (args->is_null()) return {};
  if (!args->is_object()) return std::unexpected("invalid args for command `" + call.name + "`: expected an object");
  call.args = std::move(*args);
  return {};
}

std::expected<CommandCall, SchemeResponse> read_ipc_request(const SchemeRequest& request, const InvokeKey& key,
                                                            std::string_view app_origin) {
  if (request.method != "POST") {
    return std::unexpected(error_response(405, "commands are sent with POST", app_origin));
  }
  const std::string* origin = request.header("origin");
  // A request without an origin header is refused like one from a foreign origin. Nothing in the
  // body is parsed until the origin and the key have passed.
  if (origin == nullptr || !same_origin(*origin, app_origin)) {
    return std::unexpected(error_response(403, kNotFromApp, app_origin));
  }
  if (auto ok = check_invoke_key(request.header(kInvokeKeyHeader), key); !ok) {
    return std::unexpected(error_response(403, ok.error(), app_origin));
  }
  auto name = read_command_name(encoded_command(request.uri));
  if (!name) return std::unexpected(error_response(400, name.error(), app_origin));

  CommandCall call;
  call.name = std::move(*name);
  for (const auto& [header, value] : request.headers) {
    // The key is left out of the headers handed on, so commands do not see the secret.
    if (header != kInvokeKeyHeader) call.headers.emplace_back(header, value);
  }
  if (is_octet_stream(request)) {
    // Binary bodies go to the command unparsed, and call.args keeps its default.
    call.raw_body = request.body;
    return call;
  }
  std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  if (auto ok = read_command_args(text, call); !ok) return std::unexpected(error_response(400, ok.error(), app_origin));
  return call;
}

std::expected<CommandCall, std::string> read_invoke_message(std::string_view message, const InvokeKey& key) {
  // The message is the key, a line break, the encoded name, a line break and the JSON arguments.
  // Only the first two line breaks separate, so the arguments may contain more.
  auto key_end = message.find('\n');
  std::string presented(message.substr(0, key_end));
  if (auto ok = check_invoke_key(key_end == std::string_view::npos ? nullptr : &presented, key); !ok) {
    return std::unexpected(ok.error());
  }
  // key_end is a real position here, since a message without a line break was refused above as
  // having no key.
  auto rest = message.substr(key_end + 1);
  auto name_end = rest.find('\n');
  if (name_end == std::string_view::npos) return std::unexpected("the command name is missing or malformed");
  auto name = read_command_name(rest.substr(0, name_end));
  if (!name) return std::unexpected(name.error());
  CommandCall call;
  call.name = std::move(*name);
  if (auto ok = read_command_args(rest.substr(name_end + 1), call); !ok) return std::unexpected(ok.error());
  return call;
}

SchemeResponse preflight_response(const SchemeRequest& request, std::string_view app_origin) {
  const std::string* origin = request.header("origin");
  // A browser sends the preflight by itself and without the values of custom headers, so the
  // invoke key cannot be asked for here and only the origin is checked.
  if (origin == nullptr || !same_origin(*origin, app_origin)) {
    return error_response(403, kNotFromApp, app_origin);
  }
  SchemeResponse response{204, cors_headers(app_origin), {}};
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  const std::string* asked = request.header("access-control-request-headers");
  // The requested header names are echoed back, which lets the invoke key header and a command's
  // own headers through.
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
    // This text is already serialised and passes unchanged, so the command that wrote it must
    // supply valid JSON.
    response.body = to_bytes(written->text);
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = to_bytes(norvo::to_compact_json(std::get<Json>(result)));
  }
  return response;
}

// The leading character is "0" for an error, "1" for JSON and "2" for bytes: the JSON value true
// becomes "1true". Bytes are written as base64 because this form is text.
std::string encode_reply(const CommandResult& result) {
  if (const auto* error = std::get_if<CommandError>(&result)) {
    return "0" + norvo::to_compact_json(Json(error->message));
  }
  if (const auto* bytes = std::get_if<Bytes>(&result)) return "2" + base64(*bytes);
  if (const auto* written = std::get_if<JsonText>(&result)) return "1" + written->text;
  return "1" + norvo::to_compact_json(std::get<Json>(result));
}

}  // namespace webshell::bridge
