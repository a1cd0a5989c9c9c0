// The "fs" plugin: file access for the page within the fs scope. Every
// operation runs on the blocking pool, so a slow disk never stalls the window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "folder_watch.hpp"
#include "norvo/common/error_text.hpp"
#include "fs_ops.hpp"
#include "plugin_support.hpp"
#include "webshell/acl.hpp"
#include "webshell/scopes.hpp"
#include "utf8_lines.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

namespace {

namespace fs = std::filesystem;
using plugins::answer_blocking;

// Turns an argument into the one form of the path that is both checked against the scope and used
// for the operation. Normalising comes first, so "/a/../b/" is checked as "/b" and not as
// something below "/a". Handlers must use the returned path, not the raw argument.
std::expected<fs::path, std::string> scoped_path(const CommandCall& call, std::string_view key,
                                                 const CommandScopes& scopes) {
  auto text = arg_string(call, key);
  if (!text) return std::unexpected(text.error());
  // System calls stop at a NUL byte, so a path holding one would be checked as one name and opened
  // as another.
  if (text->empty() || text->find('\0') != std::string::npos) {
    return std::unexpected(argument_error(call, key, "expected a path"));
  }
  fs::path path = fs::path(*text).lexically_normal();
  if (!path.is_absolute()) return std::unexpected(argument_error(call, key, "expected an absolute path"));
  // "/a/b/" and "/a/b" name the same entry; the scope sees one form.
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  if (!webshell::path_allowed(scopes, path.string())) return std::unexpected("forbidden path: " + path.string());
  return path;
}

// Reads a boolean from the `options` object of the call. A missing object, a missing key or a
// value of another type gives the fallback without an error, so {"recursive": 1} counts as not
// set.
bool option_flag(const CommandCall& call, const char* key, bool fallback) {
  auto options = call.args.find("options");
  if (options == call.args.end() || !options->is_object()) return fallback;
  auto it = options->find(key);
  return it != options->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string errno_failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return std::string(what) + " `" + path.string() + "`: " + ec.message();
}

// Open files of `open`, by resource id; bounded so a page cannot exhaust
// the process's descriptors.
struct OpenFiles {
  static constexpr std::size_t kLimit = 256;
  // Guards `fds` and `next`, which handlers and pool tasks may use at the same time.
  std::mutex mutex;
  std::map<std::uint64_t, int> fds;
  // Ids only count up, so the id of a closed file does not come to mean a file opened later.
  std::uint64_t next = 1;

