#pragma once
// The saved-preset paths of the automation API. They share the preset
// library with the "--presets" mode, limited to the module's own operations
// (those whose name starts with the module id and a dot), so the audio API
// never lists, saves or describes a video preset.
#include <string>
#include <vector>

#include "norvo/sidecar/api/response.hpp"

namespace norvo::sidecar::api {

// "/presets": the saved presets a job request may name by `presetId`.
ApiResponse job_presets(const std::vector<std::string>& operations);
// "/operation-presets": every saved preset of the module, or of one of its
// operations when the request names `operation`.
ApiResponse operation_presets(const std::string& module_id, const Json& request);
// "/operation-presets/schema": the settings schema of the module's
// operations, or of the one named by `operation`.
ApiResponse operation_preset_schema(const std::string& module_id, const Json& request);
// "/operation-presets/save": {"preset"} stored, answered with the stored one.
ApiResponse save_operation_preset(const std::string& module_id, const Json& request);
// "/operation-presets/validate": {"preset"} or {"file"} checked, nothing stored.
ApiResponse validate_operation_preset(const std::string& module_id, const Json& request);

}  // namespace norvo::sidecar::api
