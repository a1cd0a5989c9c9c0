/*
 * Turns a failed encoder run into one sentence for the user. describe_tool_failure tries a signal
 * first, then known phrases in the error output, and last the final log line that says something.
 * That line is found by splitting the log, walking it backwards and skipping FFmpeg's routine
 * output.
 */
#include "norvo/sidecar/tool_failure.hpp"

#include <array>
#include <vector>

namespace norvo::sidecar {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Lines FFmpeg writes on every run, failed or not: they never explain an
// ending.
bool is_noise(std::string_view line) {
  if (line.empty()) return true;
  // Indented lines describe streams, tags and build settings.
  if (line.front() == ' ' || line.front() == '\t') return true;
  // The size must equal the number of entries. A larger one would add empty prefixes, which every
  // line starts with, and the whole log would count as noise.
  static constexpr std::array<std::string_view, 14> prefixes = {
      "ffmpeg version",  "built with", "configuration:",     "Input #",         "Output #",
      "Stream mapping:", "Stream #",   "Press [q]",          "size=",           "frame=",
      "progress=",       "out_time",   "Conversion failed!", "Exiting normally"};
  for (auto prefix : prefixes) {
    if (line.starts_with(prefix)) return true;
  }
  // Both parts are needed: a library version line such as "libavutil 58. 2.100 / 58. 2.100" is
  // noise, while a message that merely starts with "lib" is kept.
  return line.starts_with("lib") && contains(line, " / ");
}

// "[mp3 @ 0x55d0c8a4e2c0] message" reads as "message".
std::string_view without_component(std::string_view line) {
  // Loops because tags can follow one another: "[a] [b] message" also becomes "message". A bracket
  // without "] " after it ends the loop and stays in the text.
  while (line.starts_with("[")) {
    auto close = line.find("] ");
    if (close == std::string_view::npos) break;
    line.remove_prefix(close + 2);
  }
  return line;
}

// Splits at carriage returns too, since progress output uses them to redraw a line. A "\r\n" pair
// yields an extra empty line, which is_noise later drops. The views point into log, so its text
// must outlive them.
std::vector<std::string_view> lines_of(std::string_view log) {
  std::vector<std::string_view> lines;
  while (!log.empty()) {
    auto end = log.find_first_of("\r\n");
    std::string_view line = log.substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    log.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string last_meaningful_log_line(std::string_view log) {
  auto lines = lines_of(log);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (is_noise(*it)) continue;
    std::string_view line = without_component(*it);
    // Tested again because a tag can hide noise: "[x] Conversion failed!" passes the first test
    // and is caught here, so the search moves on to the line before it.
    if (line.empty() || is_noise(line)) continue;
    return std::string(line.substr(0, 300));
  }
  return {};
}

// The order decides which message wins: a log holding both "No space left on device" and "Invalid
// data found when processing input" is reported as a full disk, not as a damaged source.
std::string describe_tool_failure(const ToolRun& run, const std::string& output_folder) {
  if (run.signal != 0) return "The encoder stopped unexpectedly (signal " + std::to_string(run.signal) + ").";
  const std::string_view log = run.err_tail;
  if (contains(log, "No space left on device") || contains(log, "Disk quota exceeded")) {
    return "The disk is full: " + output_folder + ".";
  }
  if (contains(log, "Permission denied") || contains(log, "Read-only file system")) {
    return "Permission was denied while reading the source or writing to " + output_folder + ".";
  }
  if (contains(log, "No such file or directory")) {
    return "The source file could not be found. It may have been moved or deleted during the conversion.";
  }
  if (contains(log, "Invalid data found when processing input") || contains(log, "could not find codec parameters") ||
      contains(log, "does not contain any stream") || contains(log, "Output file #0 does not contain any stream")) {
    return "The source file's audio could not be read. It may be damaged or not an audio file.";
  }
  std::string reason = last_meaningful_log_line(log);
  // With no usable log line, the exit status is the only detail left to give.
  if (reason.empty())
    return "The encoder could not convert this file (exit status " + std::to_string(run.exit_code) + ").";
  return "The encoder could not convert this file: " + reason;
}

}  // namespace norvo::sidecar
