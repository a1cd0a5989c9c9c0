// The conversion logs: the CSV rows themselves, and the files the real audio
// executable appends after each run.
#include <gtest/gtest.h>

#include <fstream>

#include "audio_module_session.hpp"
#include "norvo/sidecar/run_log.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Reads RFC 4180 CSV: quoted fields with doubled quotes, CRLF between rows.
Rows read_csv(const fs::path& file) {
  // Binary mode keeps CRLF as written on every platform. A missing file reads as empty text and
  // gives no rows, which the callers' size checks catch.
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Has to be tested before the closing quote, or the first half of a doubled quote would end
      // the field. In `"b, ""odd"".wav"` the comma is kept as text and each pair gives one quote,
      // so the field reads `b, "odd".wav`.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is cleared before reuse; the same
      // goes for `row` below.
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else {
      // A lone CR or LF outside quotes lands in the field instead of ending the row, so a file
      // with bare LF endings fails the check after the loop.
      field += c;
    }
  }
  EXPECT_TRUE(row.empty() && field.empty()) << file << " does not end with a whole row";
  return rows;
}

TEST(RunLog, QuotesEveryFieldAndDoublesQuotes) {
  struct Case {
    const char* text;
    const char* field;
  };
  // Covers the cases where quoting is easy to skip: empty text still becomes a pair of quotes, and
  // a line break stays inside the field as it is.
  for (const Case& c : {Case{"", R"("")"}, Case{"plain.wav", R"("plain.wav")"}, Case{"a, b.wav", R"("a, b.wav")"},
                        Case{R"(say "hi".wav)", R"("say ""hi"".wav")"}, Case{"two\nlines", "\"two\nlines\""},
                        Case{"-leading dash", R"("-leading dash")"}}) {
    EXPECT_EQ(sidecar::csv_field(c.text), c.field) << c.text;
  }
  EXPECT_EQ(sidecar::csv_line({"a", "b,c", ""}), "\"a\",\"b,c\",\"\"\r\n");
}

TEST(RunLog, AppendsRowsUnderOneHeaderAndFailuresToTheErrorFile) {
  TempDir dir;
  const fs::path logs = dir.path() / "audio" / "logs";
  const sidecar::RunLogRow done{"2026-01-02T03:04:05.000Z", "job-1", "attempt-1", "/in/a.wav", "/out/a.mp3", "mp3",
                                "completed", ""};
  sidecar::RunLogRow failed = done;
  failed.input_file = "/in/b, \"odd\".wav";
  failed.status = "failed";
  failed.detail = "FFmpeg could not read the file.";

  // The `audio/logs` folders do not exist yet, so the first append has to create them.
  ASSERT_TRUE(sidecar::append_run_logs(logs, {done}));
  EXPECT_FALSE(fs::exists(logs / "error.csv")) << "a run without failures leaves no error file";
  ASSERT_TRUE(sidecar::append_run_logs(logs, {failed, done}));
  // A run with no rows succeeds and adds nothing. The log then holds the header, one row from the
  // first call and two from the second, four in all.
  ASSERT_TRUE(sidecar::append_run_logs(logs, {}));

  const Rows log = read_csv(logs / "logs.csv");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], (std::vector<std::string>{"time", "job", "attempt", "input", "output", "format", "status", "detail"}));
  EXPECT_EQ(log[2], (std::vector<std::string>{"2026-01-02T03:04:05.000Z", "job-1", "attempt-1", "/in/b, \"odd\".wav",
                                              "/out/a.mp3", "mp3", "failed", "FFmpeg could not read the file."}));
  const Rows errors = read_csv(logs / "error.csv");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (std::vector<std::string>{"time", "job", "attempt", "input", "output", "format", "error"}));
  EXPECT_EQ(errors[1][3], "/in/b, \"odd\".wav");
  // The error file has no status column, so the detail text sits at index 6, under `error`,
  // instead of index 7.
  EXPECT_EQ(errors[1][6], "FFmpeg could not read the file.");
}

TEST(RunLog, ReportsAFolderThatCannotBeMade) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // permissions the test runs with.
  std::ofstream(dir.path() / "file") << "x";
  const auto written = sidecar::append_run_logs(dir.path() / "file" / "logs", {sidecar::RunLogRow{}});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("logs"), std::string::npos);
}

using AudioModule = AudioModuleSession;

TEST_F(AudioModule, EachRunAppendsItsOutputsToTheLogAndItsFailuresToTheErrorFile) {
  // The comma and quotes in the name make the real executable write a field that must be escaped.
  make_sine(in / "tone, \"one\".wav", 0.2);
  std::ofstream(in / "broken.wav") << "RIFF, but nothing an audio decoder can read";
  const Json items = {
      {{"inputFile", (in / "tone, \"one\".wav").string()}, {"outputFile", (out / "tone.mp3").string()}, {"outputFormat", "mp3"}},
      {{"inputFile", (in / "broken.wav").string()}, {"outputFile", (out / "broken.flac").string()}, {"outputFormat", "flac"}},
  };
  Json first = ok("run_conversion", {{"conversionItems", items}, {"attemptId", "logs"}});
  ASSERT_EQ(first["summary"]["completedCount"], 1) << first.dump();
  ASSERT_EQ(first["summary"]["failedCount"], 1);

  const fs::path logs = dir.path() / "data" / "norvo-suite" / "audio" / "logs";
  Rows log = read_csv(logs / "logs.csv");
  ASSERT_EQ(log.size(), 3u);
  std::map<std::string, std::vector<std::string>> by_output;
  // Rows are looked up by their output path, column 4, so the test does not depend on the order in
  // which the two items were logged. The loop starts at 1 to skip the header.
  for (std::size_t i = 1; i < log.size(); ++i) by_output[log[i][4]] = log[i];
  const auto& done = by_output[(out / "tone.mp3").string()];
  // Looking up a missing path yields an empty row, so this must stop the test before the fields
  // are indexed.
  ASSERT_EQ(done.size(), 8u);
  EXPECT_EQ(done[3], (in / "tone, \"one\".wav").string());
  EXPECT_EQ(done[5], "mp3");
  EXPECT_EQ(done[6], "completed");
  EXPECT_TRUE(done[0].ends_with("Z")) << done[0];
  EXPECT_EQ(by_output[(out / "broken.flac").string()].at(6), "failed");
  Rows errors = read_csv(logs / "error.csv");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1][3], (in / "broken.wav").string());
  EXPECT_FALSE(errors[1][6].empty()) << "the failure says why";

  // A second run appends below the first, under the same header.
  const Json again = {{{"inputFile", (in / "broken.wav").string()}, {"outputFile", (out / "again.wav").string()}, {"outputFormat", "wav"}}};
  ok("run_conversion", {{"conversionItems", again}, {"attemptId", "logs-2"}});
  // The same unreadable input fails again, adding one row to each file: the log goes from three to
  // four and the errors from two to three, with no second header.
  EXPECT_EQ(read_csv(logs / "logs.csv").size(), 4u);
  EXPECT_EQ(read_csv(logs / "error.csv").size(), 3u);
}

TEST_F(AudioModule, ADryRunWritesNoLog) {
  make_sine(in / "tone.wav", 0.1);
  ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "tone.wav").string()}, {"outputFile", (out / "tone.mp3").string()}, {"outputFormat", "mp3"}}}},
                        {"attemptId", "dry"},
                        {"dryRun", true}});
  // This is the path where the test above finds the log after a real run. If the location changes,
  // change it here too, or this check would pass without proving anything.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "norvo-suite" / "audio" / "logs" / "logs.csv"));
}

}  // namespace
}  // namespace norvo::test
