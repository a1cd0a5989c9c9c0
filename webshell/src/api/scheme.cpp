#include "webshell/scheme.hpp"

#include <mutex>

namespace webshell {

const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

struct SchemeResponder::State {
  std::mutex mutex;
  Sink sink;
  bool answered = false;
};

SchemeResponder::SchemeResponder(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

SchemeResponder::~SchemeResponder() {
  if (state_) respond(SchemeResponse{500, {}, {}});
}

void SchemeResponder::respond(SchemeResponse response) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(std::move(response));
}

}  // namespace webshell
