#include <string_view>

#include "norvo/picture_module/picture_module.hpp"
#include "norvo/sidecar/module_main.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--presets") {
    // The preset service needs none of the picture engines.
    return norvo::sidecar::run_module_main(argc, argv, norvo::sidecar::Module{});
  }
  return norvo::sidecar::run_module_main(argc, argv, norvo::picture_module::make_picture_module(argv[0]));
}
