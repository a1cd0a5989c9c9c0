// The stand-in AI connection service as a program of its own, for harnesses
// that drive the real host (for example the end-to-end tests). The host of a
// test build takes the origin and the certificate authority through
// NORVO_TEST_AI_SERVICE_ORIGIN and NORVO_TEST_AI_SERVICE_CA_FILE.
//
// Standard output carries one JSON object a line: first {"origin", "caFile"},
// then {"received": {"path", "body"}} for every call the service receives and
// {"queued": <command>} once an assistant command has been queued.
// Standard input takes assistant commands for polls, one JSON value a line;
// the program serves until its standard input closes.
#include <iostream>
#include <mutex>
#include <string>

#include "stand_in_service.hpp"

namespace {

std::mutex output_mutex;

void print(const nlohmann::json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump() << std::endl;
}

}  // namespace

int main() {
  using norvo::ai_connection::testing::ReceivedCall;
  norvo::ai_connection::testing::StandInService service;
  service.observe([](const ReceivedCall& call) {
    print({{"received", {{"path", call.path}, {"body", call.body}}}});
  });
  print({{"origin", service.origin()}, {"caFile", service.ca_file()}});
  std::string line;
  while (std::getline(std::cin, line)) {
    auto command = nlohmann::json::parse(line, nullptr, false);
    if (command.is_discarded()) continue;
    service.queue_command(command);
    print({{"queued", command}});
  }
  return 0;
}
