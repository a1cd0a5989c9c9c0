/*
 * Turns a page's dialog arguments into a checked request, and converts between paths and the
 * chooser's start location and answer. Reading stops at the first argument that fails, and its
 * error is returned in place of a partly filled request. Filter extensions become glob patterns on
 * the way, so later code gets patterns and not the page's raw text. Nothing here keeps state
 * between calls.
 */
#include "core_plugins/dialog_request.hpp"

#include <cctype>

namespace webshell::plugins {

namespace {

// Bounds on what a page may ask a chooser to show; real filter lists are a
// handful of entries.
constexpr std::size_t kMaxText = 1024;
constexpr std::size_t kMaxFilters = 64;
constexpr std::size_t kMaxExtensions = 256;

// A missing or null flag counts as false, but a text such as "true" is refused. Callers must test
// the result for an error before reading the flag, as `!result` tells of failure and not of false.
std::expected<bool, std::string> optional_flag(const CommandCall& call, std::string_view key) {
  auto it = call.args.find(std::string(key));
  if (it == call.args.end() || it->is_null()) return false;
  if (!it->is_boolean()) return std::unexpected(argument_error(call, key, "expected a boolean"));
  return it->get<bool>();
}

// Missing text comes back as an empty optional, not as an error. The limit counts bytes, so text
// outside ASCII reaches it sooner.
std::expected<std::optional<std::string>, std::string> bounded_text(const CommandCall& call, std::string_view key) {
  auto text = arg_optional_string(call, key);
  if (!text) return std::unexpected(text.error());
  const std::optional<std::string>& given = *text;
  if (given && (given->size() > kMaxText || given->find('\0') != std::string::npos)) {
    return std::unexpected(argument_error(call, key, "expected a text of at most 1024 characters"));
  }
  return *text;
}

// One bad entry refuses the whole list, so a page never gets a dialog with some of its filters
// silently dropped.
std::expected<std::vector<FileFilter>, std::string> read_filters(const CommandCall& call) {
  auto it = call.args.find("filters");
  if (it == call.args.end() || it->is_null()) return std::vector<FileFilter>{};
  const auto bad = [&] {
    return std::unexpected(argument_error(
        call, "filters", "expected at most 64 filters of {name, extensions} with plain file-name extensions"));
  };
  if (!it->is_array() || it->size() > kMaxFilters) return bad();
  std::vector<FileFilter> filters;
  for (const Json& entry : *it) {
    if (!entry.is_object()) return bad();
    auto name = entry.find("name");
    auto extensions = entry.find("extensions");
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().size() > kMaxText) {
      return bad();
    }
    // An empty list is refused too, so each filter that gets through has at least one pattern.
    if (extensions == entry.end() || !extensions->is_array() || extensions->empty() ||
        extensions->size() > kMaxExtensions) {
      return bad();
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) return bad();
      std::string pattern = extension_pattern(extension.get_ref<const std::string&>());
      // An empty pattern is how extension_pattern reports an extension it cannot use.
      if (pattern.empty()) return bad();
      filter.patterns.push_back(std::move(pattern));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

std::expected<DialogRequest, std::string> read_dialog_request(const CommandCall& call, bool save) {
  DialogRequest request;
  auto title = bounded_text(call, "title");
  if (!title) return std::unexpected(title.error());
  request.title = title->value_or("");
  auto directory = optional_flag(call, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto multiple = optional_flag(call, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  // The error names the flag that was set; when both are, it names "directory".
  if (save && (*directory || *multiple)) {
    return std::unexpected(
        argument_error(call, *directory ? "directory" : "multiple", "a save dialog chooses one file"));
  }
  request.directory = *directory;
  request.multiple = *multiple;
  auto filters = read_filters(call);
  if (!filters) return std::unexpected(filters.error());
  request.filters = std::move(*filters);
  auto default_path = bounded_text(call, "defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  const std::optional<std::string>& given_path = *default_path;
  // An empty path is treated like a missing one, so a `default_path` that is set is never empty.
  if (given_path && !given_path->empty()) request.default_path = *given_path;
  return request;
}

// One leading dot is dropped, so ".Mp3" and "mp3" both give "*.[mM][pP]3". Inner dots stay:
// "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". The limit of 64 applies after the dot is gone.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  if (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty() || extension.size() > 64) return {};
  std::string pattern = "*.";
  for (char c : extension) {
    // These characters would change what the glob matches or reach into another folder, so the
    // extension is refused and not escaped.
    if (c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c == '\0') return {};
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

StartLocation start_location(std::string_view default_path, bool names_folder) {
  std::string path(default_path);
  if (names_folder) return {path, ""};
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  // For "/x.txt" the slash is at 0 and the text before it is empty, so the root is written out.
  // "/home/a/x.txt" gives "/home/a" and "x.txt"; "docs/x.txt" keeps only the name.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // Only an absolute folder is meaningful to a chooser; a relative one would
  // depend on the host's working directory.
  if (!folder.starts_with('/')) folder.clear();
  return {folder, path.substr(slash + 1)};
}

// No choice is null even for `multiple`, so the page never sees an empty list. A single choice is
// a plain text, not a list of one.
Json dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  if (multiple) return Json(paths);
  return paths.front();
}

}  // namespace webshell::plugins
