#pragma once
// Reads the build profile (the JSON that scripts/build-profile prints) and
// lays it over the configuration. The front end compiles in the same
// profile, so the product, release channel and data namespace the host
// reports are always the ones the page uses.
#include <filesystem>
#include <string>

#include "webshell/context.hpp"

namespace gen_context {

struct BuildProfile {
  std::string product_name;
  std::string identifier;
  std::string channel;
  std::string app_data_namespace;
};

// Throws std::runtime_error naming the file and field when the profile is
// not a JSON object with these fields as non-empty strings.
BuildProfile read_profile(const std::filesystem::path& file);

// The profile's product name and identifier replace the configured ones;
// its channel and namespace become the "norvoSuite" plugin settings.
void apply_profile(const BuildProfile& profile, webshell::Context& context);

}  // namespace gen_context
