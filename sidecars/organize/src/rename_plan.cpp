/*
 * Turns a token template and the values read from files into proposed paths, renaming nothing
 * itself. rename_template_of checks the request's template; plan_renames then calls render_rename
 * for each distinct source, which fills the tokens, adapts the letters and checks the size limits.
 * Collisions are settled last because they depend on the rows together and on the names already
 * taken. A problem with one file becomes a warning in its row, not an error, so the rest of the
 * plan goes on. rename_plan_json makes the reply from the finished plan.
 */
#include "rename_plan.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Linux's limits for one name and for a whole path, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4095;

// Words for the warning about a missing value. `ext` has no entry because fill handles its empty
// value before it looks here; a new token needs one, as fill's at() throws for an absent key.
const std::map<std::string, std::string>& token_words() {
  static const std::map<std::string, std::string> words = {{"title", "title"},
                                                           {"artist", "artist"},
                                                           {"albumArtist", "album artist"},
                                                           {"album", "album"},
                                                           {"year", "year"},
                                                           {"trackNumber", "track number"},
                                                           {"discNumber", "disc number"},
                                                           {"genre", "genre"},
                                                           {"bitrate", "bitrate"},
                                                           {"originalName", "name"},
                                                           {"date", "date"},
                                                           {"parentDir", "parent folder"}};
  return words;
}

// Decodes one UTF-8 sequence at `at`; nothing for a byte that starts none.
std::optional<char32_t> decode(const std::string& text, std::size_t at, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    length = 1;
    return byte;
  }
  // The first byte tells how many more follow. 0xc0 and 0xc1 are left out because they could only
  // start an overlong form, and bytes from 0xf5 would lead past U+10FFFF.
  const std::size_t more = byte >= 0xf0 && byte < 0xf5   ? 3
                           : byte >= 0xe0 && byte < 0xf0 ? 2
                           : byte >= 0xc2 && byte < 0xe0 ? 1
                                                         : 0;
  if (more == 0 || at + more >= text.size()) return std::nullopt;
  // Keeps the value bits of the first byte, fewer as the sequence grows: 0x1f, 0x0f or 0x07. For
  // the bytes c3 a9, 0xc3 & 0x1f is 3, and 3 << 6 joined with 0x29 gives 0xe9, the letter é.
  char32_t point = byte & (0x3f >> more);
  for (std::size_t i = 1; i <= more; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3f);
  }
  length = more + 1;
  return point;
}

void encode(char32_t point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xc0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xe0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  }
}

// Calls `each` with every code point, or with nothing for a byte that is
// not UTF-8 (which it may keep as it is).
void for_each_point(const std::string& text, const std::function<void(std::optional<char32_t>, char)>& each) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    auto point = decode(text, at, length);
    each(point, text[at]);
    at += point ? length : 1;
  }
}

// The ASCII letters of Latin letters with marks, from U+00C0 to U+017F;
// "_" where none fits on its own.
constexpr const char* kLatinFold =
    "AAAAAAACEEEEIIII"
    "DNOOOOO_OUUUUY__"
    "aaaaaaaceeeeiiii"
    "dnooooo_ouuuuy_y"
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii__JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo__RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

std::string fold_to_ascii(const std::string& text) {
  std::string out;
  for_each_point(text, [&](std::optional<char32_t> point, char) {
    if (point && *point < 0x80) {
      out += static_cast<char>(*point);
      return;
    }
    if (!point) {
      out += '_';
      return;
    }
    switch (*point) {
      case 0xc6:
        out += "AE";
        return;
      case 0xe6:
        out += "ae";
        return;
      case 0xdf:
        out += "ss";
        return;
      case 0xde:
        out += "Th";
        return;
      case 0xfe:
        out += "th";
        return;
      case 0x152:
        out += "OE";
        return;
      case 0x153:
        out += "oe";
        return;
      case 0x132:
        out += "IJ";
        return;
      case 0x133:
        out += "ij";
        return;
      default:
        break;
    }
    if (*point >= 0xc0 && *point <= 0x17f) {
      // The table has 12 rows of 16, one entry for each point from 0xc0 to 0x17f, so the range
      // test above keeps the index within it. For é, 0xe9 - 0xc0 is 41, the tenth character of the
      // third row, "e".
      out += kLatinFold[*point - 0xc0];
    } else {
      out += '_';
    }
  });
  return out;
}

