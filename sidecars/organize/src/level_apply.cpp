// The loudness and trim tools: match volume by ReplayGain tags or a
// re-encode that keeps the original beside the file as ".bak", and a
// "*.trimmed.*" copy without the silent head and tail beside the source.
// Each acts only on the measurement the module holds for the file, and only
// while the file is the one that was measured; every change is journalled
// for the undo.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "catalog_state.hpp"
#include "journal.hpp"
#include "level_findings.hpp"
#include "level_media.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "replaygain_tags.hpp"

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;

// Infinite and NaN values count as absent. A NaN would otherwise pass a range test such as "below
// -70 or above -5", because both comparisons are false for it.
std::optional<double> number_of(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_number()) return std::nullopt;
  double value = object[key].get<double>();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// The tally of one loudness or trim apply and its journal.
class LevelApply {
 public:
  LevelApply(FindingStore& store, LevelFindings& levels, const std::string& tool)
      : store_(store), levels_(levels), journal_(tool) {}

  JournalWriter& journal() { return journal_; }

  // The measured file was rewritten in place, its audio kept in time.
  void rewrote(const StoredLevel& level) {
    if (auto now = identity_now(level.path)) levels_.follow(level.path, level.identity, *now);
  }

  // `extra` carries what only one kind of step has to tell, such as the backup's path. "ok" and
  // "path" are set afterwards and win over members of the same name.
  void done(const std::string& path, Json extra = Json::object()) {
    ++ok_;
    extra["ok"] = true;
    extra["path"] = path;
    results_.push_back(std::move(extra));
  }
  // For a file left alone on purpose. It differs from fail only in the count it raises; both put
  // the sentence in the file's result and in the common list.
  void skip(const std::string& path, const std::string& sentence) {
    ++skipped_;
    sentences_.push_back(sentence);
    results_.push_back(Json{{"ok", false}, {"path", path}, {"message", sentence}});
  }
  void fail(const std::string& path, const std::string& sentence) {
    ++failed_;
    sentences_.push_back(sentence);
    results_.push_back(Json{{"ok", false}, {"path", path}, {"message", sentence}});
  }

  // Call it once, after the last file, since each call writes a journal of its own.
  Json finish(const fs::path& journal_folder) {
    // Must come before the reply is built: a failed journal write adds its reason to `sentences_`,
    // and "recoveryErrors" copies that list.
    const Json journal_path = journal_.write_for_reply(store_, journal_folder, sentences_);
    return Json{{"ok", ok_},
                {"failed", failed_},
                {"skipped", skipped_},
                {"undoJournalPath", journal_path},
                {"recoveryErrors", sentences_},
                {"results", results_}};
  }

 private:
  FindingStore& store_;
  LevelFindings& levels_;
  JournalWriter journal_;
  std::int64_t ok_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t skipped_ = 0;
  std::vector<std::string> sentences_;
  Json results_ = Json::array();
};

// The open finding of the category for `path`, while the file is still the
// one measured; otherwise the sentence that says why it is left alone.
std::expected<StoredLevel, std::string> measured_unchanged(const LevelFindings& levels, const std::string& category,
                                                           const std::string& path) {
  // An empty path is not looked up; the sentence then speaks of "A file", as there is no name to
  // give.
  auto level = path.empty() ? std::nullopt : levels.open(category, path);
  if (!level) {
    return std::unexpected((path.empty() ? std::string("A file") : path) + " has no " +
                           (category == kLoudnessCategory ? "loudness measurement" : "edge-silence finding") +
                           " from Norvo Catalog; it was left alone.");
  }
  auto now = identity_now(path);
  if (!now) return std::unexpected(path + " no longer exists.");
  // A gain or cut worked out for other audio would be wrong for this file, so any difference in
  // identity rules the measurement out.
  if (*now != level->identity) return std::unexpected(path + " changed since the scan; it was left alone.");
  return *level;
}

struct LoudnessPlan {
  bool reencode = false;
  LoudnessTarget target;
  std::vector<std::string> paths;
};

