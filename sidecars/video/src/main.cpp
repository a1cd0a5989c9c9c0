/*
 * Starts the sidecar with the video module, or with a default-constructed module when the first
 * argument is "--presets".
 */
#include <string_view>

#include "norvo/sidecar/module_main.hpp"
#include "norvo/video_module/video_module.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--presets") {
    return norvo::sidecar::run_module_main(argc, argv, norvo::sidecar::Module{});
  }
  return norvo::sidecar::run_module_main(argc, argv, norvo::video_module::make_video_module());
}
