// The editor's tools around tag sessions: tag lists in CSV and JSON, cover
// art, and renaming files from their tags.
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "norvo/audio_module/payload.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/audio_module/tag_workshop.hpp"
#include "norvo/common/json_reader.hpp"
#include "tag_session_state.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// 32 MiB, or 33,554,432 bytes. import_tags compares it with the file size before reading, because
// the list is then held in memory whole.
constexpr std::uintmax_t kMaxImportBytes = 32u << 20;
constexpr std::uintmax_t kMaxArtBytes = 20u << 20;
// Linux file systems commonly limit one name to 255 bytes, not characters, so a title in a
// multi-byte script reaches the limit with fewer letters.
constexpr std::size_t kMaxNameBytes = 255;

// The common form of a tag list entry, filled by rows_from whether the list comes from a request
// or from a JSON file.
struct ListRow {
  std::string file;
  TagMap tags;
};

// Reads leniently: a value that is not an array gives no rows, an entry without a file name is
// dropped, and a tag whose value is not a string is left out while its row stays. The number of
// rows can therefore be smaller than the number of entries. Duplicate files are kept as separate
// rows.
std::vector<ListRow> rows_from(const Json& list) {
  std::vector<ListRow> rows;
  if (!list.is_array()) return rows;
  for (const auto& item : list) {
    // "inputFile" wins; "path" is only the fallback when it is absent.
    std::string file = text_of(item, "inputFile", text_of(item, "path"));
    if (file.empty()) continue;
    ListRow row{file, {}};
    if (item.contains("tags") && item["tags"].is_object()) {
      for (const auto& [field, value] : item["tags"].items()) {
        if (value.is_string()) row.tags[field] = value.get<std::string>();
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles inner quotes so
// parse_csv can restore them. For example, say "hi" becomes "say ""hi""".
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Walks the text once, byte by byte, with `quoted` telling whether commas and line breaks are data
// or separators. LF, CR and CRLF each end a record. A blank line gives a record with one empty
// cell, and a quote that is never closed takes the rest of the text into its cell.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false, any = false;
  std::size_t i = 0;
  // Skips a UTF-8 byte order mark; otherwise it would stick to the first header cell and "path"
  // would not be recognised.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  for (; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      // A doubled quote inside quotes stands for one literal quote, so the second is consumed
      // here. This test must come before the closing-quote test: "a""b" reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(cell));
      // A moved-from string has no guaranteed content, so it is cleared before the next cell is
      // collected.
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(cell));
      cell.clear();
      records.push_back(std::move(record));
      record.clear();
      // Nothing has been read of the next record yet, so a list that ends in a line break gets no
      // extra empty record, while a last line without one is still stored below.
      any = false;
    } else {
      cell += c;
    }
  }
  if (any) {
    record.push_back(std::move(cell));
    records.push_back(std::move(record));
  }
  return records;
}

// A name made of tag text: no folder separators, no "..", no NUL or
// control characters, no dots or spaces at either end.
std::string safe_name_part(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) continue;
    out += static_cast<char>(c);
  }
  // Erases one dot at a time and searches again, so a run of any length shrinks to a single dot:
  // "a...b" becomes "a..b", then "a.b".
  for (auto at = out.find(".."); at != std::string::npos; at = out.find("..")) out.erase(at, 1);
  auto first = out.find_first_not_of(" .");
  // Text made only of dots and spaces gives an empty name, which rename_from_tags reports as
  // skipped.
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(" .") - first + 1);
}

// Cuts `stem` so stem and extension fit in 255 bytes, never inside a
// UTF-8 sequence.
std::string capped(std::string stem, const std::string& extension) {
  // With ".flac" the stem may take 250 bytes. If byte 250 is a UTF-8 continuation byte, the cut
  // moves back to that character's lead byte and the whole character is dropped.
  std::size_t room = kMaxNameBytes > extension.size() ? kMaxNameBytes - extension.size() : 0;
  if (stem.size() <= room) return stem + extension;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  stem.resize(cut);
  return stem + extension;
}

// The kernel checks that the target is free and takes the name in one step, so no file can slip in
// between and be overwritten. On failure errno holds the cause, and callers must read it before
// another call changes it; EEXIST means the name is taken.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