// Checks the request before a file is touched. An empty list of paths passes and leads to a run
// without steps.
std::expected<LoudnessPlan, std::string> loudness_plan_of(const Json& payload) {
  const Json plan = payload.is_object() ? payload.value("plan", Json()) : Json();
  if (!plan.is_object() || !plan.contains("paths") || !plan["paths"].is_array()) {
    return std::unexpected("Choose the files to match in volume first.");
  }
  LoudnessPlan out;
  // Tags are the default; only an explicit re-encode rewrites audio.
  out.reencode = plan.value("reencode", false) == true && plan.value("writeReplayGain", false) != true;
  const std::string profile =
      plan.contains("target") && plan["target"].is_string() ? plan["target"].get<std::string>() : "streaming";
  // There is no default level: an absent target is refused like one out of range. Both ends are
  // allowed, so -70 and -5 pass while -4.9 does not.
  auto lufs = number_of(plan, "targetLufs");
  if (!lufs || *lufs < -70 || *lufs > -5) {
    return std::unexpected("The target loudness must be a number from -70 to -5 LUFS.");
  }
  out.target = loudness_target(profile, *lufs);
  for (const auto& path : plan["paths"]) {
    // Items that are not strings are left out without a sentence, and the progress total does not
    // count them.
    if (path.is_string()) out.paths.push_back(path.get<std::string>());
  }
  return out;
}

// The audio stays as it is; only the tags change. The finding must hold a numeric
// "integratedLufs", which the apply_loudness command checks before it calls this.
void write_gain_tags(LevelApply& apply, const StoredLevel& level, const LoudnessTarget& target) {
  const double integrated = level.finding["integratedLufs"].get<double>();
  // The old values have to be read before the write, because they are what the undo puts back. If
  // they cannot be read, nothing is written, since the change could not be reversed.
  auto previous = read_replaygain(level.path);
  if (!previous) {
    apply.fail(level.path, "The tags of " + level.path + " could not be read, so its volume was left as it was.");
    return;
  }
  // The gain is the distance from the measured loudness to the target. A file at -9.5 LUFS with a
  // target of -14 gets -14 - (-9.5) = -4.5 dB, and one at -18 gets +4 dB.
  Json values{{kTrackGainTag, {gain_text(target.integrated_lufs - integrated)}}};
  // The peak is optional: a finding without a usable true peak still gets its gain tag.
  if (auto peak = number_of(level.finding, "truePeakDbtp")) values[kTrackPeakTag] = {peak_text(*peak)};
  auto written = write_replaygain(level.path, level.identity, values);
  if (!written) {
    apply.fail(level.path, written.error());
    return;
  }
  // Recorded after the write, as tags_written reads the file's new identity itself; the measured
  // identity goes along as the state before.
  apply.journal().tags_written(level.path, *previous, level.identity);
  apply.rewrote(level);
  apply.done(level.path);
}

