#pragma once
#include <string>

namespace norvo {

// The C library's description of an errno value, e.g. "No such file or
// directory". Unlike std::strerror it is safe to call from any thread.
std::string error_text(int error);

}  // namespace norvo
