/*
 * Turns a batch request into a plan: one row per source file and output format, with the output
 * path, the conflict found there and the decision taken. prepare_batch checks the settings,
 * gathers files and folder scans into one input list, builds the rows, then weighs the estimated
 * size against the free space. Problems that make the request unusable end it with an error, while
 * the rest become findings beside the plan. Rows are settled in order, since a copy name has to
 * avoid the outputs planned before it. PlanStore keeps recent plans for later lookup by id.
 */
#include "norvo/audio_module/plan.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/midi.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/output_files.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPlansKept = 8;
// Findings of one kind beyond this are summed up in one line, so a huge
// batch of lossy files does not produce a huge answer.
constexpr std::size_t kFindingsPerCode = 200;

// Counts go on past the limit while the list stops growing, so close can tell how many were held
// back. It has to run after the last add: 250 findings of one code give 200 entries and then one
// saying 50 more.
struct Findings {
  Json list = Json::array();
  std::map<std::string, std::size_t> counts;

  void add(const std::string& severity, const std::string& code, const std::string& message,
           const std::string& row_id = "") {
    std::size_t& count = counts[code];
    if (++count > kFindingsPerCode) return;
    Json finding{{"severity", severity}, {"code", code}, {"message", message}};
    if (!row_id.empty()) finding["rowId"] = row_id;
    list.push_back(std::move(finding));
  }

  void close() {
    for (const auto& [code, count] : counts) {
      if (count <= kFindingsPerCode) continue;
      list.push_back({{"severity", "info"},
                      {"code", code},
                      {"message", std::to_string(count - kFindingsPerCode) + " more files have the same finding."}});
    }
  }
};

std::string random_id(const std::string& prefix) {
  auto bytes = norvo::random_bytes(8);
  return prefix + (bytes ? norvo::hex(*bytes) : std::to_string(::getpid()));
}

