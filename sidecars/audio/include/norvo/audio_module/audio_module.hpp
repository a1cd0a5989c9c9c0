#pragma once
#include <memory>

#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

// The audio module's command table, with the state its commands share.
// The returned module keeps that state alive.
sidecar::Module make_audio_module();

}  // namespace norvo::audio_module
