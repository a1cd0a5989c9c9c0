#pragma once
// The request a file-manager integration hands over in a request file: its
// validator, the shipped convert outputs, and the writer that gives the
// validated records to the front end.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::explorer_convert {

inline constexpr std::size_t kRequestSizeCap = 1'048'576;
inline constexpr std::size_t kMaxRequestPaths = 10'000;

struct ExplorerConvertOutput {
  std::string kind;
  std::string id;

  bool operator==(const ExplorerConvertOutput&) const = default;
};

struct ExplorerConvertRequestV1 {
  std::uint32_t version = 1;
  std::string request_id;
  std::string action;
  std::string module;
  ExplorerConvertOutput output;
  std::vector<std::string> paths;
  std::string received_at;

  bool operator==(const ExplorerConvertRequestV1&) const = default;
};

// The validated record, or the one sentence that says why the text was
// refused.
std::expected<ExplorerConvertRequestV1, std::string> parse_request_json(std::string_view text);

// A module's shipped convert output ids in their fixed order; empty for an
// unknown module (names are case-sensitive).
std::optional<std::span<const std::string_view>> output_ids_for_module(std::string_view module);
std::optional<std::string_view> expected_kind(std::string_view module);

// The record as a JSON object whose keys keep the declaration order.
nlohmann::ordered_json to_ordered_json(const ExplorerConvertRequestV1& request);

// The compact JSON array of the records, keys in declaration order.
std::string write_requests(std::span<const ExplorerConvertRequestV1> requests);

}  // namespace norvo::explorer_convert
