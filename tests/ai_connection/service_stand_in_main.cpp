// The stand-in AI connection service as a program of its own, for harnesses
// that drive the real host (for example the end-to-end tests): it prints one
// JSON line with its origin and the file of its certificate authority, then
// serves until its standard input closes. The host of a test build takes the
// two through NORVO_TEST_AI_SERVICE_ORIGIN and NORVO_TEST_AI_SERVICE_CA_FILE.
// Assistant commands for polls are read as JSON lines from standard input.
#include <cstdio>
#include <iostream>
#include <string>

#include "stand_in_service.hpp"

int main() {
  norvo::ai_connection::testing::StandInService service;
  std::cout << nlohmann::json{{"origin", service.origin()}, {"caFile", service.ca_file()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto command = nlohmann::json::parse(line, nullptr, false);
    if (!command.is_discarded()) service.queue_command(std::move(command));
  }
  return 0;
}
