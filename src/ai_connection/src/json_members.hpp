#pragma once
// Reading members of request and answer objects whose shape is not trusted.
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::ai_connection {

// The member `key` of `object`, or null when `object` is not an object or
// has no such member.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member `key` when it is a JSON string, else null.
inline const std::string* string_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace norvo::ai_connection
