#pragma once
// Commands that exist only for the benchmarks: a module started with
// NORVO_BENCH_COMMANDS=1 in its environment also answers
// "bench_progress_stream", which writes a steady stream of progress events so
// the front end's progress path can be measured against a known load.
#include <cstdint>

#include "norvo/sidecar/command.hpp"

namespace norvo::sidecar {

struct ProgressStream {
  std::int64_t count = 0;  // events to write
  std::int64_t rate = 0;   // events per second
};

// The stream a payload asks for, with its figures clamped to what a
// benchmark can sensibly want; a payload that is not an object asks for none.
ProgressStream read_progress_stream(const Json& payload);

// Writes `stream.count` "convert-progress" events at `stream.rate` per second
// ({"completed": i, "total": count}, i rising from 1) and answers with the
// number written and the time it took.
CommandResult run_progress_stream(const ProgressStream& stream, CommandContext& context);

// Adds the commands above when the environment asks for them.
void add_bench_commands(Module& module);

}  // namespace norvo::sidecar
