#include "asset_request.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <utility>

#include "webshell/assets.hpp"

namespace webshell::plugins {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

SchemeResponse plain(int status) {
  SchemeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"}};
  return response;
}

// The largest answer without a range. A media element always sends one, so
// only a page reading a huge file whole meets this, and it gets a refusal
// instead of the host trying to hold the file in memory.
constexpr std::uint64_t kWholeLimit = std::uint64_t{1} << 30;
// An open-ended range ("bytes=N-") is answered with at most this much; the
// Content-Range tells the client where to continue.
constexpr std::uint64_t kOpenRangeLimit = std::uint64_t{16} << 20;
// Answers larger than this are read from the file while they are sent; a
// smaller one is read whole, which costs less than setting up a stream.
constexpr std::uint64_t kStreamFrom = std::uint64_t{256} << 10;

}  // namespace

std::optional<std::string> asset_path_from_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "asset://localhost/";
  if (!uri.starts_with(kPrefix)) return std::nullopt;
  std::string_view encoded = uri.substr(kPrefix.size());
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  auto out = percent_decode(encoded);
  if (!out || out->empty() || out->find('\0') != std::string::npos) return std::nullopt;
  // convertFileSrc encodes the whole path, its leading "/" included; a URI
  // written by hand may leave that slash out.
  if (out->front() != '/') out->insert(out->begin(), '/');
  return out;
}

ByteRange parse_range(const std::string* header, std::uint64_t size) {
  ByteRange whole;
  if (header == nullptr) return whole;
  std::string_view value = trim(*header);
  if (value.size() < 6 || !std::equal(value.begin(), value.begin() + 6, "bytes=", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      })) {
    return whole;
  }
  std::string_view spec = trim(value.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(spec.substr(0, dash)), last_text = trim(spec.substr(dash + 1));
  ByteRange range;
  range.kind = ByteRange::Kind::Part;
  if (first_text.empty()) {
    // A suffix: the last N bytes.
    auto suffix = parse_u64(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
    return range;
  }
  auto first = parse_u64(first_text);
  if (!first) return whole;
  if (*first >= size) return {ByteRange::Kind::Unsatisfiable, 0, 0};
  range.first = *first;
  if (last_text.empty()) {
    range.last = std::min(size - 1, *first + kOpenRangeLimit - 1);
    return range;
  }
  auto last = parse_u64(last_text);
  if (!last || *last < *first) return whole;
  range.last = std::min(*last, size - 1);
  return range;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 52> kTypes{{
      {"aac", "audio/aac"},        {"aif", "audio/aiff"},        {"aiff", "audio/aiff"},     {"avi", "video/x-msvideo"},
      {"avif", "image/avif"},      {"bmp", "image/bmp"},         {"css", "text/css"},        {"flac", "audio/flac"},
      {"flv", "video/x-flv"},      {"gif", "image/gif"},         {"heic", "image/heic"},     {"htm", "text/html"},
      {"html", "text/html"},       {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},     {"jpg", "image/jpeg"},
      {"js", "text/javascript"},   {"json", "application/json"}, {"m2ts", "video/mp2t"},     {"m4a", "audio/mp4"},
      {"m4v", "video/mp4"},        {"mid", "audio/midi"},        {"midi", "audio/midi"},     {"mjs", "text/javascript"},
      {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},      {"mp4", "video/mp4"},
      {"mpeg", "video/mpeg"},      {"mpg", "video/mpeg"},        {"mts", "video/mp2t"},      {"oga", "audio/ogg"},
      {"ogg", "audio/ogg"},        {"ogv", "video/ogg"},         {"opus", "audio/ogg"},      {"pdf", "application/pdf"},
      {"png", "image/png"},        {"svg", "image/svg+xml"},     {"tif", "image/tiff"},      {"tiff", "image/tiff"},
      {"ts", "video/mp2t"},        {"txt", "text/plain"},        {"wav", "audio/wav"},       {"wave", "audio/wav"},
      {"webm", "video/webm"},      {"webp", "image/webp"},       {"wma", "audio/x-ms-wma"},  {"wmv", "video/x-ms-wmv"},
      {"woff", "font/woff"},       {"woff2", "font/woff2"},      {"xml", "application/xml"}, {"csv", "text/csv"},
  }};
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [key, type] : kTypes) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}

SchemeResponse serve_asset_file(const SchemeRequest& request, const std::string& path) {
  bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return plain(405);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return plain(errno == EACCES || errno == EPERM ? 403 : 404);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return plain(404);
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  ByteRange range = parse_range(request.header("range"), size);

  SchemeResponse response;
  response.headers = {{"Content-Type", std::string(mime_type_for(path))}, {"Accept-Ranges", "bytes"}};
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    ::close(fd);
    response.status = 416;
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  std::uint64_t first = 0, length = size;
  if (range.kind == ByteRange::Kind::Part) {
    first = range.first;
    length = range.last - range.first + 1;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                       std::to_string(range.last) + "/" + std::to_string(size));
  } else if (!head && size > kWholeLimit) {
    ::close(fd);
    return plain(413);
  }
  response.headers.emplace_back("Content-Length", std::to_string(length));
  if (head) {
    ::close(fd);
    return response;
  }
  if (length > kStreamFrom) {
    // The web view reads a large answer straight from the file as it goes,
    // instead of the host holding (and then copying) all of it first.
    response.file = std::make_shared<const FileSlice>(fd, first, length);
    return response;
  }
  // Every byte is written by the reads below, so the buffer is not cleared.
  response.body = ResponseBody::for_overwrite(static_cast<std::size_t>(length));
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, response.body.data() + done, length - done, static_cast<off_t>(first + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != length) return plain(500);  // the file shrank or failed while being read
  return response;
}

}  // namespace webshell::plugins
