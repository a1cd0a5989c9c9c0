/*
 * Applies a JSON list of bulk edits to the tag maps of many rows in memory; the audio files are
 * not touched here. Operations run in list order, each over the whole row list, so a later one
 * works on what earlier ones left. Results are stored through put, where an empty result removes
 * the field. A find pattern or replacement that RE2 rejects becomes a warning on the rows instead
 * of an edit.
 */
#include "norvo/audio_module/tag_ops.hpp"

#include <re2/re2.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <map>
#include <memory>

#include "norvo/audio_module/payload.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Skips leading whitespace and returns the digits that follow: "3/12" gives "3", "A1" gives "".
// Callers also compare the result with the input to test that a text is digits only.
std::string leading_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(start, i - start);
}

// Leading zeros go first, then the width is filled, so "007" at width 2 gives "07". A longer
// number is not cut: "123" at width 2 stays "123", and "000" at width 0 gives "0".
std::string padded(const std::string& number, std::size_t width) {
  std::string digits = number;
  while (digits.size() > 1 && digits.front() == '0') digits.erase(digits.begin());
  return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// Index 0 is the file name without extension and higher indexes climb the folders. For
// /music/A/B/x.flac, 1 gives "B", 3 gives "music" and 4 gives "", because only the root is left.
std::string path_part(const std::string& path, long index) {
  fs::path at(path);
  if (index == 0) return at.stem().string();
  at = at.parent_path();
  for (long i = 1; i < index && at.has_relative_path(); ++i) at = at.parent_path();
  return at.has_relative_path() ? at.filename().string() : "";
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string collapsed(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    // Only spaces and tabs form a run; a line break is copied and ends it. The ends are not
    // trimmed, so a leading run still leaves one space.
    if (c == ' ' || c == '\t') {
      if (!space) out += ' ';
      space = true;
    } else {
      out += c;
      space = false;
    }
  }
  return out;
}

std::string tag(const TagMap& tags, const std::string& field) {
  auto it = tags.find(field);
  return it == tags.end() ? "" : it->second;
}

void put(TagMap& tags, const std::string& field, const std::string& value) {
  if (value.empty()) {
    tags.erase(field);
  } else {
    tags[field] = value;
  }
}

// Escapes RE2's rewrite syntax so a plain replacement is inserted as typed.
std::string literal_rewrite(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is what introduces a group in a rewrite, so a typed \1 is doubled here and
    // comes out as \1 again.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Inserted values are not scanned again, so braces inside a tag stay text. With track "3/12",
// "{track:2} - {title}" starts with "03 - "; a field the row lacks adds nothing.
std::string fill_template(const std::string& text, const std::string& path, const TagMap& tags) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    auto close = text.find('}', i);
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    i = close;
    if (name.rfind("path[", 0) == 0 && name.size() > 6 && name.back() == ']') {
      std::string index = name.substr(5, name.size() - 6);
      // At most three digits reach stol, which keeps it from throwing. Any other index makes the
      // placeholder vanish.
      if (!index.empty() && index.size() < 4 && leading_number(index) == index)
        out += path_part(path, std::stol(index));
      continue;
    }
    if (name == "filename") {
      out += fs::path(path).stem().string();
      continue;
    }
    std::string width;
    if (auto colon = name.find(':'); colon != std::string::npos) {
      width = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
    std::string value = tag(tags, name);
    // A width counts only as one or two digits; otherwise the value goes in whole. Padding keeps
    // just the leading number, and a value without one is left as it is.
    if (!width.empty() && leading_number(width) == width && width.size() < 3) {
      std::string number = leading_number(value);
      if (!number.empty()) value = padded(number, std::stoul(width));
    }
    out += value;
  }
  return out;
}

std::string change_case(const std::string& text, const std::string& mode) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result independent of the machine's language settings.
  const icu::Locale& locale = icu::Locale::getRoot();
  if (mode == "upper") {
    value.toUpper(locale);
  } else if (mode == "lower") {
    value.toLower(locale);
  } else if (mode == "title" || mode == "sentence") {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(mode == "title"
                                                   ? icu::BreakIterator::createWordInstance(locale, status)
                                                   : icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status)) return text;
    value.toTitle(breaks.get(), locale);
  } else {
    return text;
  }
  std::string out;
  value.toUTF8String(out);
  return out;
}