CommandResult TagWorkshop::export_tags(const Json& payload) {
  auto rows = rows_from(payload.value("rows", Json::array()));
  std::string format = text_of(payload, "format", "csv");
  std::string output = text_of(payload, "outputFile");
  if (format != "csv" && format != "json") return std::unexpected(std::string("Tag lists are saved as CSV or JSON."));
  if (output.empty() || output.front() != '/')
    return std::unexpected(std::string("Choose where to save the tag list."));
  std::string content;
  if (format == "json") {
    Json list = Json::array();
    for (const auto& row : rows) {
      Json tags = Json::object();
      for (const auto& [field, value] : row.tags) tags[field] = value;
      list.push_back({{"inputFile", row.file}, {"tags", tags}});
    }
    // The replace handler swaps invalid UTF-8 for the replacement character; with the default
    // handler dump would throw on such a tag.
    content = list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  } else {
    std::vector<std::string> columns = standard_tag_fields();
    // Fields outside the standard set get columns after the standard ones. The set removes
    // duplicates across rows and sorts them, so the same rows give the same column order.
    std::set<std::string> extra;
    for (const auto& row : rows) {
      for (const auto& [field, value] : row.tags) {
        if (std::find(columns.begin(), columns.end(), field) == columns.end()) extra.insert(field);
      }
    }
    columns.insert(columns.end(), extra.begin(), extra.end());
    // import_tags looks for this header name to find the file column.
    content = "path";
    for (const auto& column : columns) content += "," + csv_cell(column);
    content += "\r\n";
    for (const auto& row : rows) {
      content += csv_cell(row.file);
      for (const auto& column : columns) {
        auto it = row.tags.find(column);
        // A missing tag still needs its empty cell, or later values would shift into the wrong
        // columns. After a CSV round trip such a tag comes back as an empty string, whereas JSON
        // leaves it out.
        content += "," + csv_cell(it == row.tags.end() ? "" : it->second);
      }
      content += "\r\n";
    }
  }
  if (auto written = sidecar::write_file_atomically(output, content); !written) return std::unexpected(written.error());
  return Json{{"count", rows.size()}, {"outputFile", output}};
}

