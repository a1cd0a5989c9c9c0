// The file check of a save inventory (SHA-256, date taken, camera) and the
// exact copies it makes known.
#include <sys/stat.h>

#include <vips/vips.h>

#include <map>
#include <mutex>
#include <vector>

#include "norvo/catalog_module/paths.hpp"
#include "save_files.hpp"
#include "save_inventory.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// Bounds the rows fetched and written back in one go. A stop is noticed between files, so this
// number doesn't delay it, but a process that dies mid-batch has to repeat up to 100 finished
// checks.
constexpr std::int64_t kFilesPerBatch = 100;

// `size` and `mtime_ns` are the values stored with the inventory row; check_one compares them with
// the file on disk before and after hashing.
struct Unchecked {
  std::int64_t id;
  std::string relative_path;
  std::int64_t size;
  std::int64_t mtime_ns;
  std::string kind;
};

// Starts out in check_one as "unreadable" and may end as "changed" or "hashed". Only "hashed"
// comes with a `sha`.
struct Checked {
  std::int64_t id;
  std::string state;
  std::string sha;
  std::string month;
  std::string make;
  std::string model;
};

// An EXIF text as libvips gives it: "Canon (Canon, ASCII, 6 components,
// 6 bytes)"; the value is what stands before the bracket.
std::string exif_value(VipsImage* image, const char* field) {
  const char* text = nullptr;
  // Type 0 means the field is absent. The error text is cleared because libvips otherwise keeps
  // collecting messages in its buffer.
  if (vips_image_get_typeof(image, field) == 0 || vips_image_get_string(image, field, &text) != 0 || !text) {
    vips_error_clear();
    return {};
  }
  // Copied, because the text belongs to the image and read_camera_details releases that image.
  std::string value = text;
  auto bracket = value.find(" (");
  if (bracket != std::string::npos) value.resize(bracket);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  return value;
}

// Best effort: whatever can't be read leaves its field empty, and the hash check_one already has
// still stands.
void read_camera_details(const std::string& path, Checked& result) {
  static std::once_flag started;
  static bool ready = false;
  // libvips is started once per process, by the first image checked. If that fails, later images
  // skip their camera details too.
  std::call_once(started, [] { ready = VIPS_INIT("norvo-organize-sidecar") == 0; });
  if (!ready) return;
  const char* loader = vips_foreign_find_load(path.c_str());
  if (!loader) {
    vips_error_clear();
    return;
  }
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (!image) {
    vips_error_clear();
    return;
  }
  std::string taken = exif_value(image, "exif-ifd2-DateTimeOriginal");
  // EXIF writes dates as "2023:07:14 10:00:00", which becomes "2023-07". Seven characters are
  // needed to reach the end of the month, and "0000" is what a camera with an unset clock may
  // store.
  if (taken.size() >= 7 && std::isdigit(static_cast<unsigned char>(taken[0])) && taken.substr(0, 4) != "0000") {
    result.month = taken.substr(0, 4) + "-" + taken.substr(5, 2);
  }
  result.make = exif_value(image, "exif-ifd0-Make");
  result.model = exif_value(image, "exif-ifd0-Model");
  g_object_unref(image);
}

// Looks at the file, hashes it, then looks again. The hash is kept only if both looks match the
// inventory's size and time, so it belongs to the file the inventory recorded.
Checked check_one(const std::string& root, const Unchecked& file) {
  Checked result{file.id, "unreadable", {}, {}, {}, {}};
  // A root of "/" already ends in the separator; joining it the usual way would give
  // "//photos/a.jpg".
  std::string path = root == "/" ? "/" + file.relative_path : root + "/" + file.relative_path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return result;
  // The time is compared in whole nanoseconds: 5 seconds and 7 nanoseconds become 5000000007.
  // Because lstat doesn't follow links, a file replaced by a symbolic link counts as changed.
  auto same = [&](const struct stat& now) {
    return S_ISREG(now.st_mode) && now.st_size == file.size &&
           static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec == file.mtime_ns;
  };
  if (!same(st)) {
    result.state = "changed";
    return result;
  }
  auto sha = sha256_of_file(path);
  if (!sha) return result;
  struct stat after {};
  // Catches a file written to, replaced or removed while it was being hashed.
  if (::lstat(path.c_str(), &after) != 0 || !same(after)) {
    result.state = "changed";
    return result;
  }
  result.state = "hashed";
  result.sha = *sha;
  if (file.kind == "image") read_camera_details(path, result);
  // Videos come here without a month, and so do images without a usable EXIF date; both fall back
  // to the file name.
  if (result.month.empty() && (file.kind == "image" || file.kind == "video")) {
    result.month = month_from_file_name(last_segment(file.relative_path));
  }
  return result;
}

// Falls back from the label to the last part of the source root, and to the id itself when the
// inventory has no row.
std::string source_label(Connection& db, const std::string& id) {
  auto query = db.prepare("SELECT label, source_root FROM save_inventories WHERE id = ?1");
  query.bind(1, id);
  if (!query.step()) return id;
  return query.is_null(0) ? last_segment(query.text(1)) : query.text(0);
}

}  // namespace

