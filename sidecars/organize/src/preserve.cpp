// Preserve marks: which indexed files the person keeps or skips before any
// clean-up is staged. Marks are rows beside the files, so a drive that is
// unplugged can still be triaged.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "catalog_state.hpp"
#include "review_store.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// Upper bound for one page, whatever limit the caller asks for.
constexpr std::int64_t kMaxPage = 1000;

// A LIKE pattern that matches `text` literally anywhere in a path.
std::string contains_pattern(const std::string& text) {
  // The backslash must match the ESCAPE clause of the queries that use the pattern. A search for
  // "50%_a" gives "%50\%\_a%", so its own wildcards match as plain characters.
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// Follows links, so a link whose target is gone counts as offline, as does any path that stat
// cannot read.
bool reachable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One page of files with their marks, the total behind that page and the counts for the tabs. The
// filter text and its bound values are built separately and must stay in the same order.
CommandResult list_preserve_items(CatalogState& state, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  std::string status = payload.is_object() && payload.contains("status") && payload["status"].is_string()
                           ? payload["status"].get<std::string>()
                           : "";
  // An empty status means all files. Other unknown words are refused, so they cannot silently list
  // everything.
  if (!status.empty() && status != "preserved" && status != "skipped" && status != "undecided") {
    return std::unexpected("Choose Undecided, Preserved, Skipped or All.");
  }
  std::string search = payload.is_object() && payload.contains("search") && payload["search"].is_string()
                           ? payload["search"].get<std::string>()
                           : "";
  std::vector<std::string> extensions;
  if (payload.is_object() && payload.contains("extensions") && payload["extensions"].is_array()) {
    for (const auto& extension : payload["extensions"]) {
      if (!extension.is_string()) continue;
      // The index keeps extensions in lower case without their dot.
      std::string value = extension.get<std::string>();
      // One leading dot is dropped and the rest is lowered: ".JPG" becomes "jpg". An entry of "."
      // alone becomes empty and is ignored.
      if (!value.empty() && value.front() == '.') value.erase(0, 1);
      std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
      if (!value.empty()) extensions.push_back(value);
    }
  }
  // A limit of 0 becomes 1, 5000 becomes 1000, and a missing one is 100.
  std::int64_t limit = std::clamp<std::int64_t>(payload.value("limit", 100), 1, kMaxPage);
  std::int64_t offset = std::max<std::int64_t>(payload.value("offset", 0), 0);

  // The left join keeps files without a mark; their status is NULL, which is what undecided means
  // here. No row is stored for it.
  const std::string from = " FROM files LEFT JOIN preserve_marks ON preserve_marks.path = files.path";
  // The constant condition lets each filter below start with AND, whichever of them is present.
  std::string where = " WHERE 1";
  if (status == "undecided") where += " AND preserve_marks.status IS NULL";
  if (status == "preserved" || status == "skipped") where += " AND preserve_marks.status = ?";
  if (!search.empty()) where += " AND files.path LIKE ? ESCAPE '\\'";
  if (!extensions.empty()) {
    where += " AND files.extension IN (";
    // Only placeholders enter the SQL text, one for each extension; three give "?, ?, ?". The
    // values are bound later.
    for (std::size_t i = 0; i < extensions.size(); ++i) where += i == 0 ? "?" : ", ?";
    where += ")";
  }
  // Binds in the order the placeholders were added: status, search, extensions. It returns the
  // next free index: with a status, a search and two extensions that is 5, so limit takes 5 and
  // offset 6.
  auto bind_filters = [&](Statement& statement) {
    int index = 1;
    if (status == "preserved" || status == "skipped") statement.bind(index++, status);
    if (!search.empty()) statement.bind(index++, contains_pattern(search));
    for (const auto& extension : extensions) statement.bind(index++, extension);
    return index;
  };
  Json items = Json::array();
  std::int64_t total = 0;
  // Starts at zero because the grouped query returns no row for a status that no file has.
  Json counts{{"preserved", 0}, {"skipped", 0}, {"undecided", 0}};
  (*library)->read([&](Connection& db) {
    // Counts all matches of the filters, not just those on the page.
    auto count = db.prepare("SELECT count(*)" + from + where);
    bind_filters(count);
    if (count.step()) total = count.int64(0);
    auto page = db.prepare("SELECT files.path, preserve_marks.status, files.size, files.mtime_ns" + from + where +
                           " ORDER BY files.path LIMIT ? OFFSET ?");
    int next = bind_filters(page);
    page.bind(next, limit).bind(next + 1, offset);
    while (page.step()) {
      std::string path = page.text(0);
      auto slash = path.find_last_of('/');
      // The path doubles as the id, and set_preserve_mark looks up its fileIds by path. The time
      // goes from nanoseconds to milliseconds, with times before 1970 shown as 0.
      items.push_back(Json{{"id", path},
                           {"name", slash == std::string::npos ? path : path.substr(slash + 1)},
                           {"path", path},
                           {"preserveStatus", page.is_null(1) ? "undecided" : page.text(1)},
                           {"online", reachable(path)},
                           {"sizeBytes", page.int64(2)},
                           {"modifiedAt", std::max<std::int64_t>(page.int64(3) / 1'000'000, 0)}});
    }
    // The tab counts ignore the status filter but follow the search.
    std::string counted_where = search.empty() ? "" : " WHERE files.path LIKE ? ESCAPE '\\'";
    // The extension filter is left out too, so these counts can add up to more than the total. An
    // unmarked file falls under undecided through coalesce.
    auto tally = db.prepare("SELECT coalesce(preserve_marks.status, 'undecided'), count(*)" + from + counted_where +
                            " GROUP BY 1");
    if (!search.empty()) tally.bind(1, contains_pattern(search));
    while (tally.step()) counts[tally.text(0)] = tally.int64(1);
  });
  return Json{{"items", items}, {"total", total}, {"counts", counts}};
}

// Sets one status on all the given files, replacing an earlier mark and its time.
CommandResult set_preserve_mark(CatalogState& state, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  std::string status = payload.is_object() && payload.contains("status") && payload["status"].is_string()
                           ? payload["status"].get<std::string>()
                           : "";
  // Undecided is not accepted, so this command cannot take a mark away. Passing this test also
  // proves the payload is an object, which the next lookup needs.
  if (status != "preserved" && status != "skipped") return std::unexpected("A file can be preserved or skipped.");
  std::vector<std::string> ids;
  if (payload.contains("fileIds") && payload["fileIds"].is_array()) {
    for (const auto& id : payload["fileIds"]) {
      if (id.is_string()) ids.push_back(id);
    }
  }
  if (ids.empty()) return std::unexpected("Select at least one file to mark.");
  std::int64_t marked = 0;
  (*library)
      ->write([&](Connection& db) {
        // Only files the catalog holds take a mark.
        auto mark = db.prepare(
            "INSERT INTO preserve_marks(path, status, marked_at) SELECT path, ?, ? FROM files WHERE path = ? "
            "ON CONFLICT(path) DO UPDATE SET status = excluded.status, marked_at = excluded.marked_at");
        // A path missing from the index selects no row and adds 0; an insert or an update adds 1.
        // An id given twice is therefore counted twice.
        for (const auto& id : ids) {
          mark.bind(1, status).bind(2, now_ms()).bind(3, id).run();
          marked += db.changes();
        }
      })
      .get();
  return Json{{"marked", marked}};
}

}  // namespace

void add_preserve_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  module.commands["catalog_list_preserve_items"] = [state](const Json& payload, CommandContext&) {
    return list_preserve_items(*state, payload);
  };
  module.commands["catalog_set_preserve_mark"] = [state](const Json& payload, CommandContext&) {
    return set_preserve_mark(*state, payload);
  };
}

}  // namespace norvo::catalog_module
