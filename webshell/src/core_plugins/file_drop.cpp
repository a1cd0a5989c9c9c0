/*
 * Extracts local paths from dragged URI lists and turns the toolkit's drag reports into page
 * events. The tracker stays silent until data with at least one path arrives; from then on motion,
 * drop and leave raise events. A drop or a leave ends the drag and makes the tracker ready for the
 * next.
 */
#include "core_plugins/file_drop.hpp"

#include <optional>

#include "webshell/assets.hpp"

namespace webshell::plugins {

namespace {

std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view encoded = uri.substr(slash);
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  auto path = percent_decode(encoded);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

Json position_json(DropPosition position) { return {{"x", position.x}, {"y", position.y}}; }

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The text moves past this line before any `continue`, so skipped lines cannot loop forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<DropEvent> FileDropTracker::motion(DropPosition position) {
  // Kept even before the enter event, because data() is given no position and reports this one.
  last_ = position;
  if (!entered_) return {};
  return {{kDragOverEvent, {{"position", position_json(position)}}}};
}

std::vector<DropEvent> FileDropTracker::data(std::vector<std::string> paths) {
  if (paths.empty()) return {};
  paths_ = std::move(paths);
  // Data that arrives again replaces the paths but does not raise a second enter event.
  if (entered_) return {};
  entered_ = true;
  return {{kDragEnterEvent, {{"paths", paths_}, {"position", position_json(last_)}}}};
}

std::vector<DropEvent> FileDropTracker::drop(DropPosition position) {
  std::vector<DropEvent> events;
  // The paths are copied into the payload before reset() clears them.
  if (entered_) events.push_back({kDragDropEvent, {{"paths", paths_}, {"position", position_json(position)}}});
  reset();
  return events;
}

std::vector<DropEvent> FileDropTracker::leave() {
  std::vector<DropEvent> events;
  if (entered_) events.push_back({kDragLeaveEvent, nullptr});
  reset();
  return events;
}

// `last_` is left alone; only motion() changes it.
void FileDropTracker::reset() {
  entered_ = false;
  paths_.clear();
}

}  // namespace webshell::plugins
