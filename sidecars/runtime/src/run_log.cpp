/*
 * Appends finished-run rows to CSV files: each row goes to logs.csv, and failed rows go to
 * error.csv as well. append_run_logs first builds the text for both files in memory, then hands it
 * to append, which opens the file once per call and puts a header in front when the file is new or
 * empty.
 */
#include "norvo/sidecar/run_log.hpp"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace norvo::sidecar {

namespace fs = std::filesystem;

namespace {

// The column order must match the field lists built in append_run_logs. Changing it leaves
// existing files with their old header, because a header is written only to a missing or empty
// file.
const std::vector<std::string> kLogHeader = {"time", "job", "attempt", "input", "output", "format", "status", "detail"};
const std::vector<std::string> kErrorHeader = {"time", "job", "attempt", "input", "output", "format", "error"};

std::expected<void, std::string> append(const fs::path& file, const std::vector<std::string>& header,
                                        const std::string& lines) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  // A missing file makes file_size fail, so an error counts as fresh too.
  const bool fresh = error || size == 0;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return std::unexpected("cannot open " + file.string() + " for writing");
  if (fresh) out << csv_line(header);
  out << lines;
  // Small writes sit in the stream's buffer, so a full disk may show up only at this flush; the
  // destructor would drop that error.
  if (!out.flush()) return std::unexpected("cannot write " + file.string());
  return {};
}

}  // namespace

// Quotes each field, so commas and line breaks inside it need no special case. Inner quotes are
// doubled: a "b" becomes "a ""b""".
std::string csv_field(std::string_view text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_field(fields[i]);
  }
  line += "\r\n";
  return line;
}

std::expected<void, std::string> append_run_logs(const fs::path& logs_dir, const std::vector<RunLogRow>& rows) {
  if (rows.empty()) return {};
  std::error_code error;
  fs::create_directories(logs_dir, error);
  if (error) return std::unexpected("cannot create " + logs_dir.string() + ": " + error.message());
  std::string log_lines;
  std::string error_lines;
  for (const RunLogRow& row : rows) {
    log_lines += csv_line({row.time, row.job_id, row.attempt_id, row.input_file, row.output_file, row.output_format,
                           row.status, row.detail});
    if (row.status == "failed") {
      error_lines += csv_line(
          {row.time, row.job_id, row.attempt_id, row.input_file, row.output_file, row.output_format, row.detail});
    }
  }
  // If this write fails, error.csv is not touched. If the second one fails, the rows are already
  // in logs.csv, so calling again with the same rows would repeat them there.
  if (auto written = append(logs_dir / "logs.csv", kLogHeader, log_lines); !written) return written;
  if (!error_lines.empty()) return append(logs_dir / "error.csv", kErrorHeader, error_lines);
  return {};
}

}  // namespace norvo::sidecar
