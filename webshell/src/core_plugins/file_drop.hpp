#pragma once
// Files dropped on a web view, as the page learns of them. A drop in the
// page's own DOM carries file names but no paths, so the shell watches the
// toolkit's drag of a "text/uri-list" and tells the page the real paths
// through these events:
//   "webshell://drag-enter" {paths, position}  a drag of files entered the view
//   "webshell://drag-over"  {position}         it moved
//   "webshell://drag-drop"  {paths, position}  the files were dropped
//   "webshell://drag-leave" null               it left without a drop
// Positions are {x, y} in the view's logical pixels (the page's CSS pixels at
// zoom 1). Drags that carry no local file (text, links) raise no event.
#include <string>
#include <string_view>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::plugins {

inline constexpr std::string_view kDragEnterEvent = "webshell://drag-enter";
inline constexpr std::string_view kDragOverEvent = "webshell://drag-over";
inline constexpr std::string_view kDragDropEvent = "webshell://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "webshell://drag-leave";

// The local paths of a "text/uri-list" (RFC 2483): "file:" URIs with no host
// or "localhost", percent-decoded. Comments, other schemes, remote hosts and
// anything that does not decode to an absolute path are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view text);

struct DropPosition {
  double x = 0;
  double y = 0;
};

struct DropEvent {
  std::string_view name;
  Json payload;
};

// One view's drag of files, fed with what the toolkit reports; each call
// answers the events to send to the page. The toolkit reports a leave just
// before a drop as well, so its caller feeds `leave` only once it knows no
// drop followed.
class FileDropTracker {
 public:
  std::vector<DropEvent> motion(DropPosition position);
  // The drag's data arrived; empty `paths` means it carries no local file.
  std::vector<DropEvent> data(std::vector<std::string> paths);
  std::vector<DropEvent> drop(DropPosition position);
  std::vector<DropEvent> leave();

 private:
  void reset();

  bool entered_ = false;
  std::vector<std::string> paths_;
  DropPosition last_;
};

}  // namespace webshell::plugins
