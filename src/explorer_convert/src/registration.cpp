/*
 * Reports the state of the File Explorer commands, with the status "unavailable" on every path and
 * a detail text chosen by release channel. Both commands take the same way: channel to report,
 * report to ordered JSON, JSON to text.
 */
#include "norvo/explorer_convert/registration.hpp"

#include "norvo/sidecar_env/release_channel.hpp"

namespace norvo::explorer_convert {

ExplorerConvertRegistrationState unavailable_registration(std::string detail) {
  ExplorerConvertRegistrationState report;
  report.status = "unavailable";
  report.detail = std::move(detail);
  return report;
}

ExplorerConvertRegistrationState registration_for_channel(std::string_view channel) {
  // The match is exact; any other channel name, an empty one included, gets the release
  // explanation below.
  if (channel == "stable") return unavailable_registration("File Explorer Convert to is a Windows-only command.");
  return unavailable_registration(
      "File Explorer shortcuts belong to the Norvo Suite release; staging and dev builds do not add or remove "
      "them.");
}

nlohmann::ordered_json to_ordered_json(const ExplorerConvertRegistrationState& report) {
  // An ordered object keeps insertion order, so moving a line below changes the text callers
  // receive.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = report.status;
  out["enabled"] = report.enabled;
  out["convertEnabled"] = report.convert_enabled;
  out["catalogEnabled"] = report.catalog_enabled;
  out["packageRegistered"] = report.package_registered;
  out["classicRegistered"] = report.classic_registered;
  out["detail"] = report.detail;
  return out;
}

std::string explorer_convert_registration_status() {
  return to_ordered_json(registration_for_channel(sidecar_env::release_channel().channel)).dump();
}

// Answers with the current status and changes nothing, so true and false give the same text.
std::string explorer_convert_set_registration(bool convert_enabled, bool catalog_enabled) {
  (void)convert_enabled;
  (void)catalog_enabled;
  return explorer_convert_registration_status();
}

}  // namespace norvo::explorer_convert
