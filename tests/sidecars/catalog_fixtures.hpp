#pragma once
// Payloads and file contents the catalog's detector and apply tests share.
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::test {

inline nlohmann::json detectors_on(std::initializer_list<const char*> on) {
  nlohmann::json categories = {{"dedupe", false},      {"junk", false},     {"loudness", false},
                               {"trimSilence", false}, {"metadata", false}, {"rename", false}};
  for (const char* key : on) categories[key] = true;
  return categories;
}

// A detector scan of every file below `root`.
inline nlohmann::json scan_everything(const std::filesystem::path& root, const nlohmann::json& categories) {
  return {{"paths", {root.string()}}, {"recursive", true}, {"includeAllFiles", true}, {"categories", categories}};
}

inline std::string random_content(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

}  // namespace norvo::test
