// Starts one child the way the AI connection starts automation-API
// processes, prints its process id, and ends in the way the first argument
// names: "exit" (a normal exit, running exit handlers) or "crash" (ended
// without them). The test that runs it checks that the child died with it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "norvo/ai_connection/child_process.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  norvo::ai_connection::LaunchSpec spec;
  spec.program = argv[2];
  spec.args = {"--api", "--port=0"};
  spec.env = {{"NORVO_AUTOMATION_API_TOKEN", std::string(64, 'a')}};
  auto child = norvo::ai_connection::launch(spec);
  if (!child) return 3;
  std::printf("%u\n", (*child)->pid());
  std::fflush(stdout);
  if (std::string(argv[1]) == "exit") std::exit(0);
  ::_exit(0);
}
