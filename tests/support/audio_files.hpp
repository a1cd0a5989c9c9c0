#pragma once
// Tiny audio files made with FFmpeg at test time, and FFmpeg's view of what
// a conversion wrote, for tests that run real conversions.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::test {

// Runs a program with its arguments quoted for the shell and gives its
// standard output; throws when it fails.
inline std::string run_capture(const std::vector<std::string>& args) {
  std::string command;
  for (const auto& arg : args) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += quoted + "' ";
  }
  FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

// ffmpeg -f lavfi sine into `path` with the given seconds, rate and channels.
inline void make_sine(const std::filesystem::path& path, double seconds, int rate = 44100, int channels = 2) {
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds), "-ac",
               std::to_string(channels), "file:" + path.string()});
}

// ffprobe's view of the first audio stream: codec_name, sample_rate,
// channels and the container's duration.
inline nlohmann::json probe(const std::filesystem::path& path) {
  auto info = nlohmann::json::parse(run_capture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "stream=codec_name,sample_rate,channels:format=duration,format_name",
                                                 "-of", "json", "file:" + path.string()}));
  nlohmann::json stream = info["streams"].at(0);
  return nlohmann::json{{"codec", stream["codec_name"]},
                        {"sampleRate", std::stoi(stream["sample_rate"].get<std::string>())},
                        {"channels", stream["channels"]},
                        {"format", info["format"]["format_name"]},
                        {"duration", std::stod(info["format"]["duration"].get<std::string>())}};
}

}  // namespace norvo::test
