/*
 * Turns a conversion request, given as JSON, into rows with an output path and a decision each,
 * and later settles the conflicts left open. plan_conversions checks the targets with
 * check_target, probes the sources, names an output per source and target, and lets
 * target_findings report what the container or encoder cannot do. Bad settings end the whole plan
 * with a sentence, while an unreadable source only adds a finding. resolve_conflicts then edits
 * the rows of a finished Plan. The JSON readers treat a value of the wrong type like a missing
 * one.
 */
#include "norvo/video_module/plan.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/media.hpp"
#include "norvo/sidecar/output_files.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

// Equal text counts as the same file even when nothing exists there yet. Otherwise the file system
// is asked, which also sees through links and other spellings; when it cannot tell, the answer is
// false.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// Compares whole path components of the normalised text, so /outer/x is not under /out although
// the strings share a prefix. Links are not followed. A path counts as under itself, which is why
// output_name tests for that case separately.
bool is_under(const fs::path& file, const fs::path& folder) {
  fs::path f = file.lexically_normal(), d = folder.lexically_normal();
  auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  // A folder ending in a slash has an empty last component, so /out/ against /out/a.mp4 stops
  // there and must still count as inside. plan_conversions produces such a folder when it joins
  // the output folder with an empty relative part.
  return end == d.end() || (std::next(end) == d.end() && end->empty());
}

// Fills the template and returns a normalised full path, or a sentence when it would fall outside
// the folder. Subfolders are allowed: {codec}/{name}.{ext} for clip.mov as hevc with extension mp4
// gives hevc/clip.mp4 below the folder.
std::expected<std::string, std::string> output_name(const std::string& folder, const Json& rename,
                                                    const std::string& input, const ContainerInfo& container,
                                                    const std::string& codec) {
  std::string name = text_of(rename, "template", "{filename}.{ext}");
  // text_of hands back a template that is present but empty, so the default is applied once more.
  if (name.empty()) name = "{filename}.{ext}";
  auto replace = [&](const std::string& token, const std::string& value) {
    // The search resumes behind the inserted value, so a value containing its own token cannot
    // make the loop endless.
    for (auto at = name.find(token); at != std::string::npos; at = name.find(token, at + value.size())) {
      name.replace(at, token.size(), value);
    }
  };
  std::string stem = fs::path(input).stem().string();
  replace("{filename}", stem);
  replace("{name}", stem);
  replace("{ext}", container.extension);
  replace("{container}", container.id);
  replace("{codec}", codec);
  fs::path relative(name);
  // Joining an absolute path would discard the folder, so it is refused before the join.
  if (relative.is_absolute() || name.find('\0') != std::string::npos) {
    return std::unexpected(std::string("The filename template must make a file name inside the output folder."));
  }
  fs::path joined = (fs::path(folder) / relative).lexically_normal();
  // Only the normalised path shows where dots lead: /out/../x becomes /x and is refused. The other
  // two conditions catch a template that names the folder itself or ends in a slash and so leaves
  // no file name.
  if (!is_under(joined, fs::path(folder)) || joined == fs::path(folder).lexically_normal() ||
      joined.filename().empty()) {
    return std::unexpected(std::string("The filename template must not leave the output folder."));
  }
  return joined.string();
}

bool hardware_named(const std::string& accel) {
  return !accel.empty() && accel != "auto" && accel != "none" && accel != "cpu" && accel != "software";
}

}  // namespace

