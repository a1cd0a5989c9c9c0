/*
 * Translates in both directions between WebKit's custom-scheme requests and the shell's plain
 * records. On the way in, method, URI, headers and body are copied into a SchemeRequest that no
 * longer depends on WebKit objects. On the way out, a SchemeResponse becomes a stream with status
 * and headers, read either from a file slice or from the answer's shared memory. A held request
 * keeps the WebKit object alive until the answer is ready.
 */
#include "gtk/uri_scheme.hpp"

#include <algorithm>
#include <cctype>

#include <libsoup/soup.h>

#include "gtk/file_slice_stream.hpp"

namespace webshell::gtk {

namespace {

// Null gives an empty string. The lambda takes an unsigned char because std::tolower is undefined
// for negative char values.
std::string lower(const char* text) {
  std::string out(text != nullptr ? text : "");
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Idle callback that drops one reference; G_SOURCE_REMOVE makes it run once, so the reference is
// not dropped twice.
gboolean unref_on_main(gpointer object) {
  g_object_unref(object);
  return G_SOURCE_REMOVE;
}

// Gives empty Bytes when the request has no body. The getter hands over its stream reference,
// hence the unref at the end.
Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  // The body of a page request is already in memory; reading it here does
  // not wait on anything outside the process.
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

// Frees the heap-allocated shared_ptr, and with it this holder's share of the buffer, once GBytes
// has no users left.
void release_body(gpointer owner) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(owner); }

}  // namespace

// Takes its own reference first. The deleter may run on whichever thread drops the last copy, so
// it only queues the unref through g_idle_add, which may be called from other threads.
RequestRef hold_request(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return RequestRef(request, [](WebKitURISchemeRequest* r) { g_idle_add(unref_on_main, r); });
}

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request, std::string webview_label) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr ? method : "GET";
  // Handlers such as serve_asset_file compare the method with "GET" and "HEAD" exactly, so "get"
  // has to become "GET" here.
  std::ranges::transform(out.method, out.method.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      out.headers.emplace_back(lower(name), value != nullptr ? value : "");
    }
  }
  out.body = read_body(request);
  out.webview_label = std::move(webview_label);
  return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (response.file) {
    // The length is that of the slice, not of the file: bytes 100 to 199 of a large file announce
    // 100.
    stream = file_slice_stream_new(response.file);
    length = static_cast<gint64>(response.file->length());
  } else {
    // The web view reads the answer's own buffer, which a reference held by
    // the GBytes keeps alive, rather than a copy made here on the main thread.
    auto* owner = new std::shared_ptr<std::uint8_t[]>(response.body.buffer());
    GBytes* bytes = g_bytes_new_with_free_func(response.body.data(), response.body.size(), release_body, owner);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(response.body.size());
  }
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  // The answer holds its own reference to the stream, so the local one can go.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // WebKit keeps the content type apart from the header list, so it is set there as well as
    // appended below.
    if (lower(name.c_str()) == "content-type") {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

}  // namespace webshell::gtk