CommandResult TagWorkshop::import_tags(const Json& payload) {
  fs::path input = text_of(payload, "inputFile");
  std::string format = text_of(payload, "format", input.extension() == ".json" ? "json" : "csv");
  std::error_code error;
  if (input.empty() || !fs::is_regular_file(input, error))
    return std::unexpected("The tag list was not found: " + input.string());
  // When the size cannot be read, file_size returns the largest possible value, so the file is
  // refused here as well.
  if (fs::file_size(input, error) > kMaxImportBytes) {
    return std::unexpected(
        std::string("The tag list is larger than 32 MiB. Split it into smaller lists and import them one by one."));
  }
  std::ifstream in(input, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Json rows = Json::array();
  if (format == "json") {
    // The depth-limited reader: a list nested thousands deep cannot
    // exhaust the stack.
    auto read = norvo::parse_json(buffer.str());
    if (!read) return std::unexpected(std::string("The tag list is not valid JSON."));
    Json parsed = std::move(*read);
    // Accepts both a bare array and an object that wraps it in "rows". The assignment takes its
    // argument by value, so the inner list is copied before its parent is replaced.
    if (parsed.is_object() && parsed.contains("rows")) parsed = parsed["rows"];
    for (const auto& row : rows_from(parsed)) {
      Json tags = Json::object();
      for (const auto& [field, value] : row.tags) tags[field] = value;
      rows.push_back({{"inputFile", row.file}, {"tags", tags}});
    }
  } else {
    auto records = parse_csv(buffer.str());
    // An empty list is a valid import with no rows, not a missing "path" column.
    if (records.empty()) return Json{{"rows", rows}};
    const auto& header = records.front();
    auto path_column = std::find_if(header.begin(), header.end(), [](const std::string& name) {
      return name == "path" || name == "inputFile" || name == "file";
    });
    if (path_column == header.end()) return std::unexpected(std::string("The CSV tag list has no \"path\" column."));
    std::size_t path_at = static_cast<std::size_t>(path_column - header.begin());
    for (std::size_t r = 1; r < records.size(); ++r) {
      const auto& record = records[r];
      // Covers blank lines and records too short to reach the path column.
      if (path_at >= record.size() || record[path_at].empty()) continue;
      Json tags = Json::object();
      // Stops at the shorter of header and record. With the header path,artist,title, the record
      // /a.flac,Nina gives only artist = "Nina". If a header name occurs twice, the later column
      // wins.
      for (std::size_t c = 0; c < header.size() && c < record.size(); ++c) {
        if (c != path_at && !header[c].empty()) tags[header[c]] = record[c];
      }
      rows.push_back({{"inputFile", record[path_at]}, {"tags", tags}});
    }
  }
  return Json{{"rows", rows}};
}

CommandResult TagWorkshop::embed_art(const Json& payload) {
  fs::path art = text_of(payload, "artFile");
  std::error_code error;
  if (art.empty() || !fs::is_regular_file(art, error))
    return std::unexpected("The cover image was not found: " + art.string());
  if (fs::file_size(art, error) > kMaxArtBytes) {
    return std::unexpected(std::string("The cover image is larger than 20 MiB. Choose a smaller JPEG or PNG image."));
  }
  std::ifstream in(art, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Picture picture{"", buffer.str()};
  // The type is decided from the first bytes of the data, so the file's extension plays no part.
  auto mime = image_mime_of(picture.data.substr(0, 16));
  if (!mime) return std::unexpected(std::string("The cover image must be a JPEG or PNG picture."));
  picture.mime = *mime;
  Json rows = Json::array();
  std::vector<std::string> done;
  for (const auto& file : payload.value("files", Json::array())) {
    if (!file.is_string()) continue;
    std::string path = file.get<std::string>();
    // The picture is read once and shared by reference for the whole batch. A failure is recorded
    // in that file's row and the loop goes on.
    auto outcome = rewrite_in_place(path, false, [&](const fs::path& copy) { return embed_picture(copy, picture); });
    if (outcome) {
      rows.push_back({{"inputFile", path}, {"status", "completed"}, {"detail", "Cover art embedded."}});
      done.push_back(path);
    } else {
      rows.push_back({{"inputFile", path}, {"status", "failed"}, {"detail", outcome.error()}});
    }
  }
  // Only files that were really changed are passed on for refreshing.
  refresh_rows(done);
  return Json{{"rows", rows}};
}

CommandResult TagWorkshop::extract_art(const Json& payload) {
  fs::path folder = text_of(payload, "outputFolder");
  std::error_code error;
  if (folder.empty() || !folder.is_absolute())
    return std::unexpected(std::string("Choose a folder for the extracted art."));
  fs::create_directories(folder, error);
  // Testing the result instead of the error code lets a folder that already exists pass.
  if (!fs::is_directory(folder, error)) return std::unexpected("The folder could not be created: " + folder.string());
  Json rows = Json::array();
  auto& names = sidecar::TempNames::instance();
  for (const auto& file : payload.value("files", Json::array())) {
    if (!file.is_string()) continue;
    fs::path path = file.get<std::string>();
    Json row{{"inputFile", path.string()}, {"keptExisting", false}};
    // Two layers: an error means the file could not be read for art, while success with an empty
    // optional means there is none. The first is reported as failed, the second as skipped.
    auto extracted = extract_picture(path);
    std::optional<Picture> picture;
    if (extracted) picture = std::move(*extracted);
    if (!extracted) {
      row["status"] = "failed";
      row["detail"] = extracted.error();
    } else if (!picture) {
      row["status"] = "skipped";
      row["detail"] = "The file has no embedded art.";
    } else {
      fs::path target = folder / (path.stem().string() + (picture->mime == "image/png" ? ".png" : ".jpg"));
      // The data is written under a staging name first, then moved to its final name without
      // replacing anything, so an existing picture is never overwritten.
      fs::path staged = names.beside(target, ".norvo-art");
      auto written = sidecar::write_file_atomically(staged, picture->data);
      bool saved = written.has_value() && rename_no_replace(staged, target);
      // Retries only while the name is taken; another error, or a failed write, ends the attempts.
      // Two tracks named 01.flac in different folders both want 01.jpg, so the second gets the
      // next free copy name and is marked keptExisting.
      for (int attempt = 0; written && !saved && errno == EEXIST && attempt < 10000; ++attempt) {
        target = next_free_copy_path(target.string());
        row["keptExisting"] = true;
        saved = rename_no_replace(staged, target);
      }
      names.discard(staged);
      if (saved) {
        row["status"] = "completed";
        row["outputFile"] = target.string();
      } else {
        row["status"] = "failed";
        row["keptExisting"] = false;
        row["detail"] = written ? "The picture could not be saved in the folder." : written.error();
      }
    }
    rows.push_back(std::move(row));
  }
  return Json{{"rows", rows}};
}

CommandResult TagWorkshop::rename_from_tags(const Json& payload) {
  auto rows = rows_from(payload.value("rows", Json::array()));
  std::string pattern = text_of(payload, "template", "{track:02} - {artist} - {title}");
  // A request that does not mention dryRun only previews; renaming needs an explicit false.
  bool dry_run = flag_of(payload, "dryRun", true);
  auto current = newest_session();
  // The paths are copied under the lock and the lock is released, so it is not held during the
  // slow file work. Without a session the set stays empty and each row is refused.
  std::set<std::string> known;
  if (current) {
    std::lock_guard lock(current->mutex);
    for (const auto& slot : current->slots) known.insert(slot.path);
  }
  Json answers = Json::array();
  std::map<std::string, std::string> moved;
  std::set<std::string> planned;  // names a preview already handed out
  for (const auto& row : rows) {
    fs::path from = row.file;
    Json answer{{"inputFile", row.file}};
    // Stores a copy of `answer`, so "outputFile" must be set before calling it.
    auto finish = [&](const char* status, const std::string& detail) {
      answer["status"] = status;
      answer["detail"] = detail;
      answers.push_back(answer);
    };
    if (!known.contains(row.file)) {
      finish("failed", "Only files loaded in the editor can be renamed.");
      continue;
    }
    std::error_code error;
    if (!fs::is_regular_file(from, error)) {
      finish("failed", "The file is no longer there.");
      continue;
    }
    std::string extension = from.extension().string();
    std::string stem = safe_name_part(fill_template(pattern, row.file, row.tags));
    if (stem.empty()) {
      finish("skipped", "The template gave an empty name for this file.");
      continue;
    }
    // The folder and extension come from the file itself; tags only shape the stem, so the file
    // stays in its folder.
    fs::path target = from.parent_path() / capped(stem, extension);
    if (target == from) {
      finish("skipped", "The name already matches the tags.");
      continue;
    }
    if (dry_run) {
      // symlink_status does not follow links, so a dangling link counts as taken, as it does for
      // the real rename. `planned` covers rows that want the same name, which the disk cannot show
      // because a preview moves nothing.
      while (fs::exists(fs::symlink_status(target, error)) || planned.contains(target.string())) {
        target = next_free_copy_path(target.string());
      }
      planned.insert(target.string());
      answer["outputFile"] = target.string();
      finish("completed", "Would be renamed to " + target.filename().string() + ".");
      continue;
    }
    bool renamed = rename_no_replace(from, target);
    for (int attempt = 0; !renamed && errno == EEXIST && attempt < 10000; ++attempt) {
      target = next_free_copy_path(target.string());
      renamed = rename_no_replace(from, target);
    }
    if (!renamed) {
      finish("failed", "The file could not be renamed.");
      continue;
    }
    // Collects old and new paths, so the session is updated in one locked pass after the loop.
    moved[row.file] = target.string();
    answer["outputFile"] = target.string();
    finish("completed", "Renamed to " + target.filename().string() + ".");
  }
  if (current && !moved.empty()) {
    std::lock_guard lock(current->mutex);
    for (auto& slot : current->slots) {
      auto it = moved.find(slot.path);
      if (it == moved.end()) continue;
      // The new path must be in place before the slot is indexed again.
      slot.path = it->second;
      Session::index(slot);
    }
  }
  return Json{{"rows", answers}, {"dryRun", dry_run}};
}

}  // namespace norvo::audio_module
