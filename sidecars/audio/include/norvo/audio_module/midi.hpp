#pragma once
// MIDI files rendered to sound with FluidSynth: the soundfont kits found on
// the system and in the user's folder, and one render of a file through a
// kit into a pipe (interleaved 32-bit float stereo at 44.1 kHz).
#include <atomic>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::audio_module {

struct MidiSettings {
  std::string soundfont_path;  // empty: the first kit listed
  double gain = 0.5;
};

// `list_soundfonts`: {bundled, user, userSoundfontsDir}; each kit once, even
// where the system adds links to the same file.
nlohmann::json list_soundfont_kits();

// The kit a request may use: one that `list_soundfont_kits` reports, the
// first when none is named. Without any kit, a sentence naming the missing
// soundfont.
std::expected<std::string, std::string> resolve_soundfont(const std::string& requested);

// Whether any kit is installed.
bool soundfont_installed();

// The MIDI settings of a conversion item (`midi` {soundfontPath, gain}) or,
// failing that, of the run (`midiSettings`).
MidiSettings midi_settings_from(const nlohmann::json& item, const nlohmann::json& run_context);

// Renders `midi_file` with one synthesizer of its own and writes the sound
// to `fd` until the song and its release tail end, `stop` turns true or the
// reader goes away.
std::expected<void, std::string> render_midi(const std::string& midi_file, const std::string& soundfont, double gain,
                                             int fd, const std::atomic<bool>* stop = nullptr);

// "2.3.1": the version of the linked FluidSynth library.
std::string fluidsynth_version();

}  // namespace norvo::audio_module
