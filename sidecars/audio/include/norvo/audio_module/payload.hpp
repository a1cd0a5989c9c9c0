#pragma once
// Forgiving readers for command payloads: a missing field or one of the
// wrong type gives the fallback, so a sloppy request never throws.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::audio_module {

inline std::string text_of(const nlohmann::json& object, const char* key, const std::string& fallback = "") {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline double number_of(const nlohmann::json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_number() && std::isfinite(it->get<double>()) ? it->get<double>() : fallback;
}

inline bool flag_of(const nlohmann::json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace norvo::audio_module
