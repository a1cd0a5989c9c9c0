/*
 * Reads the technical facts of a media file, images through libvips and audio or video through
 * ffprobe. The kind stored in the file's row picks the reader, not the file's content. An outcome
 * holds facts, or a definite verdict that the file cannot be read, or neither when no verdict was
 * possible, as with a missing tool or a stopped run. probe_file passes on the facts alone, so its
 * callers cannot tell the last two apart.
 */
#include "norvo/catalog_module/probe.hpp"

#include <vips/vips.h>

#include <cstdlib>
#include <mutex>

namespace norvo::catalog_module {

namespace {

// ffprobe writes many numbers as strings, so both forms are taken: "12.5" gives 12.5. Text with no
// leading number, such as "N/A", leaves end at the start and gives nothing instead of 0.
std::optional<double> number_in(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  const auto& value = object[key];
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str()) return parsed;
  }
  return std::nullopt;
}

// A definite "this cannot be read" from the tool, as opposed to no verdict.
ProbeOutcome unreadable() { return {std::nullopt, true}; }

ProbeOutcome probe_with_ffprobe(const FileRow& file, sidecar::ProcessGroup& group) {
  // Looked up once for the life of the process; a tool installed later is found after a restart.
  static const auto ffprobe = sidecar::find_tool("ffprobe");
  if (!ffprobe) return {};
  sidecar::ToolOptions options;
  options.group = &group;
  options.max_stdout_bytes = std::size_t{4} * 1024 * 1024;
  auto run = sidecar::run_tool(
      *ffprobe, {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "--", file.path}, options);
  // Ended by a signal (a cancel stops the group) or never started: no verdict.
  if (!run || run->exit_code < 0) return {};
  if (run->exit_code != 0) return unreadable();
  // Parsing without exceptions turns broken output into a discarded value, which fails the object
  // test below.
  auto parsed = Json::parse(run->out, nullptr, false);
  if (!parsed.is_object()) return unreadable();
  Json info = Json::object();
  const Json format = parsed.value("format", Json::object());
  if (auto duration = number_in(format, "duration")) info["durationSec"] = *duration;
  if (auto bit_rate = number_in(format, "bit_rate")) info["bitRate"] = *bit_rate;
  if (format.contains("format_name") && format["format_name"].is_string()) info["container"] = format["format_name"];
  if (format.contains("tags") && format["tags"].is_object()) {
    Json tags = Json::object();
    for (const auto& [key, value] : format["tags"].items()) {
      if (value.is_string()) tags[key] = value;
    }
    info["tags"] = tags;
  }
  for (const auto& stream : parsed.value("streams", Json::array())) {
    std::string type = stream.value("codec_type", "");
    // The first stream of each type describes the file; later ones, such as a second audio track,
    // are passed over.
    if (type == "audio" && !info.contains("audioCodec")) {
      info["audioCodec"] = stream.value("codec_name", "");
      if (auto rate = number_in(stream, "sample_rate")) info["sampleRate"] = *rate;
      if (stream.contains("channels") && stream["channels"].is_number_integer()) info["channels"] = stream["channels"];
    }
    if (type == "video" && !info.contains("videoCodec")) {
      info["videoCodec"] = stream.value("codec_name", "");
      if (stream.contains("width") && stream["width"].is_number_integer()) info["width"] = stream["width"];
      if (stream.contains("height") && stream["height"].is_number_integer()) info["height"] = stream["height"];
    }
  }
  // A container that opens but holds neither audio nor video counts as unreadable.
  if (!info.contains("audioCodec") && !info.contains("videoCodec")) return unreadable();
  return {info, false};
}

ProbeOutcome probe_image_header(const FileRow& file) {
  static std::once_flag started;
  static bool ready = false;
  // libvips is started once, by the first image probed. If that fails, later images get no verdict
  // either, since the start is not tried again.
  std::call_once(started, [] {
    ready = VIPS_INIT("norvo-organize-sidecar") == 0;
    // libvips answers a second open of one file name from its operation
    // cache, which would give a file rewritten since its old header.
    if (ready) vips_cache_set_max(0);
  });
  if (!ready) return {};
  const char* loader = vips_foreign_find_load(file.path.c_str());
  if (!loader) {
    // libvips collects its messages in a shared buffer, so it is emptied here to keep them from
    // piling up.
    vips_error_clear();
    return unreadable();
  }
  // Opening reads the header only; the pixels stay on disk.
  VipsImage* image = vips_image_new_from_file(file.path.c_str(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  if (!image) {
    vips_error_clear();
    return unreadable();
  }
  Json info{{"width", vips_image_get_width(image)},
            {"height", vips_image_get_height(image)},
            {"bands", vips_image_get_bands(image)},
            {"loader", loader}};
  // The facts are already copied into info, so the image can be released.
  g_object_unref(image);
  return {info, false};
}

}  // namespace

ProbeOutcome probe_media(const FileRow& file, sidecar::ProcessGroup& group) {
  if (file.kind == "image") return probe_image_header(file);
  if (file.kind == "audio" || file.kind == "video") return probe_with_ffprobe(file, group);
  return {};
}

std::optional<Json> probe_file(const FileRow& file, sidecar::ProcessGroup& group) {
  return probe_media(file, group).info;
}

}  // namespace norvo::catalog_module
