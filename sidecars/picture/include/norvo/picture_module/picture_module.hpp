#pragma once
#include "norvo/sidecar/command.hpp"

namespace norvo::picture_module {

// The picture module's command table, engines and automation-API jobs.
sidecar::Module make_picture_module(const char* argv0);

}  // namespace norvo::picture_module