// Anything that is not a non-empty string is dropped without an error. The checks for a leading
// slash call front() on the results, which needs at least one character.
std::vector<std::string> strings_of(const Json& payload, const char* key) {
  std::vector<std::string> out;
  if (auto it = payload.find(key); it != payload.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_string() && !item.get_ref<const std::string&>().empty()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// The deepest folder that holds every file; the root that keeps a folder
// structure when a scanned folder arrives as single files.
fs::path common_parent(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  // Paths are compared by whole components, so /music/ab does not count as inside /music/a. For
  // /music/a/1.wav and /music/b/2.wav the first parent, /music/a, is cut back once and /music is
  // left. With absolute paths the loop ends at the root at the latest.
  fs::path common = fs::path(files.front()).parent_path();
  for (const auto& file : files) {
    fs::path parent = fs::path(file).parent_path();
    while (!common.empty() &&
           std::mismatch(common.begin(), common.end(), parent.begin(), parent.end()).first != common.end()) {
      common = common.parent_path();
    }
  }
  return common;
}

// A rough size of the output, enough to warn before a disk fills up.
double estimated_output_bytes(const std::string& format, const fs::path& input, std::uintmax_t input_bytes) {
  std::string ext = lower_extension(input);
  bool lossless_input = ext == ".wav" || ext == ".aiff" || ext == ".aif" || ext == ".flac" || ext == ".alac";
  bool pcm_input = ext == ".wav" || ext == ".aiff" || ext == ".aif";
  double size = static_cast<double>(input_bytes);
  // Uncompressed input serves as the base: 100 MB of WAV counts as 100 MB of AIFF, 60 MB of FLAC
  // or 15 MB in a lossy format. Compressed input grows when it is unpacked, so 100 MB of FLAC
  // counts as 180 MB of WAV and 5 MB of MP3 as 50 MB.
  if (format == "wav" || format == "aiff") return pcm_input ? size : lossless_input ? size * 1.8 : size * 10;
  if (format == "flac" || format == "m4a-alac") return pcm_input ? size * 0.6 : lossless_input ? size : size * 6;
  return lossless_input ? size * (pcm_input ? 0.15 : 0.3) : size;
}

// Paths that differ in text may still be one file through a link, which equivalent detects on
// disk. If that check fails, the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

Json PlanRow::to_json() const {
  Json row{{"id", id},
           {"inputFile", input_file},
           {"outputFile", output_file},
           {"outputFormat", output_format},
           {"decision", decision},
           {"conflictKind", conflict_kind}};
  // An unreadable source has no fingerprint; the field is left out rather
  // than sent empty, so a reader never compares against "".
  if (!source_fingerprint.empty()) row["sourceFingerprint"] = source_fingerprint;
  if (!output_encoding.is_null()) row["outputEncoding"] = output_encoding;
  return row;
}

namespace {

// "song-copy(2).flac": the number goes before ".opus.ogg" and ".alac.m4a".
const sidecar::CopyNumbering kCopies{"-copy(", ")", 1, {".opus.ogg", ".alac.m4a"}};

}  // namespace

std::string copy_name(const std::string& file_name, int n) {
  return sidecar::numbered_copy_name(file_name, n, kCopies);
}

// The number counts up from 1 until a name is free both on disk and in the caller's own set.
// symlink_status does not follow links, so a dangling link also counts as taken; a plain exists on
// the path would call that name free.
std::string free_copy_path(const std::string& output, const std::function<bool(const std::string&)>& taken) {
  fs::path path(output);
  std::error_code error;
  for (int n = 1;; ++n) {
    std::string candidate = (path.parent_path() / copy_name(path.filename().string(), n)).string();
    if (!fs::exists(fs::symlink_status(candidate, error)) && !taken(candidate)) return candidate;
  }
}

std::string next_free_copy_path(const std::string& output) { return sidecar::next_free_copy_path(output, kCopies); }

// An error return means there is no plan at all. A blocker among the findings still comes with a
// plan, so the caller has to look for blockers before running it.
std::expected<PreparedBatch, std::string> prepare_batch(const Json& payload, const PlannerEnvironment& environment) {
  if (!payload.is_object()) return std::unexpected(std::string("The batch request is missing its settings."));
  const std::string output_path = text_of(payload, "outputPath");
  if (output_path.empty() || output_path.front() != '/') {
    return std::unexpected(std::string("Choose an output folder (a full folder path) before preparing the batch."));
  }
  const Json policy = payload.value("policy", Json::object());
  const std::string on_conflict = text_of(policy, "onConflict", "prompt");
  const std::string on_self = text_of(policy, "onSelfConvert", "prompt");
  const bool preserve = flag_of(policy, "preserveStructure", true);
  const bool same_as_input = flag_of(policy, "sameAsInput", false);
  const bool dedupe = flag_of(policy, "dedupeInputs", true);

  Findings findings;
  const bool soundfont_installed = audio_module::soundfont_installed();
  std::vector<std::string> formats;
  for (const auto& name : strings_of(payload, "outputFormats")) {
    if (auto format = sidecar::audio::normalize_output_format(name)) {
      // Two spellings that normalise to the same format give one row, not two writes to one
      // output.
      if (std::find(formats.begin(), formats.end(), *format) == formats.end()) formats.push_back(*format);
    } else {
      findings.add("blocker", "unsupported-output-format",
                   "\"" + name.substr(0, 40) + "\" is not an output format this app can write.");
    }
  }
  // When names were given but none was accepted, the list holds blockers, and the request goes on
  // to return them with no rows.
  if (formats.empty() && findings.list.empty()) {
    return std::unexpected(std::string("Choose at least one output format."));
  }
  if (!environment.ffmpeg_found) {
    findings.add("blocker", "ffmpeg-not-found",
                 "FFmpeg not found. Install it (for example with \"apt install ffmpeg\") and prepare the batch again.");
  }

  // Inputs: the files as given, then every accepted file in each folder.
  InputFilter filter = input_filter_from(payload);
  struct Input {
    std::string file;
    fs::path root;
  };
  std::vector<Input> inputs;
  std::vector<std::string> given = strings_of(payload, "inputFiles");
  for (const auto& file : given) {
    if (file.front() != '/') return std::unexpected(std::string("Source files must be given with their full path."));
  }
  // Structure is kept below the deepest given source root that holds a file
  // (a watched folder, say), so the same file lands in the same place
  // whatever else one run happened to take; files under no root fall back to
  // the deepest folder they all share.
  std::vector<fs::path> source_roots;
  for (const auto& root : strings_of(payload, "sourceRoots")) {
    if (root.front() != '/') return std::unexpected(std::string("Source roots must be given with their full path."));
    source_roots.push_back(fs::path(root).lexically_normal());
  }
  // Finds the deepest source root above the file. With roots /music and /music/live, a file in
  // /music/live/2020 belongs to /music/live, whatever order the roots came in.
  auto root_of = [&](const std::string& file) -> std::optional<fs::path> {
    std::optional<fs::path> best;
    fs::path parent = fs::path(file).lexically_normal().parent_path();
    for (const auto& root : source_roots) {
      // A root written with a trailing slash ends in an empty component, which would match no
      // parent folder, so it is cut off.
      fs::path bare = root.has_filename() ? root : root.parent_path();
      auto [mismatch, unused] = std::mismatch(bare.begin(), bare.end(), parent.begin(), parent.end());
      if (mismatch != bare.end()) continue;
      if (!best || std::distance(bare.begin(), bare.end()) > std::distance(best->begin(), best->end())) best = bare;
    }
    return best;
  };
  fs::path files_root = common_parent(given);
  inputs.reserve(given.size());
  for (const auto& file : given) inputs.push_back({file, root_of(file).value_or(files_root)});
  std::vector<std::string> folders = strings_of(payload, "inputFolders");
  for (const auto& folder : folders) {
    if (folder.front() != '/')
      return std::unexpected(std::string("Source folders must be given with their full path."));
  }
  // The phase names are the ones the front end's progress estimate knows;
  // an unknown phase would show as no progress at all.
  auto report = [&](const char* phase, std::size_t completed, std::size_t total, const std::string& current = "") {
    if (!environment.on_progress) return;
    Json progress{{"phase", phase}, {"completed", completed}, {"total", total}};
    if (!current.empty()) progress["currentInput"] = current;
    environment.on_progress(progress);
  };
  for (std::size_t i = 0; i < folders.size(); ++i) {
    report("scanning-sources", i, folders.size(), folders[i]);
    for (auto& file : scan_folder(folders[i], filter)) inputs.push_back({std::move(file), folders[i]});
  }
  if (!folders.empty()) report("scanning-sources", folders.size(), folders.size());
  // The same file named twice (as a file and inside a folder) is planned once.
  std::set<std::string> seen;
  std::vector<Input> unique;
  for (auto& input : inputs) {
    // The first mention wins, so a file named by itself keeps the root from above even when a
    // folder scan finds it again.
    if (seen.insert(input.file).second) unique.push_back(std::move(input));
  }
  inputs = std::move(unique);

  Json dropped_inputs = Json::array();
  if (dedupe) {
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const auto& input : inputs) names.push_back(input.file);
    std::vector<DroppedGroup> groups;
    auto kept = drop_same_name_siblings(names, groups);
    std::set<std::string> kept_set(kept.begin(), kept.end());
    // The helper works on names alone, so its answer is turned into a set and the inputs are
    // filtered in place, which keeps their order and their roots.
    std::erase_if(inputs, [&](const Input& input) { return !kept_set.contains(input.file); });
    for (const auto& group : groups) dropped_inputs.push_back({{"kept", group.kept}, {"dropped", group.dropped}});
  }

  Plan plan;
  plan.id = random_id("plan-");
  plan.output_path = output_path;
  std::set<std::string> planned_outputs;
  // free_copy_path sees the disk, but outputs planned earlier in the batch are not there yet; the
  // set covers them.
  auto taken = [&](const std::string& path) { return planned_outputs.contains(path); };
  double estimated_bytes = 0;
  std::size_t index = 0;
  for (const auto& input : inputs) {
    if (index % 250 == 0) report("planning-rows", index, inputs.size(), input.file);
    ++index;
    fs::path source(input.file);
    std::error_code error;
    // A missing source stays in the plan with a warning and a size of 0, and its fingerprint stays
    // empty.
    bool exists = fs::is_regular_file(source, error);
    std::uintmax_t size = exists ? fs::file_size(source, error) : 0;
    std::string fingerprint;
    if (exists) {
      struct stat info {};
      if (::stat(source.c_str(), &info) == 0) {
        // Size, seconds and milliseconds of the last change, so 1000 bytes changed 50 ms into
        // second 1700000000 gives 1000-1700000000.50. The last part is not padded: it is a token
        // for comparing, not a decimal number.
        fingerprint = std::to_string(size) + "-" + std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec / 1000000);
      }
    }
    std::vector<std::string> row_formats = formats;
    if (same_as_input) {
      // The own format counts just when it is also among the chosen formats. The finding has no
      // row id because no row is made.
      auto own = own_output_format(source);
      if (!own || std::find(formats.begin(), formats.end(), *own) == formats.end()) {
        findings.add("info", "unsupported-output-format",
                     source.filename().string() + " cannot be kept in its own format, so it is left out.");
        continue;
      }
      row_formats = {*own};
    }
    fs::path relative;
    if (preserve && !input.root.empty()) relative = source.parent_path().lexically_relative(input.root);
    // A source outside the root would climb out of the output folder through .., so its structure
    // is dropped and the output lands directly in that folder. Normally /in/rock/a.wav under root
    // /in goes to rock below the output folder.
    if (relative == "." || relative.string().starts_with("..")) relative.clear();
    for (const auto& format : row_formats) {
      PlanRow row;
      row.id = "row-" + std::to_string(plan.rows.size() + 1);
      row.input_file = input.file;
      row.output_format = format;
      row.source_fingerprint = fingerprint;
      row.output_file =
          (fs::path(output_path) / relative / sidecar::audio::output_file_name(source.stem().string(), format))
              .string();
      row.conflict_kind = "none";
      row.decision = "convert";
      // The source test comes before the existence test, because an output that is its own source
      // exists as well and would otherwise follow the policy for ordinary conflicts, where
      // overwriting is possible.
      if (same_file(row.output_file, row.input_file)) {
        row.conflict_kind = "same-type-in-place";
        findings.add("warning", "in-place-overwrite-risk", "The output would replace its own source file.", row.id);
        // A policy of overwrite is not taken for a source file; it leaves the row pending, like an
        // unknown word.
        row.decision = on_self == "rename" ? "rename" : on_self == "skip" ? "skip" : "pending";
      } else if (fs::exists(row.output_file, error)) {
        row.conflict_kind = "existing-output";
        row.decision = on_conflict == "overwrite" ? "overwrite"
                       : on_conflict == "rename"  ? "rename"
                       : on_conflict == "skip"    ? "skip"
                                                  : "pending";
      } else if (planned_outputs.contains(row.output_file)) {
        // Two inputs would write the same file; the later one gets a copy
        // name instead of racing the first.
        row.decision = "rename";
      }
      if (row.decision == "rename") row.output_file = free_copy_path(row.output_file, taken);
      planned_outputs.insert(row.output_file);

      if (!exists) {
        findings.add("warning", "source-missing", source.filename().string() + " no longer exists.", row.id);
      } else if (size == 0) {
        findings.add("warning", "source-empty", source.filename().string() + " is empty.", row.id);
      }
      if (is_midi(source) && !soundfont_installed) {
        findings.add("warning", "midi-requires-soundfont",
                     "MIDI files need a soundfont to be rendered, and none is installed. " +
                         source.filename().string() + " will fail until one is.",
                     row.id);
      }
      const auto* info = sidecar::audio::find_output_format(format);
      std::string ext = lower_extension(source);
      bool lossy_source = ext == ".mp3" || ext == ".ogg" || ext == ".oga" || ext == ".opus" || ext == ".m4a" ||
                          ext == ".aac" || ext == ".wma" || ext == ".ac3" || ext == ".mp2";
      if (info && !info->lossless && lossy_source) {
        findings.add("info", "lossy-to-lossy",
                     source.filename().string() + " is already compressed; converting it to " +
                         std::string(info->label) + " loses a little more quality.",
                     row.id);
      }
      // Both limits count bytes, not characters. A path of 4095 bytes and a name of 255 pass, one
      // more is reported.
      if (row.output_file.size() >= 4096 || fs::path(row.output_file).filename().string().size() > 255) {
        findings.add("warning", "output-path-too-long",
                     "The output path for " + source.filename().string() + " is too long.", row.id);
      }
      // Pending rows count, since they may still be written.
      if (row.decision != "skip") estimated_bytes += estimated_output_bytes(format, source, size);
      plan.rows.push_back(std::move(row));
    }
  }
  if (plan.rows.size() >= 5000) {
    findings.add("info", "batch-very-large",
                 "This batch has " + std::to_string(plan.rows.size()) + " outputs; it will take a while.");
  }

  report("planning-rows", inputs.size(), inputs.size());

  report("preflight", 0, 1);
  // Stays null in the answer when space is enough or could not be measured.
  Json disk_warning = nullptr;
  // The output folder may not exist yet, so the nearest folder above it that does answers for the
  // volume.
  fs::path existing = sidecar::nearest_existing(output_path);
  struct statvfs volume {};
  if (!existing.empty() && ::statvfs(existing.c_str(), &volume) == 0) {
    if ((volume.f_flag & ST_RDONLY) != 0 || ::access(existing.c_str(), W_OK) != 0) {
      findings.add("blocker", "output-volume-readonly",
                   "The output folder cannot be written to. Choose another folder.");
    }
    // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize. Both
    // become double first, so the product cannot overflow an integer.
    double free_bytes = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    if (estimated_bytes > free_bytes) {
      findings.add("warning", "free-disk-space-low", "The output drive may run out of space during this batch.");
      disk_warning =
          Json{{"estimatedBytes", static_cast<std::uint64_t>(estimated_bytes)},
               {"freeBytes", static_cast<std::uint64_t>(free_bytes)},
               {"outputPath", output_path},
               {"message", "The converted files may need about " +
                               std::to_string(static_cast<std::uint64_t>(estimated_bytes / 1048576)) +
                               " MB, but only " + std::to_string(static_cast<std::uint64_t>(free_bytes / 1048576)) +
                               " MB are free on the output drive."}};
    }
  }
  findings.close();

  std::size_t ready = 0, pending = 0;
  for (const auto& row : plan.rows) {
    // A pending row counts in both numbers, so 10 rows with 2 skipped and 3 pending give 8 ready
    // and 3 pending.
    if (row.decision != "skip") ++ready;
    if (row.decision == "pending") ++pending;
  }
  report("preflight", 1, 1);
  Json answer{{"planId", plan.id},
              {"rowCount", plan.rows.size()},
              {"readyRowCount", ready},
              {"pendingConflictCount", pending},
              {"findings", findings.list},
              {"diskSpaceWarning", disk_warning},
              {"toolchainPin", environment.toolchain_pin},
              {"droppedInputs", dropped_inputs}};
  return PreparedBatch{std::move(plan), std::move(answer)};
}

void PlanStore::put(Plan plan) {
  std::lock_guard lock(mutex_);
  plans_.push_back(std::move(plan));
  // The oldest plan is at the front; a ninth entry drops it.
  if (plans_.size() > kPlansKept) plans_.erase(plans_.begin());
}

// An empty id means the newest plan. The pointer leads into the vector, so it must not be kept
// across a later put, which can move or erase the plans.
Plan* PlanStore::find(const std::string& id) {
  if (plans_.empty()) return nullptr;
  if (id.empty()) return &plans_.back();
  for (auto& plan : plans_) {
    if (plan.id == id) return &plan;
  }
  return nullptr;
}

}  // namespace norvo::audio_module
