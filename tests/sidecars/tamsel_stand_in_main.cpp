// The stand-in Tamsel archive service as a program of its own, for harnesses
// that drive the real application (the end-to-end tests). A test build of the
// catalog module takes its origin and certificate authority through
// NORVO_TEST_TAMSEL_ORIGIN and NORVO_TEST_TAMSEL_CA_FILE.
//
// Standard output carries one JSON object a line: first {"origin", "caFile"}
// once it listens. The harness steers it over HTTPS through its "/test/..." endpoints (approving a
// pairing code, adding originals, thawing one, faults). It serves until its
// standard input closes, then prints {"violations": [...]}: every request or
// answer that broke contracts/tamsel-service.json.
#include <iostream>
#include <string>

#include "tamsel_stand_in.hpp"
#include "support/test_paths.hpp"

int main(int argc, char** argv) {
  std::string contracts = argc > 1 ? argv[1] : test_paths::contracts_dir;
  norvo::test::TamselStandIn service(contracts);
  std::cout << nlohmann::json{{"origin", service.origin()}, {"caFile", service.ca_file().string()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::cout << nlohmann::json{{"violations", service.violations()}}.dump() << std::endl;
  return 0;
}
