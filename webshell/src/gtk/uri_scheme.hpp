#pragma once
// Glue between WebKit's custom-scheme requests and the shell's own request
// and response records.
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "webshell/scheme.hpp"

namespace webshell::gtk {

// A reference to a scheme request that may travel to other threads; the
// last reference is released on the main thread, where WebKit objects live.
using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;
RequestRef hold_request(WebKitURISchemeRequest* request);

// Method, URI, headers (names in lower case) and body of the request.
SchemeRequest read_scheme_request(WebKitURISchemeRequest* request, std::string webview_label);

// Completes the request. Main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

}  // namespace webshell::gtk
