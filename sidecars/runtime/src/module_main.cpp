#include "norvo/sidecar/module_main.hpp"

#include <signal.h>

#include <cstdio>
#include <string_view>

#include "norvo/sidecar/api/server.hpp"
#include "norvo/sidecar/line_server.hpp"
#include "norvo/sidecar/presets.hpp"

namespace norvo::sidecar {

int run_module_main(int argc, char** argv, const Module& module) {
  // A front end that goes away must not kill us mid-write; the failed write
  // is noticed instead and the end of standard input stops the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view mode = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  if (mode == "--gui") return serve_lines(module);
  if (mode == "--presets") return presets::run_preset_mode();
  if (mode == "--api") return api::run_api_mode(argc, argv, module);
  std::fprintf(stderr, "usage: %s --gui | --presets | --api --port=N\n", argc > 0 ? argv[0] : "module");
  return 2;
}

}  // namespace norvo::sidecar
