#pragma once
// The end-to-end test hooks of a test build. A release build compiles the
// same file without NORVO_E2E_HOOKS and routes none of them.
#include <vector>

#include "norvo/lib/router.hpp"

namespace norvo::lib {

// Appends the test hooks' rows when this build has them.
void add_test_build_routes(std::vector<Route>& table);

// Whether this build routes the test hooks.
bool has_test_build_routes();

}  // namespace norvo::lib