void check_inventory_files(SaveWork&, Library& library, const std::string& id, const std::atomic<bool>& stop) {
  auto root = inventory_root(library, id);
  if (!root) return;
  // No cursor is needed: each state check_one returns differs from 'pending', so a written batch
  // drops out of the next query. A result left as 'pending' would be fetched again without end.
  for (;;) {
    std::vector<Unchecked> batch = library.read([&](Connection& db) {
      auto query = db.prepare(
          "SELECT id, relative_path, size, mtime_ns, kind FROM save_inventory_files WHERE inventory_id = ?1 "
          "AND check_state = 'pending' ORDER BY id LIMIT ?2");
      query.bind(1, id).bind(2, kFilesPerBatch);
      std::vector<Unchecked> rows;
      while (query.step()) {
        rows.push_back({query.int64(0), query.text(1), query.int64(2), query.int64(3), query.text(4)});
      }
      return rows;
    });
    if (batch.empty()) break;
    std::vector<Checked> results;
    for (const auto& file : batch) {
      if (stop.load()) break;
      results.push_back(check_one(*root, file));
    }
    // Results gathered before a stop are written too. Waiting for the write matters, since the
    // next read would otherwise fetch the same rows again.
    library
        .write([&](Connection& db) {
          auto update = db.prepare(
              "UPDATE save_inventory_files SET check_state = ?3, sha256 = ?4, month = ?5, camera_make = ?6, "
              "camera_model = ?7 WHERE inventory_id = ?1 AND id = ?2");
          for (const auto& result : results) {
            update.bind(1, id).bind(2, result.id).bind(3, result.state);
            // NULL rather than empty text, because find_save_duplicates skips NULL hashes; empty
            // ones would group all failed files as copies of each other.
            if (result.sha.empty()) {
              update.bind_null(4);
            } else {
              update.bind(4, result.sha);
            }
            update.bind(5, result.month).bind(6, result.make).bind(7, result.model).run();
          }
        })
        .get();
    if (stop.load()) break;
  }
  // Reached after a stop as well, so 'done' says that the check has ended, while rows still
  // 'pending' show what it didn't get to.
  library
      .write([&](Connection& db) {
        db.prepare("UPDATE save_inventories SET check_status = 'done', updated_at = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, now_ms())
            .run();
      })
      .get();
}

CommandResult find_save_duplicates(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::vector<std::string> ids;
  if (payload.is_object() && payload.contains("inventoryIds") && payload["inventoryIds"].is_array()) {
    for (const auto& id : payload["inventoryIds"]) {
      // An inventory named twice would make each of its hashed files a duplicate of itself.
      if (id.is_string() && std::find(ids.begin(), ids.end(), id.get<std::string>()) == ids.end()) ids.push_back(id);
    }
  }
  if (ids.empty()) return std::unexpected("Choose an inventory to look for exact copies in.");
  // Ids after the ninth are dropped without an error.
  if (ids.size() > 9) ids.resize(9);
  return (*library)->read([&](Connection& db) -> CommandResult {
    struct Copy {
      std::size_t source;
      std::string relative_path;
      std::int64_t size;
    };
    std::map<std::string, std::vector<Copy>> by_sha;
    std::int64_t unchecked = 0;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      labels.push_back(source_label(db, ids[i]));
      auto query = db.prepare(
          "SELECT relative_path, size, sha256, check_state FROM save_inventory_files WHERE inventory_id = ?1");
      query.bind(1, ids[i]);
      while (query.step()) {
        // Only 'pending' files count as unchecked. Changed and unreadable ones have no hash, so
        // they are neither counted here nor compared.
        if (query.text(3) == "pending") ++unchecked;
        if (query.is_null(2)) continue;
        by_sha[query.text(2)].push_back({i, query.text(0), query.int64(1)});
      }
    }
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    // Count and bytes of the extra copies, indexed like `ids` and `labels`.
    std::vector<std::pair<std::int64_t, std::int64_t>> per_source(ids.size());
    Json samples = Json::array();
    for (auto& [_, copies] : by_sha) {
      if (copies.size() < 2) continue;
      // The keeper is the copy with the shortest folder path; ties go to
      // the current source, then to the name.
      std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        // The length of the whole relative path in bytes, file name included: "a/1.jpg" (7) is
        // kept before "2024/1.jpg" (10).
        auto depth = [](const Copy& c) { return c.relative_path.size(); };
        if (depth(a) != depth(b)) return depth(a) < depth(b);
        if (a.source != b.source) return a.source < b.source;
        return a.relative_path < b.relative_path;
      });
      Json listed = Json::array();
      // Starts after the keeper, so three copies of a 5 MB file count as 2 duplicates and 10 MB.
      for (std::size_t i = 1; i < copies.size(); ++i) {
        ++count;
        bytes += copies[i].size;
        per_source[copies[i].source].first += 1;
        per_source[copies[i].source].second += copies[i].size;
        listed.push_back({{"relativePath", copies[i].relative_path}, {"sourceLabel", labels[copies[i].source]}});
      }
      // The map is ordered by hash, so unchanged data gives the same three samples each time.
      if (samples.size() < 3) {
        samples.push_back(
            {{"keeper", {{"relativePath", copies[0].relative_path}, {"sourceLabel", labels[copies[0].source]}}},
             {"copies", listed}});
      }
    }
    Json by_source = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (per_source[i].first == 0) continue;
      by_source.push_back({{"sourceLabel", labels[i]},
                           {"duplicateCount", per_source[i].first},
                           {"duplicateBytes", per_source[i].second}});
    }
    return Json{{"uncheckedFiles", unchecked},
                {"duplicateCount", count},
                {"duplicateBytes", bytes},
                {"bySource", by_source},
                {"samples", samples}};
  });
}

}  // namespace norvo::catalog_module
