/*
 * Trims, splits, validates, compares and quotes byte strings that may hold UTF-8. Trimming,
 * splitting and both validators walk the text through decode_at, which checks only the shape of a
 * sequence; the validators add the range rules on top. The views returned by trimming and
 * splitting point into the caller's text, so that text must outlive them.
 */
#include "norvo/common/text.hpp"

#include <cstdint>

namespace norvo {

namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 sequence starting at `pos`; returns its length, or 0 when
// the bytes there are not a valid sequence.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = b(pos);
  // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3. A continuation byte (0x80
  // to 0xBF) matches no pattern and gives 0.
  std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return 0;
  char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(pos + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 83 goes 0x2, 0x80, 0x2003, which is_white_space
    // accepts.
    c = (c << 6) | (b(pos + i) & 0x3F);
  }
  out = c;
  return len;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, start, c);
    if (len == 0 || !is_white_space(c)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the lead byte of the last sequence.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
    char32_t c = 0;
    std::size_t len = decode_at(text, lead, c);
    // The sequence must end exactly at `end`. In "a" followed by a stray 0x80, the step back lands
    // on "a", whose length 1 falls short of 2, so trimming stops and the stray byte stays.
    if (len == 0 || lead + len != end || !is_white_space(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, pos, c);
    if (len == 0) return false;
    // The decoder accepts any well-shaped sequence; refuse the ones the
    // encoding forbids.
    const char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by sequence length: C0 80 decodes to 0 in two bytes, below the minimum 0x80, so it
    // is refused as overlong.
    if (c < min_for_length[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    pos += len;
  }
  return true;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  // npos means no field is open; otherwise this is the offset where the current field began.
  std::size_t field_start = std::string_view::npos;
  while (pos < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, pos, c);
    bool space = len != 0 && is_white_space(c);
    // An undecodable byte counts as one byte of field content, which also keeps the loop moving
    // forward.
    if (len == 0) len = 1;
    if (space) {
      if (field_start != std::string_view::npos) {
        fields.push_back(text.substr(field_start, pos - field_start));
        field_start = std::string_view::npos;
      }
    } else if (field_start == std::string_view::npos) {
      field_start = pos;
    }
    pos += len;
  }
  // Text that does not end in white space leaves its last field open.
  if (field_start != std::string_view::npos) fields.push_back(text.substr(field_start));
  return fields;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

bool valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, pos, c);
    if (len == 0) return false;
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) ||
        (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return false;
    }
    pos += len;
  }
  return true;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered rather than returned at once, so the time taken does not show where
  // the first mismatch lies; volatile keeps the compiler from shortening the loop.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string quoted_for_log(std::string_view text) {
  // Decided once for the whole text: a single malformed sequence makes every byte from 0x80 up
  // appear as an escape.
  const bool keep_utf8 = valid_utf8(text);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !keep_utf8)) {
      out += "\\x";
      // High digit first: a newline, 0x0a, is written as the four characters \x0a and stays on the
      // same log line.
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace norvo
