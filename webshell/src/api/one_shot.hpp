#pragma once
// What a one-shot responder holds: the sink that takes the answer and whether
// an answer was given. Command and scheme responders differ only in the type
// of answer they carry.
#include <functional>
#include <mutex>
#include <utility>

namespace webshell::detail {

template <class Answer>
class OneShot {
 public:
  using Sink = std::function<void(Answer)>;

  explicit OneShot(Sink sink) : sink_(std::move(sink)) {}

  // Hands the answer to the sink the first time only. The sink runs outside
  // the lock, so it may take its time or answer again, which does nothing.
  void send(Answer answer) {
    Sink sink;
    {
      std::lock_guard lock(mutex_);
      if (answered_) return;
      answered_ = true;
      sink = std::move(sink_);
    }
    if (sink) sink(std::move(answer));
  }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  mutable std::mutex mutex_;
  Sink sink_;
  bool answered_ = false;
};

}  // namespace webshell::detail
