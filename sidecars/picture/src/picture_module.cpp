/*
 * Answers the picture commands: each handler reads a JSON payload, checks it, and returns either a
 * JSON answer or an error text. One state object, shared by the command lambdas, holds the stored
 * plans, the conversion engine, the icon maker and the cached capabilities. A plan has to be made
 * first; its id then leads later commands back to the same stored rows for paging, resolving
 * conflicts, changing encodings and converting. Scans, previews and thumbnails work from file
 * paths alone and leave the stored plans untouched.
 */
#include "norvo/picture_module/picture_module.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "norvo/picture_module/api_jobs.hpp"
#include "norvo/picture_module/engine.hpp"
#include "norvo/picture_module/icons.hpp"
#include "norvo/picture_module/imaging.hpp"
#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/bench_commands.hpp"
#include "norvo/sidecar/output_files.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;

namespace {

// From this many rows on, a plan is answered without its rows: 499 rows are sent in full, 500 are
// left out and can be fetched page by page by plan id.
constexpr std::size_t kRowsByIdThreshold = 500;
// Upper bound for one scan, which a request can lower but not raise.
constexpr std::size_t kMaxScanFiles = 50000;

// Held through a shared_ptr by the commands, the job engine and the shutdown hook, so it lives
// until the last of them is gone.
struct PictureState {
  PlanStore plans;
  ConversionEngine engine;
  IconMaker icons;
  // Guards capabilities, where null means that the probe has not run yet.
  std::mutex capabilities_mutex;
  Json capabilities;
};

// Each format is probed once: a 16 × 16 picture is encoded and read back.
Json probe_formats() {
  Json formats = Json::object();
  VipsImage* base = nullptr;
  double ink[3] = {40, 120, 200};
  // With an empty answer no format counts as writable, so planning turns each requested one into a
  // blocker.
  if (vips_black(&base, 16, 16, "bands", 3, nullptr) != 0) return formats;
  Image black(base);
  VipsImage* coloured = nullptr;
  double zero[3] = {0, 0, 0};
  // Multiplies the black pixels by 0 and adds the ink, which makes each pixel 40, 120, 200. If
  // this fails, coloured stays null and the checks on sample below leave every write flag false.
  vips_linear(base, &coloured, zero, ink, 3, "uchar", TRUE, nullptr);
  Image sample(coloured);
  // Marks the three plain bands as colour, so that encoders treat them as red, green and blue.
  if (sample) sample.get()->Type = VIPS_INTERPRETATION_sRGB;
  for (const auto& format : output_formats()) {
    bool write = false, read = false;
    if (sample && format.writer != Writer::None) {
      auto bytes = encode_picture(sample.get(), format.id, read_encoding(format.id, Json()), true);
      write = bytes.has_value() && !bytes->empty();
      if (write) {
        // Formats libvips reads come back through it; the others through the
        // same library that wrote them.
        fs::path probe =
            fs::temp_directory_path() / (".norvo-probe-" + std::to_string(::getpid()) + "." + format.extension);
        // The process id in the name keeps two running processes from overwriting each other's
        // probe. If the file cannot be opened, read stays false while write keeps its result.
        FILE* file = std::fopen(probe.c_str(), "wb");
        if (file) {
          std::fwrite(bytes->data(), 1, bytes->size(), file);
          std::fclose(file);
          auto info = probe_picture(probe);
          // A file that merely opens is not enough: the size read back must match the sample.
          read = info && info->width == 16 && info->height == 16;
          std::error_code error;
          fs::remove(probe, error);
        }
      }
    }
    // A format without a writer has no encoded sample to read back, so the presence of the libvips
    // SVG loader decides instead.
    if (format.writer == Writer::None) read = vips_type_find("VipsForeignLoad", "svgload") != 0;
    formats[format.id] = {{"read", read}, {"write", write}};
  }
  // Raw formats are reported as readable without a trial, because there is no encoder here to make
  // a sample from.
  for (const auto& raw : raw_formats()) formats[raw] = {{"read", true}, {"write", false}};
  return formats;
}

// EXIF handling works when a field set on a picture survives a JPEG round trip.
bool exif_works() {
  VipsImage* base = nullptr;
  if (vips_black(&base, 8, 8, "bands", 3, nullptr) != 0) return false;
  Image sample(base);
  VipsImage* copy = nullptr;
  // Metadata is set on a copy, since a libvips image may be shared with other users and must not
  // be changed in place.
  if (vips_copy(base, &copy, nullptr) != 0) return false;
  Image tagged(copy);
  vips_image_set_string(copy, "exif-ifd0-Make", "Norvo (Norvo, ASCII, 6 components, 6 bytes)");
  // The last argument is false here so that metadata is kept; with stripping on, the field would
  // be missing for the wrong reason.
  auto bytes = encode_picture(copy, "jpeg", read_encoding("jpeg", Json()), false);
  if (!bytes) return false;
  auto decoded = decode_bytes(*bytes);
  const char* make = nullptr;
  // Only the start is compared, because libvips adds the type and length in brackets after an EXIF
  // value.
  return decoded && vips_image_get_string(decoded->get(), "exif-ifd0-Make", &make) == 0 && make &&
         std::string(make).starts_with("Norvo");
}

// The lock is held during the whole probe, so a second caller waits and then gets the cached
// answer instead of probing again. The result is kept as long as the state lives.
CommandResult get_capabilities(PictureState& state) {
  std::lock_guard lock(state.capabilities_mutex);
  if (state.capabilities.is_null()) {
    Json formats = probe_formats();
    Json warnings = Json::array();
    for (const auto& [id, support] : formats.items()) {
      // The lookup comes before the label is read, so an id without a format entry gives no
      // warning instead of a null access. SVG is skipped because it has no writer on any computer.
      if (!support["write"].get<bool>() && find_format(id) && id != "svg") {
        warnings.push_back(std::string(find_format(id)->label) + " pictures cannot be written on this computer.");
      }
    }
    // Some keys do not name their source: ffmpegVersion carries the libvips version text, resvg
    // tells whether SVG can be read, and exiftool tells whether the EXIF round trip worked.
    state.capabilities = {{"appName", "Norvo Picture"},
                          {"buildDate", __DATE__},
                          {"ffmpegVersion", vips_version_text()},
                          {"formats", formats},
                          {"optional", {{"resvg", formats["svg"]["read"]}, {"exiftool", exif_works()}}},
                          {"warnings", warnings}};
  }
  return state.capabilities;
}

// Expands folders into picture files and takes named files as they are, keeping the order of the
// given sources. A path that is neither a folder nor a regular picture file is passed over without
// an error.
CommandResult scan_images(const Json& payload, CommandContext& context) {
  if (!payload.is_object()) return std::unexpected(std::string("The scan request is missing its settings."));
  std::vector<std::string> wanted;
  if (auto it = payload.find("formats"); it != payload.end() && it->is_array()) {
    for (const auto& format : *it) {
      if (format.is_string()) wanted.push_back(format.get<std::string>());
    }
  }
  // Tells a missing filter from an empty one: without "formats" any known picture format in a
  // folder is accepted, while an empty list accepts none.
  const bool filtered = payload.contains("formats") && payload["formats"].is_array();
  const bool skip_junk = flag_of(payload, "skipJunkDirectories", true);
  const bool recursive = flag_of(payload, "recursive", true);
  // The type is checked before the number is read, because a typed value() call throws when the
  // JSON holds something else.
  double max_files = payload.value("maxFiles", Json(0)).is_number() ? payload.value("maxFiles", 0.0) : 0.0;
  // Examples: 200 stays 200, 80000 becomes 50000, and 0 or a text also gives 50000.
  std::size_t limit =
      max_files >= 1 ? std::min<std::size_t>(static_cast<std::size_t>(max_files), kMaxScanFiles) : kMaxScanFiles;
  auto accepts = [&](const fs::path& file) {
    auto format = format_of_path(file);
    return format && (!filtered || std::find(wanted.begin(), wanted.end(), *format) != wanted.end());
  };
  std::vector<std::string> paths;
  if (auto it = payload.find("paths"); it != payload.end() && it->is_array()) {
    for (const auto& path : *it) {
      if (path.is_string() && !path.get<std::string>().empty()) paths.push_back(path.get<std::string>());
    }
  }
  std::vector<std::string> found;
  bool truncated = false;
  for (const auto& path : paths) {
    // A relative path would depend on the working directory of this process, so it ends the scan,
    // and files found before it are not returned.
    if (path.front() != '/') return std::unexpected(std::string("Give each source with its full path."));
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<std::string> files;
      if (recursive) {
        // Files from earlier sources are added, so the count carries on across folders instead of
        // starting again at each one.
        files = sidecar::walk_folder(path, accepts, skip_junk, [&](std::size_t n) {
          context.emit("scan-progress", {{"found", found.size() + n}});
        });
      } else {
        for (const auto& entry : fs::directory_iterator(path, error)) {
          if (entry.is_regular_file(error) && accepts(entry.path()) &&
              entry.path().filename().string().front() != '.') {
            files.push_back(entry.path().string());
          }
        }
        // A directory iterator gives no fixed order; sorting makes the answer, and the choice of
        // files kept at the limit, repeatable.
        std::sort(files.begin(), files.end());
      }
      found.insert(found.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(path, error) && format_of_path(path)) {
      // A file given by name is taken whatever the format filter says.
      found.push_back(path);
    }
    // Checked after each source, so a folder is collected in full before the cut. With a limit of
    // 200 and 230 files found, the first 200 stay and truncated is true.
    if (found.size() >= limit) {
      truncated = found.size() > limit;
      found.resize(limit);
      break;
    }
  }
  Json files = Json::array();
  for (const auto& path : found) {
    std::error_code error;
    auto format = format_of_path(path);
    if (!format) continue;  // only pictures were collected, so this does not happen
    Json entry{{"path", path}, {"format", *format}, {"bytes", fs::file_size(path, error)}};
    // On failure file_size returns the largest possible number, which must not reach the window as
    // a size.
    if (error) entry["bytes"] = 0;
    // Raw files are not probed; the empty error stands in for a result. They and files that fail
    // the probe stay in the list with width and height 0.
    auto info =
        is_raw_format(*format) ? std::expected<PictureInfo, std::string>(std::unexpected("")) : probe_picture(path);
    entry["width"] = info ? info->width : 0;
    entry["height"] = info ? info->height : 0;
    entry["hasAlpha"] = info ? info->has_alpha : false;
    files.push_back(std::move(entry));
  }
  return Json{{"files", files}, {"truncated", truncated}};
}

// Makes a plan, answers with its counts and findings, and stores it for the later commands.
CommandResult plan(PictureState& state, const Json& payload, CommandContext& context) {
  // The first call may run the format probe, so the first plan can take longer than those after
  // it. Failed capabilities count as not writable.
  auto writable = [&](const std::string& id) {
    auto caps = get_capabilities(state);
    return caps && (*caps)["formats"].contains(id) && (*caps)["formats"][id]["write"] == true;
  };
  auto planned = plan_conversions(
      payload, [&](const Json& progress) { context.emit("plan-progress", progress); }, writable);
  if (!planned) return std::unexpected(planned.error());
  Json answer = std::move(planned->answer);
  const bool omit = flag_of(payload, "omitRows", false) || planned->plan.rows.size() >= kRowsByIdThreshold;
  answer["rows"] = Json::array();
  if (omit) {
    answer["rowsOmitted"] = true;
  } else {
    for (const auto& row : planned->plan.rows) answer["rows"].push_back(row.to_json());
  }
  // Storing comes last because it moves the plan away, and the rows above are still read from it.
  state.plans.put(std::move(planned->plan));
  return answer;
}

// Changes the stored encoding of one row or of a group of rows that share its output format. The
// named row must exist for any scope, as it supplies the format and the folder to compare with.
CommandResult apply_encoding_overrides(PictureState& state, const Json& payload) {
  std::string row_id = text_of(payload, "rowId");
  std::string scope = text_of(payload, "scope", "row");
  static const std::vector<std::string> scopes = {"row", "folder", "selected", "unselected", "all"};
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) {
    return std::unexpected(std::string("That encoding scope is not known."));
  }
  // An object sets the encoding and null clears it. A missing key or another type changes nothing:
  // the answer then only tells how many rows share the format, with affectedCount 0.
  const bool has_encoding = payload.contains("encoding") && payload["encoding"].is_object();
  const bool clears = payload.contains("encoding") && payload["encoding"].is_null();
  auto result = state.plans.with(text_of(payload, "planId"), [&](Plan& plan) -> CommandResult {
    auto target =
        std::find_if(plan.rows.begin(), plan.rows.end(), [&](const PlanRow& row) { return row.id == row_id; });
    if (target == plan.rows.end()) return std::unexpected(std::string("That row is not part of the plan."));
    const std::string format = target->output_format;
    // The request goes through read_encoding for the row's format and back to JSON, so that it is
    // compared below in the same form in which it is stored.
    Json stored = has_encoding ? encoding_json(read_encoding(format, payload["encoding"])) : Json();
    fs::path folder = fs::path(target->input_path()).parent_path();
    std::size_t matching = 0, affected = 0;
    for (auto& row : plan.rows) {
      // Encoding settings are read for one format, so rows with another output format are neither
      // changed nor counted.
      if (row.output_format != format) continue;
      ++matching;
      // "selected" means every row of the format, as on the Review;
      // "unselected" names no row the module knows of.
      bool in_scope = scope == "row"      ? row.id == row_id
                      : scope == "folder" ? fs::path(row.input_path()).parent_path() == folder
                                          : scope != "unselected";
      if (!in_scope) continue;
      if (!has_encoding && !clears) {
        affected += 1;
        continue;
      }
      // Rows that already hold this encoding are not counted as affected: with scope "all", 10
      // matching rows and 3 already equal, matchingFormatCount is 10 and affectedCount 7.
      if (row.quality == stored) continue;
      row.quality = stored;
      ++affected;
    }
    return Json{{"planId", plan.id},
                {"rowId", row_id},
                {"outputFormat", format},
                {"matchingFormatCount", matching},
                {"affectedCount", (has_encoding || clears) ? affected : 0},
                {"encoding", target->quality}};
  });
  if (!result) return std::unexpected(std::string(sidecar::kPlanGone));
  return *result;
}

