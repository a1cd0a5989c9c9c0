#pragma once
// Media details of one indexed file: ffprobe for audio and video, the image
// header through libvips for pictures. Results are cached in the library by
// device, inode, size and modification time, so an unchanged file is probed
// once.
#include <optional>

#include "norvo/catalog_module/library.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::catalog_module {

// Nothing when the file could not be read as the media its kind names.
std::optional<Json> probe_file(const FileRow& file, sidecar::ProcessGroup& group);

struct ProbeOutcome {
  std::optional<Json> info;
  // The tool read the file and found no media it can describe. False when
  // there is no verdict: the tool is missing, could not start, or was
  // stopped by a cancel.
  bool unreadable = false;
};
ProbeOutcome probe_media(const FileRow& file, sidecar::ProcessGroup& group);

}  // namespace norvo::catalog_module
