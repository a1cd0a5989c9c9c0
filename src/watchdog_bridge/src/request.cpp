/*
 * Reads one HTTP/1.1 POST request from a byte source and yields either a RawRequest or a Rejection
 * that carries the status to answer with. read_raw_request collects the head up to its blank line
 * and passes it to check_head; the body buffer is sized and filled only after the head has been
 * accepted. check_head stops at the first failed test, so the order of its tests decides which
 * status a request with several faults gets. Nothing is kept between calls.
 */
#include "norvo/watchdog_bridge/request.hpp"

#include <vector>

#include "norvo/common/text.hpp"

namespace norvo::watchdog_bridge {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The head split at every CR LF; a lone CR or LF stays inside its line.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(head.substr(start));
      return lines;
    }
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
}

// Maps a read that brought no data onto the status it is answered with.
Rejection rejection_for(ReadResult::Kind kind) {
  switch (kind) {
    case ReadResult::Kind::DeadlineReached:
      return {kTimedOut};
    case ReadResult::Kind::TimeoutUnset:
      return {kInternalError};
    default:
      return {kBadRequest};
  }
}

}  // namespace

// Strips the prefix as often as it repeats, then accepts only a to z and '-'. A further slash, a
// digit or a '?' therefore yields nullopt, as does a target made of prefixes alone.
std::optional<std::string> action_of(std::string_view target) {
  while (target.starts_with(kServicePrefix)) target.remove_prefix(kServicePrefix.size());
  if (target.empty()) return std::nullopt;
  for (char c : target) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return std::nullopt;
  }
  return std::string(target);
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  // One leading plus is accepted: "+5" gives 5, while "++5" fails on the second plus and a lone
  // "+" counts as empty.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a digit 5 still fits
    // and gives exactly UINT64_MAX, but a digit 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::variant<RequestHead, Rejection> check_head(std::string_view head, std::string_view bearer_token) {
  if (!is_valid_utf8(head)) return Rejection{kBadRequest};
  const auto lines = head_lines(head);

  const auto fields = split_unicode_white_space(lines.front());
  if (fields.size() != 3 || fields[0] != "POST" || fields[2] != "HTTP/1.1" || !fields[1].starts_with(kServicePrefix)) {
    return Rejection{kNotFound};
  }
  RequestHead out;
  out.target = std::string(fields[1]);
  auto action = action_of(out.target);
  if (!action) return Rejection{kBadRequest};
  out.action = std::move(*action);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The head still carries its closing blank line, so the split leaves two empty strings at the
    // end; "A\r\n\r\n" becomes "A", "" and "".
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Rejection{kBadRequest};
    // Only ASCII letters are folded and nothing is trimmed, so "Host :" names
    // a header other than "host".
    std::string name(line.substr(0, colon));
    for (char& c : name) c = ascii_lower(c);
    std::string value(trim_unicode(line.substr(colon + 1)));
    // emplace refuses a name that is already there, so a repeated header is rejected even when its
    // two spellings differ in case. No later test has to choose between two values.
    if (!out.headers.emplace(std::move(name), std::move(value)).second) return Rejection{kBadRequest};
  }

  const auto header = [&](const char* name) -> const std::string* {
    auto it = out.headers.find(name);
    return it == out.headers.end() ? nullptr : &it->second;
  };
  if (header("origin") != nullptr) return Rejection{kForbidden};
  if (header("transfer-encoding") != nullptr) return Rejection{kForbidden};
  const std::string* host = header("host");
  if (host == nullptr || std::string_view(*host).substr(0, host->find(':')) != "127.0.0.1") {
    return Rejection{kForbidden};
  }
  const std::string* authorization = header("authorization");
  if (authorization == nullptr) return Rejection{kUnauthorized};
  std::string expected = "Bearer ";
  expected.append(bearer_token);
  if (!constant_time_equal(*authorization, expected)) return Rejection{kUnauthorized};
  const std::string* content_type = header("content-type");
  if (content_type == nullptr || *content_type != "application/json") return Rejection{kBadRequest};
  const std::string* length_text = header("content-length");
  auto length = length_text == nullptr ? std::nullopt : parse_content_length(*length_text);
  if (!length) return Rejection{kBadRequest};
  // Must come before the caller sizes the body buffer from this number. A length of exactly
  // kMaxBodyBytes is still accepted.
  if (*length > kMaxBodyBytes) return Rejection{kTooLarge};
  out.content_length = *length;
  return out;
}

std::variant<RawRequest, Rejection> read_raw_request(RequestSource& source, std::string_view bearer_token) {
  std::string head;
  head.reserve(kMaxHeadBytes + 1);
  while (!(head.size() >= kHeadEnd.size() && head.ends_with(kHeadEnd))) {
    char byte = 0;
    // Reading single bytes stops exactly at the blank line, so no body byte is swallowed into the
    // head.
    ReadResult read = source.read(&byte, 1);
    if (read.kind != ReadResult::Kind::Data) return rejection_for(read.kind);
    head.push_back(byte);
    // The byte is appended before this test, hence the one extra byte reserved above. A head of
    // exactly kMaxHeadBytes passes if it is complete.
    if (head.size() > kMaxHeadBytes) return Rejection{kTooLarge};
  }

  auto checked = check_head(head, bearer_token);
  if (auto* rejected = std::get_if<Rejection>(&checked)) return *rejected;
  RequestHead& parsed = std::get<RequestHead>(checked);

  RawRequest out;
  out.body.resize(static_cast<std::size_t>(parsed.content_length));
  std::size_t filled = 0;
  // A read may bring fewer bytes than asked for, so filled moves on by the count received. A zero
  // content length skips the loop.
  while (filled < out.body.size()) {
    ReadResult read = source.read(out.body.data() + filled, out.body.size() - filled);
    if (read.kind != ReadResult::Kind::Data) return rejection_for(read.kind);
    filled += read.count;
  }
  if (auto it = parsed.headers.find("x-norvo-approval"); it != parsed.headers.end()) {
    out.approval = std::move(it->second);
  }
  out.target = std::move(parsed.target);
  out.action = std::move(parsed.action);
  return out;
}

}  // namespace norvo::watchdog_bridge
