// Tag sessions, their windows and sorting, change previews and writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "norvo/audio_module/engine.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/audio_module/tag_workshop.hpp"
#include "tag_session_state.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Sessions are never closed by the screen; only the newest few stay.
constexpr std::size_t kKeptSessions = 3;
// Making a seventh preview drops the oldest, and a later commit that names the dropped one is
// answered with kPreviewGone.
constexpr std::size_t kKeptPreviews = 6;
constexpr std::size_t kMaxWindow = 2000;
constexpr std::size_t kMaxPreviewPage = 500;

std::string new_id(const char* prefix) {
  auto bytes = norvo::random_bytes(8);
  return std::string(prefix) + (bytes ? norvo::hex(*bytes) : std::to_string(std::rand()));
}

// Values that are not strings are dropped, so a null leaves its field alone. An empty string is
// kept, because it means removal to the callers.
TagMap tags_from(const Json& object) {
  TagMap tags;
  if (!object.is_object()) return tags;
  for (const auto& [field, value] : object.items()) {
    if (value.is_string()) tags[field] = value.get<std::string>();
  }
  return tags;
}

// Gives sort a number to compare: "3/12" yields 3 and "2004-05-01" yields 2004. Reading stops
// after nine digits so the value fits a 32-bit long, and -1 marks a text that does not start with
// a digit, which places it before 0.
long leading_value(const std::string& text) {
  long value = 0;
  std::size_t i = 0;
  for (; i < text.size() && i < 9 && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10 + (text[i] - '0');
  return i == 0 ? -1 : value;
}

}  // namespace

TagWorkshop::TagWorkshop(fs::path state_dir, ConversionEngine& engine)
    : state_dir_(std::move(state_dir)), engine_(engine) {}

TagWorkshop::~TagWorkshop() { shutdown(); }

// Copies the session list under the lock and halts outside it, since halt joins threads that may
// be in the middle of a file and other commands need mutex_ meanwhile. Raising the epoch makes a
// running prepare or in-place commit stop at its next check. A second call finds no workers left
// to join.
void TagWorkshop::shutdown() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    sessions = sessions_;
  }
  ++cancel_epoch_;
  for (auto& session : sessions) session->halt();
}

// The shared pointer keeps the session alive for the caller even if open_session drops it from the
// list meanwhile. mutex_ guards only the list; the slots and the order need the session's own
// mutex.
std::shared_ptr<TagWorkshop::Session> TagWorkshop::session(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (auto& session : sessions_) {
    if (session->id == id) return session;
  }
  return nullptr;
}

std::shared_ptr<TagWorkshop::Session> TagWorkshop::newest_session() {
  std::lock_guard lock(mutex_);
  // open_session appends, so the last entry is the newest.
  return sessions_.empty() ? nullptr : sessions_.back();
}

std::shared_ptr<TagWorkshop::Preview> TagWorkshop::preview(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (auto& preview : previews_) {
    if (preview->id == id) return preview;
  }
  return nullptr;
}

const char* const kSessionGone = "That tag session is no longer open. Load the files again.";
const char* const kPreviewGone = "That change preview is no longer available. Review the changes again.";

