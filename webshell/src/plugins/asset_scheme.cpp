// The `asset` scheme: local files for the page's media, image and fetch
// requests, answered on the blocking pool.
#include <memory>

#include "asset_request.hpp"
#include "webshell/acl.hpp"
#include "webshell/scopes.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/plugins.hpp"
#include "webshell/runtime.hpp"

namespace webshell {

namespace {

bool any_glob(const Json& scope, const char* key, const std::string& path) {
  auto list = scope.find(key);
  if (list == scope.end() || !list->is_array()) return false;
  for (const auto& pattern : *list) {
    if (pattern.is_string() && webshell::glob_match(pattern.get_ref<const std::string&>(), path, false)) return true;
  }
  return false;
}

bool asset_scope_allows(const Json& scope, const std::string& path) {
  if (!scope.is_object()) return false;
  return any_glob(scope, "allow", path) && !any_glob(scope, "deny", path);
}

// The page's origin may read the answer (a media element captured for the
// visualiser, a fetch of a file's first bytes); other origins may not.
std::string allowed_origin(const Context& context, const SchemeRequest& request) {
  const std::string* origin = request.header("origin");
  if (origin == nullptr) return {};
  if (*origin == "app://localhost") return *origin;
  if (context.dev_build && !context.dev_url.empty() && context.dev_url.starts_with(*origin) &&
      (context.dev_url.size() == origin->size() || context.dev_url[origin->size()] == '/')) {
    return *origin;
  }
  return {};
}

}  // namespace

void asset_scheme_handler(AppHandle& app, SchemeRequest request, SchemeResponder responder) {
  auto path = plugins::asset_path_from_uri(request.uri);
  const Context& context = app.context();
  std::string origin = allowed_origin(context, request);
  if (!path || !asset_scope_allows(context.asset_scope, std::filesystem::path(*path).lexically_normal().string())) {
    SchemeResponse refused;
    refused.status = 403;
    refused.headers = {{"Content-Type", "text/plain"}};
    if (!origin.empty()) refused.headers.emplace_back("Access-Control-Allow-Origin", origin);
    return responder.respond(std::move(refused));
  }
  auto shared = std::make_shared<SchemeResponder>(std::move(responder));
  task_runtime().spawn_blocking([shared, request = std::move(request), path = *path, origin]() {
    SchemeResponse response;
    try {
      response = plugins::serve_asset_file(request, std::filesystem::path(path).lexically_normal().string());
    } catch (const std::bad_alloc&) {
      response.status = 500;
    }
    if (!origin.empty()) {
      response.headers.emplace_back("Access-Control-Allow-Origin", origin);
      // The page's reads are cross-origin; without this the total size in a
      // partial answer stays hidden from it, and long media cannot be read
      // in pieces.
      response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range");
    }
    shared->respond(std::move(response));
  });
}

}  // namespace webshell
