// The "opener" plugin: links to the default browser or mail client, files to
// their default application, items to the file manager.
#include <sys/stat.h>

#include "desktop_launch.hpp"
#include "plugin_support.hpp"
#include "webshell/acl.hpp"
#include "webshell/scopes.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

namespace {

namespace fs = std::filesystem;

// Turns a page's path argument into a normalized absolute path that exists at this moment, or an
// error text ready for rejecting the call. The key serves only to name the argument in that error.
std::expected<fs::path, std::string> existing_absolute(const CommandCall& call, std::string_view key,
                                                       const std::string& text) {
  // stat stops at a NUL, so a text containing one would be tested as a shorter path than the one
  // passed on.
  if (text.empty() || text.find('\0') != std::string::npos) {
    return std::unexpected(argument_error(call, key, "expected a path"));
  }
  // Removes "." and ".." by text alone, so "/a/../b" becomes "/b" before any scope pattern is
  // compared with it.
  fs::path path = fs::path(text).lexically_normal();
  if (!path.is_absolute()) return std::unexpected(argument_error(call, key, "expected an absolute path"));
  // Normalizing keeps a trailing slash, which leaves the filename empty: "/home/u/" becomes
  // "/home/u" here. The root has no relative part and stays "/".
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("no such file or folder: " + path.string());
  return path;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }

  // Returning true means the command was recognized, even if the call was rejected; false leaves
  // the call unanswered.
  bool handle(AppHandle&, const std::string& command, CommandCall& call, const CommandScopes& scopes) override {
    if (command == "open_url") {
      open_url(call, scopes);
    } else if (command == "open_path") {
      open_path(call, scopes);
    } else if (command == "reveal_item_in_dir") {
      reveal(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  // True means the call has already been rejected, so the caller must return at once. A null
  // "with" counts as absent.
  static bool refuse_with(CommandCall& call) {
    auto with = call.args.find("with");
    if (with == call.args.end() || with->is_null()) return false;
    // Naming the program would let the page start any executable.
    call.responder.reject(argument_error(call, "with", "choosing the program is not supported"));
    return true;
  }

  void open_url(CommandCall& call, const CommandScopes& scopes) {
    auto url = arg_string(call, "url");
    if (!url) return call.responder.reject(url.error());
    if (refuse_with(call)) return;
    if (!webshell::url_allowed(scopes, *url)) return call.responder.reject("not allowed to open url " + *url);
    // The lambda owns a copy of the address because it runs on the blocking pool and can outlive
    // this function. answer_blocking also moves the responder out of the call, so nothing may
    // answer through it afterwards.
    plugins::answer_blocking(call, [url = *url]() -> CommandResult {
      auto opened = plugins::launch_default_for_uri(url);
      if (!opened) return CommandError{opened.error()};
      return Json(nullptr);
    });
  }

  void open_path(CommandCall& call, const CommandScopes& scopes) {
    auto text = arg_string(call, "path");
    if (!text) return call.responder.reject(text.error());
    if (refuse_with(call)) return;
    auto path = existing_absolute(call, "path", *text);
    if (!path) return call.responder.reject(path.error());
    // The scope is matched against the normalized path, the same value that is opened below, not
    // the text the page sent.
    if (!webshell::path_allowed(scopes, path->string()))
      return call.responder.reject("not allowed to open path " + path->string());
    plugins::answer_blocking(call, [path = *path]() -> CommandResult {
      auto opened = plugins::launch_default_for_uri(plugins::file_uri(path));
      if (!opened) return CommandError{opened.error()};
      return Json(nullptr);
    });
  }

  void reveal(CommandCall& call) {
    std::vector<std::string> texts;
    // A "paths" list takes precedence over "path"; if "paths" is absent or not a list, the single
    // "path" is required.
    if (auto paths = call.args.find("paths"); paths != call.args.end() && paths->is_array()) {
      for (const auto& p : *paths) {
        if (!p.is_string()) return call.responder.reject(argument_error(call, "paths", "expected a list of paths"));
        texts.push_back(p.get<std::string>());
      }
    } else {
      auto path = arg_string(call, "path");
      if (!path) return call.responder.reject(path.error());
      texts.push_back(*path);
    }
    // An empty list reaches this point and is refused, as are 257 entries, before the file system
    // is touched.
    if (texts.empty() || texts.size() > 256) {
      return call.responder.reject(argument_error(call, "paths", "expected 1 to 256 paths"));
    }
    std::vector<fs::path> items;
    // One bad path rejects the whole call, so nothing is shown unless each item exists.
    for (const auto& text : texts) {
      auto path = existing_absolute(call, "paths", text);
      if (!path) return call.responder.reject(path.error());
      items.push_back(*path);
    }
    plugins::answer_blocking(call, [items = std::move(items)]() -> CommandResult {
      auto shown = plugins::reveal_items(items);
      if (!shown) return CommandError{shown.error()};
      return Json(nullptr);
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace webshell
