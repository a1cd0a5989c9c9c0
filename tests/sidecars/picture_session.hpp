#pragma once
// The picture module for a test, its lines held to the picture contract.
// Pictures are made at test time with ImageMagick's command-line tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "contract_lines.hpp"
#include "module_session.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {

inline const ModuleContract& picture_contract() {
  static const ModuleContract loaded("picture-module.schema.json");
  return loaded;
}

// `convert` with its arguments (ImageMagick 6).
inline void magick(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"convert"};
  command.insert(command.end(), args.begin(), args.end());
  run_capture(command);
}

class PictureSession : public ModuleSession {
 protected:
  PictureSession() : ModuleSession("norvo-picture-sidecar", picture_contract()) {}

  Json scan(const std::vector<std::string>& paths) {
    return ok("scan_images", {{"paths", paths}, {"recursive", true}})["files"];
  }
};

}  // namespace norvo::test