char32_t lower_point(char32_t point) {
  if (point >= 'A' && point <= 'Z') return point + 32;
  // In these ranges a small letter lies 32 above its capital. 0xd7 is the multiplication sign and
  // 0x3a2 is unassigned, so neither is moved.
  if ((point >= 0xc0 && point <= 0xde && point != 0xd7) || (point >= 0x391 && point <= 0x3ab && point != 0x3a2) ||
      (point >= 0x410 && point <= 0x42f)) {
    return point + 32;
  }
  if (point >= 0x400 && point <= 0x40f) return point + 80;
  if (point == 0x178) return 0xff;
  // Latin Extended-A pairs its capitals and small letters.
  if (point >= 0x100 && point <= 0x17f && point != 0x130 && point != 0x131 && point != 0x138 && point != 0x149 &&
      point != 0x178 && point != 0x17f) {
    // Capitals are odd in these two stretches, where U+0139 becomes U+013A, and even in the rest
    // of the block, where U+0100 becomes U+0101. A single parity rule would turn some small
    // letters into the next pair's capital.
    const bool odd_small = (point >= 0x139 && point <= 0x148) || (point >= 0x179 && point <= 0x17e);
    if (odd_small ? (point % 2 == 1) : (point % 2 == 0)) return point + 1;
  }
  return point;
}

std::string lowercase(const std::string& text) {
  std::string out;
  for_each_point(text, [&](std::optional<char32_t> point, char byte) {
    if (point) {
      encode(lower_point(*point), out);
    } else {
      out += byte;
    }
  });
  return out;
}

// A token's value as part of a name: no folder separator, no control
// character, no blanks around it.
std::string clean_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Replaced, not removed: "Side A/B" becomes "Side A_B". Bytes of 0x80 and up pass, so
    // multibyte letters stay whole.
    out += (c == '/' || byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Applies to the template's literal text as well as to values. Lowercasing comes last and so also
// covers capitals that folding makes: with all three flags, "Ærø Live" goes through "AEro Live"
// and "AEro_Live" to "aero_live".
std::string finish_name(const std::string& name, const RenameTemplate& plan_template) {
  std::string out = plan_template.ascii_only ? fold_to_ascii(name) : name;
  if (plan_template.underscore_spaces) std::replace(out.begin(), out.end(), ' ', '_');
  if (plan_template.lowercase) out = lowercase(out);
  return out;
}

// Fills a template's tokens; the warning says what is missing or unknown.
std::string fill(const std::string& text, const RenameSource& source, std::string& warning) {
  static const std::set<std::string> known(rename_tokens().begin(), rename_tokens().end());
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto open = text.find('{', at);
    const auto close = open == std::string::npos ? std::string::npos : text.find('}', open);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string token = text.substr(open + 1, close - open - 1);
    at = close + 1;
    if (!known.contains(token)) {
      // The first problem is kept, as the calls for the name and for the folder parts share
      // `warning`. The loop still goes on; render_rename drops the result when there is a warning.
      if (warning.empty()) warning = "The template uses an unknown token {" + token + "}.";
      continue;
    }
    auto found = source.tokens.find(token);
    const std::string value = found == source.tokens.end() ? "" : clean_value(found->second);
    if (token == "ext" && value.empty()) {
      // A file without an extension keeps none, and no dot before it.
      if (!out.empty() && out.back() == '.') out.pop_back();
      continue;
    }
    if (value.empty() && warning.empty()) {
      warning = "This file has no " + token_words().at(token) + ", so it keeps its name.";
    }
    out += value;
  }
  return out;
}

