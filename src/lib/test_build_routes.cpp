/*
 * Adds three routes for end-to-end tests when NORVO_E2E_HOOKS is defined: two pass values from the
 * test to the page as events, and the third reports a folder path. Without the macro the same two
 * functions still exist but add nothing and answer false, so callers need no conditional code.
 * Each path through a handler answers its call once, by reject or by resolve.
 */
#include "test_build_routes.hpp"

#include <filesystem>

#include <cctype>
#include "webshell/context.hpp"

namespace norvo::lib {

#ifdef NORVO_E2E_HOOKS

namespace {

using webshell::AppHandle;
using webshell::CommandCall;
using webshell::Json;

// The page's convert wizard listens for these; only a test build emits them.
constexpr const char* kImportSourcesEvent = "e2e://import-sources";
constexpr const char* kSetOutputPathEvent = "e2e://set-output-path";

}  // namespace

void add_test_build_routes(std::vector<Route>& table) {
  table.push_back({"e2e_import_source_paths", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto paths = webshell::arg_json(call, "paths");
                     if (!paths) {
                       call.responder.reject(paths.error());
                       return;
                     }
                     // The argument may hold any kind of JSON value, so its shape is checked
                     // before the loop treats it as a list.
                     if (!paths->is_array()) {
                       call.responder.reject(webshell::argument_error(call, "paths", "expected a list of paths"));
                       return;
                     }
                     Json kept = Json::array();
                     for (const Json& path : *paths) {
                       // Entries that are not strings are dropped without an error: ["/a", 5,
                       // "/b"] emits two paths and replies with "imported" 2. An empty list still
                       // emits its event.
                       if (path.is_string()) kept.push_back(path);
                     }
                     // Counted before the emit, which moves the list away.
                     std::size_t count = kept.size();
                     app.emit(kImportSourcesEvent, std::move(kept));
                     call.responder.resolve(Json{{"imported", count}});
                   }});
  table.push_back({"e2e_set_convert_output_path", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     auto path = webshell::arg_string(call, "path");
                     if (!path) {
                       call.responder.reject(path.error());
                       return;
                     }
                     app.emit(kSetOutputPathEvent, Json(*path));
                     // The null reply says only that the event was emitted, not that the page has
                     // acted on it.
                     call.responder.resolve(Json(nullptr));
                   }});
  table.push_back({"e2e_watchdog_base", Runs::MainThread, [](AppHandle& app, CommandCall& call) {
                     // Where the watch folders keep their files for this data
                     // namespace, so a test can prepare or inspect them.
                     std::string space = "norvo-suite";
                     const Json& settings = app.context().plugin_settings;
                     if (auto it = settings.find("norvoSuite"); it != settings.end() && it->is_object()) {
                       if (auto ns = it->find("appDataNamespace"); ns != it->end() && ns->is_string())
                         space = ns->get<std::string>();
                     }
                     // The cast to unsigned char matters because tolower is undefined for negative
                     // values, which a plain char can hold for non-ASCII bytes.
                     for (char& c : space) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                     // The path is only put together here; this handler neither creates the folder
                     // nor checks that it exists.
                     std::filesystem::path base = app.paths().data_dir / space / "watchdog";
                     call.responder.resolve(Json{{"path", base.string()}});
                   }});
}

bool has_test_build_routes() { return true; }

#else

void add_test_build_routes(std::vector<Route>&) {}

bool has_test_build_routes() { return false; }

#endif

}  // namespace norvo::lib
