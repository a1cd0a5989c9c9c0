#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/presets.hpp"
#include "norvo/sidecar/storage.hpp"

namespace norvo::sidecar::presets {

namespace {

// The whole library is returned by "list", and the host refuses answers
// above 2 MiB, so the library stays below that with room for the envelope.
constexpr std::size_t kMaxStoreBytes = 1900000;

// Two preset processes may run at once (the host starts one per request);
// an advisory lock beside the store keeps their read-modify-write apart.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& store) {
    std::filesystem::path lock_path = store;
    lock_path += ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::expected<Json, std::string> load(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return Json::array();
  auto document = read_json_file(file, 4 * kMaxStoreBytes);
  if (!document || !document->is_object() || !(*document)["presets"].is_array()) {
    // A damaged library is left as it is rather than replaced, so nothing
    // the person saved is lost by the next save.
    return std::unexpected("The preset library could not be read. Move " + file.string() +
                           " aside to start a new library.");
  }
  return (*document)["presets"];
}

}  // namespace

std::filesystem::path default_store_file() { return suite_data_dir() / "presets" / "presets.json"; }

PresetStore::PresetStore(std::filesystem::path file) : file_(std::move(file)) {}

std::expected<Json, std::string> PresetStore::list() const { return load(file_); }

std::expected<Json, std::string> PresetStore::save(const Json& preset) {
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return std::unexpected("Could not create the preset folder " + file_.parent_path().string() + ".");
  StoreLock lock(file_);
  if (!lock.held()) return std::unexpected(std::string("The preset library is in use. Try again."));
  auto presets = load(file_);
  if (!presets) return std::unexpected(presets.error());
  bool replaced = false;
  for (auto& existing : *presets) {
    if (existing.is_object() && Json(existing.value("id", "")) == preset["id"]) {
      existing = preset;
      replaced = true;
    }
  }
  if (!replaced) presets->push_back(preset);
  std::string text =
      norvo::to_compact_json(Json{{"kind", "norvo-suite-presets"}, {"schemaVersion", 1}, {"presets", *presets}});
  if (text.size() > kMaxStoreBytes) {
    return std::unexpected(
        std::string("The preset library is full. Export and remove presets you no longer use before saving more."));
  }
  if (auto written = write_file_atomically(file_, text); !written) return std::unexpected(written.error());
  return preset;
}

}  // namespace norvo::sidecar::presets
