#pragma once
// The queue of validated file-manager requests waiting for the front end.
// Nothing is persisted: requests still queued when the suite quits are lost
// (their files are already gone).
#include <string_view>
#include <vector>

#include "norvo/common/guarded.hpp"
#include "norvo/explorer_convert/request.hpp"

namespace norvo::explorer_convert {

struct ExplorerConvertState {
  // Pending requests in arrival order; no two share a request id. The lock
  // is held only for the list operation itself, never for file work.
  Guarded<std::vector<ExplorerConvertRequestV1>> requests;
};

// Appends unless a request with the same id is already queued (the first
// one wins). Returns whether it was appended.
bool push_request(ExplorerConvertState& state, ExplorerConvertRequestV1 request);

// Takes every queued request out, in arrival order.
std::vector<ExplorerConvertRequestV1> take_all(ExplorerConvertState& state);

// Removes every queued request with this id (compared byte for byte).
void remove_request(ExplorerConvertState& state, std::string_view request_id);

}  // namespace norvo::explorer_convert
