#include "norvo/audio_module/audio_module.hpp"
#include "norvo/sidecar/module_main.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--presets") {
    // The preset service needs none of the audio state.
    return norvo::sidecar::run_module_main(argc, argv, norvo::sidecar::Module{});
  }
  return norvo::sidecar::run_module_main(argc, argv, norvo::audio_module::make_audio_module());
}