// Registers the files and answers at once, while worker threads go on reading the tags. Until a
// file is read its slot stays "pending", and window already lists it.
CommandResult TagWorkshop::open_session(const Json& payload, CommandContext& context) {
  const Json files = payload.is_object() ? payload.value("files", Json()) : Json();
  if (!files.is_array()) return std::unexpected(std::string("Give the list of files to read their tags."));
  auto made = std::make_shared<Session>();
  made->id = new_id("tags-");
  std::set<std::string> seen;
  for (const auto& file : files) {
    if (!file.is_string()) continue;
    std::string path = file.get<std::string>();
    // Only absolute paths are taken, and none with an embedded NUL, because C file calls would end
    // the path there and reach a different file.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) continue;
    // A repeated path is kept once, since selection, overlay and refresh all find a file by its
    // path.
    if (!seen.insert(path).second) continue;
    Session::Slot slot;
    slot.path = path;
    std::string ext = lower_extension(path);
    slot.read.format = ext.empty() ? "" : ext.substr(1);
    // Before the tags arrive, a filter can already match the path.
    slot.search = folded(path);
    made->slots.push_back(std::move(slot));
  }
  made->order.resize(made->slots.size());
  for (std::size_t i = 0; i < made->order.size(); ++i) made->order[i] = i;

  std::vector<std::shared_ptr<Session>> evicted;
  {
    std::lock_guard lock(mutex_);
    sessions_.push_back(made);
    while (sessions_.size() > kKeptSessions) {
      evicted.push_back(sessions_.front());
      sessions_.erase(sessions_.begin());
    }
  }
  // Done after mutex_ is released, because halt waits for each worker to finish the file in hand.
  // A prepare waiting on a dropped session sees its stop flag and leaves the wait.
  for (auto& old : evicted) old->halt();

  // The workers report after this command has returned, so they need an emitter that outlives the
  // context. It may be empty, hence the test in report.
  auto emit = context.lasting_emitter();
  const std::size_t total = made->slots.size();
  // Half the hardware threads, between one and four: 6 give 3 and 16 give 4. An unknown count is
  // reported as 0 and gives 1. The next line allows no more workers than files.
  std::size_t worker_count = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  worker_count = std::min(worker_count, std::max<std::size_t>(total, 1));
  // Workers hold a plain pointer on purpose: with a shared one, the last reference could end
  // inside a worker, and the destructor would then join its own thread. The pointer stays valid
  // because the destructor joins the workers before the members go.
  Session* raw = made.get();
  auto report = [raw, emit, total](std::size_t done) {
    if (emit) emit("tag-scan-progress", {{"sessionId", raw->id}, {"scanned", done}, {"total", total}});
  };
  for (std::size_t w = 0; w < worker_count && total > 0; ++w) {
    made->workers.emplace_back([raw, report, total] {
      // The atomic counter hands each index to one worker only. Stop is checked between files, so
      // a read that has begun runs to its end.
      for (std::size_t i = raw->next++; i < total && !raw->stop; i = raw->next++) {
        // Reading happens without the lock, so slow disks do not hold up window or sort. The path
        // may be read this way because it does not change once the workers start, and the slot
        // vector does not grow.
        auto read = read_tags(raw->slots[i].path);
        std::string search;
        {
          std::lock_guard lock(raw->mutex);
          auto& slot = raw->slots[i];
          if (read) {
            slot.read = std::move(*read);
            slot.status = "ready";
            search = slot.path;
            for (const auto& [field, value] : slot.read.tags) search += "\n" + value;
          } else {
            slot.read.warnings = {read.error()};
            slot.status = "error";
            search = slot.path;
          }
        }
        // Folding is also kept out of the lock. Until the second lock below, the slot still holds
        // its previous search text.
        std::string fold = folded(search);
        {
          std::lock_guard lock(raw->mutex);
          raw->slots[i].search = std::move(fold);
        }
        // Counted only after the slot is completely stored, so finished() means that every slot
        // has its result.
        std::size_t done = ++raw->scanned;
        // Each increment returns a different number, so exactly one worker reports the total. For
        // 600 files the reports come at 250, 500 and 600.
        if (done == total || done % 250 == 0) report(done);
      }
    });
  }
  return Json{{"sessionId", made->id}, {"total", total}, {"visibleTotal", total}};
}

// Returns one slice of the filtered and sorted list. The walk goes through the whole order even
// after the slice is full, because visibleTotal needs the number of matches.
CommandResult TagWorkshop::window(const Json& payload) {
  auto found = session(text_of(payload, "sessionId"));
  if (!found) return std::unexpected(std::string(kSessionGone));
  double start_value = number_of(payload, "start", 0);
  double count_value = number_of(payload, "count", 100);
  std::size_t start = start_value > 0 ? static_cast<std::size_t>(start_value) : 0;
  std::size_t count = std::min<std::size_t>(count_value > 0 ? static_cast<std::size_t>(count_value) : 0, kMaxWindow);
  // Folded in the same way as the slot's search text, otherwise the substring test would depend on
  // case. Only the ends are trimmed below; spaces between words must match as typed.
  std::string query = folded(text_of(payload, "query"));
  auto first = query.find_first_not_of(" \t");
  query = first == std::string::npos ? "" : query.substr(first, query.find_last_not_of(" \t") - first + 1);
  Json rows = Json::array();
  std::size_t visible = 0;
  std::lock_guard lock(found->mutex);
  for (std::size_t position : found->order) {
    const auto& slot = found->slots[position];
    if (!query.empty() && slot.search.find(query) == std::string::npos) continue;
    // The index sent is the position among the matches, not the slot number. Start 100 with count
    // 50 gives matches 100 to 149.
    if (visible >= start && visible < start + count) rows.push_back(found->row_json(visible, slot));
    ++visible;
  }
  return Json{{"sessionId", found->id},
              {"rows", rows},
              {"scanned", found->scanned.load()},
              {"total", found->slots.size()},
              {"visibleTotal", visible}};
}

