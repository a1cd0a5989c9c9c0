#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar::presets {

namespace {

// The schemas of every preset operation, from contracts/preset-settings.json
// (its "$comment" describes the building blocks).
constexpr const char* kSchemas =
#include "preset_settings.inc"
    ;

}  // namespace

const Json& settings_schemas() {
  static const Json schemas = Json::parse(kSchemas);
  return schemas;
}

}  // namespace norvo::sidecar::presets
