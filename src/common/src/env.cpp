/*
 * Copies environment values into owned strings; env_var keeps unset and empty apart, while
 * env_nonempty folds both into an empty result.
 */
#include "norvo/common/env.hpp"

#include <cstdlib>

namespace norvo {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_nonempty(const char* name) {
  auto value = env_var(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace norvo