// Rearranges only the order vector; the slots stay where they are, because the workers address
// them by index. The new order is also the one in which prepare collects rows, so it decides how
// autoNumber counts.
CommandResult TagWorkshop::sort(const Json& payload) {
  auto found = session(text_of(payload, "sessionId"));
  if (!found) return std::unexpected(std::string(kSessionGone));
  std::string field = text_of(payload, "field", "__open__");
  bool descending = text_of(payload, "direction", "asc") == "desc";
  std::lock_guard lock(found->mutex);
  auto& order = found->order;
  // Starting from the opening order makes the stable sorts below break ties by it, not by the sort
  // before. For "__open__" this reset is the whole job.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (field != "__open__") {
    const auto& slots = found->slots;
    // Keys are folded once per slot instead of in each comparison. A file without the field keeps
    // an empty key and the number -1, so it comes first when ascending.
    std::vector<std::string> keys(slots.size());
    std::vector<long> numbers(slots.size(), -1);
    bool numeric = field == "track" || field == "disc" || field == "year";
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (field == "path" || field == "file") {
        keys[i] = folded(slots[i].path);
      } else if (auto it = slots[i].read.tags.find(field); it != slots[i].read.tags.end()) {
        keys[i] = folded(it->second);
        if (numeric) numbers[i] = leading_value(it->second);
      }
    }
    auto less = [&](std::size_t a, std::size_t b) {
      // Numbers decide first, so track 9 comes before 10. The text settles only equal numbers,
      // such as "3/10" and "3/12".
      if (numeric && numbers[a] != numbers[b]) return numbers[a] < numbers[b];
      return keys[a] < keys[b];
    };
    if (descending) {
      // Swapping the arguments, rather than reversing the result, keeps equal rows in opening
      // order when descending too.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    } else {
      std::stable_sort(order.begin(), order.end(), less);
    }
  }
  return Json{
      {"sessionId", found->id}, {"field", field}, {"direction", descending ? "desc" : "asc"}, {"total", order.size()}};
}