// Puts the number before the last extension: "Song.mp3" with 2 gives "Song (2).mp3", and ".hidden"
// gives ".hidden (2)".
std::string with_number(const std::string& path, int number) {
  fs::path file(path);
  const std::string name = file.filename().string();
  // "archive.tar.gz" counts as "archive" and ".tar.gz" only when asked; one
  // extension is what a person expects to stay at the end.
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  return (file.parent_path() / (stem + " (" + std::to_string(number) + ")" + ext)).string();
}

// Lengths are bytes, not letters: 128 two-byte letters are 256 bytes, too long for one name. Each
// part of the path is checked, so a long folder name is caught too.
std::string size_warning(const std::string& path) {
  if (path.size() > kMaxPathBytes) return "The new path is longer than the file system allows.";
  for (const auto& part : fs::path(path)) {
    if (part.string().size() > kMaxNameBytes) return "The new name is longer than the file system allows.";
  }
  return "";
}

}  // namespace

// An absent key keeps its default, and so does a text set to null; a null flag is refused. `error`
// is set when nothing is returned.
std::optional<RenameTemplate> rename_template_of(const Json& value, std::string& error) {
  RenameTemplate out;
  if (!value.is_object()) {
    error = "Choose a rename template first.";
    return std::nullopt;
  }
  auto text = [&](const char* key, std::string& into) {
    if (!value.contains(key) || value[key].is_null()) return true;
    if (!value[key].is_string()) {
      error = std::string("The template's ") + key + " must be text.";
      return false;
    }
    into = value[key].get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& into) {
    if (!value.contains(key)) return true;
    if (!value[key].is_boolean()) {
      error = std::string("The template's ") + key + " must be true or false.";
      return false;
    }
    into = value[key].get<bool>();
    return true;
  };
  if (!text("filenameTemplate", out.filename) || !text("folderTemplate", out.folder) ||
      !text("outputRoot", out.output_root) || !flag("asciiOnly", out.ascii_only) ||
      !flag("underscoreSpaces", out.underscore_spaces) || !flag("lowercase", out.lowercase)) {
    return std::nullopt;
  }
  auto trim = [](std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  };
  trim(out.filename);
  trim(out.folder);
  trim(out.output_root);
  if (out.filename.empty()) {
    error = "The filename template cannot be empty.";
    return std::nullopt;
  }
  if (!out.output_root.empty() && !fs::path(out.output_root).is_absolute()) {
    error = "The output root must be a full path.";
    return std::nullopt;
  }
  return out;
}

RenameRow render_rename(const RenameTemplate& plan_template, const RenameSource& source) {
  // The row starts as no change, so an early return leaves the output equal to the input and
  // `changed` false.
  RenameRow row{source.path, source.path, false, ""};
  if (!source.exists) {
    row.warning = "The file is no longer there.";
    return row;
  }
  std::string warning;
  if (plan_template.filename.find('/') != std::string::npos) {
    row.warning = "The filename template cannot hold a folder; use the folder template.";
    return row;
  }
  const std::string name = finish_name(fill(plan_template.filename, source, warning), plan_template);
  fs::path folder =
      plan_template.output_root.empty() ? fs::path(source.path).parent_path() : fs::path(plan_template.output_root);
  if (!plan_template.folder.empty()) {
    // Refused here, since the split below would drop the leading slash and treat the path as
    // relative.
    if (plan_template.folder.front() == '/') {
      row.warning = "The folder template must stay inside the file's folder.";
      return row;
    }
    std::string part;
    std::vector<std::string> parts;
    // The added slash makes the loop store the last part as well. "{artist}//{album}" gives two
    // parts, since empty ones are dropped.
    const std::string folder_text = plan_template.folder + "/";
    for (char c : folder_text) {
      if (c != '/') {
        part += c;
        continue;
      }
      if (!part.empty()) parts.push_back(part);
      part.clear();
    }
    for (const auto& each : parts) {
      // Filled after the split, so a value cannot add a folder level. A value can still be "..",
      // which is why the test comes after filling. A part that ends up empty adds no level.
      const std::string filled = finish_name(fill(each, source, warning), plan_template);
      if (filled == "." || filled == "..") {
        row.warning = "The folder template must stay inside the file's folder.";
        return row;
      }
      if (!filled.empty()) folder /= filled;
    }
  }
  if (!warning.empty()) {
    row.warning = warning;
    return row;
  }
  // "{ext}" alone gives an empty name for a file without an extension, and no warning from fill.
  if (name.empty() || name == "." || name == "..") {
    row.warning = "The template gives this file no name.";
    return row;
  }
  row.output_path = (folder / name).string();
  row.warning = size_warning(row.output_path);
  if (!row.warning.empty()) {
    row.output_path = source.path;
    return row;
  }
  row.changed = row.output_path != source.path;
  return row;
}

