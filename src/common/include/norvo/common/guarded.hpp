#pragma once
// A value behind a mutex that becomes unusable for good when a holder fails
// (throws) while holding it, so later users can refuse to act on a half-made
// change instead of reading it.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace norvo {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs `fn` with the value under the lock. Empty when the lock was made
  // unusable earlier; a throw from `fn` makes it unusable and propagates.
  template <class Fn>
  auto with(Fn&& fn) -> std::optional<std::invoke_result_t<Fn, T&>>
  requires(!std::is_void_v<std::invoke_result_t<Fn, T&>>) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
      return std::forward<Fn>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The same for functions that return nothing: false when unusable.
  template <class Fn>
  bool with(Fn&& fn) requires(std::is_void_v<std::invoke_result_t<Fn, T&>>) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<Fn>(fn)(value_);
      return true;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool usable() const {
    std::lock_guard lock(mutex_);
    return !poisoned_;
  }

  // For tests of the unusable path.
  void poison_for_test() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace norvo
