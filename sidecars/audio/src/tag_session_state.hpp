#pragma once
// What tag sessions and change previews hold; shared by the files that
// implement the tag workshop.
#include <unicode/unistr.h>

#include <atomic>
#include <thread>

#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/tag_workshop.hpp"

namespace norvo::audio_module {

using Json = nlohmann::json;

// Case-folded text, for filters that ignore case in every script.
inline std::string folded(const std::string& text) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
  value.foldCase();
  std::string out;
  value.toUTF8String(out);
  return out;
}

inline Json tags_json(const TagMap& tags) {
  Json out = Json::object();
  for (const auto& [field, value] : tags) out[field] = value;
  return out;
}

struct TagWorkshop::Session {
  struct Slot {
    std::string path;
    std::string status = "pending";  // "pending", "ready", "error"
    TagRead read;
    std::string search;  // folded path and values, for filters
  };

  std::string id;
  std::mutex mutex;
  std::vector<Slot> slots;         // in opening order
  std::vector<std::size_t> order;  // the current sort
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> scanned{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;

  ~Session() { halt(); }
  void halt() {
    stop = true;
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    workers.clear();
  }
  bool finished() const { return scanned.load() >= slots.size(); }

  // Folds the path and values again after they changed.
  static void index(Slot& slot) {
    std::string search = slot.path;
    for (const auto& [field, value] : slot.read.tags) search += "\n" + value;
    slot.search = folded(search);
  }

  Json row_json(std::size_t view_index, const Slot& slot) const {
    Json warnings = Json(slot.read.warnings);
    return Json{{"index", view_index},
                {"path", slot.path},
                {"status", slot.status},
                {"row",
                 {{"inputFile", slot.path},
                  {"format", slot.read.format},
                  {"tags", tags_json(slot.read.tags)},
                  {"warnings", warnings}}}};
  }
};

struct TagWorkshop::Preview {
  struct Change {
    std::string path;
    TagMap before;
    TagMap changes;  // field to its new text; empty removes
    std::vector<std::string> warnings;
    Json diffs;
  };
  std::string id;
  std::string session_id;
  std::vector<Change> rows;  // files that change or carry warnings
  std::size_t selected = 0, changed_files = 0, changed_cells = 0, warnings = 0, unchanged = 0, failed = 0;

  Json page(std::size_t start, std::size_t count) const {
    start = std::min(start, rows.size());
    std::size_t end = std::min(rows.size(), start + count);
    Json list = Json::array();
    for (std::size_t i = start; i < end; ++i) {
      list.push_back({{"path", rows[i].path}, {"diffs", rows[i].diffs}, {"warnings", rows[i].warnings}});
    }
    return Json{{"previewId", id},
                {"rows", list},
                {"offset", start},
                {"hasMore", end < rows.size()},
                {"changedFileCount", changed_files},
                {"changedCellCount", changed_cells},
                {"warningCount", warnings}};
  }
};

}  // namespace norvo::audio_module
