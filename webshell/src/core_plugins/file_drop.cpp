#include "core_plugins/file_drop.hpp"

#include <optional>

namespace webshell::plugins {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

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
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<DropEvent> FileDropTracker::motion(DropPosition position) {
  last_ = position;
  if (!entered_) return {};
  return {{kDragOverEvent, {{"position", position_json(position)}}}};
}

std::vector<DropEvent> FileDropTracker::data(std::vector<std::string> paths) {
  if (paths.empty()) return {};
  paths_ = std::move(paths);
  if (entered_) return {};
  entered_ = true;
  return {{kDragEnterEvent, {{"paths", paths_}, {"position", position_json(last_)}}}};
}

std::vector<DropEvent> FileDropTracker::drop(DropPosition position) {
  std::vector<DropEvent> events;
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

void FileDropTracker::reset() {
  entered_ = false;
  paths_.clear();
}

}  // namespace webshell::plugins
