#pragma once
// One answer of the automation API: a status and one JSON value. Refusals
// share one body shape, {"error": {"code", "message"}}, so the assistant can
// read every one the same way.
#include <string>

#include <nlohmann/json.hpp>

#include "norvo/sidecar/job_engine.hpp"

namespace norvo::sidecar::api {

using Json = nlohmann::json;

struct ApiResponse {
  int status = 200;
  Json body = Json::object();
};

ApiResponse error_response(int status, const std::string& code, const std::string& message);
ApiResponse error_response(const ApiError& error);

}  // namespace norvo::sidecar::api
