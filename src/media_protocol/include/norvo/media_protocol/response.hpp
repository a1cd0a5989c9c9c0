#pragma once
// Answers of the "media" URI scheme: one byte range of a local file per
// request, read on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app_handle.hpp"
#include "webshell/scheme.hpp"

namespace norvo::media_protocol {

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

// The content type for a file path, chosen by its lower-cased extension.
std::string_view content_type_for(std::string_view path);

// Every answer of the scheme, with the fixed header set in its fixed order.
webshell::SchemeResponse build_response(std::uint16_t status, std::string_view content_type,
                                        std::optional<std::string> content_range, std::uint64_t total,
                                        std::uint64_t content_length, webshell::ResponseBody body);

// A plain-text answer with `status` whose body is the message.
webshell::SchemeResponse text_response(std::uint16_t status, std::string_view message);
// A 500 answer whose body is the message.
webshell::SchemeResponse error_response(std::string_view message);

// The file path named by the request's URI path: one leading "/" removed,
// the rest percent-decoded. Empty when the result is empty or not UTF-8.
std::optional<std::string> media_path(std::string_view uri);

// The whole scheme: never fails, every problem becomes an answer. A range
// longer than 256 KiB is answered with a slice of the file (read as the web
// view takes it) instead of bytes in memory; the headers are the same, and
// a file that ends before the slice does fails the read instead of
// answering short.
webshell::SchemeResponse response(const webshell::SchemeRequest& request);

// The registered scheme handler: moves the request and its responder to a
// job on the blocking pool and returns at once.
void media_scheme_handler(webshell::AppHandle& app, webshell::SchemeRequest request,
                          webshell::SchemeResponder responder);

}  // namespace norvo::media_protocol