// Works out what the operations would change and stores it as a preview; no file is written. It
// waits for the scan, copies the selected rows, runs the operations, lays the overlay on top and
// compares the result with the tags from before.
CommandResult TagWorkshop::prepare(const Json& payload, CommandContext&) {
  auto found = session(text_of(payload, "sessionId"));
  if (!found) return std::unexpected(std::string(kSessionGone));
  // Remembers the cancel count at the start. cancel and shutdown raise it, so a different value
  // later means this run must stop, and no flag has to be reset for the next one.
  const std::uint64_t epoch = cancel_epoch_.load();
  ++running_;
  struct Running {
    std::atomic<int>& count;
    // The destructor lowers the count on each way out, including the early returns. cancel uses it
    // to tell whether work was under way.
    ~Running() { --count; }
  } running{running_};
  auto cancelled = [&] { return cancel_epoch_.load() != epoch; };
  // Every selected file must have been read before its changes are known.
  while (!found->finished() && !found->stop) {
    if (cancelled()) return Json{{"cancelled", true}};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Json selection = payload.value("selection", Json::object());
  // The exceptions list has two meanings: with mode "all" it names the files to leave out, with
  // mode "none" the files to take.
  bool all = text_of(selection, "mode", "all") != "none";
  std::set<std::string> exceptions;
  if (selection.is_object() && selection.contains("exceptions") && selection["exceptions"].is_array()) {
    for (const auto& path : selection["exceptions"]) {
      if (path.is_string()) exceptions.insert(path.get<std::string>());
    }
  }
  const Json overlay = payload.value("overlay", Json::object());
  auto made = std::make_shared<Preview>();
  made->id = new_id("preview-");
  made->session_id = found->id;
  std::vector<TagRow> rows;
  std::vector<TagMap> before;
  {
    std::lock_guard lock(found->mutex);
    // Rows are taken in the current sort order, and the lock is held only while copying, so the
    // operations run without blocking window.
    for (std::size_t position : found->order) {
      const auto& slot = found->slots[position];
      // Skips when both sides agree: "all" and listed, or "none" and not listed.
      if (all == exceptions.contains(slot.path)) continue;
      ++made->selected;
      // A file that could not be read or written counts as selected and failed, but gets no row in
      // the preview.
      if (slot.status != "ready" || !tags_writable(slot.path)) {
        ++made->failed;
        continue;
      }
      rows.push_back({slot.path, slot.read.tags, {}});
      // before and rows grow together, and the comparison below pairs them by index.
      before.push_back(slot.read.tags);
    }
  }
  if (cancelled()) return Json{{"cancelled", true}};
  std::vector<std::size_t> warned_before(rows.size(), 0);
  apply_tag_operations(rows, payload.value("ops", Json::array()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    // The overlay comes after the operations, so its value for a field wins. An empty overlay
    // value removes the field.
    if (overlay.is_object() && overlay.contains(row.path)) {
      for (const auto& [field, value] : tags_from(overlay[row.path])) {
        if (value.empty()) {
          row.tags.erase(field);
        } else {
          row.tags[field] = value;
        }
      }
    }
    Preview::Change change{row.path, before[i], {}, row.warnings, Json::object()};
    // A file whose operation could not run is written not at all.
    if (row.warnings.empty()) {
      // Takes the field names from both sides, because a removed field exists only in the old tags
      // and an added one only in the new.
      std::set<std::string> fields;
      for (const auto& [field, value] : before[i]) fields.insert(field);
      for (const auto& [field, value] : row.tags) fields.insert(field);
      for (const auto& field : fields) {
        auto old_it = before[i].find(field);
        auto new_it = row.tags.find(field);
        std::string from = old_it == before[i].end() ? "" : old_it->second;
        std::string to = new_it == row.tags.end() ? "" : new_it->second;
        // A missing field reads as an empty text, so missing and empty count as equal and produce
        // no change.
        if (from == to) continue;
        change.changes[field] = to;
        change.diffs[field] = {{"from", from}, {"to", to}};
      }
    }
    made->warnings += change.warnings.size();
    if (!change.changes.empty()) {
      ++made->changed_files;
      made->changed_cells += change.changes.size();
    } else {
      // A row held back by a warning is counted here too, as its change list is empty.
      ++made->unchanged;
    }
    // Files with neither changes nor warnings are only counted, which keeps the preview's pages to
    // rows worth showing.
    if (!change.changes.empty() || !change.warnings.empty()) made->rows.push_back(std::move(change));
  }
  if (cancelled()) return Json{{"cancelled", true}};
  {
    std::lock_guard lock(mutex_);
    previews_.push_back(made);
    while (previews_.size() > kKeptPreviews) previews_.erase(previews_.begin());
  }
  double count = std::clamp(number_of(payload, "previewCount", 50), 1.0, static_cast<double>(kMaxPreviewPage));
  Json answer = made->page(0, static_cast<std::size_t>(count));
  answer["cancelled"] = false;
  answer["selectedFileCount"] = made->selected;
  answer["unchangedFileCount"] = made->unchanged;
  answer["failedFileCount"] = made->failed;
  return answer;
}

// Page clamps the start to the row count, so a start past the end gives an empty page with hasMore
// false.
CommandResult TagWorkshop::change_window(const Json& payload) {
  auto found = preview(text_of(payload, "previewId"));
  if (!found) return std::unexpected(std::string(kPreviewGone));
  double start = number_of(payload, "start", 0);
  double count = std::clamp(number_of(payload, "count", 50), 1.0, static_cast<double>(kMaxPreviewPage));
  return found->page(start > 0 ? static_cast<std::size_t>(start) : 0, static_cast<std::size_t>(count));
}

CommandResult TagWorkshop::close_preview(const Json& payload) {
  std::string id = text_of(payload, "previewId");
  std::lock_guard lock(mutex_);
  auto before = previews_.size();
  // A commit under way keeps its own shared pointer, so closing its preview does not take the rows
  // away from it. An id that is already gone answers with closed false.
  std::erase_if(previews_, [&](const auto& preview) { return preview->id == id; });
  return Json{{"previewId", id}, {"closed", previews_.size() != before}};
}

CommandResult TagWorkshop::cancel() {
  bool active = running_.load() > 0;
  // Stops each prepare and in-place commit that loaded the earlier value. One that starts
  // afterwards loads the new value and is not affected. A conversion is stopped through the engine
  // instead.
  ++cancel_epoch_;
  if (converting_) engine_.cancel(Json::object());
  return Json{{"cancelled", active}};
}

// Reads the given files again so that the newest session shows what was written; older sessions
// keep their old values. The session's lock is held during the reads, so window and sort wait for
// them.
void TagWorkshop::refresh_rows(const std::vector<std::string>& files) {
  auto current = newest_session();
  if (!current || files.empty()) return;
  std::set<std::string> wanted(files.begin(), files.end());
  std::lock_guard lock(current->mutex);
  for (auto& slot : current->slots) {
    if (!wanted.contains(slot.path)) continue;
    auto read = read_tags(slot.path);
    // If a file cannot be read, the slot keeps its earlier tags and status.
    if (!read) continue;
    slot.read = std::move(*read);
    slot.status = "ready";
    // Without this, filters would go on matching the old values.
    Session::index(slot);
  }
}

void TagWorkshop::append_history(const Json& entry) {
  std::lock_guard lock(history_mutex_);
  std::error_code error;
  fs::create_directories(state_dir_, error);
  std::ofstream out(state_dir_ / "metadata-history.jsonl", std::ios::app | std::ios::binary);
  // One entry per line, which the readers rely on: indent -1 keeps the JSON on a single line.
  // Invalid UTF-8, possible in paths and tags, is replaced, where the default handler would throw.
  out << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Writes the changes stored in a preview; it does not run the operations again. Files are handled
// one at a time, and one that fails does not stop the rest.
CommandResult TagWorkshop::commit(const Json& payload, CommandContext& context) {
  auto found = preview(text_of(payload, "previewId"));
  if (!found) return std::unexpected(std::string(kPreviewGone));
  std::string mode = text_of(payload, "writeMode", "inPlace");
  // Files are written only if the payload turns dryRun off. A dry run of "convertPass" also takes
  // the path below and just reports.
  bool dry_run = flag_of(payload, "dryRun", true);
  bool backup = flag_of(payload, "createBackup", false);
  if (mode == "convertPass" && !dry_run) return commit_converted(*found, payload, context);
  const std::uint64_t epoch = cancel_epoch_.load();
  ++running_;
  struct Running {
    std::atomic<int>& count;
    ~Running() { --count; }
  } running{running_};
  // The pointers stay valid because found keeps the preview alive and its rows do not change once
  // prepare has stored it.
  std::vector<const Preview::Change*> targets;
  for (const auto& row : found->rows) {
    if (!row.changes.empty()) targets.push_back(&row);
  }
  Json rows = Json::array();
  std::size_t completed = 0, failed = 0, skipped = 0;
  bool was_cancelled = false;
  std::vector<std::string> written;
  auto progress = [&] {
    context.emit("metadata-write-progress",
                 {{"previewId", found->id}, {"completed", completed + failed + skipped}, {"total", targets.size()}});
  };
  progress();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& row = *targets[i];
    Json result{{"id", "row-" + std::to_string(i + 1)}, {"inputFile", row.path}};
    // Checked between files, so the file in hand is finished. After a cancel the loop still runs
    // on, so each remaining file gets its own "skipped" row.
    if (cancel_epoch_.load() != epoch) {
      was_cancelled = true;
      result["status"] = "skipped";
      result["detail"] = "Cancelled before this file was written.";
      ++skipped;
    } else if (dry_run) {
      result["status"] = "completed";
      result["detail"] =
          "Preview only: " + std::to_string(row.changes.size()) + " tag(s) would change; the file was not changed.";
      ++completed;
    } else {
      // The tags are written to a copy, which then takes the file's place, so a failed write
      // leaves the original as it was.
      auto outcome =
          rewrite_in_place(row.path, backup, [&](const fs::path& copy) { return write_tags(copy, row.changes); });
      if (!outcome) {
        result["status"] = "failed";
        result["detail"] = outcome.error();
        ++failed;
      } else {
        result["status"] = "completed";
        result["detail"] =
            outcome->backup_file.empty() ? "Tags written." : "Tags written; backup at " + outcome->backup_file;
        ++completed;
        written.push_back(row.path);
        // previous holds only fields that existed and next only fields that got a text. An added
        // genre is therefore in next alone and a removed one in previous alone, which is how
        // revert tells them apart.
        TagMap previous, next;
        for (const auto& [field, value] : row.changes) {
          auto old = row.before.find(field);
          if (old != row.before.end()) previous[field] = old->second;
          if (!value.empty()) next[field] = value;
        }
        Json entry{{"id", new_id("h-")},
                   {"ts", now_ms()},
                   {"file", row.path},
                   {"mode", "inPlace"},
                   {"prevTags", tags_json(previous)},
                   {"newTags", tags_json(next)},
                   {"written", outcome->written}};
        if (!outcome->backup_file.empty()) entry["backupFile"] = outcome->backup_file;
        append_history(entry);
      }
    }
    rows.push_back(std::move(result));
    progress();
  }
  refresh_rows(written);
  return Json{{"completedCount", completed},  {"failedCount", failed},      {"skippedCount", skipped},
              {"totalCount", targets.size()}, {"cancelled", was_cancelled}, {"rows", rows}};
}

// Writes the changed tags into newly converted files in the output folder instead of into the
// sources. The engine runs the conversions and leaves each item's status and detail in the list
// passed to it.
CommandResult TagWorkshop::commit_converted(const Preview& preview, const Json& payload, CommandContext& context) {
  fs::path folder = text_of(payload, "outputFolder");
  if (folder.empty() || !folder.is_absolute()) {
    return std::unexpected(std::string("Choose an output folder before writing converted files."));
  }
  auto format = sidecar::audio::normalize_output_format(text_of(payload, "outputFormat", "flac"));
  if (!format) return std::unexpected(std::string("Choose an output format for the converted files."));
  std::vector<ConversionItem> items;
  std::vector<const Preview::Change*> sources;
  for (const auto& row : preview.rows) {
    if (row.changes.empty()) continue;
    ConversionItem item;
    // Numbers only the rows with changes, as commit does, so ids match a dry run of the same
    // preview.
    item.id = "row-" + std::to_string(items.size() + 1);
    item.input_file = row.path;
    item.output_file =
        (folder / sidecar::audio::output_file_name(fs::path(row.path).stem().string(), *format)).string();
    item.output_format = *format;
    item.may_replace = false;
    item.rename_on_conflict = true;
    item.encoding = sidecar::audio::resolve_encoding(*format, nullptr, 6);
    TagMap changes = row.changes;
    // The callback holds its own copy of the changes and writes them to the path it is handed.
    item.before_commit = [changes](const fs::path& output) { return write_tags(output, changes); };
    items.push_back(std::move(item));
    // Pushed together with items, so that sources[i] belongs to items[i] when the results are
    // read.
    sources.push_back(&row);
  }
  // While this is set, cancel also reaches the engine. Done clears it on each way out, including
  // the error return after the run.
  converting_ = true;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{converting_};
  double cpu = std::clamp(number_of(payload, "convertWorkerCpuPercent", 100), 10.0, 100.0);
  auto run = engine_.run_items(items, cpu, context);
  if (!run) return std::unexpected(run.error());
  Json rows = Json::array();
  std::size_t completed = 0, failed = 0, skipped = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    std::string detail = item.detail;
    if (item.status == "completed") {
      ++completed;
      detail = "Written to " + item.output_file;
      TagMap previous, next;
      for (const auto& [field, value] : sources[i]->changes) {
        auto old = sources[i]->before.find(field);
        if (old != sources[i]->before.end()) previous[field] = old->second;
        if (!value.empty()) next[field] = value;
      }
      // The entry names the output file, so a revert acts on the converted file and not on its
      // source.
      append_history({{"id", new_id("h-")},
                      {"ts", now_ms()},
                      {"file", item.output_file},
                      {"mode", "convertPass"},
                      {"prevTags", tags_json(previous)},
                      {"newTags", tags_json(next)},
                      {"written", file_identity(item.output_file)}});
    } else if (item.status == "failed") {
      ++failed;
    } else {
      // Whatever the engine marked neither completed nor failed is counted as skipped.
      ++skipped;
    }
    rows.push_back({{"id", item.id}, {"status", item.status}, {"inputFile", item.input_file}, {"detail", detail}});
  }
  return Json{{"completedCount", completed},
              {"failedCount", failed},
              {"skippedCount", skipped},
              {"totalCount", items.size()},
              {"cancelled", run->value("cancelled", false)},
              {"rows", rows}};
}

// Reads the whole history and walks it backwards, because the newest entries are at the end of the
// file; the limit therefore keeps the newest.
CommandResult TagWorkshop::list_history(const Json& payload) {
  double limit = std::clamp(number_of(payload, "limit", 200), 1.0, 5000.0);
  std::vector<Json> entries;
  {
    std::lock_guard lock(history_mutex_);
    std::ifstream in(state_dir_ / "metadata-history.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // Exceptions are turned off, so a damaged line gives a value that is not an object and is
      // passed over.
      auto entry = Json::parse(line, nullptr, false);
      if (entry.is_object() && entry.contains("id")) entries.push_back(std::move(entry));
    }
  }
  Json list = Json::array();
  for (auto it = entries.rbegin(); it != entries.rend() && list.size() < static_cast<std::size_t>(limit); ++it) {
    // The index operator on a mutable entry yields null for an absent key, so a line without one
    // of these fields is still listed.
    Json shown{{"id", (*it)["id"]},
               {"ts", (*it)["ts"]},
               {"file", (*it)["file"]},
               {"mode", (*it)["mode"]},
               {"prevTags", it->value("prevTags", Json::object())},
               {"newTags", it->value("newTags", Json::object())}};
    if (it->contains("backupFile")) shown["backupFile"] = (*it)["backupFile"];
    list.push_back(std::move(shown));
  }
  return Json{{"entries", list}};
}

// Undoes one history entry in one of two ways: it restores the backup if the file is still as that
// write left it, otherwise it writes the old values of the changed fields only.
CommandResult TagWorkshop::revert(const Json& payload) {
  std::string id = text_of(payload, "entryId");
  Json entry;
  {
    std::lock_guard lock(history_mutex_);
    std::ifstream in(state_dir_ / "metadata-history.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      auto parsed = Json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.value("id", "") == id) entry = std::move(parsed);
    }
  }
  if (!entry.is_object()) return std::unexpected(std::string("That history entry does not exist."));
  fs::path file = entry.value("file", "");
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    return Json{{"entryId", id}, {"status", "failed"}, {"detail", "The file is no longer there: " + file.string()}};
  }
  std::string backup = entry.value("backupFile", "");
  // The size, time and inode stored at the write must still match. After a later edit, restoring
  // the whole backup would lose that edit.
  bool untouched = entry.contains("written") && file_identity(file) == entry["written"];
  if (!backup.empty() && untouched && fs::is_regular_file(backup, error)) {
    auto restored = rewrite_in_place(file, false, [&](const fs::path& copy) -> std::expected<void, std::string> {
      std::error_code copy_error;
      // Fills the working copy, not the file itself, so the replacement goes through the same
      // final rename as a tag write. The backup stays in place.
      fs::copy_file(backup, copy, fs::copy_options::overwrite_existing, copy_error);
      if (copy_error) return std::unexpected("The backup could not be copied: " + copy_error.message());
      return {};
    });
    if (!restored) return Json{{"entryId", id}, {"status", "failed"}, {"detail", restored.error()}};
    // The revert is logged with old and new tags swapped, so it can itself be reverted. It names
    // no backup, so that goes by tags.
    append_history({{"id", new_id("h-")},
                    {"ts", now_ms()},
                    {"file", file.string()},
                    {"mode", "revert"},
                    {"prevTags", entry.value("newTags", Json::object())},
                    {"newTags", entry.value("prevTags", Json::object())},
                    {"written", restored->written}});
    refresh_rows({file.string()});
    return Json{
        {"entryId", id}, {"status", "reverted"}, {"detail", "Restored the file from its backup " + backup + "."}};
  }
  // Put back the previous values of the fields that write changed, and
  // remove the ones it added.
  TagMap changes = tags_from(entry.value("prevTags", Json::object()));
  // try_emplace leaves the old values alone and adds an empty text only for fields the write had
  // added. Old {title: a} and new {title: b, genre: Rock} give {title: a, genre: ""}, which
  // restores the title and removes the genre.
  for (const auto& [field, value] : tags_from(entry.value("newTags", Json::object()))) changes.try_emplace(field, "");
  auto restored = rewrite_in_place(file, false, [&](const fs::path& copy) { return write_tags(copy, changes); });
  if (!restored) return Json{{"entryId", id}, {"status", "failed"}, {"detail", restored.error()}};
  append_history({{"id", new_id("h-")},
                  {"ts", now_ms()},
                  {"file", file.string()},
                  {"mode", "revert"},
                  {"prevTags", entry.value("newTags", Json::object())},
                  {"newTags", entry.value("prevTags", Json::object())},
                  {"written", restored->written}});
  refresh_rows({file.string()});
  std::string detail = backup.empty() ? "Restored the previous tags."
                                      : "The file changed after that write, so its backup was not restored; the "
                                        "previous tags were written instead.";
  return Json{{"entryId", id}, {"status", "reverted"}, {"detail", detail}};
}

