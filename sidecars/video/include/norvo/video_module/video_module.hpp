#pragma once
#include "norvo/sidecar/command.hpp"

namespace norvo::video_module {

// The video module's command table and engines.
sidecar::Module make_video_module();

}  // namespace norvo::video_module
