#include "webshell/scheme.hpp"

#include "one_shot.hpp"

namespace webshell {

const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

struct SchemeResponder::State : detail::OneShot<SchemeResponse> {
  using OneShot::OneShot;
};

SchemeResponder::SchemeResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

SchemeResponder::~SchemeResponder() {
  if (state_) respond(SchemeResponse{500, {}, {}});
}

void SchemeResponder::respond(SchemeResponse response) {
  if (state_) state_->send(std::move(response));
}

}  // namespace webshell
