/*
 * Tests the handler that serves local files to a page, from its helpers for ranges, paths and
 * media types up to complete answers. The fixture writes a 1000-byte file into a new temporary
 * directory, and `get` sends a request through the handler and waits for the responder. Small
 * answers carry their bytes in the body, while large ones carry a file slice that is read later,
 * so a file can still change between the answer and the reading.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <fstream>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "asset_request.hpp"
#include "fake_app.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

namespace fs = std::filesystem;
using plugins::ByteRange;
using plugins::parse_range;

// Both ends of a range are inclusive, so a file of 1000 bytes ends at 999 and `bytes=-1` means 999
// to 999. A well-formed range that covers no byte of the file is `Unsatisfiable`; a malformed or
// unsupported one is `Whole`, the same as no header.
TEST(AssetRange, ReadsTheRangeHeader) {
  struct Case {
    const char* header;
    ByteRange::Kind kind;
    std::uint64_t first, last;
  };
  const std::uint64_t size = 1000;
  const Case cases[] = {
      {"bytes=0-0", ByteRange::Kind::Part, 0, 0},            // first byte
      {"bytes=500-509", ByteRange::Kind::Part, 500, 509},    // middle
      {"bytes=999-999", ByteRange::Kind::Part, 999, 999},    // last byte
      {"bytes=-1", ByteRange::Kind::Part, 999, 999},         // last byte as a suffix
      {"bytes=-5000", ByteRange::Kind::Part, 0, 999},        // suffix longer than the file
      {"bytes=990-", ByteRange::Kind::Part, 990, 999},       // open-ended
      {"bytes=900-5000", ByteRange::Kind::Part, 900, 999},   // end past the file is clamped
      {"bytes=1000-", ByteRange::Kind::Unsatisfiable, 0, 0}, // starts past the end
      {"bytes=1000-1001", ByteRange::Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", ByteRange::Kind::Unsatisfiable, 0, 0},
      {"bytes=0-1,5-6", ByteRange::Kind::Whole, 0, 0},       // several ranges: whole file
      {"bytes=5-1", ByteRange::Kind::Whole, 0, 0},           // malformed: ignored
      {"items=0-1", ByteRange::Kind::Whole, 0, 0},
      {"bytes=a-b", ByteRange::Kind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::string header = c.header;
    ByteRange r = parse_range(&header, size);
    EXPECT_EQ(r.kind, c.kind);
    // The bounds have a meaning for `Part` alone; the zeros in the other rows are fillers.
    if (c.kind == ByteRange::Kind::Part) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
  EXPECT_EQ(parse_range(nullptr, size).kind, ByteRange::Kind::Whole);
  // An open-ended range of a big file is answered in bounded pieces.
  std::string open = "bytes=0-";
  // The file is 4 GiB and a piece is at most 16 MiB, so the first piece ends at byte 16777215.
  EXPECT_EQ(parse_range(&open, std::uint64_t{1} << 32).last, (std::uint64_t{16} << 20) - 1);
}

TEST(AssetRange, DecodesThePathAndPicksTheType) {
  EXPECT_EQ(plugins::asset_path_from_uri("asset://localhost/%2Fhome%2Fa%20b%2Fc%C3%A9.mp3"), "/home/a b/c\xC3\xA9.mp3");
  // An unescaped `?` starts the query, which is not part of the path.
  EXPECT_EQ(plugins::asset_path_from_uri("asset://localhost/%2Ftmp%2Fx?v=1"), "/tmp/x");
  EXPECT_FALSE(plugins::asset_path_from_uri("asset://localhost/%2Ftmp%2"));
  // A decoded zero byte would end the path early in system calls that take a C string, so the URI
  // is refused.
  EXPECT_FALSE(plugins::asset_path_from_uri("asset://localhost/%00"));
  EXPECT_FALSE(plugins::asset_path_from_uri("media://localhost/%2Ftmp"));
  EXPECT_EQ(plugins::mime_type_for("/a/B.MP4"), "video/mp4");
  EXPECT_EQ(plugins::mime_type_for("/a/b.flac"), "audio/flac");
  // The dot belongs to the folder, so the file has no extension and gets the general type.
  EXPECT_EQ(plugins::mime_type_for("/a.dir/noext"), "application/octet-stream");
}

class AssetSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/asset-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // The letters repeat every 26 bytes, so a slice taken from an offset that is wrong by a few
    // bytes does not match.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(dir / "song.mp3", std::ios::binary) << content;
  }
  void TearDown() override { fs::remove_all(dir); }

  SchemeResponse get(const fs::path& path, std::string method = "GET", std::string range = "") {
    SchemeRequest request;
    request.method = std::move(method);
    request.uri = "asset://localhost/" + encode(path.string());
    if (!range.empty()) request.headers.emplace_back("range", range);
    request.headers.emplace_back("origin", "app://localhost");
    // The callback holds its own share of the promise, so the promise lives as long as the
    // responder does, even when the answer comes from another thread.
    auto promise = std::make_shared<std::promise<SchemeResponse>>();
    auto future = promise->get_future();
    asset_scheme_handler(app, std::move(request),
                         SchemeResponder([promise](SchemeResponse r) { promise->set_value(std::move(r)); }));
    EXPECT_EQ(future.wait_for(testing::kHangGuard), std::future_status::ready);
    return future.get();
  }

  static std::string encode(const std::string& text) {
    std::string out;
    // `unsigned char` keeps bytes above 127 in the range that `std::isalnum` accepts.
    for (unsigned char c : text) {
      // A percent sign, two hex digits and the terminator fill the four bytes exactly.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      // Slashes are escaped too, so the whole path travels as one segment, such as `%2Ftmp%2Fx`.
      out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  }

  static std::string header(const SchemeResponse& r, const std::string& name) {
    for (const auto& [key, value] : r.headers) {
      if (key == name) return value;
    }
    return {};
  }

  static std::string body(const SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

  fs::path dir;
  std::string content;
  testing::FakeApp app;
};

TEST_F(AssetSchemeTest, AnswersRangesWithPartialContent) {
  struct Case {
    const char* range;
    std::uint64_t first, last;
  };
  for (const Case& c : {Case{"bytes=0-0", 0, 0}, Case{"bytes=400-449", 400, 449}, Case{"bytes=999-", 999, 999}}) {
    SCOPED_TRACE(c.range);
    auto r = get(dir / "song.mp3", "GET", c.range);
    EXPECT_EQ(r.status, 206);
    // The `+ 1` is there because both ends are included: 400 to 449 is 50 bytes.
    EXPECT_EQ(body(r), content.substr(c.first, c.last - c.first + 1));
    EXPECT_EQ(header(r, "Content-Range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/1000");
    EXPECT_EQ(header(r, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost");
    // Browsers hide `Content-Range` from scripts of another origin unless the answer exposes it.
    EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "Content-Range");
  }
  auto past = get(dir / "song.mp3", "GET", "bytes=1000-");
  EXPECT_EQ(past.status, 416);
  // With no part to name, a `*` takes its place, and the total size still tells the client what it
  // may ask for.
  EXPECT_EQ(header(past, "Content-Range"), "bytes */1000");
  EXPECT_TRUE(past.body.empty());
}

