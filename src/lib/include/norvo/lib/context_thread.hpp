#pragma once
// Runs a function on a short-lived thread with a large stack and waits for it.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace norvo::lib {

inline constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

enum class ThreadFailure { CannotCreate, Failed };

struct ContextThreadError {
  ThreadFailure kind;
  std::string detail;  // the system's error when the thread cannot be created
};

// Runs `build` on a new thread with `stack_size` bytes of stack and joins it
// at once. A throw inside `build` is reported as `Failed`.
std::expected<void, ContextThreadError> run_on_large_stack(const std::function<void()>& build,
                                                           std::size_t stack_size = kContextStackSize);

}  // namespace norvo::lib
