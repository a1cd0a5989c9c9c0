#include "utf8_lines.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>

namespace webshell::plugins {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Room kept beyond the pending limit, so one more read fits without the
// buffer growing.
constexpr std::size_t kReadAhead = std::size_t{64} << 10;

// The length of the valid UTF-8 character at `i`, 0 when the bytes there are
// not one (including a character cut off by the end of the text).
std::size_t valid_char_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + need > s.size()) return 0;
  for (std::size_t k = 1; k < need; ++k) {
    std::uint8_t b = byte(i + k);
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
  }
  return need;
}

// The offset of the first byte that does not start a valid character; the
// size when every character is valid. ASCII, by far the most common output,
// is checked sixteen bytes at a time.
std::size_t first_invalid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
#if defined(__SSE2__)
    if (s.size() - i >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      if (_mm_movemask_epi8(block) == 0) {
        i += 16;
        continue;
      }
    }
#endif
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = valid_char_length(s, i);
    if (n == 0) return i;
    i += n;
  }
  return s.size();
}

// Copies `bytes` from `i` (the first invalid byte) on into `out`, replacing
// each invalid sequence.
void append_repaired(std::string& out, std::string_view bytes, std::size_t i) {
  std::size_t run = i;  // [run, i) is valid text not yet copied
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = valid_char_length(bytes, i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out += kReplacement;
    ++i;
    // Continuation bytes that belonged to the broken sequence are folded
    // into the one replacement.
    while (i < bytes.size() && (static_cast<std::uint8_t>(bytes[i]) & 0xC0) == 0x80) ++i;
    run = i;
  }
  out.append(bytes.substr(run));
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::size_t bad = first_invalid(bytes);
  std::string out;
  out.reserve(bytes.size());
  out.append(bytes.substr(0, bad));
  if (bad < bytes.size()) append_repaired(out, bytes, bad);
  return out;
}

void make_utf8_lossy(std::string& text) {
  std::size_t bad = first_invalid(text);
  if (bad == text.size()) return;
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, bad);
  append_repaired(out, text, bad);
  text = std::move(out);
}

std::size_t utf8_complete_prefix(std::string_view bytes) {
  // Look back over at most three trailing bytes for a lead byte whose
  // sequence has not arrived in full.
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto b = static_cast<std::uint8_t>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return want > back ? n - back : n;
  }
  return n;
}

std::string LineAssembler::push(std::string_view bytes) {
  append(bytes);
  return take();
}

std::string LineAssembler::take() {
  // A newline byte never occurs inside a multi-byte character, so cutting
  // after the last one always leaves whole characters on both sides.
  auto last = pending_.rfind('\n');
  std::size_t cut = last == std::string::npos ? 0 : last + 1;
  if (cut == 0 && pending_.size() > max_pending_) cut = utf8_complete_prefix(pending_);
  if (cut == 0) return {};
  // The complete lines leave in the buffer they were gathered in; only the
  // unfinished rest (less than a line) is copied into a fresh one.
  std::string rest(std::string_view(pending_).substr(cut));
  std::string ready = std::move(pending_);
  ready.resize(cut);
  pending_ = std::move(rest);
  pending_.reserve(std::min(ready.capacity(), max_pending_ + kReadAhead));
  make_utf8_lossy(ready);
  return ready;
}

std::string LineAssembler::finish() {
  std::string rest = utf8_lossy(pending_);
  pending_.clear();
  return rest;
}

}  // namespace webshell::plugins
