#pragma once
// The conversion logs a person opens from the suite's settings: after each
// run a module appends one row per output to "logs.csv" and one row per
// failed output to "error.csv" in its log folder. Every field is quoted, so
// commas, quotes and line breaks in file names keep their columns.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvo::sidecar {

struct RunLogRow {
  std::string time;  // ISO-8601 UTC, when the run ended
  std::string job_id;
  std::string attempt_id;
  std::string input_file;
  std::string output_file;
  std::string output_format;
  std::string status;  // "completed", "failed" or "skipped"
  std::string detail;
};

// One CSV field: in double quotes, with every quote inside doubled.
std::string csv_field(std::string_view text);

// The fields quoted and joined by commas, ending with CRLF as RFC 4180 has it.
std::string csv_line(const std::vector<std::string>& fields);

// Appends the rows to "<logs_dir>/logs.csv" and their failures to
// "<logs_dir>/error.csv", creating the folder and writing each file's header
// first when the file is new or empty.
std::expected<void, std::string> append_run_logs(const std::filesystem::path& logs_dir,
                                                 const std::vector<RunLogRow>& rows);

}  // namespace norvo::sidecar
