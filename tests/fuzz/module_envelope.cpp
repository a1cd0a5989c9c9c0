// Feeds arbitrary bytes to a module's "--gui" reader as if the page had
// written them: the stream is cut into lines (with a small line limit, so
// oversized lines are explored too), and each line is read as an envelope.
// The first input byte picks how many bytes each read returns. Checks that
// every line that names a readable request id as a command gets one answer's
// worth of material, and that the reader never keeps more than a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/envelope.hpp"
#include "norvo/sidecar/line_splitter.hpp"

namespace {

namespace sc = norvo::sidecar;

constexpr std::size_t kFuzzLineLimit = 4096;

void check_line(std::string_view line) {
  if (line.size() > kFuzzLineLimit) std::abort();  // the splitter let a long line through
  sc::IncomingLine incoming = sc::read_incoming_line(line);
  if (auto* command = std::get_if<sc::CommandEnvelope>(&incoming)) {
    // What is answered is written back out; that must never throw.
    (void)sc::response_line(command->request_id, command->command, command->payload, "");
    (void)norvo::to_compact_json(command->payload);
  } else if (auto* unanswerable = std::get_if<sc::UnanswerableCommand>(&incoming)) {
    if (unanswerable->reason.empty()) std::abort();  // every refusal says why
    (void)sc::response_line(unanswerable->request_id, "", std::nullopt, unanswerable->reason);
  }
  (void)sc::unreadable_reason(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  sc::LineSplitter splitter(kFuzzLineLimit);
  auto oversized = [](std::string_view head) {
    if (head.size() > sc::kOversizedHeadBytes) std::abort();
    (void)sc::top_level_string(head, "requestId");
  };
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, chunk);
    bytes.remove_prefix(piece.size());
    splitter.feed(piece, check_line, oversized);
  }
  return 0;
}
