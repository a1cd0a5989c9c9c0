// A preset service whose behaviour each test picks through the environment:
// PRESET_STUB_MODE names the behaviour, PRESET_STUB_REPLY holds a reply text,
// PRESET_STUB_RECORD names a file that receives the request line read, and
// PRESET_STUB_PID_FILE one that receives the stub's process id at start.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void record(const std::string& text) {
  if (env("PRESET_STUB_RECORD").empty()) return;
  std::ofstream(env("PRESET_STUB_RECORD"), std::ios::binary) << text;
}

[[noreturn]] void stay_alive() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "--presets") return 64;
  std::string mode = env("PRESET_STUB_MODE");
  if (!env("PRESET_STUB_PID_FILE").empty()) {
    // Written aside and renamed, so a reader that sees the file sees the id.
    std::string file = env("PRESET_STUB_PID_FILE");
    std::ofstream(file + ".tmp") << ::getpid();
    std::rename((file + ".tmp").c_str(), file.c_str());
  }
  if (mode == "no-read") stay_alive();
  if (mode == "stderr-only") {
    for (;;) {
      std::fputs("working\n", stderr);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string line;
  std::getline(std::cin, line);
  record(line);
  if (mode == "exit-silent") return 0;

  if (mode == "reply-and-stay") {
    out(env("PRESET_STUB_REPLY"));
    stay_alive();
  }
  if (mode == "reply-and-exit") {
    out(env("PRESET_STUB_REPLY"));
    return 0;
  }
  if (mode == "indented") {
    // One line at a time, as a pretty-printing service would.
    for (const char* part : {"{\n", "  \"ok\": true,\n", "  \"data\": {\"presets\": []}\n", "}\n"}) {
      out(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stay_alive();
  }
  if (mode == "padded") {
    // A reply of exactly PRESET_STUB_SIZE bytes in 64 KiB writes.
    std::size_t size = std::stoul(env("PRESET_STUB_SIZE"));
    std::string head = "{\"ok\":true,\"data\":\"";
    std::string tail = "\"}";
    std::string reply = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    for (std::size_t at = 0; at < reply.size(); at += 65536) out(reply.substr(at, 65536));
    stay_alive();
  }
  return 65;
}