// The new audio is finished under a temporary name first, then two renames swap it in. Until the
// first of them the original is untouched, so each earlier failure can simply return.
void reencode_to_target(LevelApply& apply, const StoredLevel& level, const LoudnessTarget& target,
                        sidecar::ProcessGroup& group) {
  const fs::path source(level.path);
  // Placed beside the source so that the closing rename stays within one file system, and given
  // the same extension as the source.
  sidecar::TempGuard output{sidecar::TempNames::instance().beside(source, source.extension().string())};
  auto written = write_normalised(source, output.path(), target, level.media, group);
  if (!written) {
    apply.fail(level.path, level.path + " was not re-encoded: " + written.error());
    return;
  }
  struct stat info {};
  // The new file would otherwise have the permissions of a freshly created one. The mask drops the
  // file type bits: a mode of 0100644 becomes 0644. This happens before the swap, so the file
  // never appears under its real name with other permissions.
  if (::stat(source.c_str(), &info) != 0 || ::chmod(output.path().c_str(), info.st_mode & 07777) != 0) {
    apply.fail(level.path, "The permissions of " + level.path + " could not be kept, so it was not re-encoded.");
    return;
  }
  // Encoding can take long, so the check made before it is repeated just before the swap. A file
  // that has vanished has no identity and fails the comparison as well.
  if (identity_now(level.path) != level.identity) {
    apply.skip(level.path, level.path + " changed while it was re-encoded; it was left alone.");
    return;
  }
  // The original steps aside to a free ".bak" name, never over another
  // file, and the re-encoded file takes its place.
  auto backup = sidecar::commit_output(source, source.string() + ".bak", false, [](const fs::path& taken) {
    return fs::path(sidecar::next_free_copy_path(taken.string(), sidecar::CopyNumbering{}));
  });
  if (backup.error != 0) {
    apply.fail(level.path, "The original of " + level.path + " could not be kept as a .bak file; nothing was changed.");
    return;
  }
  // The source name is vacant after the first rename. RENAME_NOREPLACE makes the call fail if
  // another program has put a file there meanwhile. The original is then moved back under the same
  // rule.
  if (::renameat2(AT_FDCWD, output.path().c_str(), AT_FDCWD, source.c_str(), RENAME_NOREPLACE) != 0) {
    ::renameat2(AT_FDCWD, backup.output.c_str(), AT_FDCWD, source.c_str(), RENAME_NOREPLACE);
    apply.fail(level.path, "The re-encoded " + level.path + " could not take its place; the original was kept.");
    return;
  }
  // The temporary name no longer holds the new file, which now lies at the source path, so the
  // guard is released.
  output.keep();
  // Both files are in their final places now, which is what the journal's two identities have to
  // describe.
  apply.journal().reencoded(level.path, backup.output.string());
  apply.rewrote(level);
  apply.done(level.path, Json{{"backupPath", backup.output.string()}});
}

// "song.flac" gives "song.trimmed.flac".
fs::path trimmed_sibling(const fs::path& source) {
  // Only the last extension is split off: "a.b.flac" gives "a.b.trimmed.flac", and a name without
  // an extension, "song", gives "song.trimmed".
  return source.parent_path() / (source.stem().string() + ".trimmed" + source.extension().string());
}

// Writes a shortened copy and leaves the source as it is. For that reason it does not call
// rewrote: the source keeps its identity, and the measurement still fits it.
void trim_edges(LevelApply& apply, const StoredLevel& level, sidecar::ProcessGroup& group) {
  if (level.finding.value("shouldTrim", false) != true) {
    apply.skip(level.path, level.path + " has no silence worth trimming; it was left alone.");
    return;
  }
  // An edge without a usable number counts as zero seconds, so nothing is cut there.
  const double leading = number_of(level.finding, "leadingSec").value_or(0);
  const double trailing = number_of(level.finding, "trailingSec").value_or(0);
  // The silence at the end is stored as a length, while the cut needs a position, so the full
  // duration is required. With 200 s in all, 1.5 s leading and 2 s trailing, the part kept runs
  // from 1.5 to 198.
  auto duration = number_of(level.media, "durationSec");
  if (!duration) {
    apply.fail(level.path, "The length of " + level.path + " is unknown, so it was not trimmed.");
    return;
  }
  const fs::path source(level.path);
  const fs::path sibling = trimmed_sibling(source);
  sidecar::TempGuard output{sidecar::TempNames::instance().beside(sibling, sibling.extension().string())};
  auto written = write_trimmed(source, output.path(), leading, *duration - trailing, level.media, group);
  if (!written) {
    apply.fail(level.path, level.path + " was not trimmed: " + written.error());
    return;
  }
  // A copy from an earlier run is not overwritten; the callback supplies another free name in that
  // case.
  auto committed = sidecar::commit_output(output.path(), sibling, false, [](const fs::path& taken) {
    return fs::path(sidecar::next_free_copy_path(taken.string(), sidecar::CopyNumbering{}));
  });
  if (committed.error != 0) {
    apply.fail(level.path, "The trimmed copy of " + level.path + " could not be saved beside it.");
    return;
  }
  output.keep();
  // The name actually used may differ from `sibling`, and the undo deletes the path recorded here,
  // so it has to come from the commit.
  apply.journal().sibling_written(committed.output.string(), level.path);
  apply.done(level.path, Json{{"outputPath", committed.output.string()}});
}