// Renders one picture with the requested options and encodes it in memory, so the window can show
// the result before anything is converted. The input may be a plain path or an object with a path.
CommandResult preview_conversion(const Json& payload) {
  Json input = payload.value("input", Json());
  std::string path = input.is_string() ? input.get<std::string>() : text_of(input, "path");
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("Choose a source picture to preview."));
  std::string format = text_of(payload, "outputFormat");
  const PictureFormat* info = find_format(format);
  if (!info) return std::unexpected(std::string("Unsupported output format for preview."));
  if (info->writer == Writer::None) {
    return std::unexpected(
        std::string("SVG output is not available: pictures are not traced into drawings. Choose PNG or WebP instead."));
  }
  RenderOptions render = read_render_options(payload);
  double max_px =
      payload.value("previewMaxPx", Json(1600)).is_number() ? payload.value("previewMaxPx", 1600.0) : 1600.0;
  max_px = std::clamp(max_px, 16.0, 4096.0);
  // The clock starts before rendering, so encodeMs covers rendering and scaling down as well as
  // encoding.
  auto started = std::chrono::steady_clock::now();
  auto image = render_picture(path, render);
  if (!image) return std::unexpected(image.error());
  Json warnings = Json::array();
  // The full size is read now because the image may be moved into shown below.
  const int full_w = image->get()->Xsize, full_h = image->get()->Ysize;
  // The sample shows the full output size's encoding at a size the window
  // can show; large outputs are previewed scaled down.
  Image shown;
  // The thumbnail fits a square box and keeps the proportions: with a limit of 1600, a 6000 × 4000
  // output is shown at about 1600 × 1067.
  if (std::max(full_w, full_h) > max_px) {
    VipsImage* small = nullptr;
    if (vips_thumbnail_image(image->get(), &small, static_cast<int>(max_px), "height", static_cast<int>(max_px),
                             nullptr)) {
      return std::unexpected(std::string("Could not decode the picture for the preview (invalid data)."));
    }
    shown = Image(small);
    warnings.push_back("The preview is scaled down to " + std::to_string(static_cast<int>(max_px)) +
                       " px; the output keeps " + std::to_string(full_w) + " × " + std::to_string(full_h) + ".");
  } else {
    shown = std::move(*image);
  }
  Encoding encoding = read_encoding(format, payload.value("quality", Json()));
  auto bytes = encode_picture(shown.get(), format, encoding, render.metadata == "strip-all");
  if (!bytes) return std::unexpected(bytes.error());
  long long encode_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::string mime;
  std::string shown_bytes;
  if (format == "jpeg" || format == "png" || format == "webp" || format == "gif") {
    mime = format == "jpeg" ? "image/jpeg" : "image/" + format;
    // Copied, not moved, because the size of the encoded bytes is still reported in the answer.
    shown_bytes = *bytes;
  } else {
    // The window cannot show every format: the encoded picture is read
    // back and shown as PNG, so what is seen is what the encoder kept.
    auto decoded = decode_bytes(*bytes);
    auto png = decoded ? png_bytes(decoded->get()) : png_bytes(shown.get());
    if (!png) return std::unexpected(png.error());
    if (!decoded) warnings.push_back("This format is shown as the picture before encoding.");
    mime = "image/png";
    shown_bytes = std::move(*png);
  }
  std::error_code error;
  auto input_bytes = fs::file_size(path, error);
  // width, height and outputBytes describe the sample that was encoded, while outputWidth and
  // outputHeight give the full output. For a scaled-down preview outputBytes is therefore not the
  // size of the final file.
  return Json{{"mimeType", mime},
              {"base64", base64(shown_bytes)},
              {"width", shown.get()->Xsize},
              {"height", shown.get()->Ysize},
              {"outputWidth", full_w},
              {"outputHeight", full_h},
              {"inputBytes", error ? 0 : input_bytes},
              {"outputBytes", bytes->size()},
              {"encodeMs", encode_ms},
              {"outputFormat", format},
              {"warnings", warnings}};
}

