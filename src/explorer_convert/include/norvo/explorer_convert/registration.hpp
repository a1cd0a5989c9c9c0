#pragma once
// The file-manager registration report. This build registers no file-manager
// shortcuts, so the report is fixed apart from its channel-specific detail.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo::explorer_convert {

struct ExplorerConvertRegistrationState {
  std::string status;
  bool enabled = false;
  bool convert_enabled = false;
  bool catalog_enabled = false;
  bool package_registered = false;
  bool classic_registered = false;
  std::string detail;

  bool operator==(const ExplorerConvertRegistrationState&) const = default;
};

ExplorerConvertRegistrationState unavailable_registration(std::string detail);

// The report for a release channel ("stable", "staging" or "dev").
ExplorerConvertRegistrationState registration_for_channel(std::string_view channel);

// The report as a JSON object whose keys keep the declaration order.
nlohmann::ordered_json to_ordered_json(const ExplorerConvertRegistrationState& report);

// Both registration commands answer the report of the running build's
// channel, as compact JSON text in declaration order; the flags of the set
// command change nothing.
std::string explorer_convert_registration_status();
std::string explorer_convert_set_registration(bool convert_enabled, bool catalog_enabled);

}  // namespace norvo::explorer_convert