// Runs `act` on each file in turn, reporting `event` before each and once
// all are done.
CommandResult run_level_apply(CatalogState& state, const Json& payload, CommandContext& context,
                              const std::string& tool, const std::string& event, const std::string& category,
                              const std::vector<std::string>& paths,
                              const std::function<void(LevelApply&, const StoredLevel&)>& act) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  // The journal's folder must be usable before anything is changed.
  auto folder = journal_folder(journal_base_of(payload));
  if (!folder) return std::unexpected(folder.error());
  FindingStore store(**library);
  LevelFindings levels(**library);
  LevelApply apply(store, levels, tool);
  const auto total = static_cast<std::int64_t>(paths.size());
  // Files are taken one after another. "completed" counts those finished before the current one,
  // so three files report 0, 1 and 2 here, and the event after the loop reports 3.
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string& path = paths[static_cast<std::size_t>(i)];
    context.emit(event, Json{{"completed", i}, {"total", total}, {"currentPath", path}});
    // Checked right before the file's turn and not for the whole list up front, since earlier
    // files may have taken long enough for this one to change.
    auto level = measured_unchanged(levels, category, path);
    if (!level) {
      apply.skip(path, level.error());
      continue;
    }
    act(apply, *level);
  }
  context.emit(event, Json{{"completed", total}, {"total", total}});
  // The journal is written here, before findings are marked as applied. If that write fails, the
  // files stay changed, and the reply has a null journal path and the reason.
  Json outcome = apply.finish(*folder);
  for (const auto& result : outcome["results"]) {
    // Only files that succeeded are marked. Skipped and failed ones are not, so their findings are
    // left as they were.
    if (result["ok"] == true) levels.mark_applied(category, result["path"].get<std::string>());
  }
  return outcome;
}

}  // namespace

// The handlers hold the state by shared pointer, so it stays alive as long as the commands do.
void add_level_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto& commands = module.commands;
  commands["apply_loudness"] = [state](const Json& payload, CommandContext& context) -> CommandResult {
    auto plan = loudness_plan_of(payload);
    if (!plan) return std::unexpected(plan.error());
    // One process group serves the whole run. The callback may hold it by reference because
    // run_level_apply calls it only before it returns.
    sidecar::ProcessGroup group;
    return run_level_apply(*state, payload, context, "apply_loudness", "loudness-progress", kLoudnessCategory,
                           plan->paths, [&](LevelApply& apply, const StoredLevel& level) {
                             // This test guards both branches. write_gain_tags reads the number
                             // without a check of its own, so the order must stay as it is.
                             if (!number_of(level.finding, "integratedLufs")) {
                               apply.skip(level.path,
                                          level.path + " could not be measured, so its volume was left as it was.");
                             } else if (plan->reencode) {
                               reencode_to_target(apply, level, plan->target, group);
                             } else {
                               write_gain_tags(apply, level, plan->target);
                             }
                           });
  };
  commands["apply_trim_silence"] = [state](const Json& payload, CommandContext& context) -> CommandResult {
    // A payload or plan of another type becomes or stays a value that is not an object, and the
    // next test refuses it with the same sentence as a missing list of paths.
    const Json plan = payload.is_object() ? payload.value("plan", Json()) : Json();
    if (!plan.is_object() || !plan.contains("paths") || !plan["paths"].is_array()) {
      return std::unexpected("Choose the files to trim first.");
    }
    std::vector<std::string> paths;
    // Handled like the list for loudness: items that are not strings drop out, and an empty list
    // still gives a normal reply with zero counts.
    for (const auto& path : plan["paths"]) {
      if (path.is_string()) paths.push_back(path.get<std::string>());
    }
    sidecar::ProcessGroup group;
    return run_level_apply(*state, payload, context, "apply_trim_silence", "trim-silence-progress",
                           kTrimSilenceCategory, paths,
                           [&](LevelApply& apply, const StoredLevel& level) { trim_edges(apply, level, group); });
  };
}

}  // namespace norvo::catalog_module
