#include "norvo/sidecar/tool_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "child_start.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::sidecar {

namespace {

namespace fs = std::filesystem;
using detail::close_quietly;

constexpr int kReadyWaitMs = 10'000;
// The server reads a request into a buffer of this size.
constexpr std::size_t kMaxRequestBytes = 256 * 1024 - 1;
// In a folder of its own beside the executables: a shared library directly
// under a system library folder's child would make the package call ldconfig.
constexpr const char* kLibraryPath = "lib/norvo-tool-server.so";

// Only a program of its own runs main() as the server expects; a script's
// interpreter would serve the interpreter's arguments instead.
bool is_elf_executable(const std::string& path) {
  constexpr std::array<char, 4> kElfMagic = {'\x7f', 'E', 'L', 'F'};
  std::ifstream file(path, std::ios::binary);
  std::array<char, 4> magic{};
  file.read(magic.data(), magic.size());
  return file.gcount() == 4 && magic == kElfMagic && ::access(path.c_str(), X_OK) == 0;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// One int32 from a SOCK_SEQPACKET socket; nullopt at its end or on an error.
std::optional<std::int32_t> receive_int(int fd) {
  std::int32_t value = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &value, sizeof value, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof value) ? std::optional(value) : std::nullopt;
}

}  // namespace

std::unique_ptr<ToolServer> ToolServer::start(const std::string& program, const std::string& library, bool background) {
  struct stat info {};
  if (!is_elf_executable(program) || ::stat(library.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    close_quietly(pair[0]);
    close_quietly(pair[1]);
    return nullptr;
  }
  // The server's environment is ours with the preload added in front of any
  // already set; it takes both away again before serving.
  std::vector<std::string> environment;
  std::string preload = "LD_PRELOAD=" + library;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("LD_PRELOAD=")) {
      if (text.size() > 11) preload.append(":").append(text.substr(11));
    } else if (!text.starts_with("NORVO_TOOL_SERVER=")) {
      environment.emplace_back(text);
    }
  }
  environment.push_back(preload);
  environment.emplace_back("NORVO_TOOL_SERVER=1");
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::array<char*, 2> argv{path.data(), nullptr};
  detail::ChildStart start{.path = path.c_str(),
                           .argv = argv.data(),
                           .envp = envp.data(),
                           .stdin_fd = pair[1],
                           .stdout_fd = null_fd,
                           .stderr_fd = null_fd,
                           .parent = ::getpid(),
                           .set_nice = background,
                           .nice = background ? detail::background_niceness() : 0};
  // The server's parent-death signal follows the thread that starts it, so
  // a thread of its own starts it and lives until it has ended (reaping it).
  std::promise<pid_t> spawned;
  std::thread owner([&start, &spawned] {
    pid_t child = detail::spawn_child(start);
    spawned.set_value(child);
    if (child > 0) reap(child);
  });
  pid_t pid = spawned.get_future().get();
  ::close(pair[1]);
  ::close(null_fd);
  auto give_up = [&] {
    if (pid > 0) ::kill(pid, SIGKILL);
    owner.join();
    if (pid > 0) ChildRegistry::instance().remove(pid);
    ::close(pair[0]);
    return nullptr;
  };
  if (pid < 0 || !ChildRegistry::instance().add(pid)) return give_up();
  // A program that ignores the preload (a static one) starts as itself and
  // never says it is ready.
  pollfd ready{pair[0], POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, kReadyWaitMs);
  } while (polled < 0 && errno == EINTR);
  if (polled != 1 || receive_int(pair[0]) != 0) return give_up();
  return std::unique_ptr<ToolServer>(new ToolServer(program, pid, pair[0], std::move(owner)));
}

std::unique_ptr<ToolServer> ToolServer::start_beside_executable(const std::string& program, bool background) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return nullptr;
  return start(program, (self.parent_path() / kLibraryPath).string(), background);
}

ToolServer::ToolServer(std::string program, pid_t pid, int control, std::thread owner)
    : program_(std::move(program)), pid_(pid), control_(control), owner_(std::move(owner)) {}

ToolServer::~ToolServer() {
  // The server ends when its control socket closes; its owner reaps it.
  ::close(control_);
  owner_.join();
  ChildRegistry::instance().remove(pid_);
}

std::optional<ToolServer::Run> ToolServer::launch(const std::vector<char*>& argv, int stdin_fd, int stdout_fd,
                                                  int stderr_fd, int nice) {
  std::string body(2 * sizeof(std::int32_t), '\0');
  std::int32_t head[2] = {nice, 0};
  for (char* arg : argv) {
    if (arg == nullptr) break;
    body.append(arg).push_back('\0');
    ++head[1];
  }
  std::memcpy(body.data(), head, sizeof head);
  if (body.size() > kMaxRequestBytes || head[1] == 0) return std::nullopt;

  int reply[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reply) != 0) return std::nullopt;
  const int fds[4] = {stdin_fd, stdout_fd, stderr_fd, reply[1]};
  union {
    char bytes[CMSG_SPACE(sizeof fds)];
    cmsghdr align;
  } control{};
  iovec part{body.data(), body.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  // Each request is one message, so threads may send theirs at once.
  ssize_t sent;
  do {
    sent = ::sendmsg(control_, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  ::close(reply[1]);
  auto pid = sent == static_cast<ssize_t>(body.size()) ? receive_int(reply[0]) : std::nullopt;
  if (!pid || *pid <= 0) {
    ::close(reply[0]);
    return std::nullopt;
  }
  return Run{*pid, reply[0]};
}

std::optional<int> ToolServer::wait(Run run) {
  auto status = receive_int(run.reply);
  ::close(run.reply);
  return status;
}

}  // namespace norvo::sidecar