// Describes a file's state so that revert can later test for equality. An edit normally moves the
// time, and a replacement by rename brings another inode. The result is null if the file cannot be
// examined.
Json file_identity(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return nullptr;
  return Json{{"size", static_cast<std::uint64_t>(info.st_size)},
              {"mtimeNs", static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec},
              {"inode", static_cast<std::uint64_t>(info.st_ino)}};
}

// Runs the change on a copy and then renames the copy over the file, so other programs see either
// the old file or the complete new one. An error before that rename leaves the original untouched.
std::expected<RewriteOutcome, std::string> rewrite_in_place(
    const fs::path& file, bool backup, const std::function<std::expected<void, std::string>(const fs::path&)>& change) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected("The file is no longer there: " + file.string());
  }
  auto& names = sidecar::TempNames::instance();
  // The copy keeps the file's extension: the tag library knows a file's
  // type by it.
  const fs::path copy = names.beside(file, ".norvo-tags" + file.extension().string());
  // Removes the copy on each early return below. keep is called only after the rename, when the
  // copy has become the file.
  sidecar::TempGuard discard{copy};
  std::error_code error;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
  if (error) return std::unexpected("The file could not be copied to rewrite it: " + error.message());
  if (auto changed = change(copy); !changed) return std::unexpected(changed.error());
  // A new copy need not carry the original's permissions. The mask drops the file type bits, so
  // mode 0100644 is applied as 0644.
  if (::chmod(copy.c_str(), info.st_mode & 07777) != 0) {
    return std::unexpected(std::string("The rewritten file's permissions could not be set."));
  }
  RewriteOutcome outcome;
  if (backup) {
    // The backup is first written in full under a temporary name, so the .bak name does not appear
    // on a half-copied file.
    const fs::path staged = names.beside(file, ".norvo-bak");
    const sidecar::TempGuard discard_staged{staged};
    fs::copy_file(file, staged, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected("The backup copy could not be made: " + error.message());
    std::string target = file.string() + ".bak";
    // RENAME_NOREPLACE makes the move fail with EEXIST if the name is taken, so an earlier backup
    // is not overwritten.
    int linked = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // Another process may take the proposed name before the move, so the search repeats. Any error
    // other than EEXIST ends it at once.
    for (int attempt = 0; linked != 0 && errno == EEXIST && attempt < 10000; ++attempt) {
      target = next_free_copy_path(target);
      linked = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    }
    if (linked != 0) return std::unexpected(std::string("The backup copy could not be saved beside the file."));
    outcome.backup_file = target;
  }
  // The backup already stands at this point, so the old content exists under its own name before
  // the file is replaced.
  if (::rename(copy.c_str(), file.c_str()) != 0)
    return std::unexpected(std::string("The rewritten file could not replace the original."));
  discard.keep();
  // Taken after the rename, so it describes the new file under the final path, the state revert
  // compares with.
  outcome.written = file_identity(file);
  return outcome;
}

}  // namespace norvo::audio_module
