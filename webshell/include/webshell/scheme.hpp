#pragma once
// Custom URI schemes: a handler receives the request and a one-shot responder
// that may be completed from any thread.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webshell/command.hpp"

namespace webshell {

struct SchemeRequest {
  std::string method;                                        // upper case, e.g. "GET"
  std::string uri;                                           // the full request URI
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  Bytes body;
  std::string webview_label;

  // The first header with that (lower-case) name.
  const std::string* header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
  ~SchemeResponder();
  // Sends the response; later calls do nothing. A responder dropped without a
  // response answers 500 with an empty body.
  void respond(SchemeResponse response);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(AppHandle& app, SchemeRequest request, SchemeResponder responder)>;

}  // namespace webshell
