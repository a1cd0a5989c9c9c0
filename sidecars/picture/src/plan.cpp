/*
 * Decides, before a conversion runs, which file each picture will become and what happens when
 * that path is already in use. The request is checked first, then each input is probed and given a
 * row per output format, with a path built from the template and a decision taken from the
 * conflict policy. Problems with single pictures or formats are gathered as findings, while an
 * unusable request ends planning with an error. Rows left pending are settled later by
 * resolve_conflicts, which works on the same plan.
 */
#include "norvo/picture_module/plan.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "norvo/picture_module/imaging.hpp"
#include "norvo/sidecar/output_files.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;

namespace {

const char* const kSvgBlocked =
    "SVG output is not available: pictures are not traced into drawings. Choose PNG or WebP instead.";

// Equal text is answered without touching the disk. Otherwise the file system decides, so links to
// the same file are noticed too; if the comparison fails, as for an output that does not exist
// yet, the paths count as different.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// Compares whole path parts, not text, so "/out2/a.png" is not under "/out". Dots are resolved by
// text alone, without following links, and a path equal to the folder also counts as under it.
bool is_under(const fs::path& file, const fs::path& folder) {
  fs::path f = file.lexically_normal(), d = folder.lexically_normal();
  auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  // A folder with a trailing slash ends in an empty part. For "/pics/" and "/pics/a.jpg" the
  // comparison stops at that empty last part, which still means a match.
  return end == d.end() || (std::next(end) == d.end() && end->empty());
}

// Used only to report a finding; the encoding itself is not changed by this list.
bool format_drops_profile(const std::string& format) {
  return format == "gif" || format == "bmp" || format == "tga" || format == "ppm" || format == "hdr" ||
         format == "dds" || format == "exr" || format == "psd";
}

bool format_drops_alpha(const std::string& format) { return format == "jpeg" || format == "ppm" || format == "hdr"; }

}  // namespace

