// Test child for the shell plugin. The first argument picks what it does.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lines") {
    // N numbered lines on stdout and on stderr, then exit status 3.
    int count = argc > 2 ? std::atoi(argv[2]) : 10;
    for (int i = 0; i < count; ++i) {
      std::printf("line %d\n", i);
      std::fprintf(stderr, "err %d\n", i);
    }
    std::fflush(stdout);
    return 3;
  }
  if (mode == "split-utf8") {
    // Each byte is its own write, so multi-byte characters arrive in pieces.
    const char* text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
    for (const char* p = text; *p != '\0'; ++p) {
      [[maybe_unused]] auto n = ::write(1, p, 1);
      ::usleep(2000);
    }
    return 0;
  }
  if (mode == "flood") {
    // N numbered lines with multi-byte characters, written in large blocks
    // whose ends fall anywhere, inside characters too.
    int count = argc > 2 ? std::atoi(argv[2]) : 10;
    std::string all;
    for (int i = 0; i < count; ++i) all += std::to_string(i) + " h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
    for (std::size_t at = 0; at < all.size(); at += 40001) {
      std::size_t n = std::min<std::size_t>(40001, all.size() - at);
      if (std::fwrite(all.data() + at, 1, n, stdout) != n) return 1;
      std::fflush(stdout);
    }
    return 0;
  }
  if (mode == "no-newline") {
    std::fputs("partial", stdout);
    return 0;
  }
  if (mode == "echo") {
    std::string line;
    while (std::getline(std::cin, line)) std::cout << "got " << line << std::endl;
    return 0;
  }
  if (mode == "env") {
    const char* value = std::getenv(argc > 2 ? argv[2] : "");
    std::printf("%s\n", value != nullptr ? value : "(unset)");
    return 0;
  }
  if (mode == "sleep") {
    for (;;) ::pause();
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
