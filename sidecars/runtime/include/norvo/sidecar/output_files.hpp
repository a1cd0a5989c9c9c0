#pragma once
// What every module's batch does with files on disk: walking source folders
// (past the folders nobody means to convert) and committing a finished
// output from its hidden temporary name to its final one.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace norvo::sidecar {

// Folders nobody means to convert: version-control data, trash and system
// folders. Hidden folders count too.
bool is_junk_directory(const std::string& name);

// Every regular file below `root` that `accepts` takes, sorted. Hidden files
// (a running conversion's unfinished outputs among them) are never listed;
// symbolic links to folders are not followed, so a link loop cannot trap the
// walk. `skip_folder` may leave out further folders (by full path).
// `on_progress` is called now and then with the number found so far.
std::vector<std::string> walk_folder(const std::filesystem::path& root,
                                     const std::function<bool(const std::filesystem::path&)>& accepts,
                                     bool skip_junk_directories,
                                     const std::function<void(std::size_t)>& on_progress = {},
                                     const std::function<bool(const std::filesystem::path&)>& skip_folder = {});

// `path` itself when it exists, else its nearest existing parent: the folder
// whose volume an output folder not made yet will be written to.
std::filesystem::path nearest_existing(std::filesystem::path path);

struct CommitOutcome {
  int error = 0;                 // errno of the failed rename, 0 on success
  std::filesystem::path output;  // the name the file took
};

// Moves `temp` to `output`. With `may_replace` false an existing file is
// never replaced; `next_name` (when given) then names the next candidate, so
// a taken name moves on to a free one. The no-replace rename makes the check
// and the commit one step, so two workers cannot claim the same name.
CommitOutcome commit_output(const std::filesystem::path& temp, const std::filesystem::path& output, bool may_replace,
                            const std::function<std::filesystem::path(const std::filesystem::path&)>& next_name = {});

// How a module names the copies it puts beside a taken file:
// "<stem><open><n><close><extension>", e.g. "photo (2).jpg" or
// "song-copy(1).flac". `first` is the number the first copy gets; the
// extensions in `whole_extensions` stay whole (".opus.ogg"), others are the
// last dot's.
struct CopyNumbering {
  std::string open = " (";
  std::string close = ")";
  int first = 1;
  std::vector<std::string> whole_extensions = {};
};

// `file_name` with copy number `n`.
std::string numbered_copy_name(const std::string& file_name, int n, const CopyNumbering& numbering);

// The copy of `output` that names nothing on disk yet (a dangling link counts
// as taken) and that `taken` does not claim. A name already numbered this way
// counts on from its number: "photo (2).jpg" leads to "photo (3).jpg" first.
std::string next_free_copy_path(const std::string& output, const CopyNumbering& numbering,
                                const std::function<bool(const std::string&)>& taken = {});

}  // namespace norvo::sidecar