// A missing key, another type or a payload that is no object gives the fallback instead of an
// exception. A text that is present but empty is returned as it is, so callers test for empty
// themselves.
std::string text_of(const Json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a real JSON boolean counts; 1 or "true" gives the fallback.
bool flag_of(const Json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string PlanRow::input_path() const { return text_of(input, "path"); }

// Optional keys are left out when they carry nothing, and from_json fills the same gaps with its
// defaults.
Json PlanRow::to_json() const {
  Json row{{"id", id},
           {"input", input},
           {"outputFile", output_file},
           {"outputFormat", output_format},
           {"conflictKind", conflict_kind},
           {"decision", decision}};
  if (!detail.empty()) row["detail"] = detail;
  if (!quality.is_null()) row["quality"] = quality;
  // Written only when the row will convert over something. from_json reads a missing key as false,
  // so a row without it keeps existing files.
  if (may_replace && decision == "convert" && conflict_kind != "none") row["replacesExisting"] = true;
  return row;
}

// Returns nothing for a row without a source path. Other missing fields get defaults: no conflict,
// and the decision to convert.
std::optional<PlanRow> PlanRow::from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  PlanRow row;
  row.id = text_of(json, "id");
  row.input = json.value("input", Json());
  // A plain path is wrapped into an object, so that input_path finds it in one place.
  if (row.input.is_string()) row.input = Json{{"path", row.input}};
  if (!row.input.is_object() || row.input_path().empty()) return std::nullopt;
  row.output_file = text_of(json, "outputFile");
  row.output_format = text_of(json, "outputFormat");
  row.conflict_kind = text_of(json, "conflictKind", "none");
  row.decision = text_of(json, "decision", "convert");
  row.detail = text_of(json, "detail");
  row.quality = json.value("quality", Json());
  // A row decided by the person replaces what is there only when it says
  // so; every other row keeps existing files and takes the next free name.
  row.may_replace = flag_of(json, "replacesExisting", false);
  row.rename_on_conflict = !row.may_replace;
  return row;
}

namespace {

// Shared by both functions below, so a copy name and a copy path are numbered in the same style.
const sidecar::CopyNumbering kCopies{" (", ")", 1};

}  // namespace

std::string copy_name(const std::string& file_name, int n) {
  return sidecar::numbered_copy_name(file_name, n, kCopies);
}

std::string next_free_copy_path(const std::string& output) { return sidecar::next_free_copy_path(output, kCopies); }

// Fills the template for one input and joins it to the folder. The template may make subfolders,
// as "{format}/{filename}.{ext}" does, but the result has to stay inside the folder that was
// passed in.
std::expected<std::string, std::string> output_name(const std::string& folder, const std::string& name_template,
                                                    const std::string& input, const std::string& format,
                                                    bool lowercase_ext) {
  const PictureFormat* info = find_format(format);
  std::string ext = info ? info->extension : format;
  if (!lowercase_ext && info) {
    // Keep the source's spelling when it names the same format (".JPG").
    std::string source_ext = fs::path(input).extension().string();
    // The extension comes with its dot, which is cut off because the template already supplies
    // one.
    if (!source_ext.empty() && format_of_path(input) == format) ext = source_ext.substr(1);
  }
  std::string name = name_template.empty() ? "{filename}.{ext}" : name_template;
  auto replace = [&](const std::string& token, const std::string& value) {
    // The search goes on after the inserted value, so a stem that itself contains the token cannot
    // make this loop run forever.
    for (auto at = name.find(token); at != std::string::npos; at = name.find(token, at + value.size())) {
      name.replace(at, token.size(), value);
    }
  };
  std::string stem = fs::path(input).stem().string();
  replace("{filename}", stem);
  replace("{name}", stem);
  replace("{ext}", ext);
  replace("{format}", format);
  fs::path relative(name);
  // Joining an absolute path would discard the folder, and a null character would end the path
  // early in system calls.
  if (name.empty() || relative.is_absolute() || name.find('\0') != std::string::npos) {
    return std::unexpected(std::string("The filename template must make a file name inside the output folder."));
  }
  // Normalising first makes the check see the real target. In "/out", "a/../b.png" becomes
  // "/out/b.png" and passes, "../b.png" becomes "/b.png" and is refused, and "sub/" is refused
  // because it ends without a file name.
  fs::path joined = (fs::path(folder) / relative).lexically_normal();
  if (!is_under(joined, fs::path(folder)) || joined.lexically_normal() == fs::path(folder).lexically_normal() ||
      joined.filename().empty()) {
    return std::unexpected(std::string("The filename template must not leave the output folder."));
  }
  return joined.string();
}

// Returns the plan together with an answer that holds the counts and findings but not the rows,
// which the caller adds if wanted. on_progress may be empty; writable is called for formats that
// have a writer.
std::expected<PlanAnswer, std::string> plan_conversions(const Json& request,
                                                        const std::function<void(const Json&)>& on_progress,
                                                        const std::function<bool(const std::string&)>& writable) {
  if (!request.is_object()) return std::unexpected(std::string("The conversion request is missing its settings."));
  const std::string output_dir = text_of(request, "outputDir");
  if (output_dir.empty() || output_dir.front() != '/') {
    return std::unexpected(std::string("Choose an output folder (a full folder path) before planning the conversion."));
  }
  // A policy other than "overwrite", "rename" or "skip" leaves the row pending, so an unknown word
  // asks instead of acting.
  const std::string conflict = text_of(request, "conflict", "rename");
  const std::string self_convert = text_of(request, "selfConvert", "ask");
  const bool preserve = flag_of(request, "preserveStructure", true);
  const bool same_as_input = flag_of(request, "sameAsInput", false);
  const Json rename = request.value("rename", Json::object());
  const std::string name_template = text_of(rename, "template", "{filename}.{ext}");
  const bool lowercase_ext = flag_of(rename, "lowercaseExt", true);
  std::vector<std::string> roots;
  if (auto it = request.find("sourceRoots"); it != request.end() && it->is_array()) {
    for (const auto& root : *it) {
      // Roots only shape the subfolders of the output, so one that is empty or relative is ignored
      // and not treated as an error.
      if (root.is_string() && !root.get<std::string>().empty() && root.get<std::string>().front() == '/') {
        roots.push_back(root.get<std::string>());
      }
    }
  }
  // Optimize for Web writes into a folder inside the sources: copies already
  // there are results of an earlier run, never inputs of this one.
  const bool skip_under_output = flag_of(request, "skipInputsUnderOutput", false);

  sidecar::PlanFindings findings("images", false);
  std::vector<std::string> formats;
  if (auto it = request.find("outputFormats"); it != request.end() && it->is_array()) {
    // A format that cannot be written becomes a blocker and the others are still planned. One
    // named twice is kept once, as it would otherwise clash with its own output.
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      std::string id = item.get<std::string>();
      const PictureFormat* format = find_format(id);
      if (!format) {
        findings.add("blocker", "unsupported-output-format",
                     "\"" + id.substr(0, 40) + "\" is not a picture format this app writes.");
      } else if (format->writer == Writer::None || !writable(id)) {
        findings.add("blocker", "unsupported-output-format",
                     id == "svg" ? std::string(kSvgBlocked)
                                 : std::string(format->label) +
                                       " output is not available in this build. Choose another format.");
      } else if (std::find(formats.begin(), formats.end(), id) == formats.end()) {
        formats.push_back(id);
      }
    }
  }
  // This error is for a request that names no format. If only unusable ones were named, the
  // blockers already say so and the plan comes back without rows; sameAsInput needs no list.
  if (formats.empty() && findings.list().empty() && !same_as_input) {
    return std::unexpected(std::string("Choose at least one output format."));
  }
  const Json resize_request = request.value("resize", Json::object());
  RenderOptions render = read_render_options(request);

  std::vector<Json> inputs;
  if (auto it = request.find("inputs"); it != request.end() && it->is_array()) {
    for (const auto& input : *it) {
      Json entry = input.is_string() ? Json{{"path", input}} : input;
      std::string path = text_of(entry, "path");
      if (path.empty()) continue;
      if (path.front() != '/') return std::unexpected(std::string("Source files must be given with their full path."));
      if (skip_under_output && is_under(path, output_dir)) continue;
      inputs.push_back(std::move(entry));
    }
  }
  auto report = [&](const char* phase, std::size_t completed, std::size_t total, const std::string& current = "") {
    if (!on_progress) return;
    Json progress{{"phase", phase}, {"completed", completed}, {"total", total}};
    if (!current.empty()) progress["currentInput"] = current;
    on_progress(progress);
  };

  Plan plan;
  plan.id = sidecar::random_plan_id("plan-");
  plan.output_dir = output_dir;
  plan.settings = request;
  // Output paths claimed by earlier rows. The disk cannot show these clashes, because none of the
  // planned files has been written yet.
  std::set<std::string> planned;
  std::set<std::string> seen_inputs;
  double estimated_bytes = 0;
  std::size_t index = 0;
  for (auto& input : inputs) {
    const std::string path = text_of(input, "path");
    // Reports at inputs 0, 100, 200 and so on; 250 inputs give three reports here and one at the
    // end.
    if (index % 100 == 0) report("planning-outputs", index, inputs.size(), path);
    ++index;
    // The same path given twice is planned once. The comparison is by text, so two spellings of
    // one file remain two inputs.
    if (!seen_inputs.insert(path).second) continue;
    std::error_code error;
    const bool exists = fs::is_regular_file(path, error);
    // A missing file keeps size 0 and still gets its rows, so that the plan can show it with a
    // warning.
    const std::uintmax_t size = exists ? fs::file_size(path, error) : 0;
    auto own = format_of_path(path);
    // Details sent by the caller are kept and only gaps are filled. The probe below runs all the
    // same, because the colour profile and bit depth come from nowhere else.
    if (!input.contains("format") && own) input["format"] = *own;
    if (!input.contains("bytes")) input["bytes"] = size;
    std::optional<PictureInfo> info;
    // Raw files are not probed, so they get no profile or depth finding, and their width and
    // height are known only if the caller sent them.
    if (exists && size > 0 && own && !is_raw_format(*own)) {
      if (auto probed = probe_picture(path)) info = *probed;
    }
    if (info) {
      if (!input.contains("width")) input["width"] = info->width;
      if (!input.contains("height")) input["height"] = info->height;
      if (!input.contains("hasAlpha")) input["hasAlpha"] = info->has_alpha;
    }
    std::vector<std::string> row_formats = formats;
    // Here each input keeps its own format and the requested list is not used. An input whose
    // format cannot be written gets no row, only an info finding.
    if (same_as_input) {
      const PictureFormat* keep = own ? find_format(*own) : nullptr;
      if (!own || !keep || keep->writer == Writer::None || !writable(*own)) {
        findings.add("info", "unsupported-output-format",
                     fs::path(path).filename().string() + " cannot be kept in its own format, so it is left out.");
        continue;
      }
      row_formats = {*own};
    }
    fs::path relative;
    // The first root that contains the file decides. With root "/pics", "/pics/2024/a.jpg" gives
    // "2024" and is written below that folder in the output.
    if (preserve) {
      for (const auto& root : roots) {
        if (is_under(path, root)) {
          relative = fs::path(path).parent_path().lexically_relative(root);
          break;
        }
      }
    }
    // A file directly in its root gives ".", and a root that is the file itself gives "..". Both
    // mean that no subfolder is wanted, and ".." would lead out of the output folder.
    if (relative == "." || relative.string().starts_with("..")) relative.clear();
    for (const auto& format : row_formats) {
      PlanRow row;
      // Numbered over the whole plan from 1, so an input with two formats takes two ids. Findings
      // and later commands name the row by this id.
      row.id = "row-" + std::to_string(plan.rows.size() + 1);
      row.input = input;
      row.output_format = format;
      auto name = output_name((fs::path(output_dir) / relative).string(), name_template, path, format, lowercase_ext);
      // The template applies to all inputs, so a name it cannot make ends the plan instead of
      // dropping one row.
      if (!name) return std::unexpected(name.error());
      row.output_file = *name;
      // Must be called after conflict_kind is set: a rename puts the kind back to "none" once the
      // row has a name of its own, while the other policies keep it to tell why the row was
      // stopped or replaces a file.
      auto decide = [&](const std::string& policy) {
        if (policy == "overwrite") {
          row.may_replace = true;
          row.rename_on_conflict = false;
          row.decision = "convert";
        } else if (policy == "rename") {
          // The helper gets only a path and knows nothing of this plan, so names promised to
          // earlier rows are stepped over in the loop.
          row.output_file = next_free_copy_path(row.output_file);
          while (planned.contains(row.output_file)) row.output_file = next_free_copy_path(row.output_file);
          row.conflict_kind = "none";
          row.decision = "convert";
        } else if (policy == "skip") {
          row.decision = "skip";
          row.detail = "Output exists; skipped.";
        } else {
          row.decision = "pending";
        }
      };
      // Tested first, because the source also exists on disk and would otherwise be treated as an
      // ordinary existing output, which "overwrite" replaces without asking.
      if (same_file(row.output_file, path)) {
        row.conflict_kind = "same-as-input";
        findings.add("warning", "in-place-overwrite-risk", "The output would replace its own source file.", row.id);
        // Only "rename" and "skip" are carried out unasked; an "overwrite" here still leaves the
        // row pending.
        decide(self_convert == "rename" || self_convert == "skip" ? self_convert : "ask");
      } else if (planned.contains(row.output_file)) {
        // Two inputs would write the same file: the later one never races
        // the first for it.
        row.conflict_kind = "duplicate-in-batch";
        // Overwriting would let the second picture destroy the result of the first, so both are
        // kept under different names.
        decide(conflict == "overwrite" ? "rename" : conflict);
      } else if (fs::exists(fs::symlink_status(row.output_file, error))) {
        // The link itself is examined, not its target, so a broken link at the output path also
        // counts as taken.
        row.conflict_kind = "existing-output";
        decide(conflict);
      }
      // Skipped and pending rows claim their path too, since a pending one may still be converted
      // later.
      planned.insert(row.output_file);
      const std::string file_name = fs::path(path).filename().string();
      if (!exists) {
        findings.add("warning", "source-missing", file_name + " no longer exists.", row.id);
      } else if (size == 0) {
        findings.add("warning", "source-empty", file_name + " is empty.", row.id);
      }
      // Reads the flag from the input and not from the probe, so a value sent by the caller counts
      // even when the file was not probed.
      if (flag_of(input, "hasAlpha", false) && format_drops_alpha(format)) {
        findings.add(
            "warning", "alpha-channel-lost",
            file_name + " has transparency, which " + find_format(format)->label + " cannot keep; it becomes white.",
            row.id);
      }
      if (info && info->has_profile && (format_drops_profile(format) || render.metadata == "strip-all")) {
        findings.add("info", "icc-profile-stripped",
                     file_name + " has a colour profile that the output will not carry.", row.id);
      }
      if (info && info->wide_gamut && (format == "jpeg" || format == "gif" || format == "webp")) {
        findings.add("info", "wide-gamut-clipped", file_name + " has more than 8 bits per channel; the output keeps 8.",
                     row.id);
      }
      int w = static_cast<int>(input.value("width", Json(0)).is_number() ? input.value("width", 0.0) : 0.0);
      int h = static_cast<int>(input.value("height", Json(0)).is_number() ? input.value("height", 0.0) : 0.0);
      if (w > 0 && h > 0) {
        auto [tw, th] = resized_size(render.resize, w, h);
        // One longer side is enough to count as enlarging, even if the other side shrinks.
        if (tw > w || th > h) {
          findings.add("info", "resize-upscale",
                       file_name + " (" + std::to_string(w) + " × " + std::to_string(h) + ") will be enlarged to " +
                           std::to_string(tw) + " × " + std::to_string(th) + ".",
                       row.id);
        }
      }
      // Both sizes count bytes, not characters: a name of 128 two-byte letters has 256 bytes and
      // is already too long.
      if (row.output_file.size() >= 4096 || fs::path(row.output_file).filename().string().size() > 255) {
        findings.add("warning", "output-path-too-long", "The output path for " + file_name + " is too long.", row.id);
      }
      // A rough estimate of one and a half times the source plus 4096 bytes for each row. A
      // 2,000,000-byte picture in two formats adds 6,008,192 bytes; pending rows count, skipped
      // ones do not.
      if (row.decision != "skip") estimated_bytes += static_cast<double>(size) * 1.5 + 4096;
      plan.rows.push_back(std::move(row));
    }
  }
  report("finalizing", inputs.size(), inputs.size());
  // Has to run before the plan is moved into the result, as it needs the number of rows.
  findings.finish(plan.rows.size(), output_dir, estimated_bytes);
  PlanAnswer result{std::move(plan), Json::object()};
  result.answer = plan_counts(result.plan);
  result.answer["warnings"] = Json::array();
  result.answer["preflightFindings"] = findings.list();
  return result;
}

