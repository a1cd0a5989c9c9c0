/*
 * Finds the soundfonts installed on the machine and renders a MIDI file through FluidSynth as raw
 * stereo float samples at 44100 Hz. The kit listing is read from disk on each call and feeds both
 * the installed check and the resolver, which accepts just the paths in that listing. Rendering
 * sets up a synth and a player, then writes blocks to a descriptor that it does not close, first
 * while the player runs and then through the release tail.
 */
#include "norvo/audio_module/midi.hpp"

#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/common/env.hpp"
#include "norvo/sidecar/storage.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr int kRate = 44100;
// One block is about 93 ms of sound (4096 / 44100), which is also how much passes between two
// looks at the stop flag.
constexpr int kBlockFrames = 4096;
// After the last note the release tail plays until it falls silent, but
// never longer than this.
constexpr int kMaxTailSeconds = 10;
constexpr float kSilence = 1e-4f;

// A folder that is missing or cannot be opened adds no kits, because the error code form of the
// iterator then starts at its end. The seen set is shared between calls, so a kit reachable from
// two folders stays in the list that was filled first.
void list_kits(const fs::path& folder, const std::string& source, Json& into, std::set<fs::path>& seen) {
  std::error_code error;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string ext = lower_extension(entry.path());
    if ((ext == ".sf2" || ext == ".sf3") && entry.is_regular_file(error)) found.push_back(entry.path());
  }
  // Directory order is unspecified, and the first kit listed is the default in resolve_soundfont.
  std::sort(found.begin(), found.end());
  for (const auto& path : found) {
    // Symlinks are followed first, so default.sf2 pointing at FluidR3_GM.sf2 gives one kit, under
    // the target's name.
    fs::path real = fs::canonical(path, error);
    if (error || !seen.insert(real).second) continue;
    into.push_back({{"id", source + ":" + real.filename().string()},
                    {"name", real.stem().string()},
                    {"path", real.string()},
                    {"sizeBytes", fs::file_size(real, error)},
                    {"source", source}});
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    // A signal before any byte was written is no failure, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void quiet_log(int, const char*, void*) {}

struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  // The player uses the synth and the synth uses the settings, so they go in reverse order of
  // creation; null members cover a setup that stopped halfway.
  ~Synth() {
    if (player) delete_fluid_player(player);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

}  // namespace

Json list_soundfont_kits() {
  Json bundled = Json::array();
  std::set<fs::path> seen;
  if (auto resources = norvo::env_nonempty("NORVO_RESOURCE_DIR"))
    list_kits(fs::path(*resources) / "soundfonts", "bundled", bundled, seen);
  std::vector<fs::path> system_dirs = {"/usr/share/sounds/sf2", "/usr/share/sounds/sf3"};
#ifdef NORVO_AUDIO_TEST_OVERRIDES
  if (auto dir = norvo::env_nonempty("NORVO_TEST_SYSTEM_SOUNDFONT_DIR")) system_dirs = {*dir};
#endif
  for (const auto& dir : system_dirs) list_kits(dir, "bundled", bundled, seen);
  fs::path user_dir = sidecar::suite_data_dir() / "soundfonts";
  Json user = Json::array();
  list_kits(user_dir, "user", user, seen);
  return Json{{"bundled", bundled}, {"user", user}, {"userSoundfontsDir", user_dir.string()}};
}

bool soundfont_installed() {
  Json kits = list_soundfont_kits();
  return !kits["bundled"].empty() || !kits["user"].empty();
}

std::expected<std::string, std::string> resolve_soundfont(const std::string& requested) {
  Json kits = list_soundfont_kits();
  std::vector<std::string> paths;
  for (const char* list : {"bundled", "user"}) {
    for (const auto& kit : kits[list]) paths.push_back(kit["path"]);
  }
  if (paths.empty()) {
    return std::unexpected(
        "No soundfont is installed, so MIDI files cannot be played or converted. Install one (\"apt install "
        "fluid-soundfont-gm\") or put an .sf2 soundfont in " +
        kits["userSoundfontsDir"].get<std::string>() + ".");
  }
  if (requested.empty()) return paths.front();
  std::error_code error;
  // Listed paths are canonical, so the request has to be made canonical before it can match.
  fs::path real = fs::canonical(requested, error);
  if (!error && std::find(paths.begin(), paths.end(), real.string()) != paths.end()) return real.string();
  return std::unexpected(
      std::string("The chosen soundfont is not one of the installed soundfonts. Choose another kit."));
}

MidiSettings midi_settings_from(const Json& item, const Json& run_context) {
  const Json* source = nullptr;
  if (item.is_object() && item.contains("midi") && item["midi"].is_object()) {
    // The item's own settings replace the run's as a whole: an item that sets just a gain does not
    // take the run's soundfont.
    source = &item["midi"];
  } else if (run_context.is_object() && run_context.contains("midiSettings") &&
             run_context["midiSettings"].is_object()) {
    source = &run_context["midiSettings"];
  }
  MidiSettings settings;
  if (source) {
    settings.soundfont_path = text_of(*source, "soundfontPath");
    settings.gain = std::clamp(number_of(*source, "gain", 0.5), 0.0, 10.0);
  }
  return settings;
}

std::expected<void, std::string> render_midi(const std::string& midi_file, const std::string& soundfont, double gain,
                                             int fd, const std::atomic<bool>* stop) {
  // FluidSynth's log functions are process-wide, so a static initialiser replaces them once,
  // before the first call that might log.
  static const bool quieted = [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, quiet_log, nullptr);
    return true;
  }();
  (void)quieted;
  if (!fluid_is_midifile(midi_file.c_str()))
    return std::unexpected(std::string("The file is not a readable MIDI file."));
  Synth s;
  s.settings = new_fluid_settings();
  if (!s.settings) return std::unexpected(std::string("FluidSynth could not be started."));
  fluid_settings_setnum(s.settings, "synth.sample-rate", kRate);
  fluid_settings_setnum(s.settings, "synth.gain", std::clamp(gain, 0.0, 10.0));
  // Playback time advances with the samples rendered instead of the clock, so a song is rendered
  // as fast as the reader takes it.
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  fluid_settings_setint(s.settings, "synth.lock-memory", 0);
  fluid_settings_setint(s.settings, "synth.threadsafe-api", 0);
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth) return std::unexpected(std::string("FluidSynth could not be started."));
  if (fluid_synth_sfload(s.synth, soundfont.c_str(), 1) == FLUID_FAILED) {
    return std::unexpected("The soundfont could not be loaded: " + fs::path(soundfont).filename().string());
  }
  s.player = new_fluid_player(s.synth);
  if (!s.player || fluid_player_add(s.player, midi_file.c_str()) != FLUID_OK ||
      fluid_player_play(s.player) != FLUID_OK) {
    return std::unexpected(std::string("The MIDI file could not be played."));
  }
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * 2);
  auto render = [&]() -> bool {
    float* data = block.data();
    // Left starts at 0 and right at 1, both with a step of 2, which interleaves the channels in
    // one buffer of 8192 floats.
    if (fluid_synth_write_float(s.synth, kBlockFrames, data, 0, 2, data, 1, 2) != FLUID_OK) return false;
    return write_all(fd, reinterpret_cast<const char*>(data), block.size() * sizeof(float));
  };
  while (fluid_player_get_status(s.player) == FLUID_PLAYER_PLAYING) {
    if (stop && stop->load()) return {};
    if (!render()) return {};
  }
  for (int frames = 0; frames < kMaxTailSeconds * kRate; frames += kBlockFrames) {
    if (stop && stop->load()) return {};
    if (!render()) return {};
    float peak = 0;
    for (float sample : block) peak = std::max(peak, std::abs(sample));
    // The quiet block has been written by now, so a tail that is not interrupted has at least one
    // block and at most 108 (441000 / 4096, rounded up).
    if (peak < kSilence) break;
  }
  return {};
}

std::string fluidsynth_version() { return fluid_version_str(); }

}  // namespace norvo::audio_module
