/*
 * Holds the pending convert requests in arrival order, with no id queued twice. Pushing, draining
 * and removing each run as one callback on the guarded vector through with_queue, so a check and
 * the change that depends on it cannot be split by another caller. If access to the vector fails,
 * the process aborts.
 */
#include "norvo/explorer_convert/queue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace norvo::explorer_convert {

namespace {

// A queue whose earlier holder failed mid-change cannot be trusted; the
// process stops rather than hand half-made requests to the front end.
[[noreturn]] void unusable_queue() {
  std::fputs("explorer convert mutex\n", stderr);
  std::abort();
}

template <class Fn>
auto with_queue(ExplorerConvertState& state, Fn&& fn) {
  auto result = state.requests.with(std::forward<Fn>(fn));
  if (!result) unusable_queue();
  return std::move(*result);
}

}  // namespace

bool push_request(ExplorerConvertState& state, ExplorerConvertRequestV1 request) {
  return with_queue(state, [&](std::vector<ExplorerConvertRequestV1>& queue) {
    bool known = std::any_of(queue.begin(), queue.end(),
                             [&](const auto& queued) { return queued.request_id == request.request_id; });
    // The first request with an id wins: pushing ids A, B, A leaves A, B, and the third call
    // returns false.
    if (!known) queue.push_back(std::move(request));
    return !known;
  });
}

std::vector<ExplorerConvertRequestV1> take_all(ExplorerConvertState& state) {
  // Emptied in the same step as it is read, so a request pushed meanwhile lands in the next batch
  // and is not lost.
  return with_queue(state, [](std::vector<ExplorerConvertRequestV1>& queue) { return std::exchange(queue, {}); });
}

void remove_request(ExplorerConvertState& state, std::string_view request_id) {
  with_queue(state, [&](std::vector<ExplorerConvertRequestV1>& queue) {
    return std::erase_if(queue, [&](const auto& queued) { return queued.request_id == request_id; });
  });
}

}  // namespace norvo::explorer_convert
