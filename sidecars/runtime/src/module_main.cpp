#include "norvo/sidecar/module_main.hpp"

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <string_view>

#include "norvo/sidecar/api/server.hpp"
#include "norvo/sidecar/line_server.hpp"
#include "norvo/sidecar/presets.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::sidecar {

int run_module_main(int argc, char** argv, const Module& module) {
  // A front end that goes away must not kill us mid-write; the failed write
  // is noticed instead and the end of standard input stops the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Work runs on many threads, each with its own heap. Left to adjust
  // itself, the allocator raises its large-block size each time a large
  // block is freed, after which such blocks (a saved job record, a long
  // reply) stay in the threads' heaps and keep each one's top at its
  // largest: a long batch held on to about ten megabytes per worker after it
  // ended. A fixed size keeps large blocks mapped on their own, returned to
  // the system when freed, and lets each heap shrink again.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe): no other thread exists yet.
  std::string_view mode = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  if ((mode == "--gui" || mode == "--api") && !module.id.empty()) {
    // Temporary files that an earlier process of this module left when it
    // was killed are removed before any new work starts.
    if (auto dir = module_state_dir(module.id)) {
      TempNames::instance().open(*dir / "temp-names");
      if (auto removed = TempNames::instance().sweep_orphans(); removed > 0) {
        std::fprintf(stderr, "removed %zu temporary files left by an earlier run\n", removed);
      }
    }
    if (module.on_start) module.on_start();
  }
  if (mode == "--gui") return serve_lines(module);
  if (mode == "--presets") return presets::run_preset_mode();
  if (mode == "--api") return api::run_api_mode(argc, argv, module);
  std::fprintf(stderr, "usage: %s --gui | --presets | --api --port=N\n", argc > 0 ? argv[0] : "module");
  return 2;
}

}  // namespace norvo::sidecar
