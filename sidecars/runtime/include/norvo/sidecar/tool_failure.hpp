#pragma once
// Why an outside tool (FFmpeg) did not finish, as one sentence for the
// person. FFmpeg's log mixes stream descriptions, tag lines and progress with
// its errors, so its last line is often noise; its ending is classified
// instead.
#include <string>
#include <string_view>

#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::sidecar {

// The sentence for a run that ended by a signal or with a non-zero status.
// `output_folder` names the folder the tool was writing into.
std::string describe_tool_failure(const ToolRun& run, const std::string& output_folder);

// The last line of a tool's log that reads as an error: never a banner,
// stream, tag or progress line. Empty when there is none.
std::string last_meaningful_log_line(std::string_view log);

}  // namespace norvo::sidecar
