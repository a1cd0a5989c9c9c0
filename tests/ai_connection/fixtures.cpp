/*
 * Gives the tests folders of runnable module scripts and states that are really paired. A folder
 * lasts as long as its ModuleDir object, and pairing runs review before approve, because approving
 * without a review is refused.
 */
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "norvo/ai_connection/api_processes.hpp"
#include "norvo/ai_connection/pairing.hpp"
#include "test_certificates.hpp"
#include "support/test_paths.hpp"

namespace norvo::ai_connection::testing {

ModuleDir::ModuleDir() : dir_(make_temp_dir()) {}

ModuleDir::~ModuleDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

void ModuleDir::install(const std::string& name, const std::string& flags) {
  std::filesystem::path file = dir_ / name;
  {
    std::ofstream out(file);
    out << "#!/bin/sh\nexec '" << test_paths::api_stand_in << "' " << flags << " \"$@\"\n";
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

void ModuleDir::install_all(const std::string& flags) {
  for (const char* name :
       {"norvo-audio-sidecar", "norvo-picture-sidecar", "norvo-video-sidecar", "norvo-organize-sidecar"}) {
    install(name, flags);
  }
}

std::string pairing_code(char digit) { return std::string(64, digit); }

// A failed ASSERT returns only from this helper, so the calling test carries on.
void pair_device(AiConnectionState& state, const std::string& code) {
  auto reviewed = ai_connection_review(state, code);
  ASSERT_TRUE(reviewed) << reviewed.error();
  auto approved = ai_connection_approve(state);
  ASSERT_TRUE(approved) << approved.error();
}

Json request(const std::string& method, const std::string& path, const std::string& media) {
  return Json{{"method", method}, {"path", path}, {"mediaType", media}};
}

std::size_t api_process_count(AiConnectionState& state) {
  std::size_t count = 0;
  state.apis->with([&](ApiProcesses& all) { count = all.size(); });
  return count;
}

}  // namespace norvo::ai_connection::testing
