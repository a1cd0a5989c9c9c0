// Measures the media scheme's answers against plain pread.
//
//   media_bench [FILE]
//
// Reads a 1 GiB file (created beside the system's temporary files when no
// FILE is given, and removed afterwards) in 16 MiB ranges from the page
// cache, each range once through `response` and once with pread into one
// buffer that is reused (the copy out of the page cache alone), the two
// back to back and in turns, so a busy moment of the machine falls on both
// sides rather than on one; several rounds, and the median of the rounds'
// ratios is reported. A streamed answer counts once its bytes have been read
// from its file slice in the pieces the window reads. Then eight threads
// issue range requests at once, through `response` and through pread of the
// same ranges, and both sides' latency percentiles are printed.
// Goal: throughput ratio at least 0.95; the concurrent p99 is stated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
constexpr int kThreads = 8;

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

void read_range(int fd, std::uint8_t* buffer, std::uint64_t offset) {
  std::uint64_t filled = 0;
  while (filled < kRange) {
    ssize_t got = ::pread(fd, buffer + filled, kRange - filled, static_cast<off_t>(offset + filled));
    if (got <= 0) std::abort();
    filled += static_cast<std::uint64_t>(got);
  }
}

// Everything one answer carries, read as the window reads it: a streamed
// answer in pieces into `piece`; its length.
std::uint64_t consume(const webshell::SchemeResponse& answer, std::vector<std::uint8_t>& piece) {
  if (!answer.file) return answer.body.size();
  std::uint64_t at = 0;
  while (at < answer.file->length()) {
    auto got = answer.file->read(at, piece.data(), piece.size());
    if (!got || *got == 0) std::abort();
    at += *got;
  }
  return at;
}

webshell::SchemeRequest range_request(const std::string& uri, const std::string& range) {
  webshell::SchemeRequest request;
  request.method = "GET";
  request.uri = uri;
  request.headers.emplace_back("range", range);
  return request;
}

// Latencies in milliseconds of `read(thread, offset)` run by eight threads at
// once, each with its own seeded sequence of offsets.
template <class Read>
std::vector<double> concurrent_latencies(Read read) {
  constexpr int kRequestsPerThread = 32;
  std::vector<std::vector<double>> per_thread(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 random(static_cast<std::uint64_t>(t) + 1);
      for (int i = 0; i < kRequestsPerThread; ++i) {
        std::uint64_t offset = random() % (kFileSize - kRange);
        auto start = Clock::now();
        read(t, offset);
        per_thread[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> latencies;
  for (const auto& list : per_thread) latencies.insert(latencies.end(), list.begin(), list.end());
  return latencies;
}

struct Round {
  double scheme = 0;
  double pread = 0;
};

// One pass over the file, each range through the scheme and with pread, the
// side that goes first taking turns.
Round one_round(const std::string& path, const std::string& uri, std::vector<std::uint8_t>& buffer,
                std::vector<std::uint8_t>& piece) {
  Round round;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::uint64_t index = 0;
  for (std::uint64_t offset = 0; offset < kFileSize; offset += kRange, ++index) {
    auto scheme = [&] {
      auto start = Clock::now();
      auto answer = norvo::media_protocol::response(
          range_request(uri, "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + kRange - 1)));
      if (answer.status != 206 || consume(answer, piece) != kRange) std::abort();
      round.scheme += std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto plain = [&] {
      auto start = Clock::now();
      read_range(fd, buffer.data(), offset);
      round.pread += std::chrono::duration<double>(Clock::now() - start).count();
    };
    if (index % 2 == 0) {
      scheme();
      plain();
    } else {
      plain();
      scheme();
    }
  }
  ::close(fd);
  return round;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(std::llround(p * static_cast<double>(values.size() - 1)));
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

  std::vector<std::uint8_t> buffer(kRange, 1);
  std::vector<std::uint8_t> piece(webshell::kFileSliceReadPiece, 1);
  one_round(path, uri, buffer, piece);  // warms the page cache
  constexpr int kRounds = 7;
  std::vector<double> ratios, ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    Round times = one_round(path, uri, buffer, piece);
    ours.push_back(times.scheme);
    theirs.push_back(times.pread);
    ratios.push_back(times.pread / times.scheme);
  }
  double gib = static_cast<double>(kFileSize) / (1 << 30);
  double ours_median = percentile(ours, 0.5);
  double theirs_median = percentile(theirs, 0.5);
  std::printf("16 MiB ranges of 1 GiB, each range both ways in turns, %d rounds (medians):\n", kRounds);
  std::printf("  pread     %.3f s  %.2f GiB/s\n", theirs_median, gib / theirs_median);
  std::printf("  response  %.3f s  %.2f GiB/s\n", ours_median, gib / ours_median);
  double ratio = percentile(ratios, 0.5);
  std::printf("  ratio (response throughput / pread throughput): %.3f (rounds %.3f to %.3f; goal >= 0.95)\n", ratio,
              percentile(ratios, 0.0), percentile(ratios, 1.0));

  // Eight threads at once, each asking for ranges at random offsets; the
  // same offsets are read by plain pread into fresh buffers, alternating
  // with the scheme, so the scheme's tail can be told from the machine's.
  std::vector<double> scheme_latencies, pread_latencies;
  // Each thread's buffers are written before the clock starts, as in the
  // sequential rounds.
  std::vector<std::vector<std::uint8_t>> buffers(kThreads, std::vector<std::uint8_t>(kRange, 1));
  std::vector<std::vector<std::uint8_t>> pieces(kThreads, std::vector<std::uint8_t>(webshell::kFileSliceReadPiece, 1));
  for (int round = 0; round < 2; ++round) {
    auto plain = concurrent_latencies([&](int thread, std::uint64_t offset) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      read_range(fd, buffers[thread].data(), offset);
      ::close(fd);
    });
    auto ours_now = concurrent_latencies([&](int thread, std::uint64_t offset) {
      auto answer = norvo::media_protocol::response(range_request(uri, "bytes=" + std::to_string(offset) + "-"));
      if (answer.status != 206 || consume(answer, pieces[thread]) != kRange) std::abort();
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
