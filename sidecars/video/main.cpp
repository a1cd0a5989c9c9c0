// The video module process. Its media commands arrive with their own
// work; until then it speaks the protocol and answers every command.
#include "norvo/sidecar/module_main.hpp"

int main(int argc, char** argv) {
  norvo::sidecar::Module module;
  module.id = "video";
  module.display_name = "video";
  return norvo::sidecar::run_module_main(argc, argv, module);
}
