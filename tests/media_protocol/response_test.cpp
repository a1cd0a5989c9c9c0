/*
 * Checks the answers to media scheme requests: status, headers and bytes for whole files, byte
 * ranges, errors and large files, then content types, path decoding and the asynchronous handler.
 * The fixtures write real files into a temporary directory, request_for turns their paths into
 * percent-encoded URIs, and response is called directly with the result. A short answer carries
 * its bytes in body, while a long one carries a file slice that read_slice drains piece by piece.
 * The range and error suites run one test body over a table of cases.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "norvo/media_protocol/response.hpp"
#include "support/permissions.hpp"
#include "temp_dir.hpp"

namespace {

using norvo::media_protocol::response;
using webshell::SchemeRequest;
using webshell::SchemeResponse;

// Escapes each byte except ASCII letters, digits, dot, hyphen and underscore. Slashes are escaped
// too, so "/a b" becomes "%2Fa%20b" and a whole path travels as a single URI segment.
std::string percent_encode_all(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: where char is signed, a byte from 0x80 up would be negative, and c
  // >> 4 would index before the start of digits.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      // High half first, then low: 0xC3 gives digits[12] and digits[3], so the byte becomes %C3.
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

SchemeRequest request_for(const std::filesystem::path& file, const char* method = "GET",
                          std::optional<std::string> range = std::nullopt) {
  SchemeRequest request;
  request.method = method;
  request.uri = "media://localhost/" + percent_encode_all(file.string());
  if (range) request.headers.emplace_back("range", *range);
  return request;
}

// Takes the URI as it stands, for cases that need one written by hand, such as an empty path, an
// escaped NUL or no scheme at all.
SchemeRequest request_uri(std::string uri, const char* method = "GET") {
  SchemeRequest request;
  request.method = method;
  request.uri = std::move(uri);
  return request;
}

// Matches the name exactly, case included, so the tests also require lower-case header names in
// the answer. Returns the first match; nullopt means the header is absent, not that it is empty.
std::optional<std::string> header(const SchemeResponse& r, std::string_view name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string body_text(const SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// What the web view would read of a streamed answer, in pieces of `piece`
// bytes; the errno value of the read that failed.
std::expected<std::string, int> read_slice(const webshell::FileSlice& slice, std::size_t piece) {
  std::string out;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    // The bytes gathered so far serve as the next offset, so short reads leave neither gap nor
    // overlap. A range of 1000000 read in full pieces of 300000 uses offsets 0, 300000, 600000 and
    // 900000, and the read at 1000000 returns 0 and ends the loop.
    auto got = slice.read(out.size(), buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// Gives each test its own 100-byte clip. The upper-case extension makes these tests depend on the
// lower-casing in the content type lookup as well.
class MediaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    // The byte at offset i is 'A' + i % 26, so offset 5 holds F and offset 90 holds M. A slice
    // taken from a wrong offset therefore differs, unless it is off by a multiple of 26.
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    content_ = bytes;
    clip_ = dir_.write("clip.MP4", bytes);
  }
  norvo::testing::TempDir dir_;
  std::filesystem::path clip_;
  std::string content_;
};

TEST_F(MediaFile, GetWithoutRangeAnswersTheWholeSmallFileAsPartialContent) {
  SchemeResponse r = response(request_for(clip_));
  EXPECT_EQ(r.status, 206);
  // The whole vector is compared, so the order of the headers counts and an extra one fails the
  // test.
  std::vector<std::pair<std::string, std::string>> expected{
      {"accept-ranges", "bytes"},      {"access-control-allow-origin", "*"}, {"cache-control", "no-store"},
      {"content-type", "video/mp4"}, {"content-length", "100"},          {"content-range", "bytes 0-99/100"}};
  EXPECT_EQ(r.headers, expected);
  EXPECT_EQ(body_text(r), content_);
}

// One range header and the answer expected for the 100-byte clip. Refused ranges have first and
// length 0, for which substr gives an empty string, so the same checks serve 206 and 416.
struct RangeAnswer {
  const char* range;
  int status;
  const char* content_range;
  std::size_t first;  // offset of the first byte served
  std::size_t length;
};

// GoogleTest finds this overload through the namespace of the type and prints the range instead of
// the raw bytes of the struct.
void PrintTo(const RangeAnswer& c, std::ostream* os) { *os << c.range; }

// Uses WithParamInterface because MediaFile already derives from testing::Test; TestWithParam
// would add a second Test base.
class MediaRanges : public MediaFile, public ::testing::WithParamInterface<RangeAnswer> {};

TEST_P(MediaRanges, AnswersTheRangeWithItsBytesOr416) {
  const RangeAnswer& c = GetParam();
  SchemeResponse r = response(request_for(clip_, "GET", std::string(c.range)));
  EXPECT_EQ(r.status, c.status) << c.range;
  // Comparing the optional with a string also fails when the header is missing.
  EXPECT_EQ(header(r, "content-range"), std::string(c.content_range)) << c.range;
  EXPECT_EQ(header(r, "content-length"), std::to_string(c.length)) << c.range;
  EXPECT_EQ(header(r, "content-type"), "video/mp4");
  EXPECT_EQ(body_text(r), content_.substr(c.first, c.length)) << c.range;
}

// An end past the file is cut to the last byte, so 90-500 gives 90-99, and -10 asks for the last
// ten bytes, from 100 - 10 = 90. Blanks around the numbers are accepted. A start at the file size,
// a list of ranges, a capitalized unit and an empty header get 416, with the total size after the
// asterisk.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRanges,
    ::testing::Values(RangeAnswer{"bytes=0-0", 206, "bytes 0-0/100", 0, 1},
                      RangeAnswer{"bytes=90-500", 206, "bytes 90-99/100", 90, 10},
                      RangeAnswer{"bytes=-10", 206, "bytes 90-99/100", 90, 10},
                      RangeAnswer{"bytes= 5 - 9 ", 206, "bytes 5-9/100", 5, 5},
                      // A header with a byte outside visible ASCII counts as absent.
                      RangeAnswer{"bytes=5-9\xC3\xA9", 206, "bytes 0-99/100", 0, 100},
                      RangeAnswer{"bytes=100-", 416, "bytes */100", 0, 0},
                      RangeAnswer{"bytes=0-5,10-20", 416, "bytes */100", 0, 0},
                      RangeAnswer{"Bytes=0-5", 416, "bytes */100", 0, 0}, RangeAnswer{"", 416, "bytes */100", 0, 0}));

