/*
 * Runs one thread per watch that turns inotify events into sorted batches of paths. Starting sets
 * up the descriptors and watches first and launches the thread last, so the watch map and the
 * pending set need no lock. The thread sleeps in poll on inotify and an eventfd, gathers paths in
 * the pending set, and calls back once the quiet period is over. Destruction raises a flag, writes
 * the eventfd and joins, except from inside the callback, where the thread frees the state itself.
 */
#include "folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace webshell::plugins {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
// Bounds that keep one watch of a huge tree from taking every inotify watch
// of the user or growing a batch without end.
constexpr int kMaxDepth = 40;
constexpr std::size_t kMaxWatches = 16384;
constexpr std::size_t kMaxBatch = 4096;

}  // namespace

struct FolderWatch::Impl {
  int inotify = -1;
  int stop = -1;
  FolderWatchOptions options;
  std::vector<std::filesystem::path> roots;
  OnChange on_change;
  std::map<int, std::filesystem::path> watched;  // by watch descriptor
  std::set<std::string> pending;
  std::thread thread;
  std::atomic<bool> stopping{false};

  ~Impl() {
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
  }

  // Past 4096 pending paths a change is reported as the roots instead of its own path, so a
  // receiver must read a root as "anything below may have changed". The set can then grow only by
  // the number of roots.
  void note(const std::filesystem::path& path) {
    if (pending.size() < kMaxBatch) {
      pending.insert(path.string());
    } else {
      for (const auto& root : roots) pending.insert(root.string());
    }
  }

  // Adds a watch on `dir` and, for a recursive watch, on every folder below
  // it. `report` lists what is already inside, for folders that appeared
  // after the watch began and may have filled before their watch was set.
  void add_tree(const std::filesystem::path& dir, int depth, bool report) {
    if (watched.size() >= kMaxWatches) return;
    int wd = ::inotify_add_watch(inotify, dir.c_str(), kMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return;
    watched[wd] = dir;
    // The root has depth 0, so a folder at depth 40 is still watched but its subfolders are not.
    if (!options.recursive || depth >= kMaxDepth) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (report) note(it->path());
      std::error_code type_ec;
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) add_tree(it->path(), depth + 1, report);
    }
  }

  void handle(const inotify_event& event) {
    // An overflow event has -1 as its watch descriptor, so it must be handled before the lookup,
    // which would drop it. Which events were lost is unknown, so all roots are reported.
    if (event.mask & IN_Q_OVERFLOW) {
      for (const auto& root : roots) note(root);
      return;
    }
    auto it = watched.find(event.wd);
    if (it == watched.end()) return;
    // The kernel has dropped this watch, for instance because the folder was deleted; erasing the
    // entry also frees a place under kMaxWatches.
    if (event.mask & IN_IGNORED) {
      watched.erase(it);
      return;
    }
    std::filesystem::path path = it->second;
    if (event.len > 0) path /= event.name;
    note(path);
    if (options.recursive && (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
      int depth = 0;
      for (const auto& root : roots) {
        // Depth is counted from the root so that the limit holds for late folders too: root "/a"
        // and new folder "/a/b/c" give "b/c", hence 2.
        auto rel = path.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..") depth = static_cast<int>(std::distance(rel.begin(), rel.end()));
      }
      add_tree(path, depth, true);
    }
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    alignas(inotify_event) char buffer[16384];
    while (!stopping) {
      int timeout = -1;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
      int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      // Checked before reading, so stopping drops pending paths without a last callback.
      if (fds[1].revents != 0 || stopping) break;
      if (ready > 0 && fds[0].revents != 0) {
        ssize_t n;
        while ((n = ::read(inotify, buffer, sizeof buffer)) > 0) {
          for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            handle(*event);
            p += sizeof(inotify_event) + event->len;
          }
        }
        // Every change restarts the quiet period.
        if (!pending.empty()) deadline = Clock::now() + options.debounce;
      }
      // With a delay of 200 ms, changes at 0 and 150 ms go out together at 350 ms. With the
      // default of 0 the deadline has passed already, so the batch leaves in this same pass.
      if (deadline && Clock::now() >= *deadline) {
        deadline.reset();
        if (!pending.empty()) {
          std::vector<std::string> batch(pending.begin(), pending.end());
          pending.clear();
          on_change(std::move(batch));
        }
      }
    }
  }
};

FolderWatch::FolderWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FolderWatch::~FolderWatch() {
  if (!impl_) return;
  impl_->stopping = true;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->stop, &one, sizeof one);
  // Joining here would make the thread wait for itself. Detaching resets the thread's id to the
  // empty one, which is how the thread function knows, once the loop ends, that it must delete the
  // state.
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    // Destroyed from its own callback: the thread owns the rest.
    impl_->thread.detach();
    (void)impl_.release();
    return;
  }
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(std::vector<std::filesystem::path> roots,
                                                                            FolderWatchOptions options,
                                                                            OnChange on_change) {
  auto impl = std::make_unique<Impl>();
  impl->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  impl->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->inotify < 0 || impl->stop < 0) {
    return std::unexpected("cannot start watching: " + std::generic_category().message(errno));
  }
  impl->options = options;
  impl->roots = std::move(roots);
  impl->on_change = std::move(on_change);
  for (const auto& root : impl->roots) {
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec)) {
      std::size_t before = impl->watched.size();
      impl->add_tree(root, 0, false);
      if (impl->watched.size() == before) {
        return std::unexpected("cannot watch `" + root.string() + "`: " + std::generic_category().message(errno));
      }
    } else {
      // Events for a single file carry no name, so they are reported under the root path itself.
      int wd = ::inotify_add_watch(impl->inotify, root.c_str(), kMask);
      if (wd < 0)
        return std::unexpected("cannot watch `" + root.string() + "`: " + std::generic_category().message(errno));
      impl->watched[wd] = root;
    }
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    raw->run();
    // A watch destroyed from its own callback was released to this thread.
    if (raw->stopping && raw->thread.get_id() == std::thread::id()) delete raw;
  });
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(impl)));
}

}  // namespace webshell::plugins
