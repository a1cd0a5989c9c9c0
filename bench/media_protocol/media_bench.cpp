// Measures the media scheme's response builder against plain pread.
//
//   media_bench [FILE]
//
// Reads a 1 GiB file (created beside the system's temporary files when no
// FILE is given, and removed afterwards) in 16 MiB ranges, once through
// `response` and once with pread into a freshly allocated buffer of the same
// size (the answer must own its bytes, so both sides pay for one allocation
// per range), alternating for several rounds from the page cache. Then eight
// threads issue range requests at once, through `response` and through pread
// of the same ranges, and both sides' latency percentiles are printed.
// Goal: throughput ratio at least 0.95; the concurrent p99 is stated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "norvo/media_protocol/range.hpp"
#include "norvo/media_protocol/response.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFileSize = 1ull << 30;
constexpr std::uint64_t kRange = norvo::media_protocol::kRangeCap;

std::string encode(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "media://localhost/";
  for (unsigned char c : path) {
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool create_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<unsigned char> block(kRange);
  std::mt19937_64 random(42);
  for (std::uint64_t written = 0; written < kFileSize; written += block.size()) {
    for (auto& b : block) b = static_cast<unsigned char>(random());
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

void read_range(int fd, unsigned char* buffer, std::uint64_t offset) {
  std::uint64_t filled = 0;
  while (filled < kRange) {
    ssize_t got = ::pread(fd, buffer + filled, kRange - filled, static_cast<off_t>(offset + filled));
    if (got <= 0) std::abort();
    filled += static_cast<std::uint64_t>(got);
  }
}

// Latencies in milliseconds of `read(offset)` run by eight threads at once,
// each with its own seeded sequence of offsets.
template <class Read>
std::vector<double> concurrent_latencies(Read read) {
  constexpr int kThreads = 8;
  constexpr int kRequestsPerThread = 32;
  std::vector<std::vector<double>> per_thread(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 random(static_cast<std::uint64_t>(t) + 1);
      for (int i = 0; i < kRequestsPerThread; ++i) {
        std::uint64_t offset = random() % (kFileSize - kRange);
        auto start = Clock::now();
        read(offset);
        per_thread[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> latencies;
  for (const auto& list : per_thread) latencies.insert(latencies.end(), list.begin(), list.end());
  return latencies;
}

double through_response(const std::string& uri) {
  auto start = Clock::now();
  std::uint64_t total = 0;
  for (std::uint64_t offset = 0; offset < kFileSize; offset += kRange) {
    webshell::SchemeRequest request;
    request.method = "GET";
    request.uri = uri;
    std::string last = std::to_string(offset + kRange - 1);
    request.headers.emplace_back("range", "bytes=" + std::to_string(offset) + "-" + last);
    auto answer = norvo::media_protocol::response(request);
    if (answer.status != 206) std::abort();
    total += answer.body.size();
  }
  if (total != kFileSize) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double through_pread(const std::string& path) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::uint64_t total = 0;
  for (std::uint64_t offset = 0; offset < kFileSize; offset += kRange) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRange]);
    read_range(fd, buffer.get(), offset);
    total += kRange;
  }
  ::close(fd);
  if (total != kFileSize) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool created = false;
  if (argc > 1) {
    path = argv[1];
  } else {
    path = (std::filesystem::temp_directory_path() / ("norvo-media-bench-" + std::to_string(::getpid()))).string();
    std::printf("creating a 1 GiB file at %s\n", path.c_str());
    if (!create_file(path)) {
      std::fprintf(stderr, "media_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    created = true;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) < kFileSize) {
    std::fprintf(stderr, "media_bench: %s must hold at least 1 GiB\n", path.c_str());
    return 1;
  }
  std::string uri = encode(path);

  through_pread(path);  // warm the page cache
  constexpr int kRounds = 5;
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    theirs.push_back(through_pread(path));
    ours.push_back(through_response(uri));
  }
  double ours_median = percentile(ours, 0.5);
  double theirs_median = percentile(theirs, 0.5);
  double gib = static_cast<double>(kFileSize) / (1 << 30);
  std::printf("sequential 16 MiB ranges of 1 GiB, median of %d rounds:\n", kRounds);
  std::printf("  pread     %.3f s  %.2f GiB/s\n", theirs_median, gib / theirs_median);
  std::printf("  response  %.3f s  %.2f GiB/s\n", ours_median, gib / ours_median);
  double ratio = theirs_median / ours_median;
  std::printf("  ratio (response throughput / pread throughput): %.3f (goal >= 0.95)\n", ratio);

  // Eight threads at once, each asking for ranges at random offsets; the
  // same offsets are read by plain pread into fresh buffers, alternating
  // with the scheme, so the scheme's tail can be told from the machine's.
  std::vector<double> scheme_latencies, pread_latencies;
  for (int round = 0; round < 2; ++round) {
    auto plain = concurrent_latencies([&](std::uint64_t offset) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRange]);
      read_range(fd, buffer.get(), offset);
      ::close(fd);
    });
    auto ours_now = concurrent_latencies([&](std::uint64_t offset) {
      webshell::SchemeRequest request;
      request.method = "GET";
      request.uri = uri;
      request.headers.emplace_back("range", "bytes=" + std::to_string(offset) + "-");
      auto answer = norvo::media_protocol::response(request);
      if (answer.status != 206 || answer.body.size() != kRange) std::abort();
    });
    pread_latencies.insert(pread_latencies.end(), plain.begin(), plain.end());
    scheme_latencies.insert(scheme_latencies.end(), ours_now.begin(), ours_now.end());
  }
  std::printf("eight concurrent 16 MiB range requests (%zu each way):\n", scheme_latencies.size());
  double p99 = percentile(scheme_latencies, 0.99);
  double pread_p99 = percentile(pread_latencies, 0.99);
  std::printf("  response  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", percentile(scheme_latencies, 0.5), p99,
              percentile(scheme_latencies, 1.0));
  std::printf("  pread     p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", percentile(pread_latencies, 0.5), pread_p99,
              percentile(pread_latencies, 1.0));
  std::printf("SUMMARY|media scheme, 16 MiB ranges vs pread|%.3f|>= 0.95|%s\n", ratio, ratio >= 0.95 ? "yes" : "no");
  std::printf("SUMMARY|media scheme, 8 concurrent ranges|p99 %.1f ms (pread %.1f)|stated|yes\n", p99, pread_p99);

  if (created) std::filesystem::remove(path);
  return 0;
}
