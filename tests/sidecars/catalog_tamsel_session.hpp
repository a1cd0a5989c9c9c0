#pragma once
// The catalog module paired with a stand-in archive service for a test: the
// module reaches the stand-in through the test build's environment
// overrides, and every call the stand-in sees is held to the protocol file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalog_save_session.hpp"
#include "tamsel_stand_in.hpp"
#include "support/test_paths.hpp"

namespace norvo::test {

inline std::map<std::string, std::string> tamsel_environment(const TamselStandIn& service) {
  return {{"NORVO_TEST_TAMSEL_ORIGIN", service.origin()}, {"NORVO_TEST_TAMSEL_CA_FILE", service.ca_file().string()}};
}

// Pairs `module` through the device-code flow and gives the credential of
// the approval.
inline Json paired_credential(CatalogModule& module, TamselStandIn& service) {
  auto started = module.ok("tamsel_start_pairing", {{"serverUrl", service.origin()}});
  EXPECT_EQ(started["status"], "pending");
  EXPECT_TRUE(service.approve(started.value("userCode", "")));
  auto approved = module.ok("tamsel_poll_pairing", Json::object());
  EXPECT_EQ(approved["status"], "approved") << approved.dump();
  return approved.value("credential", Json());
}

// Runs every archive command once with a successful answer, for the check
// that the module's answers together cover the contract.
inline void cover_tamsel_commands(const std::filesystem::path& dir) {
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir / "tamsel-home", tamsel_environment(service));
  Json credential = paired_credential(module, service);
  module.ok("tamsel_set_session", {{"credential", credential}});
  module.ok("tamsel_get_account", Json::object());
  module.ok("tamsel_start_pairing", {{"serverUrl", service.origin()}});
  module.ok("tamsel_cancel_pairing", Json::object());
  auto album = module.ok("tamsel_create_album", {{"title", "Family"}});
  module.ok("tamsel_list_albums", Json::object());
  std::string original = service.add_original(album["id"], "a.txt", "", "archived");
  module.ok("tamsel_list_originals", {{"collectionId", album["id"]}});
  std::filesystem::create_directories(dir / "restore");
  auto folder = folder_destination(module, dir / "restore");
  auto pull = module.ok("tamsel_start_pull", {{"collectionId", album["id"]},
                                              {"originalIds", {original}},
                                              {"destinationPath", folder["path"]},
                                              {"directoryIdentity", folder["directoryIdentity"]}});
  module.ok("tamsel_pause_pull", {{"id", pull["id"]}});
  module.ok("tamsel_get_pull", {{"id", pull["id"]}});
  module.ok("tamsel_resume_pull", {{"id", pull["id"]}});
  module.ok("tamsel_list_pull_items", {{"id", pull["id"]}, {"offset", 0}, {"limit", 50}});
  module.ok("tamsel_disconnect", Json::object());
  EXPECT_TRUE(service.violations().empty());
}

}  // namespace norvo::test