// Gives the fallback for a missing key, a value that is not text and a parent that is not an
// object, so nested settings can be read without checking each level. An empty text that is
// present is returned as it is.
std::string text_of(const Json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_of(const Json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A number written as text gives the fallback, so a range check on the result then sees the
// default.
double number_of(const Json& object, const char* key, double fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string PlanRow::input_path() const { return text_of(input, "path"); }

// Uses key names that from_json reads, so a row can go out and come back. An empty detail is left
// out and returns as empty text.
Json PlanRow::to_json() const {
  Json row{{"id", id},
           {"input", input},
           {"targetId", target_id},
           {"targetLabel", target_label},
           {"outputContainer", output_container},
           {"outputFiles", output_files},
           {"conflictKind", conflict_kind},
           {"decision", decision},
           {"mayReplace", may_replace}};
  if (!detail.empty()) row["detail"] = detail;
  return row;
}

// Returns nothing unless the row names a source path; other fields fall back to defaults. Decision
// and conflict words are taken as given, not checked against a list.
std::optional<PlanRow> PlanRow::from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  PlanRow row;
  row.id = text_of(json, "id");
  row.input = json.value("input", Json());
  // A source given as plain text is wrapped in an object, so input_path works for both forms.
  if (row.input.is_string()) row.input = Json{{"path", row.input}};
  if (!row.input.is_object() || row.input_path().empty()) return std::nullopt;
  row.target_id = text_of(json, "targetId");
  row.target_label = text_of(json, "targetLabel");
  row.output_container = text_of(json, "outputContainer");
  if (auto files = json.find("outputFiles"); files != json.end() && files->is_array()) {
    for (const auto& file : *files) {
      if (file.is_string()) row.output_files.push_back(file.get<std::string>());
    }
  }
  row.conflict_kind = text_of(json, "conflictKind", "none");
  row.decision = text_of(json, "decision", "convert");
  row.detail = text_of(json, "detail");
  // A row from the front end replaces what is there only when it says so.
  row.may_replace = flag_of(json, "replacesExisting", false) || flag_of(json, "mayReplace", false);
  return row;
}

// Maps h265 to hevc so that later lookups and comparisons need only one name. A target without a
// codec means h264.
std::string codec_of_target(const Json& target) {
  std::string codec = text_of(target.value("videoCodec", Json::object()), "codec", "h264");
  return codec == "h265" ? "hevc" : codec;
}

// A compress keeps each source's container: the target for a source in
// `container` is the first target with that container, keeping its codec
// where the container takes it, else the container's usual codec. Its id is
// "<first id>-same-<container>", the id the compress run sends its targets by.
std::optional<Json> compress_target(const Json& first, const std::string& container) {
  // A container with an empty codec list is refused like an unknown one, so codecs.front() below
  // has an element to return.
  const ContainerInfo* box = find_container(container);
  if (box == nullptr || box->codecs.empty()) return std::nullopt;
  std::string codec = codec_of_target(first);
  // If a webm source meets an hevc target and container_takes refuses the pair, the codec becomes
  // vp9, the id target-1-same-webm and the label WEBM compressed.
  if (!container_takes(container, codec)) {
    if (container == "webm") {
      codec = "vp9";
    } else if (container == "mp4") {
      codec = "h264";
    } else {
      codec = box->codecs.front();
    }
  }
  Json target = first;
  target["id"] = text_of(first, "id", "target-1") + "-same-" + container;
  std::string label = container;
  for (char& letter : label) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  target["label"] = label + " compressed";
  target["outputContainer"] = container;
  // Indexing a missing key creates a null entry, so this covers both an absent and a malformed
  // record. Other settings of a proper record, such as quality, are kept.
  if (!target["videoCodec"].is_object()) target["videoCodec"] = Json::object();
  target["videoCodec"]["codec"] = codec;
  return target;
}

// Returns the first problem as a sentence, or nothing when the target can be used.
// plan_conversions and PreviewService::preview call it first and then use the result of
// find_container without a null test, so the container check here must stay.
std::optional<std::string> check_target(const Json& target) {
  if (!target.is_object()) return "A target profile is missing its settings.";
  const std::string container = text_of(target, "outputContainer");
  const ContainerInfo* info = find_container(container);
  if (!info) return "\"" + container.substr(0, 40) + "\" is not a video container this app writes.";
  if (info->codecs.empty()) {
    return std::string(info->label) + " is a picture format, not a video container: make WebP clips with the tools.";
  }
  const std::string codec = codec_of_target(target);
  if (!find_codec(codec)) return "\"" + codec.substr(0, 40) + "\" is not a video codec this app knows.";
  const Json video = target.value("videoCodec", Json::object());
  double quality = number_of(video, "qualityValue", 75);
  if (quality < 0 || quality > 100) return std::string("Quality must be between 0 and 100.");
  double keyframes = number_of(video, "keyframeIntervalSeconds", 2);
  if (keyframes <= 0 || keyframes > 60) return std::string("The keyframe interval must be between 0 and 60 seconds.");
  // The 640 by 360 frame is only a trial to learn whether the resize settings are accepted.
  // target_findings computes again with the real source size.
  if (auto size = target_size(target.value("resize", Json::object()), 640, 360); !size) return size.error();
  const Json trim = target.value("trim", Json::object());
  const std::string trim_mode = text_of(trim, "mode", "none");
  if (trim_mode == "range") {
    // A range without an end gets -1 and fails the next test, so the end must be stated. Start 5
    // with end 5 is refused too.
    double start = number_of(trim, "startSeconds", 0), end = number_of(trim, "endSeconds", -1);
    if (start < 0 || end <= start) return std::string("The trim end must come after its start.");
  } else if (trim_mode != "none") {
    return "The trim setting \"" + trim_mode.substr(0, 40) + "\" is not known.";
  }
  for (const char* key : {"audio", "subtitles"}) {
    const Json record = target.value(key, Json::object());
    if (!record.is_object()) return std::string("The ") + key + " setting is not known.";
    const Json tracks = record.value("tracks", Json::array());
    if (!tracks.is_array()) return std::string("The ") + key + " setting is not known.";
    for (const auto& track : tracks) {
      const std::string action = text_of(track, "action", "keep");
      // The order matters: looking up a missing key in a constant JSON value is undefined, so
      // is_object and contains come before the index is read.
      if (!track.is_object() || !track.contains("index") || !track["index"].is_number_integer() ||
          track["index"].get<long long>() < 0 || (action != "keep" && action != "drop")) {
        return std::string("An ") + (std::string(key) == "audio" ? "audio track" : "subtitle track") +
               " setting is not known.";
      }
    }
  }
  const std::string metadata = text_of(target.value("metadata", Json::object()), "mode", "keep-all");
  if (metadata != "keep-all" && metadata != "safe" && metadata != "strip-all") {
    return "The metadata setting \"" + metadata.substr(0, 40) + "\" is not known.";
  }
  return std::nullopt;
}

std::string next_free_copy_path(const std::string& output) {
  // The first copy is "clip (2).mp4": the original counts as the first.
  static const sidecar::CopyNumbering copies{" (", ")", 2};
  return sidecar::next_free_copy_path(output, copies);
}

// Gives the sentence for a codec the container cannot hold, by container_takes or by the
// incompatible pairs in the capabilities. Unknown names also return nothing, so an empty answer
// does not prove that the pair exists.
std::optional<std::string> pair_refusal(const std::string& container, const std::string& codec) {
  const ContainerInfo* box = find_container(container);
  const CodecInfo* info = find_codec(codec);
  if (!box || !info) return std::nullopt;
  if (container_takes(container, codec) && !capabilities().incompatible.contains({container, codec})) {
    return std::nullopt;
  }
  return std::string(box->label) + " cannot carry " + info->label + " video. Choose another codec or container.";
}

// Reports through add how the output will differ from what was asked, without changing anything. A
// blocker ends the checks, because the rest would describe an output that cannot be made. Planning
// passes a row id, previews an empty one.
void target_findings(
    const Json& input, const Json& target, const std::string& row_id,
    const std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>& add) {
  const Capabilities& caps = capabilities();
  const std::string name = fs::path(text_of(input, "path")).filename().string();
  const std::string container = text_of(target, "outputContainer");
  const std::string codec = codec_of_target(target);
  const ContainerInfo* box = find_container(container);
  const CodecInfo* info = find_codec(codec);
  if (!box || !info) return;
  if (auto refusal = pair_refusal(container, codec)) {
    add("blocker", "codec-container-incompatible", *refusal, row_id);
    return;
  }
  auto encoder = caps.encoder_for(codec);
  if (!encoder) {
    add("blocker", "unsupported-output-format",
        std::string(info->label) + " encoding is not available on this computer. Choose another codec.", row_id);
    return;
  }
  const Json video = target.value("videoCodec", Json::object());
  if (hardware_named(text_of(video, "hwAccel", "auto"))) {
    add("warning", "hardware-encoder-fallback",
        "Hardware video encoding is not available on this computer; " + *encoder + " is used instead.", row_id);
  }
  if (flag_of(video, "twoPass", false) && *encoder != "libx264" && *encoder != "libvpx-vp9" && *encoder != "libvpx") {
    add("info", "two-pass-ignored", std::string(info->label) + " is encoded in one pass here.", row_id);
  }
  // The findings below need facts from a probe; without them only the target itself can be judged.
  if (!input.contains("videoStreams")) return;
  for (const auto& audio : input.value("audioStreams", Json::array())) {
    const std::string codec_name = audio.value("codec", "");
    if (std::string(box->audio_encoder).empty()) {
      add("info", "audio-reencode", name + ": " + box->label + " has no sound, so the audio is left out.", row_id);
      break;
    }
    // An empty codec list means no limit is known here. Both sound findings leave the loop, so a
    // source with several tracks gets one note.
    if (!box->audio_codecs.empty() &&
        std::find(box->audio_codecs.begin(), box->audio_codecs.end(), codec_name) == box->audio_codecs.end()) {
      add("info", "audio-reencode",
          std::string(name)
              .append(": ")
              .append(codec_name)
              .append(" audio is re-encoded because ")
              .append(box->label)
              .append(" cannot carry it."),
          row_id);
      break;
    }
  }
  if (!input.value("subtitleStreams", Json::array()).empty() && std::string(box->subtitle_codec).empty()) {
    add("warning", "subtitles-dropped", name + ": " + box->label + " cannot carry subtitles, so they are dropped.",
        row_id);
  }
  const Json metadata = target.value("metadata", Json::object());
  if (flag_of(input, "hdr", false) && (!flag_of(metadata, "preserveHdr", true) || codec == "h263" || codec == "mjpeg" ||
                                       codec == "gif" || codec == "theora" || codec == "mpeg2" || codec == "vp8")) {
    add("warning", "hdr-signalling-changed", name + " is HDR; the output is not marked as HDR.", row_id);
  }
  const Json streams = input.value("videoStreams", Json::array());
  if (!streams.empty()) {
    int w = streams[0].value("width", 0), h = streams[0].value("height", 0);
    auto size = target_size(target.value("resize", Json::object()), w, h);
    // Growth in one direction is enough. A width or height of 0 is left out, since any result
    // would look larger.
    if (size && w > 0 && h > 0 && (size->width > w || size->height > h)) {
      add("info", "resize-upscale",
          name + " (" + std::to_string(w) + " × " + std::to_string(h) + ") will be enlarged to " +
              std::to_string(size->width) + " × " + std::to_string(size->height) + ".",
          row_id);
    }
  }
  if (number_of(input, "durationSeconds", 0) > 4 * 3600) {
    add("info", "duration-very-long", name + " is longer than four hours; it will take a while.", row_id);
  }
}

// Builds the plan without writing any output. Targets and paths are checked before probing, so a
// bad request fails without that work.
std::expected<PlanAnswer, std::string> plan_conversions(const Json& request,
                                                        const std::function<void(const Json&)>& on_progress) {
  if (!request.is_object()) return std::unexpected(std::string("The conversion request is missing its settings."));
  const std::string output_dir = text_of(request, "outputDir");
  if (output_dir.empty() || output_dir.front() != '/') {
    return std::unexpected(std::string("Choose an output folder (a full folder path) before planning the conversion."));
  }
  const Json targets = request.value("targets", Json::array());
  if (!targets.is_array() || targets.empty()) return std::unexpected(std::string("Choose at least one output target."));
  for (const auto& target : targets) {
    if (auto problem = check_target(target)) return std::unexpected(*problem);
  }
  const std::string self_convert = text_of(request, "selfConvert", "ask");
  // Compress plans every source into its own container.
  const bool same_as_input = flag_of(request, "sameAsInput", false);
  const bool preserve = flag_of(request, "preserveStructure", true);
  std::vector<std::string> roots;
  for (const auto& root : request.value("sourceRoots", Json::array())) {
    if (root.is_string() && root.get<std::string>().starts_with("/")) roots.push_back(root.get<std::string>());
  }
  std::vector<std::string> paths;
  std::set<std::string> seen;
  // Paths are compared as text, so one given twice yields one set of rows, and the input order is
  // kept. Empty entries are skipped, but a relative path ends the plan.
  for (const auto& input : request.value("inputs", Json::array())) {
    std::string path = input.is_string() ? input.get<std::string>() : text_of(input, "path");
    if (path.empty()) continue;
    if (path.front() != '/') return std::unexpected(std::string("Source files must be given with their full path."));
    if (seen.insert(path).second) paths.push_back(path);
  }
  auto report = [&](const char* phase, std::size_t completed, std::size_t total) {
    if (on_progress) on_progress({{"phase", phase}, {"completed", completed}, {"total", total}});
  };
  report("probing-sources", 0, paths.size());
  std::vector<Json> inputs = probe_videos(paths, [&](std::size_t done) {
    // Reports each tenth source and the last: 25 sources give 10, 20 and 25.
    if (done % 10 == 0 || done == paths.size()) report("probing-sources", done, paths.size());
  });

  sidecar::PlanFindings findings("videos", true);
  if (!ffmpeg_path()) findings.add("blocker", "ffmpeg-not-found", "ffmpeg not found");
  Plan plan;
  plan.id = sidecar::random_plan_id("plan-");
  plan.output_dir = output_dir;
  plan.settings = request;
  std::set<std::string> planned;
  double estimated_bytes = 0;
  for (const auto& input : inputs) {
    const std::string path = text_of(input, "path");
    const std::string file_name = fs::path(path).filename().string();
    fs::path relative;
    // Rebuilds the folders between the first matching root and the file. With root /v, the source
    // /v/a/b/clip.mov gives a/b, which is then appended to the output folder.
    if (preserve) {
      for (const auto& root : roots) {
        if (is_under(path, root)) {
          relative = fs::path(path).parent_path().lexically_relative(root);
          break;
        }
      }
    }
    // A file directly in its root gives a single dot, which means no subfolder. A path leading
    // upwards is dropped as well.
    if (relative == "." || relative.string().starts_with("..")) relative.clear();
    Json row_targets = targets;
    // The first target alone is the pattern here; further targets in the request are not used.
    if (same_as_input) {
      auto kept = compress_target(targets.front(), text_of(input, "container"));
      if (!kept) {
        findings.add("warning", "unsupported-output-format",
                     file_name + " is in a container this app does not write, so it is left out of the compress.", "");
        continue;
      }
      row_targets = Json::array({*kept});
    }
    for (const auto& target : row_targets) {
      // The result cannot be null: check_target accepted this container, or compress_target looked
      // it up before setting it.
      const ContainerInfo& box = *find_container(text_of(target, "outputContainer"));
      PlanRow row;
      row.id = "row-" + std::to_string(plan.rows.size() + 1);
      row.input = input;
      row.target_id = text_of(target, "id", "target-1");
      row.target_label = text_of(target, "label");
      row.output_container = box.id;
      auto name = output_name((fs::path(output_dir) / relative).string(), target.value("rename", Json::object()), path,
                              box, codec_of_target(target));
      if (!name) return std::unexpected(name.error());
      std::string output = *name;
      const std::string conflict = text_of(target, "conflict", "rename");
      std::error_code error;
      // Applies a policy to this row. Rename must also avoid the planned names, as those files are
      // not on disk yet. An unknown word, ask included, leaves the row pending for
      // resolve_conflicts.
      auto decide = [&](const std::string& policy) {
        if (policy == "overwrite") {
          row.may_replace = true;
        } else if (policy == "rename") {
          output = next_free_copy_path(output);
          while (planned.contains(output)) output = next_free_copy_path(output);
          row.conflict_kind = "none";
        } else if (policy == "skip") {
          row.decision = "skip";
          row.detail = "Output exists; skipped.";
        } else {
          row.decision = "pending";
        }
      };
      // This test comes first: a source also exists on disk and would otherwise count as an
      // ordinary existing output, which the overwrite policy may replace.
      if (same_file(output, path)) {
        row.conflict_kind = "same-as-input";
        findings.add("warning", "in-place-overwrite-risk", "The output would replace its own source file.", row.id);
        // Only rename and skip are taken from the setting. Anything else, overwrite too, leaves
        // the row pending, so replacing a source needs a later decision.
        decide(self_convert == "rename" || self_convert == "skip" ? self_convert : "ask");
      } else if (planned.contains(output)) {
        row.conflict_kind = "duplicate-in-batch";
        // Overwriting would destroy the result of an earlier row, so it turns into a rename.
        decide(conflict == "overwrite" ? "rename" : conflict);
      } else if (fs::exists(fs::symlink_status(output, error))) {
        row.conflict_kind = "existing-output";
        decide(conflict);
      }
      row.output_files = {output};
      // Skipped and pending rows reserve their path as well, so a later row cannot take a name
      // that may still be used.
      planned.insert(output);
      auto add = [&](const std::string& severity, const std::string& code, const std::string& message,
                     const std::string& row_id) { findings.add(severity, code, message, row_id); };
      if (input.contains("error")) {
        const std::string error_text = input["error"].get<std::string>();
        // Looks at the disk again to tell a missing source from an empty or unreadable one. The
        // row stays in the plan in each case.
        if (!fs::exists(path, error)) {
          findings.add("warning", "source-missing", file_name + " no longer exists.", row.id);
        } else if (input.value("bytes", 0) == 0) {
          findings.add("warning", "source-empty", file_name + " is empty.", row.id);
        } else {
          findings.add("warning", "source-unreadable", std::string(file_name).append(": ").append(error_text), row.id);
        }
      } else {
        target_findings(input, target, row.id, add);
      }
      if (output.size() >= 4096 || fs::path(output).filename().string().size() > 255) {
        findings.add("warning", "output-path-too-long", "The output path for " + file_name + " is too long.", row.id);
      }
      // Allows the source size plus a fifth and 64 KiB per row: 10,000,000 bytes add 12,065,536.
      // Pending rows count too.
      if (row.decision != "skip") estimated_bytes += number_of(input, "bytes", 0) * 1.2 + 65536;
      plan.rows.push_back(std::move(row));
    }
  }
  report("finalizing", inputs.size(), inputs.size());
  findings.finish(plan.rows.size(), output_dir, estimated_bytes);
  PlanAnswer result{std::move(plan), Json::object()};
  // Counted from result.plan, because plan itself has just been moved from.
  result.answer = plan_counts(result.plan);
  result.answer["warnings"] = Json::array();
  result.answer["preflightFindings"] = findings.list();
  return result;
}

// An empty row id selects the pending rows; a given id selects that row whatever its decision, so
// an earlier choice can be changed.
void resolve_conflicts(Plan& plan, const std::string& row_id, const std::string& resolution) {
  // All paths are gathered before anything changes, so a rename also avoids rows further down the
  // list.
  std::set<std::string> taken;
  for (const auto& row : plan.rows) taken.insert(row.output_files.begin(), row.output_files.end());
  for (auto& row : plan.rows) {
    if (!row_id.empty() ? row.id != row_id : row.decision != "pending") continue;
    // Overwriting another row of the same batch would lose one of them, so
    // it is a rename too.
    std::string chosen = resolution == "overwrite" && row.conflict_kind == "duplicate-in-batch" ? "rename" : resolution;
    if (chosen == "skip") {
      row.decision = "skip";
    } else if (chosen == "rename") {
      for (auto& file : row.output_files) {
        std::string next = next_free_copy_path(file);
        while (taken.contains(next)) next = next_free_copy_path(next);
        taken.insert(next);
        file = next;
      }
      row.conflict_kind = "none";
      row.decision = "convert";
      // The new name was chosen as free, so a permission to replace from an earlier choice is
      // withdrawn.
      row.may_replace = false;
    } else if (chosen == "overwrite") {
      // An overwrite for all rows leaves this one pending; replacing a source needs a call with
      // the row's own id.
      if (row.conflict_kind == "same-as-input" && row_id.empty()) continue;
      row.decision = "convert";
      row.may_replace = true;
    }
    row.detail.clear();
  }
}

}  // namespace norvo::video_module
