#include "norvo/media_protocol/response.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "norvo/common/text.hpp"
#include "norvo/common/unique_fd.hpp"
#include "norvo/media_protocol/range.hpp"

namespace norvo::media_protocol {

namespace {

using norvo::UniqueFd;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only tabs and visible ASCII count; a header with any other byte is treated
// as if it had not been sent.
bool visible_ascii(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// A range longer than this is read from the file while the web view takes
// it: no answer then holds up to 16 MiB of freshly allocated memory (which
// the kernel clears page by page on first touch), and the first bytes leave
// without waiting for the last. A shorter one is read whole, which costs
// less than setting up a stream.
constexpr std::uint64_t kStreamFrom = std::uint64_t{256} << 10;

// The Content-Range value of the bytes from `first` to `last` of a file of `size` bytes.
std::string content_range(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

webshell::SchemeResponse unsatisfiable(std::string_view content_type, std::uint64_t size) {
  return build_response(416, content_type, std::nullopt, size, 0, {});
}

}  // namespace

webshell::SchemeResponse build_response(std::uint16_t status, std::string_view content_type,
                                        std::optional<std::string> content_range, std::uint64_t total,
                                        std::uint64_t content_length, webshell::ResponseBody body) {
  webshell::SchemeResponse out;
  out.status = status;
  out.headers.reserve(6);
  out.headers.emplace_back("accept-ranges", "bytes");
  out.headers.emplace_back("access-control-allow-origin", "*");
  out.headers.emplace_back("cache-control", "no-store");
  out.headers.emplace_back("content-type", std::string(content_type));
  out.headers.emplace_back("content-length", std::to_string(content_length));
  if (content_range) {
    out.headers.emplace_back("content-range", std::move(*content_range));
  } else if (status == 416) {
    out.headers.emplace_back("content-range", "bytes */" + std::to_string(total));
  }
  out.body = std::move(body);
  return out;
}

webshell::SchemeResponse text_response(std::uint16_t status, std::string_view message) {
  return build_response(status, kTextPlain, std::nullopt, 0, message.size(),
                        webshell::Bytes(message.begin(), message.end()));
}

webshell::SchemeResponse error_response(std::string_view message) { return text_response(500, message); }

std::optional<std::string> media_path(std::string_view uri) {
  // Only the path counts: a query (and a fragment, which a browser never
  // sends) is cut off before decoding.
  std::size_t cut = uri.find_first_of("?#");
  std::string_view path = uri.substr(0, cut);
  // The shell may hand over the absolute URI ("media://localhost/..."); its
  // path starts at the first "/" after the authority.
  if (!path.empty() && path.front() != '/') {
    if (std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
      std::size_t slash = path.find('/', scheme + 3);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
  }
  if (path.empty()) path = "/";
  if (path.front() != '/') return std::nullopt;
  path.remove_prefix(1);

  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2])));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  if (decoded.empty() || !norvo::valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

webshell::SchemeResponse response(const webshell::SchemeRequest& request) {
  bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return text_response(405, "method not allowed");

  auto path = media_path(request.uri);
  if (!path) return text_response(400, "invalid media path");
  if (path->find('\0') != std::string::npos) return error_response("media file open failed");

  // Non-blocking, so a named pipe or a device cannot hold a pool thread
  // waiting for a writer; the type check below then refuses it.
  UniqueFd file(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    int error = errno;
    if (error == ENOENT) return text_response(404, "media file not found");
    if (error == EACCES || error == EPERM) return text_response(403, "media file access denied");
    return error_response("media file open failed");
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return text_response(400, "media path is not a file");
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  std::string_view content_type = content_type_for(*path);

  if (head) return build_response(200, content_type, std::nullopt, size, size, {});

  std::optional<std::string_view> range_header;
  if (const std::string* value = request.header("range"); value != nullptr && visible_ascii(*value)) {
    range_header = *value;
  }
  auto range = parse_range(range_header, size);
  if (!range) return unsatisfiable(content_type, size);

  std::uint64_t wanted = range->end - range->start + 1;
  if (wanted > kStreamFrom) {
    auto answer = build_response(206, content_type, content_range(range->start, range->end, size), size, wanted, {});
    // The slice fails the read if the file ends before it does, so a file
    // that shrinks while it is sent never passes for a whole range.
    answer.file = std::make_shared<const webshell::FileSlice>(file.release(), range->start, wanted);
    return answer;
  }
  // Every byte that leaves is written by the read below, so the buffer is
  // not cleared first: clearing 16 MiB costs about as much as reading it.
  auto body = webshell::ResponseBody::for_overwrite(wanted);
  std::uint64_t filled = 0;
  while (filled < wanted) {
    ssize_t got = ::pread(file.get(), body.data() + filled, wanted - filled, static_cast<off_t>(range->start + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return error_response("media file read failed");
    }
    // The file may have shrunk since its size was read; serve what is there.
    if (got == 0) break;
    filled += static_cast<std::uint64_t>(got);
  }
  if (filled == 0) return error_response("media file returned no data");
  body.truncate(filled);
  return build_response(206, content_type, content_range(range->start, range->start + filled - 1, size), size, filled,
                        std::move(body));
}

}  // namespace norvo::media_protocol
