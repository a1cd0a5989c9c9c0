// The picture module process. Its media commands arrive with their own
// work; until then it speaks the protocol and answers every command.
#include "norvo/sidecar/bench_commands.hpp"
#include "norvo/sidecar/module_main.hpp"

int main(int argc, char** argv) {
  norvo::sidecar::Module module;
  module.id = "pictures";
  module.display_name = "picture";
  // The progress benchmark streams through the picture process, whose
  // progress the front end wires up at start.
  norvo::sidecar::add_bench_commands(module);
  return norvo::sidecar::run_module_main(argc, argv, module);
}