RenamePlan plan_renames(const RenameTemplate& plan_template, const std::vector<RenameSource>& sources,
                        bool auto_resolve, const std::function<bool(const std::string&)>& taken) {
  RenamePlan plan;
  std::set<std::string> seen;
  for (const auto& source : sources) {
    if (seen.insert(source.path).second) plan.rows.push_back(render_rename(plan_template, source));
  }
  // A file that keeps its name keeps its place; the others take theirs in
  // order, never one already held.
  std::set<std::string> claimed;
  for (const auto& row : plan.rows) {
    if (!row.changed) claimed.insert(row.input_path);
  }
  // `taken` sees the disk as it is before the renames, so a name that another row is about to
  // leave still counts as held: with a to b and b to c, auto-resolving gives a the name "b (2)".
  auto held = [&](const std::string& path) { return claimed.contains(path) || taken(path); };
  if (auto_resolve) {
    for (auto& row : plan.rows) {
      if (!row.changed) continue;
      const std::string wanted = row.output_path;
      // Each try starts from `wanted`, so numbers do not pile up as " (2) (3)". Of two files that
      // both want a free "Song.mp3", the first gets it and the second becomes "Song (2).mp3".
      for (int number = 2; held(row.output_path); ++number) row.output_path = with_number(wanted, number);
      // The number adds at least four bytes, so a name of 255 bytes that fitted before is now too
      // long.
      if (auto too_long = size_warning(row.output_path); !too_long.empty()) {
        row.warning = too_long;
        row.output_path = row.input_path;
        row.changed = false;
        continue;
      }
      claimed.insert(row.output_path);
    }
    return plan;
  }
  // Holds pointers into plan.rows, which must not grow while they are in use. `order` keeps the
  // groups in the order of the rows, as the map sorts by path.
  std::map<std::string, std::vector<RenameRow*>> by_output;
  std::vector<std::string> order;
  for (auto& row : plan.rows) {
    if (!row.changed) continue;
    auto& group = by_output[row.output_path];
    if (group.empty()) order.push_back(row.output_path);
    group.push_back(&row);
  }
  for (const auto& output : order) {
    auto& group = by_output[output];
    if (group.size() < 2 && !held(output)) continue;
    CollisionGroup collision{output, {}};
    for (auto* row : group) {
      // The row keeps `changed` and its proposed output, so the clash can be shown; the warning is
      // what keeps it from being remembered for an apply.
      row->warning =
          group.size() > 1 ? "Another file would get the same name." : "A file with this name already exists.";
      collision.input_paths.push_back(row->input_path);
    }
    plan.unresolved.push_back(std::move(collision));
  }
  return plan;
}

// An empty warning becomes null, which RenameService::prepare_rename tests to pick the rows to
// apply.
Json rename_plan_json(const RenamePlan& plan) {
  Json rows = Json::array();
  for (const auto& row : plan.rows) {
    rows.push_back(Json{{"inputPath", row.input_path},
                        {"outputPath", row.output_path},
                        {"changed", row.changed},
                        {"warning", row.warning.empty() ? Json(nullptr) : Json(row.warning)}});
  }
  Json collisions = Json::array();
  for (const auto& group : plan.unresolved) {
    collisions.push_back(Json{{"outputPath", group.output_path}, {"inputPaths", group.input_paths}});
  }
  return Json{{"rows", rows}, {"unresolvedCollisions", collisions}};
}

}  // namespace norvo::catalog_module