void apply_tag_operations(std::vector<TagRow>& rows, const Json& ops) {
  if (!ops.is_array()) return;
  for (const auto& op : ops) {
    const std::string kind = text_of(op, "kind");
    const std::string field = text_of(op, "field");
    if (field.empty()) continue;
    if (kind == "set" || kind == "clear") {
      std::string value = kind == "set" ? text_of(op, "value") : "";
      for (auto& row : rows) put(row.tags, field, value);
    } else if (kind == "append") {
      std::string value = text_of(op, "value");
      std::string separator = text_of(op, "separator", " ");
      if (value.empty()) continue;
      for (auto& row : rows) {
        std::string current = tag(row.tags, field);
        // The separator goes in only between two texts, so a row without the field gets the bare
        // value.
        if (!current.empty()) current.append(separator).append(value);
        put(row.tags, field, current.empty() ? value : current);
      }
    } else if (kind == "replace") {
      std::string pattern = text_of(op, "pattern");
      if (pattern.empty()) continue;
      bool regex = flag_of(op, "regex", false);
      RE2::Options options;
      options.set_log_errors(false);
      options.set_case_sensitive(!flag_of(op, "caseInsensitive", false));
      options.set_literal(!regex);
      RE2 compiled(pattern, options);
      // The rewrite is checked against the compiled pattern because group numbers depend on it: \2
      // fails for a pattern with one group.
      std::string rewrite = regex ? text_of(op, "replacement") : literal_rewrite(text_of(op, "replacement"));
      std::string problem;
      if (!compiled.ok()) {
        problem = "The find pattern is not valid (" + compiled.error() + "), so nothing was changed by it.";
      } else if (!compiled.CheckRewriteString(rewrite, &problem)) {
        problem.insert(0, "The replacement is not valid (").append("), so nothing was changed by it.");
      }
      if (!problem.empty()) {
        // The warning goes to each row, even those without the field. TagWorkshop::prepare then
        // computes no changes for them, so one bad pattern holds back the other operations too.
        for (auto& row : rows) row.warnings.push_back(problem);
        continue;
      }
      for (auto& row : rows) {
        std::string value = tag(row.tags, field);
        if (value.empty()) continue;
        RE2::GlobalReplace(&value, compiled, rewrite);
        put(row.tags, field, value);
      }
    } else if (kind == "case") {
      std::string mode = text_of(op, "mode", "title");
      for (auto& row : rows) put(row.tags, field, change_case(tag(row.tags, field), mode));
    } else if (kind == "trim" || kind == "collapseSpaces") {
      for (auto& row : rows) {
        std::string value = tag(row.tags, field);
        put(row.tags, field, kind == "trim" ? trimmed(value) : collapsed(value));
      }
    } else if (kind == "autoNumber") {
      double start = number_of(op, "start", 1);
      double pad = number_of(op, "padTo", 0);
      // A start outside 0 up to 1e9 falls back to 1 and a width outside 0 to 9 to no padding,
      // which also keeps the casts in range.
      long first = start >= 0 && start < 1e9 ? static_cast<long>(start) : 1;
      std::size_t width = pad >= 0 && pad <= 9 ? static_cast<std::size_t>(pad) : 0;
      bool by_album = text_of(op, "groupBy", "album") == "album";
      std::map<std::string, long> next;
      for (auto& row : rows) {
        std::string group = by_album ? tag(row.tags, "album") : "";
        // An existing counter is kept, so albums A, B, A in row order get 1, 1, 2. Rows without an
        // album share one counter.
        auto [it, inserted] = next.try_emplace(group, first);
        put(row.tags, field, padded(std::to_string(it->second++), width));
      }
    } else if (kind == "fromTemplate") {
      std::string text = text_of(op, "template");
      // The text is built in full before put stores it, so a template may use the field it writes.
      for (auto& row : rows) put(row.tags, field, fill_template(text, row.path, row.tags));
    }
  }
}

}  // namespace norvo::audio_module
