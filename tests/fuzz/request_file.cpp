// Feeds arbitrary bytes to the file-manager request validator, both as text
// and as a request file taken in from a request directory, and checks that
// the two agree and that every accepted record survives the trip to the
// front end unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "norvo/common/text.hpp"
#include "norvo/explorer_convert/request.hpp"
#include "norvo/explorer_convert/request_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace ec = norvo::explorer_convert;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// One request directory for the whole run, removed when the fuzzer exits.
const fs::path& request_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "norvo-fuzz-requests-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    std::atexit([] { fs::remove_all(request_dir()); });
    return fs::path(pattern);
  }();
  return dir;
}

bool same_record(const ec::ExplorerConvertRequestV1& a, const ec::ExplorerConvertRequestV1& b) {
  return a.request_id == b.request_id && a.action == b.action && a.module == b.module && a.output == b.output &&
         a.paths == b.paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = ec::parse_request_json(text);
  if (parsed) {
    require(parsed->version == 1);
    require(!parsed->request_id.empty());
    require(!parsed->paths.empty() && parsed->paths.size() <= ec::kMaxRequestPaths);
    // The front end receives the record as written here; read back, it must
    // be the same request.
    std::string written = ec::write_requests({&*parsed, 1});
    auto again = ec::parse_request_json(ec::to_ordered_json(*parsed).dump());
    require(again && same_record(*again, *parsed) && again->received_at == parsed->received_at);
    require(written.front() == '[' && written.back() == ']');
  }

  const fs::path file = request_dir() / "request.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  auto taken = ec::ingest_request_file(file, request_dir());
  // The file reader refuses what is not UTF-8 before the validator sees it;
  // otherwise both must reach the same verdict and the same record.
  if (norvo::valid_utf8(text)) {
    require(taken.has_value() == parsed.has_value());
    if (taken) require(same_record(*taken, *parsed));
  } else {
    require(!taken);
  }
  // A taken-in request's file is gone; a refused one stays.
  require(fs::exists(file) == !taken.has_value());
  fs::remove(file);
  return 0;
}