// Renders a picture into a square box of maxSize and returns it as PNG, whatever the source
// format. The answer carries the rendered width and height, as the proportions decide how much of
// the box is filled.
CommandResult read_thumbnail(const Json& payload) {
  std::string path = text_of(payload, "path");
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("Choose a picture to show."));
  double max_size = payload.value("maxSize", Json(480)).is_number() ? payload.value("maxSize", 480.0) : 480.0;
  // Keeps the box between 16 and 2048 pixels; a maxSize that is not a number has already become
  // 480.
  int size = static_cast<int>(std::clamp(max_size, 16.0, 2048.0));
  RenderOptions render;
  render.resize.mode = "fit";
  render.resize.width = size;
  render.resize.height = size;
  render.resize.no_upscale = true;
  render.metadata = "strip-all";
  auto image = render_picture(path, render);
  if (!image) return std::unexpected(image.error());
  auto bytes = encode_picture(image->get(), "png", read_encoding("png", Json{{"qualityValue", 1}}), true);
  if (!bytes) return std::unexpected(bytes.error());
  return Json{{"mimeType", "image/png"},
              {"base64", base64(*bytes)},
              {"width", image->get()->Xsize},
              {"height", image->get()->Ysize}};
}

}  // namespace

// Starts the engines before the state is built and before any command can reach them, then ties
// each command name to its handler.
sidecar::Module make_picture_module(const char* argv0) {
  start_engines(argv0);
  auto state = std::make_shared<PictureState>();
  sidecar::Module module;
  module.id = "pictures";
  module.display_name = "picture";
  auto& c = module.commands;
  c["get_capabilities"] = [state](const Json&, CommandContext&) { return get_capabilities(*state); };
  c["scan_images"] = scan_images;
  c["plan_conversions"] = [state](const Json& p, CommandContext& ctx) { return plan(*state, p, ctx); };
  c["get_prepared_plan"] = [state](const Json& p, CommandContext&) { return sidecar::plan_page(state->plans, p); };
  c["resolve_prepared_plan_conflicts"] = [state](const Json& p, CommandContext&) {
    return sidecar::resolve_plan_conflicts(state->plans, p, resolve_conflicts);
  };
  c["apply_prepared_encoding_overrides"] = [state](const Json& p, CommandContext&) {
    return apply_encoding_overrides(*state, p);
  };
  c["convert_images"] = [state](const Json& p, CommandContext& ctx) {
    return state->engine.convert(state->plans, p, ctx);
  };
  c["cancel_conversion"] = [state](const Json&, CommandContext&) { return state->engine.cancel(); };
  c["pause_conversion"] = [state](const Json&, CommandContext&) { return state->engine.pause(); };
  c["resume_conversion"] = [state](const Json&, CommandContext&) { return state->engine.resume(); };
  c["preview_conversion"] = [](const Json& p, CommandContext&) { return preview_conversion(p); };
  c["read_thumbnail"] = [](const Json& p, CommandContext&) { return read_thumbnail(p); };
  c["preview_icon_set"] = [state](const Json& p, CommandContext&) { return state->icons.preview(p); };
  c["make_icon_set"] = [state](const Json& p, CommandContext& ctx) { return state->icons.make(p, ctx); };
  c["cancel_icon_set"] = [state](const Json&, CommandContext&) { return state->icons.cancel(); };
  // The progress benchmark streams through the picture process, whose
  // progress the front end wires up at start.
  sidecar::add_bench_commands(module);
  // get_capabilities belongs here because its first call encodes a sample in each writable format
  // and reads it back.
  module.heavy_commands = {"preview_conversion", "read_thumbnail", "preview_icon_set", "get_capabilities"};
  // The engine is a member of the state, so the job engine receives the state as well as the
  // reference to its engine.
  module.job_engine = std::make_shared<PictureJobEngine>(state->engine, state);
  // Both kinds of work are cancelled, since a conversion and an icon set run in separate objects
  // and neither stops the other.
  module.on_shutdown = [state] {
    state->engine.cancel();
    state->icons.cancel();
  };
  return module;
}

}  // namespace norvo::picture_module