TEST_F(MediaFile, HeadAnswersTheLengthWithoutBodyOrRange) {
  // The range would select 11 bytes, so a length of 100 shows that HEAD disregards it.
  SchemeResponse r = response(request_for(clip_, "HEAD", "bytes=10-20"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-length"), "100");
  EXPECT_EQ(header(r, "content-range"), std::nullopt);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(MediaFile, OnlyTheFirstRangeHeaderCounts) {
  SchemeRequest request = request_for(clip_, "GET", "bytes=0-1");
  request.headers.emplace_back("range", "bytes=5-9");
  EXPECT_EQ(header(response(request), "content-range"), "bytes 0-1/100");
}

TEST_F(MediaFile, QueryAfterThePathIsIgnored) {
  SchemeRequest request = request_for(clip_);
  // Appended after encoding, because percent_encode_all would turn the question mark into %3F and
  // make it part of the file name.
  request.uri += "?t=5";
  EXPECT_EQ(response(request).status, 206);
}

TEST_F(MediaFile, PathWithoutSchemeAndAuthorityWorksToo) {
  SchemeResponse r = response(request_uri("/" + percent_encode_all(clip_.string())));
  EXPECT_EQ(r.status, 206);
}

TEST_F(MediaFile, EmptyFileAnswers416ToGetAnd200ToHead) {
  // A file of zero bytes has no last offset to name, so a GET has no range to serve even when it
  // asks for none, while HEAD only needs the size.
  auto empty = dir_.write("empty.webm", "");
  SchemeResponse get = response(request_for(empty));
  EXPECT_EQ(get.status, 416);
  EXPECT_EQ(header(get, "content-range"), "bytes */0");
  EXPECT_EQ(header(get, "content-type"), "video/webm");
  SchemeResponse head = response(request_for(empty, "HEAD"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "content-length"), "0");
}

// A request that must be refused. The request is built by make inside the test, because the table
// exists before the fixture and its temporary directory do.
struct ErrorCase {
  std::string name;
  std::function<SchemeRequest(const norvo::testing::TempDir&)> make;
  int status;
  const char* body;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MediaErrors : public ::testing::TestWithParam<ErrorCase> {
 protected:
  norvo::testing::TempDir dir_;
};

TEST_P(MediaErrors, AnswerWithStatusAndPlainText) {
  const ErrorCase& c = GetParam();
  SchemeResponse r = response(c.make(dir_));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(body_text(r), c.body);
  EXPECT_EQ(header(r, "content-type"), "text/plain; charset=utf-8");
  // Derived from the expected text, so "method not allowed" must announce 18 bytes.
  EXPECT_EQ(header(r, "content-length"), std::to_string(std::string_view(c.body).size()));
  EXPECT_EQ(header(r, "content-range"), std::nullopt);
  EXPECT_EQ(header(r, "allow"), std::nullopt);
  EXPECT_EQ(header(r, "cache-control"), "no-store");
}

// The method cases name an existing file, so only the method can cause the refusal. RootOnly has
// nothing after the separator and LoneFF decodes to invalid UTF-8, both refused as paths. The NUL
// byte and the 300-character name, longer than the 255 bytes Linux file systems usually allow, are
// reported as failed opens instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaErrors,
    ::testing::Values(
        ErrorCase{"Post", [](auto& d) { return request_for(d.write("a.mp4", "x"), "POST"); }, 405,
                  "method not allowed"},
        ErrorCase{"Put", [](auto& d) { return request_for(d.write("a.mp4", "x"), "PUT"); }, 405,
                  "method not allowed"},
        ErrorCase{"Options", [](auto& d) { return request_for(d.write("a.mp4", "x"), "OPTIONS"); }, 405,
                  "method not allowed"},
        ErrorCase{"RootOnly", [](auto&) { return request_uri("media://localhost/"); }, 400, "invalid media path"},
        ErrorCase{"LoneFF", [](auto&) { return request_uri("media://localhost/%FF"); }, 400, "invalid media path"},
        ErrorCase{"Missing", [](auto& d) { return request_for(d / "gone.mp4"); }, 404, "media file not found"},
        ErrorCase{"Directory", [](auto& d) { return request_for(d.path()); }, 400, "media path is not a file"},
        ErrorCase{"NulByte", [](auto&) { return request_uri("media://localhost/%2Ftmp%2Fa%00b.mp4"); }, 500,
                  "media file open failed"},
        ErrorCase{"NameTooLong",
                  [](auto& d) { return request_for(d / std::string(300, 'n')); }, 500, "media file open failed"},
        ErrorCase{"DeviceFile", [](auto&) { return request_for("/dev/zero"); }, 400, "media path is not a file"},
        // A named pipe without a writer: a blocking open would wait forever.
        ErrorCase{"NamedPipe",
                  [](auto& d) {
                    auto fifo = d / "pipe.mp4";
                    // ADD_FAILURE records the problem and goes on; a fatal ASSERT would return
                    // without a value, which this lambda may not do.
                    if (::mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
                    return request_for(fifo);
                  },
                  400, "media path is not a file"}),
    [](const auto& info) { return info.param.name; });

TEST(MediaAccess, UnreadableFileIsForbidden) {
  // A process that bypasses file permissions can open the file whatever its mode bits, so the
  // refusal could not be provoked.
  if (norvo::test::bypasses_file_permissions()) GTEST_SKIP() << norvo::test::kRunsWithoutRootOverride;
  norvo::testing::TempDir dir;
  auto file = dir.write("secret.mp4", "x");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  SchemeResponse r = response(request_for(file));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(body_text(r), "media file access denied");
}

class MediaLargeFile : public ::testing::Test {
 protected:
  // 100 MB of zeros but for a "Z" as the last byte.
  void SetUp() override {
    int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY, 0600);
    // A failed ASSERT in SetUp also keeps the test body from running on a half-made file.
    ASSERT_GE(fd, 0);
    // Extends the empty file without writing the zeros, so it takes little disk space where sparse
    // files are supported.
    ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);
    ASSERT_EQ(::pwrite(fd, "Z", 1, 99'999'999), 1);
    ::close(fd);
  }
  // Must stay declared before file_, whose initializer uses it, since members are initialized in
  // declaration order.
  norvo::testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "big.mkv";
};

TEST_F(MediaLargeFile, SparseFileIsServedSixteenMebibytesAtATime) {
  SchemeResponse first = response(request_for(file_));
  EXPECT_EQ(first.status, 206);
  // Without a range the answer is cut to 16 * 1024 * 1024 = 16777216 bytes, so its last offset is
  // 16777215; the total after the slash tells the reader that more remains.
  EXPECT_EQ(header(first, "content-range"), "bytes 0-16777215/100000000");
  EXPECT_EQ(header(first, "content-length"), "16777216");
  EXPECT_EQ(header(first, "content-type"), "video/x-matroska");
  // A long range is read from the file as it is sent, not held in memory.
  ASSERT_TRUE(first.file);
  EXPECT_TRUE(first.body.empty());
  EXPECT_EQ(first.file->length(), 16'777'216u);

  SchemeResponse middle = response(request_for(file_, "GET", "bytes=50000000-"));
  // The limit counts from the start of the range: 50000000 + 16777216 - 1 = 66777215.
  EXPECT_EQ(header(middle, "content-range"), "bytes 50000000-66777215/100000000");

  SchemeResponse last = response(request_for(file_, "GET", "bytes=-1"));
  EXPECT_EQ(header(last, "content-range"), "bytes 99999999-99999999/100000000");
  // A single byte is held in body, so no slice is set.
  EXPECT_FALSE(last.file);
  EXPECT_EQ(body_text(last), "Z");
}

TEST_F(MediaLargeFile, AStreamedRangeEndingAtTheFileEndGivesEveryByteOnce) {
  // Leaves 1000000 bytes up to the file end, below the 16 MiB limit but still long enough to be
  // streamed.
  SchemeResponse tail = response(request_for(file_, "GET", "bytes=99000000-"));
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(header(tail, "content-range"), "bytes 99000000-99999999/100000000");
  EXPECT_EQ(header(tail, "content-length"), "1000000");
  ASSERT_TRUE(tail.file);
  // Pieces that do not divide the range evenly, as the web view's reads need not.
  auto read = read_slice(*tail.file, 300'000);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1'000'000u);
  EXPECT_EQ(read->back(), 'Z');
  // The first non-zero byte must be the last one, so a piece served twice or from a wrong offset
  // would show here or in the size.
  EXPECT_EQ(read->find_first_not_of('\0'), 999'999u);
}

TEST_F(MediaLargeFile, AStreamedRangeOfAFileThatShrinksFailsInsteadOfEndingShort) {
  SchemeResponse r = response(request_for(file_, "GET", "bytes=1000-"));
  ASSERT_TRUE(r.file);
  EXPECT_EQ(header(r, "content-length"), "16777216");
  // The answer has already promised 16777216 bytes from offset 1000, but only 1999000 of them are
  // left. Reporting an end of data would make a cut-off body look complete, hence the error.
  std::filesystem::resize_file(file_, 2'000'000);
  auto read = read_slice(*r.file, 1 << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), EIO);
}

// Only the text after the last dot of the file name counts: movie.tar.MKV is looked up as mkv, and
// the dot in the directory of /v.mp4/clip is ignored. A name with nothing before or after its dot
// falls back to application/octet-stream, as does an extension that is not valid text.
TEST(MediaContentType, ChosenByTheLowerCasedLastExtension) {
  using norvo::media_protocol::content_type_for;
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {{"/v/movie.webm", "video/webm"},         {"/v/movie.tar.MKV", "video/x-matroska"},
               {"/v/.mp4", "application/octet-stream"}, {"/v/notes", "application/octet-stream"},
               {"/v/name.", "application/octet-stream"}, {"/v.mp4/clip", "application/octet-stream"},
               {"/v/a.M2TS", "video/mp2t"},             {"/v/a.mpeg", "video/mpeg"},
               {"/v/a.\xFF", "application/octet-stream"}};
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// One separating slash is dropped, so /%2Fhome yields /home while /a+b yields a relative path. Hex
// digits may have either case, malformed escapes stay as text and a plus stays a plus. An empty
// path or bytes that are not valid UTF-8, such as a lone C3, give nullopt.
TEST(MediaPath, DecodesPercentEscapesAndPassesMalformedOnes) {
  using norvo::media_protocol::media_path;
  EXPECT_EQ(media_path("/%2Fhome%2Fa%2Fclip.mp4"), "/home/a/clip.mp4");
  EXPECT_EQ(media_path("/%2fa%zzb%4"), "/a%zzb%4");
  EXPECT_EQ(media_path("/a+b"), "a+b");
  EXPECT_EQ(media_path("media://localhost/rel%2Fclip.mp4?x=1"), "rel/clip.mp4");
  EXPECT_EQ(media_path(""), std::nullopt);
  EXPECT_EQ(media_path("media://localhost"), std::nullopt);
  EXPECT_EQ(media_path("/%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(media_path("/%C3"), std::nullopt);
}

TEST(MediaSchemeHandler, AnswersFromThePoolThroughTheResponder) {
  norvo::testing::TempDir dir;
  auto file = dir.write("clip.ogv", "abc");
  norvo::testing::FakeApp app;
  // Carries the answer across threads. A second answer would make set_value throw, as a promise
  // can be fulfilled only once.
  std::promise<SchemeResponse> answered;
  webshell::SchemeResponder responder([&](SchemeResponse r) { answered.set_value(std::move(r)); });
  norvo::media_protocol::media_scheme_handler(app, request_for(file), std::move(responder));
  // Blocks until the responder has run, so app, dir and the promise captured by reference outlive
  // the work.
  SchemeResponse r = answered.get_future().get();
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(body_text(r), "abc");
  EXPECT_EQ(header(r, "content-type"), "video/ogg");
}

}  // namespace