TEST_F(AssetSchemeTest, AnswersWholeFilesAndHead) {
  auto whole = get(dir / "song.mp3");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(body(whole), content);
  auto head = get(dir / "song.mp3", "HEAD");
  EXPECT_EQ(head.status, 200);
  // `HEAD` gives the length of the body that a `GET` would carry, not of its own empty one.
  EXPECT_EQ(header(head, "Content-Length"), "1000");
  EXPECT_EQ(header(head, "Accept-Ranges"), "bytes");
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(get(dir / "song.mp3", "POST").status, 405);
  EXPECT_EQ(get(dir / "missing.mp3").status, 404);
}

TEST_F(AssetSchemeTest, FifosAreAnsweredWithoutWaitingForAWriter) {
  // A blocking open for reading would wait here until some writer came, and none does.
  ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
  EXPECT_EQ(get(dir / "pipe.mp3").status, 404);
  EXPECT_EQ(get(dir / "pipe.mp3", "GET", "bytes=0-1").status, 404);
}

TEST_F(AssetSchemeTest, TheAssetScopeDecides) {
  // `private.key` matches both lists, so its 403 shows that a denial outranks a permission.
  // `/etc/hostname` matches neither, and what is not allowed is refused.
  app.context_.asset_scope = {{"allow", {dir.string() + "/**"}}, {"deny", {"**/*.key"}}};
  std::ofstream(dir / "private.key") << "k";
  EXPECT_EQ(get(dir / "song.mp3").status, 200);
  EXPECT_EQ(get(dir / "private.key").status, 403);
  EXPECT_EQ(get("/etc/hostname").status, 403);
}

// Everything a streamed answer holds, read in pieces of `piece` bytes.
std::expected<std::string, int> read_slice(const FileSlice& slice, std::size_t piece) {
  std::string out;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    // The offset counts from the start of the slice, not of the file. Taking it from `out.size()`
    // lets the next read continue correctly after one that returned less than the buffer holds.
    auto got = slice.read(out.size(), buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    // Zero bytes is the end of the slice; a failure comes back as an error number instead.
    if (*got == 0) return out;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

TEST_F(AssetSchemeTest, LargeAnswersAreStreamedFromTheFile) {
  std::string big;
  // One MiB with a period of 23. Neither the offsets 1000 and 12345 nor the piece size 7777 is a
  // multiple of 23, so bytes from a wrong place would show.
  for (int i = 0; i < (1 << 20); ++i) big += static_cast<char>('A' + i % 23);
  std::ofstream(dir / "clip.mp4", std::ios::binary) << big;
  struct Case {
    const char* range;
    std::size_t first, length;
  };
  // Three large answers: the whole file, an open-ended range and a closed one, where 612344 -
  // 12345 + 1 gives 600000 bytes.
  for (const Case& c : {Case{"", 0, big.size()}, Case{"bytes=1000-", 1000, big.size() - 1000},
                        Case{"bytes=12345-612344", 12345, 600000}}) {
    SCOPED_TRACE(c.range);
    auto r = get(dir / "clip.mp4", "GET", c.range);
    ASSERT_TRUE(r.file);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.file->length(), c.length);
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.length));
    // Pieces that do not divide the slice evenly still give every byte once.
    EXPECT_EQ(read_slice(*r.file, 7777), big.substr(c.first, c.length));
  }
  // A small range is still answered from memory.
  auto small = get(dir / "clip.mp4", "GET", "bytes=10-19");
  EXPECT_FALSE(small.file);
  EXPECT_EQ(body(small), big.substr(10, 10));
}

TEST_F(AssetSchemeTest, AStreamedFileThatShrinksFailsInsteadOfEndingShort) {
  std::string big(std::size_t{1} << 20, 'x');
  std::ofstream(dir / "clip.mp4", std::ios::binary) << big;
  auto r = get(dir / "clip.mp4");
  ASSERT_TRUE(r.file);
  // The slice keeps the length it was given, 1048576 bytes, so the reader now meets the end of the
  // file after 1000. That must be an error, because zero bytes would pass for a complete answer.
  fs::resize_file(dir / "clip.mp4", 1000);
  auto read = read_slice(*r.file, 64 * 1024);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), EIO);
}

}  // namespace
}  // namespace webshell
