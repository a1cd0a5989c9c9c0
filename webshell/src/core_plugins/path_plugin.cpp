/*
 * Answers the page's path commands by reading the arguments from the call, running the matching
 * function from path_ops and settling the call's responder with the result or the error text. The
 * work is done before handle() returns, with no state kept between calls. A command it doesn't
 * know makes handle() return false with the responder unused.
 */
#include <filesystem>

#include "core_plugins/core_plugins.hpp"
#include "core_plugins/path_ops.hpp"

namespace webshell::plugins {

namespace {

// All or nothing: one item that isn't a string fails the whole list. An empty array is accepted;
// "join" then answers "." and "resolve" the working directory.
std::expected<std::vector<std::string>, std::string> string_list(const CommandCall& call, std::string_view key) {
  auto value = arg_json(call, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(argument_error(call, key, "expected a list of strings"));
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::unexpected(argument_error(call, key, "expected a list of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An optional text argument as the view the path functions take.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  // The view borrows the characters of `text`, so that string must outlive it. In handle() the
  // strings are locals that last through the call using the view.
  if (!text) return std::nullopt;
  return *text;
}

// Answers a call from an outcome of any value type convertible to JSON.
template <class T>
void answer(CommandCall& call, const std::expected<T, std::string>& outcome) {
  // Settles the responder exactly once, with either the value or the error text.
  if (outcome)
    call.responder.resolve(Json(*outcome));
  else
    call.responder.reject(outcome.error());
}

class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }

  // Each branch reads its arguments before doing any work, and a bad one rejects the call at once.
  // True means the command was handled, even when the answer is an error.
  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes&) override {
    if (command == "resolve_directory") {
      auto directory = arg_string(call, "directory");
      if (!directory) return reject(call, directory.error());
      auto relative = arg_optional_string(call, "path");
      if (!relative) return reject(call, relative.error());
      // An absent "path" arrives as nullopt and gives the base directory itself.
      auto dir = resolve_directory(app.paths(), *directory, view_of(*relative));
      if (dir)
        call.responder.resolve(dir->string());
      else
        call.responder.reject(dir.error());
    } else if (command == "join" || command == "resolve") {
      auto parts = string_list(call, "paths");
      if (!parts) return reject(call, parts.error());
      // "join" depends on its parts alone; only "resolve" needs the working directory.
      if (command == "join") {
        call.responder.resolve(join_paths(*parts));
      } else {
        std::error_code ec;
        // The error_code form reports a failure, such as a deleted working directory, as a
        // rejection instead of an exception.
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return reject(call, "the working directory is unavailable");
        call.responder.resolve(resolve_paths(cwd, *parts));
      }
    } else if (command == "normalize" || command == "is_absolute" || command == "dirname" || command == "extname" ||
               command == "basename") {
      auto path = arg_string(call, "path");
      if (!path) return reject(call, path.error());
      // "normalize" and "is_absolute" have an answer for any text and resolve directly; the other
      // three can fail and go through answer().
      if (command == "normalize")
        call.responder.resolve(normalize_path(*path));
      else if (command == "is_absolute")
        call.responder.resolve(std::filesystem::path(*path).is_absolute());
      else if (command == "dirname")
        answer(call, path_dirname(*path));
      else if (command == "extname")
        answer(call, path_extname(*path));
      else {
        // Read only for "basename", so the other commands ignore an "ext" argument.
        auto ext = arg_optional_string(call, "ext");
        if (!ext) return reject(call, ext.error());
        answer(call, path_basename(*path, view_of(*ext)));
      }
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace webshell::plugins
