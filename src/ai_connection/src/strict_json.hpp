#pragma once
// Compact JSON with sorted keys for bytes that are signed or digested: text
// that cannot be written faithfully (invalid UTF-8) is refused rather than
// replaced, so two different values never give the same bytes.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::ai_connection {

inline std::optional<std::string> write_exact_json(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace norvo::ai_connection
