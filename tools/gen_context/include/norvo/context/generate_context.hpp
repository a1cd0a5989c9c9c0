#pragma once
// The compiled application context of this build, generated from config/
// and the front end's dist/ when the host is built.
#include "webshell/context.hpp"

namespace norvo::context {

// Builds the whole context from constant data. Building the nested tables
// takes a deep stack: call it on the 8 MiB start-up thread.
webshell::Context generate_context();

}  // namespace norvo::context
