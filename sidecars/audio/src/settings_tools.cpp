/*
 * Adds command handlers that keep named convert presets in a JSON file and answer requests for
 * helper tools and soundfonts. Presets are read again from disk instead of cached; save and remove
 * hold StoreLock from the read to the write, so two processes do not undo each other's changes,
 * while list reads without it. Of the install requests, just the soundfont import changes
 * anything: it takes the newest soundfont in the downloads folder, checks its header, copies it
 * under a temporary name, moves it into place without replacing a file and returns a fresh
 * preflight report.
 */
#include "norvo/audio_module/settings_tools.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/midi.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/common/env.hpp"
#include "norvo/common/error_text.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using sidecar::CommandContext;
using sidecar::CommandResult;

namespace {

constexpr std::size_t kMaxStoreBytes = 4u << 20;
constexpr std::size_t kMaxPresets = 500;
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxFolderBytes = 4096;

// ---------------------------------------------------------------------------
// Saved convert presets

// The settings a preset keeps, each with the JSON type it must have; any
// other member of the request is dropped.
bool keeps_setting(const std::string& key, const Json& value) {
  if (key == "dedupeInputs" || key == "savePlayableValidationFailures") return value.is_boolean();
  if (key == "defaultConflictPolicy" || key == "defaultSelfConvertPolicy") {
    return value.is_string() && value.get<std::string>().size() <= 32;
  }
  if (key == "convertWorkerCpuPercent") return value.is_number();
  if (key == "defaultOutputDir") return value.is_string() && value.get<std::string>().size() <= kMaxFolderBytes;
  return false;
}

// Runs both when a preset is saved and when it is loaded, so a store edited by hand passes the
// same filter. Members with the wrong type disappear without an error.
Json kept_settings(const Json& settings) {
  Json kept = Json::object();
  if (!settings.is_object()) return kept;
  for (const auto& [key, value] : settings.items()) {
    if (keeps_setting(key, value)) kept[key] = value;
  }
  return kept;
}

// Checks the shape of the id, not whether such a format exists: m4a-alac passes, MP3 fails for its
// capitals.
bool is_format_id(const std::string& format) {
  return !format.empty() && format.size() <= 32 && std::all_of(format.begin(), format.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool has_control_characters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of an accented letter in UTF-8 are negative and would pass
    // for control characters without the cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Touches A to Z alone, so UTF-8 bytes stay intact and the locale has no say; names that differ in
// the case of an accented letter stay different.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string iso_now() {
  auto now = std::chrono::system_clock::now();
  // One count of milliseconds gives both parts, so they cannot disagree: 1500 after the epoch
  // becomes 1970-01-01T00:00:01.500Z.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

// Eight random bytes become 16 hex digits, high half first, so 0xaf adds a and then f. If no
// random bytes can be had, a steady clock reading takes their place.
std::string new_preset_id() {
  static const char* const kHex = "0123456789abcdef";
  std::string id = "preset-";
  auto bytes = norvo::random_bytes(8);
  if (!bytes) {
    return id + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  for (auto byte : *bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0xf];
  }
  return id;
}

// Two module processes may run at once (the window's and an automation
// one); an advisory lock beside the store keeps their read-modify-write
// apart.
class StoreLock {
 public:
  // Blocks until another holder lets go. flock belongs to the open file description, so two locks
  // taken in one process also exclude each other. O_CLOEXEC keeps a child program from inheriting
  // the descriptor and with it the lock.
  explicit StoreLock(const fs::path& store) {
    fs::path lock_path = store;
    lock_path += ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    // Closing drops the lock. The lock file stays, because removing it could let one process lock
    // the old file and another a new one of the same name.
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class SavedPresets {
 public:
  explicit SavedPresets(fs::path file) : file_(std::move(file)) {}

  CommandResult list() const {
    auto presets = load();
    if (!presets) return std::unexpected(presets.error());
    return Json{{"presets", *presets}, {"storagePath", file_.string()}};
  }

  CommandResult save(const Json& payload) {
    std::string name = trimmed(text_of(payload, "name"));
    if (name.empty()) return std::unexpected(std::string("Enter a name for this preset."));
    if (name.size() > kMaxNameBytes || has_control_characters(name)) {
      return std::unexpected("Preset names are at most " + std::to_string(kMaxNameBytes) +
                             " bytes long, on one line. Choose a shorter name.");
    }
    std::string format = text_of(payload, "outputFormat", "mp3");
    if (!is_format_id(format))
      return std::unexpected(std::string("The preset's output format is not one the module knows."));
    // Settings of the wrong type are refused, while unknown members inside an object are dropped
    // later by kept_settings. The contains test has to come first, because [] on a const object
    // needs the key to exist.
    if (payload.contains("settings") && !payload["settings"].is_object()) {
      return std::unexpected(std::string("The preset's settings must be an object of convert settings."));
    }
    // Taken before load and held until the function returns. A lock around the write alone would
    // let two saves start from the same list, and the later one would drop the other's preset.
    StoreLock lock(file_);
    if (!lock.held()) return std::unexpected(std::string("The saved presets are in use. Try again."));
    auto presets = load();
    if (!presets) return std::unexpected(presets.error());
    Json preset{{"id", new_preset_id()},
                {"name", name},
                {"outputFormat", format},
                {"settings", kept_settings(payload.value("settings", Json::object()))},
                {"updatedAt", iso_now()}};
    // Saving under a name already used updates that preset in place.
    bool replaced = false;
    for (auto& existing : *presets) {
      if (lower_ascii(existing.value("name", "")) == lower_ascii(name)) {
        // Saving rock over Rock therefore updates it: the preset keeps its id and takes the new
        // spelling.
        preset["id"] = existing.value("id", preset["id"].get<std::string>());
        existing = preset;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // The limit applies to additions, so a full list of 500 still allows updates.
      if (presets->size() >= kMaxPresets) {
        return std::unexpected("You have " + std::to_string(kMaxPresets) +
                               " saved presets. Delete some before saving more.");
      }
      presets->push_back(preset);
    }
    if (auto written = store(*presets); !written) return std::unexpected(written.error());
    return Json{{"preset", preset}};
  }

  // An unknown id is not an error: the answer says deleted is false and the file is not written.
  CommandResult remove(const Json& payload) {
    std::string id = text_of(payload, "id");
    if (id.empty()) return std::unexpected(std::string("Choose a saved preset to delete."));
    StoreLock lock(file_);
    if (!lock.held()) return std::unexpected(std::string("The saved presets are in use. Try again."));
    auto presets = load();
    if (!presets) return std::unexpected(presets.error());
    auto before = presets->size();
    auto& list = presets->get_ref<Json::array_t&>();
    std::erase_if(list, [&](const Json& preset) { return preset.value("id", "") == id; });
    bool deleted = list.size() != before;
    if (deleted) {
      if (auto written = store(*presets); !written) return std::unexpected(written.error());
    }
    return Json{{"deleted", deleted}, {"id", id}};
  }

 private:
  std::expected<Json, std::string> load() const {
    std::error_code error;
    // No file yet means an empty list, not an error; a file that exists but cannot be understood
    // is refused below.
    if (!fs::exists(file_, error)) return Json::array();
    auto document = sidecar::read_json_file(file_, kMaxStoreBytes);
    // The order matters: [] on a missing key adds null, which fails the array test, but on a
    // document that is not an object it could throw.
    if (!document || !document->is_object() || !(*document)["presets"].is_array()) {
      // A damaged store is left as it is rather than replaced, so nothing the
      // person saved is lost by the next save.
      return std::unexpected("The saved presets could not be read. Move " + file_.string() +
                             " aside to start a new list.");
    }
    Json presets = Json::array();
    for (const auto& preset : (*document)["presets"]) {
      // Entries without these four strings are passed over. The name and id lookups in save and
      // remove rely on that, since value with a string default throws when the member has another
      // type.
      if (preset.is_object() && preset.value("id", Json()).is_string() && preset.value("name", Json()).is_string() &&
          preset.value("outputFormat", Json()).is_string() && preset.value("updatedAt", Json()).is_string()) {
        Json row = preset;
        row["settings"] = kept_settings(preset.value("settings", Json::object()));
        presets.push_back(std::move(row));
      }
    }
    return presets;
  }

  std::expected<void, std::string> store(const Json& presets) const {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) return std::unexpected("Could not create the folder " + file_.parent_path().string() + ".");
    return sidecar::write_file_atomically(file_, norvo::to_compact_json(Json{{"version", 1}, {"presets", presets}}));
  }

  fs::path file_;
};

// ---------------------------------------------------------------------------
// Background tools

const char* const kFluidsynthWindowsOnly =
    "FluidSynth is downloaded only on Windows. Here MIDI files are played by the FluidSynth library that comes with "
    "Norvo Suite; for the fluidsynth program too, install the fluidsynth package with your package manager (for "
    "example sudo apt install fluidsynth).";

std::string package_sentence(const std::string& tool, const std::string& package) {
  return "On Linux " + tool + " comes from your system's packages: install the " + package +
         " package with your package manager (for example sudo apt install " + package + "), then press Refresh.";
}

// Matches at the start of the line, so a commented-out line gives nothing. A line
// XDG_DOWNLOAD_DIR="$HOME/Downloads" yields $HOME/Downloads, and empty quotes yield an empty
// string, not a missing value.
std::optional<std::string> quoted_value(const std::string& line, const std::string& key) {
  if (line.rfind(key + "=", 0) != 0) return std::nullopt;
  std::string value = trimmed(line.substr(key.size() + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Whether the file begins as a SoundFont does: a RIFF chunk of form "sfbk".
bool has_soundfont_header(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // Bytes 0 to 3 name the container, 4 to 7 hold a length that is not checked, 8 to 11 the form. A
  // file under 12 bytes fails the read.
  char head[12] = {};
  if (!file.read(head, sizeof head)) return false;
  return std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == "sfbk";
}

bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // Comparing sizes first spares reading two large files that cannot be equal.
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(1 << 16), y(1 << 16);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    // The last block is usually short, so gcount, not the buffer size, limits the comparison; the
    // rest of the buffer is left from the read before.
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  // Tells a finished comparison from one cut short by a read error.
  return left.eof() && right.eof();
}

// The newest regular .sf2 or .sf3 file directly in the folder.
std::optional<fs::path> newest_soundfont(const fs::path& folder) {
  std::error_code error;
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, error)) {
    std::string ext = lower_extension(entry.path());
    std::error_code entry_error;
    if ((ext != ".sf2" && ext != ".sf3") || !entry.is_regular_file(entry_error)) continue;
    auto time = entry.last_write_time(entry_error);
    if (entry_error) continue;
    // Equal times go to the path that sorts first, so the result does not depend on directory
    // order.
    if (!best || time > best_time || (time == best_time && entry.path() < *best)) {
      best = entry.path();
      best_time = time;
    }
  }
  return best;
}

// Puts `temp` at `target` unless something is there already.
bool move_without_overwrite(const fs::path& temp, const fs::path& target) {
  // The kernel checks and moves in one step, so a file that appears after the caller's own check
  // is not replaced.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // The caller reads errno after a false result, so nothing that could change it may run before
  // the return.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link never replaces a file.
  if (::link(temp.c_str(), target.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

CommandResult import_soundfont(const PreflightReport& preflight) {
  fs::path downloads = downloads_dir();
  auto found = newest_soundfont(downloads);
  if (!found) {
    return std::unexpected("No .sf2 or .sf3 soundfont was found in " + downloads.string() +
                           ". Download one there, then press Import from Downloads again.");
  }
  std::string name = found->filename().string();
  if (!has_soundfont_header(*found)) {
    return std::unexpected("“" + name + "” in " + downloads.string() +
                           " is not a SoundFont file (it lacks the RIFF “sfbk” header), so it was not imported.");
  }
  // Taken from the listing, so the file lands in the folder list_soundfont_kits searches.
  fs::path folder = list_soundfont_kits()["userSoundfontsDir"].get<std::string>();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected("Could not create the soundfonts folder " + folder.string() + ".");
  fs::path target = folder / name;
  // Used for a name found taken before the copy and for one taken while the copy ran. Equal
  // content counts as success, so importing the same file twice gives no error.
  auto already = [&]() -> CommandResult {
    if (same_content(*found, target)) {
      auto report = preflight(Json::object());
      if (!report) return std::unexpected(report.error());
      return Json{{"message", "“" + name + "” is already in your soundfonts folder."}, {"preflight", *report}};
    }
    return std::unexpected("A different soundfont named “" + name + "” is already in " + folder.string() +
                           ". Rename the file in Downloads and import it again.");
  };
  if (fs::exists(target, error)) return already();

  auto& names = sidecar::TempNames::instance();
  // Beside the target means on the same file system, which both rename and link need.
  fs::path temp = names.beside(target, ".part");
  bool copied = fs::copy_file(*found, temp, fs::copy_options::none, error);
  if (!copied || error) {
    names.discard(temp);
    return std::unexpected("Could not copy “" + name + "” into " + folder.string() + ": " + error.message() + ".");
  }
  if (!move_without_overwrite(temp, target)) {
    // Cleaning up may change errno, so it is saved first.
    int saved = errno;
    names.discard(temp);
    if (saved == EEXIST) return already();
    return std::unexpected("Could not copy “" + name + "” into " + folder.string() + ": " + norvo::error_text(saved) +
                           ".");
  }
  names.release(temp);
  auto report = preflight(Json::object());
  if (!report) return std::unexpected(report.error());
  return Json{{"message", "Imported “" + name + "” into your soundfonts folder."}, {"preflight", *report}};
}

// Tools that come from packages are answered with an error, not a result, because nothing was
// installed.
CommandResult install_tool(const Json& payload, const PreflightReport& preflight) {
  std::string tool = text_of(payload, "tool");
  if (tool == "soundfont") return import_soundfont(preflight);
  if (tool == "ffmpeg" || tool == "ffprobe") return std::unexpected(package_sentence("FFmpeg", "ffmpeg"));
  if (tool == "fpcalc") return std::unexpected(package_sentence("fpcalc", "libchromaprint-tools"));
  if (tool == "fluidsynth") return std::unexpected(package_sentence("FluidSynth", "fluidsynth"));
  if (tool == "7z") return std::unexpected(package_sentence("7-Zip", "7zip"));
  if (tool == "cdda2wav" || tool == "makemkvcon") {
    return std::unexpected("Disc ripping is not offered on Linux in this version, so " + tool + " is not needed.");
  }
  return std::unexpected(std::string("Choose one of the listed tools to install."));
}

CommandResult install_soundfont(const Json& payload) {
  std::string catalog = text_of(payload, "catalogId", "fluidr3-gm");
  if (catalog != "fluidr3-gm") return std::unexpected(std::string("That soundfont is not one the module offers."));
  Json kits = list_soundfont_kits();
  for (const auto& kit : kits["bundled"]) {
    // The name is the file name without its extension, so FluidR3_GM.sf2 matches; the catalog id
    // is written with a hyphen and cannot be compared directly.
    if (lower_ascii(kit.value("name", "")) == "fluidr3_gm") {
      return Json{{"message", "The FluidR3 GM soundfont is installed with the system (fluid-soundfont-gm) at " +
                                  kit.value("path", "") + ". Nothing needs downloading."}};
    }
  }
  return std::unexpected(
      "This version downloads no soundfont. Install the fluid-soundfont-gm package with your "
      "package manager (for example sudo apt install fluid-soundfont-gm), or put any .sf2 "
      "soundfont in " +
      kits["userSoundfontsDir"].get<std::string>() + ", then press Refresh.");
}

}  // namespace

// The first usable XDG_DOWNLOAD_DIR line wins. Without the file, getline fails at once and
// Downloads below the home folder is returned.
fs::path downloads_dir() {
  fs::path home = norvo::env_nonempty("HOME").value_or("/");
  fs::path config = norvo::env_nonempty("XDG_CONFIG_HOME").value_or((home / ".config").string());
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    auto value = quoted_value(trimmed(line), "XDG_DOWNLOAD_DIR");
    if (!value) continue;
    std::string folder = *value;
    // $HOME has 5 characters, so with home /home/me the value $HOME/Music becomes /home/me/Music.
    if (folder.rfind("$HOME", 0) == 0) folder = home.string() + folder.substr(5);
    // A value equal to home is passed over, or the import would search the home folder itself.
    if (!folder.empty() && folder.front() == '/' && fs::path(folder) != home) return fs::path(folder);
  }
  return home / "Downloads";
}

void add_settings_commands(std::map<std::string, sidecar::CommandHandler>& commands, const fs::path& state_dir,
                           const PreflightReport& preflight) {
  // The handlers outlive this function, so the three preset commands share ownership of one
  // object; preflight is copied into its handler for the same reason.
  auto presets = std::make_shared<SavedPresets>(state_dir / "saved-presets.json");
  commands["list_saved_presets"] = [presets](const Json&, CommandContext&) { return presets->list(); };
  commands["save_preset"] = [presets](const Json& p, CommandContext&) { return presets->save(p); };
  commands["delete_preset"] = [presets](const Json& p, CommandContext&) { return presets->remove(p); };
  commands["install_tool_from_downloads"] = [preflight](const Json& p, CommandContext&) {
    return install_tool(p, preflight);
  };
  commands["download_and_install_soundfont"] = [](const Json& p, CommandContext&) { return install_soundfont(p); };
  commands["download_and_install_fluidsynth"] = [](const Json&, CommandContext&) -> CommandResult {
    return std::unexpected(std::string(kFluidsynthWindowsOnly));
  };
}

}  // namespace norvo::audio_module