// Applies one decision to the named row, or to all pending rows when row_id is empty. An unknown
// resolution leaves decisions and paths as they are.
void resolve_conflicts(Plan& plan, const std::string& row_id, const std::string& resolution) {
  // Holds the paths of all rows, also of those not being resolved, so a new name cannot collide
  // with any of them.
  std::set<std::string> taken;
  for (const auto& row : plan.rows) taken.insert(row.output_file);
  for (auto& row : plan.rows) {
    // A named row is changed whatever its present decision, which lets a person revise an earlier
    // choice; without a name, rows already decided are left alone.
    if (!row_id.empty() ? row.id != row_id : row.decision != "pending") continue;
    if (resolution == "skip") {
      row.decision = "skip";
    } else if (resolution == "rename") {
      std::string next = next_free_copy_path(row.output_file);
      while (taken.contains(next)) next = next_free_copy_path(next);
      // Claimed at once, so the next row renamed in this same pass cannot receive the same name.
      taken.insert(next);
      row.output_file = next;
      row.conflict_kind = "none";
      row.decision = "convert";
      // Takes back an earlier permission to overwrite, which would otherwise stay on the row after
      // it got a free name.
      row.may_replace = false;
      row.rename_on_conflict = true;
    } else if (resolution == "overwrite") {
      // Replacing a picture with its own conversion is only done when that
      // row is chosen by itself, never by a decision for all rows.
      if (row.conflict_kind == "same-as-input" && row_id.empty()) continue;
      row.decision = "convert";
      // conflict_kind is kept here, because to_json needs it to mark the row as replacing an
      // existing file.
      row.may_replace = true;
      row.rename_on_conflict = false;
    }
    // The old text, such as the note that the output was skipped, no longer fits the new decision.
    row.detail.clear();
  }
}

}  // namespace norvo::picture_module