  ~OpenFiles() {
    for (auto& [id, fd] : fds) ::close(fd);
  }
};

// Running watches by id. The map owns them, so clearing it stops the watches and waits for their
// threads.
struct Watches {
  std::mutex mutex;
  std::map<std::uint64_t, std::unique_ptr<plugins::FolderWatch>> active;
  std::uint64_t next = 1;
};

// Maps command names to handlers. A handler checks arguments and scope first and rejects the call
// at once if they fail; the file work then goes to answer_blocking as a lambda. These lambdas
// capture copies and the shared tables but not `this`, so they do not depend on the plugin still
// being alive. Members named open, read or stat hide the C functions, hence the `::` on those
// calls.
class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes& scopes) override {
    using Handler = void (FsPlugin::*)(AppHandle&, CommandCall&, const CommandScopes&);
    static const std::map<std::string, Handler, std::less<>> kCommands = {
        {"exists", &FsPlugin::exists},       {"mkdir", &FsPlugin::mkdir},
        {"open", &FsPlugin::open},           {"read", &FsPlugin::read},
        {"close", &FsPlugin::close},         {"read_dir", &FsPlugin::read_dir},
        {"read_file", &FsPlugin::read_file}, {"read_text_file", &FsPlugin::read_text_file},
        {"remove", &FsPlugin::remove},       {"rename", &FsPlugin::rename},
        {"stat", &FsPlugin::stat},           {"watch", &FsPlugin::watch},
        {"unwatch", &FsPlugin::unwatch},     {"write_text_file", &FsPlugin::write_text_file},
    };
    auto it = kCommands.find(command);
    if (it == kCommands.end()) return false;
    (this->*it->second)(app, call, scopes);
    return true;
  }

  void on_exit(AppHandle&) override {
    // Clearing joins the watch threads with the lock held. Their callbacks do not take this mutex,
    // so the join cannot wait on it.
    std::lock_guard lock(watches_->mutex);
    watches_->active.clear();
  }

 private:
  void exists(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    answer_blocking(call, [path = *path]() -> CommandResult {
      std::error_code ec;
      // An error, such as a parent folder that may not be searched, counts as not existing and
      // does not fail the command. A link to a missing target gives false too.
      return Json(fs::exists(path, ec));
    });
  }

  void mkdir(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    bool recursive = option_flag(call, "recursive", false);
    answer_blocking(call, [path = *path, recursive]() -> CommandResult {
      std::error_code ec;
      // A folder that exists already is fine for the recursive form but an EEXIST error for the
      // plain one, which also needs the parent to exist.
      if (recursive) {
        fs::create_directories(path, ec);
      } else if (::mkdir(path.c_str(), 0777) != 0) {
        ec = std::error_code(errno, std::generic_category());
      }
      if (ec) return CommandError{errno_failure("cannot create the folder", path, ec)};
      return Json(nullptr);
    });
  }

  void open(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    plugins::OpenFlags flags;
    flags.read = option_flag(call, "read", true);
    flags.write = option_flag(call, "write", false);
    flags.append = option_flag(call, "append", false);
    flags.truncate = option_flag(call, "truncate", false);
    flags.create = option_flag(call, "create", false);
    flags.create_new = option_flag(call, "createNew", false);
    answer_blocking(call, [files = files_, path = *path, flags]() -> CommandResult {
      auto fd = plugins::open_regular_file(path, flags);
      if (!fd) return CommandError{fd.error()};
      // The lock is taken only after the open, so a slow disk does not hold up other calls on open
      // files. That is why a file over the limit is already open here and must be closed again:
      // with 256 entries the next open gets the error.
      std::lock_guard lock(files->mutex);
      if (files->fds.size() >= OpenFiles::kLimit) {
        ::close(*fd);
        return CommandError{"too many open files; close some first"};
      }
      std::uint64_t id = files->next++;
      files->fds[id] = *fd;
      return Json(id);
    });
  }

  // The path was checked against the scope when the file was opened, so the id is enough here.
  void read(AppHandle&, CommandCall& call, const CommandScopes&) {
    auto rid = arg_optional_u64(call, "rid").value_or(std::nullopt);
    auto len = arg_optional_u64(call, "len").value_or(std::nullopt);
    if (!rid) return call.responder.reject(argument_error(call, "rid", "expected a resource id"));
    if (!len) return call.responder.reject(argument_error(call, "len", "expected a byte count"));
    // 16 << 20 is 16777216, so a request for 100000000 bytes gets at most 16 MiB and the page has
    // to call again for the rest.
    std::uint64_t count = std::min<std::uint64_t>(*len, std::uint64_t{16} << 20);
    answer_blocking(call, [files = files_, id = *rid, count]() -> CommandResult {
      int fd;
      {
        std::lock_guard lock(files->mutex);
        auto it = files->fds.find(id);
        if (it == files->fds.end()) return CommandError{"no open file with that resource id"};
        // The duplicate keeps the file open if the page closes the id during the read, so the
        // descriptor number cannot be reused for another file meanwhile. Both descriptors share
        // one file offset, which makes successive reads continue where the last one ended.
        fd = ::dup(it->second);
      }
      if (fd < 0) return CommandError{"cannot read the file"};
      Bytes out(count);
      ssize_t n;
      while ((n = ::read(fd, out.data(), out.size())) < 0 && errno == EINTR) {
      }
      ::close(fd);
      if (n < 0) return CommandError{std::string("cannot read the file: ") + norvo::error_text(errno)};
      // A read may return less than asked; for a nonzero `len` an empty result means the end of
      // the file.
      out.resize(static_cast<std::size_t>(n));
      return out;
    });
  }

  // Answered directly in the handler, without the pool. A read under way works on its own
  // duplicate and is not disturbed.
  void close(AppHandle&, CommandCall& call, const CommandScopes&) {
    auto rid = arg_optional_u64(call, "rid").value_or(std::nullopt);
    if (!rid) return call.responder.reject(argument_error(call, "rid", "expected a resource id"));
    std::lock_guard lock(files_->mutex);
    auto it = files_->fds.find(*rid);
    if (it == files_->fds.end()) return call.responder.reject("no open file with that resource id");
    ::close(it->second);
    files_->fds.erase(it);
    call.responder.resolve(nullptr);
  }

  void read_dir(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    answer_blocking(call, [path = *path]() -> CommandResult {
      auto entries = plugins::list_dir(path);
      if (!entries) return CommandError{entries.error()};
      return std::move(*entries);
    });
  }

  void read_file(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    answer_blocking(call, [path = *path]() -> CommandResult {
      auto bytes = plugins::read_regular_file(path);
      if (!bytes) return CommandError{bytes.error()};
      return std::move(*bytes);
    });
  }

  void read_text_file(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    answer_blocking(call, [path = *path]() -> CommandResult {
      // Text has a lower limit than read_file: 512 << 20 is 536870912 bytes. The bytes pass
      // through utf8_lossy because a JSON string must be valid UTF-8 and a file can hold anything.
      auto bytes = plugins::read_regular_file(path, std::uint64_t{512} << 20);
      if (!bytes) return CommandError{bytes.error()};
      return Json(plugins::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    });
  }

  void remove(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    // Only the root is its own parent: "/" gives "/", while "/a" gives "/", which differs from it.
    if (path->parent_path() == *path) return call.responder.reject("refusing to remove the root folder");
    bool recursive = option_flag(call, "recursive", false);
    answer_blocking(call, [path = *path, recursive]() -> CommandResult {
      std::error_code ec;
      // A missing path is no error for either function: remove_all counts 0 and remove returns
      // false, so the check on `removed` turns that into one. `ec` is tested first because
      // remove_all returns a huge count on failure. Without `recursive`, a folder must be empty.
      bool removed = recursive ? fs::remove_all(path, ec) > 0 : fs::remove(path, ec);
      if (ec) return CommandError{errno_failure("cannot remove", path, ec)};
      if (!removed) return CommandError{"cannot remove `" + path.string() + "`: no such file or folder"};
      return Json(nullptr);
    });
  }

  void rename(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto from = scoped_path(call, "oldPath", scopes);
    if (!from) return call.responder.reject(from.error());
    auto to = scoped_path(call, "newPath", scopes);
    if (!to) return call.responder.reject(to.error());
    bool no_replace = option_flag(call, "noReplace", false);
    answer_blocking(call, [from = *from, to = *to, no_replace]() -> CommandResult {
      if (no_replace) {
        // Fails with EEXIST instead of replacing a file that appeared under
        // the new name after the caller chose it.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
          // Saved first, since building the message could change errno.
          int error = errno;
          std::string reason = error == EEXIST ? "the target already exists" : std::generic_category().message(error);
          return CommandError{"cannot rename `" + from.string() + "` to `" + to.string() + "`: " + reason};
        }
        return Json(nullptr);
      }
      // rename(2) replaces the target in one step, which the front end's
      // write-then-rename saves rely on.
      if (::rename(from.c_str(), to.c_str()) != 0) {
        return CommandError{"cannot rename `" + from.string() + "` to `" + to.string() +
                            "`: " + norvo::error_text(errno)};
      }
      return Json(nullptr);
    });
  }

  void stat(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    answer_blocking(call, [path = *path]() -> CommandResult {
      auto info = plugins::stat_path(path);
      if (!info) return CommandError{info.error()};
      return std::move(*info);
    });
  }

  void write_text_file(AppHandle&, CommandCall& call, const CommandScopes& scopes) {
    auto path = scoped_path(call, "path", scopes);
    if (!path) return call.responder.reject(path.error());
    auto contents = arg_string(call, "contents");
    if (!contents) return call.responder.reject(contents.error());
    bool append = option_flag(call, "append", false);
    // Unlike `open`, a missing file is created by default; the page has to pass false to prevent
    // it.
    bool create = option_flag(call, "create", true);
    answer_blocking(call, [path = *path, data = std::move(*contents), append, create]() -> CommandResult {
      auto written = plugins::write_regular_file(path, data, append, create);
      if (!written) return CommandError{written.error()};
      return Json(nullptr);
    });
  }

  void watch(AppHandle& app, CommandCall& call, const CommandScopes& scopes) {
    auto channel = arg_channel(app, call, "onEvent");
    if (!channel) return call.responder.reject(channel.error());
    auto paths = call.args.find("paths");
    if (paths == call.args.end() || !paths->is_array() || paths->empty() || paths->size() > 64) {
      return call.responder.reject(argument_error(call, "paths", "expected a list of 1 to 64 paths"));
    }
    std::vector<fs::path> roots;
    for (const auto& p : *paths) {
      // scoped_path reads a named argument, so each entry is wrapped in a small call of its own
      // that keeps the command name for error messages. One refused path rejects the whole request
      // before any watch is set.
      CommandCall one;
      one.name = call.name;
      one.args = {{"paths", p}};
      auto path = scoped_path(one, "paths", scopes);
      if (!path) return call.responder.reject(path.error());
      roots.push_back(*path);
    }
    plugins::FolderWatchOptions options;
    options.recursive = option_flag(call, "recursive", false);
    if (auto opts = call.args.find("options"); opts != call.args.end() && opts->is_object()) {
      if (auto delay = opts->find("delayMs"); delay != opts->end() && delay->is_number_unsigned()) {
        // The delay is capped at one hour: 7200000 becomes 3600000. Taking the minimum while still
        // unsigned keeps a huge value from overflowing the signed milliseconds. Values of other
        // types leave the delay at 0.
        options.debounce = std::chrono::milliseconds(std::min<std::uint64_t>(delay->get<std::uint64_t>(), 3600000));
      }
    }
    answer_blocking(call,
                    [watches = watches_, roots = std::move(roots), options,
                     events = std::move(*channel)]() mutable -> CommandResult {
                      // The callback runs on the watch thread with its own copy of the channel.
                      // That thread is already running when this returns, so the first change can
                      // be sent before the watch id is.
                      auto watch = plugins::FolderWatch::start(
                          std::move(roots), options, [events](const std::vector<std::string>& changed) {
                            Json list = Json::array();
                            for (auto& p : changed) list.push_back(plugins::utf8_lossy(p));
                            events.send({{"type", "change"}, {"paths", std::move(list)}});
                          });
                      if (!watch) return CommandError{watch.error()};
                      // Locked only now, since setting watches on a large tree can take long.
                      std::lock_guard lock(watches->mutex);
                      std::uint64_t rid = watches->next++;
                      watches->active[rid] = std::move(*watch);
                      return Json(rid);
                    });
  }

  void unwatch(AppHandle&, CommandCall& call, const CommandScopes&) {
    auto rid = arg_optional_u64(call, "rid").value_or(std::nullopt);
    if (!rid) return call.responder.reject(argument_error(call, "rid", "expected a watch id"));
    answer_blocking(call, [watches = watches_, id = *rid]() -> CommandResult {
      std::unique_ptr<plugins::FolderWatch> stopped;
      {
        std::lock_guard lock(watches->mutex);
        auto it = watches->active.find(id);
        if (it == watches->active.end()) return CommandError{"no watch with that id"};
        // Once moved out of the map the id is unknown, so a second unwatch gets an error instead
        // of stopping it twice. The result is returned after the join, so no callback runs later
        // than that.
        stopped = std::move(it->second);
        watches->active.erase(it);
      }
      // Stopping joins the watch thread, which happens outside the lock.
      stopped.reset();
      return Json(nullptr);
    });
  }

  std::shared_ptr<OpenFiles> files_ = std::make_shared<OpenFiles>();
  std::shared_ptr<Watches> watches_ = std::make_shared<Watches>();
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace webshell
