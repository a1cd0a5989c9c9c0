#pragma once
// The catalog's archive commands: pairing this computer with Tamsel, the
// session, the account, albums and their originals, and pulls (restores)
// of originals into a local folder.
#include <memory>
#include <string>

#include "save_files.hpp"
#include "save_work.hpp"
#include "tamsel_service.hpp"

namespace norvo::catalog_module {

// The token of this run's session, or the sentence why no call can be made
// (no service in this build, or not connected).
std::expected<std::string, std::string> tamsel_token(tamsel::Service& service);

void add_tamsel_commands(sidecar::Module& module, const std::shared_ptr<tamsel::Service>& service);
void add_tamsel_pull_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work,
                              const std::shared_ptr<tamsel::Service>& service);
struct UploadOutcome {
  bool verified = false;  // the service confirmed the file's size and SHA-256
  std::string error;      // why this file was not counted
  // Set when no file can be uploaded now (no connection, no answer): the
  // save pauses with it and this file stays to do.
  std::string pause_sentence;
};

// Uploads one source file into an album under `relative_target`
// ("folder/name.ext"); it counts only when the service's receipt gives the
// size and SHA-256 this side read.
UploadOutcome upload_verified(tamsel::Service& service, const std::string& album_id, const std::string& source,
                              const std::string& relative_target, const std::string& expected_sha,
                              const std::atomic<bool>& stop);

// Pulls a killed process left running become paused.
void settle_interrupted_pulls(SaveWork& work);

}  // namespace norvo::catalog_module
