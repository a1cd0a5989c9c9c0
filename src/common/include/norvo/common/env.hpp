#pragma once
#include <optional>
#include <string>

namespace norvo {

// The variable's value when it is set (possibly empty).
std::optional<std::string> env_var(const char* name);

// The variable's value when it is set and not empty.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace norvo
