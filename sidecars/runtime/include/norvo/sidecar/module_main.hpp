#pragma once
#include "norvo/sidecar/command.hpp"

namespace norvo::sidecar {

// The whole `main` of a module executable: "--gui" serves the line protocol,
// "--presets" answers one preset request, "--api --port=N" serves the
// automation API; anything else prints usage to standard error and fails.
int run_module_main(int argc, char** argv, const Module& module);

}  // namespace norvo::sidecar
