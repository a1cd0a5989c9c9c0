// MIDI files played by FluidSynth into the encoder: a file the test writes
// is converted and previewed for real, and without a soundfont every path
// says that one is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/audio_files.hpp"
#include "audio_module_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// A one-track Standard MIDI File: four half-second piano notes at 120 beats
// a minute, two seconds in all.
void write_midi(const fs::path& path) {
  // The body is built first, because the chunk header in front of it has to state its length in
  // bytes.
  std::string track;
  auto delta = [&](unsigned ticks) {
    // Delta times hold seven bits to a byte, highest group first, with the top bit set on all but
    // the last byte. For 480 the last byte is 0x60, then 480 >> 7 = 3 goes in front as 0x83.
    std::string bytes(1, static_cast<char>(ticks & 0x7F));
    while (ticks >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (ticks & 0x7F)));
    track += bytes;
  };
  delta(0);
  // The explicit length keeps the zero byte, at which a plain literal would end.
  track += std::string("\xC0\x00", 2);  // piano
  for (unsigned char note : {60, 64, 67, 72}) {
    delta(0);
    track += std::string{'\x90', static_cast<char>(note), '\x64'};
    // 480 ticks are one quarter note by the header's division. No tempo event is written, so the
    // default of 120 beats a minute holds and the note lasts half a second.
    delta(480);
    track += std::string{'\x80', static_cast<char>(note), '\x00'};
  }
  delta(0);
  track += std::string("\xFF\x2F\x00", 3);
  // Fourteen bytes: the chunk name, a length of 6, format 0, one track, and the division 0x01E0,
  // which is 480.
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
  file += "MTrk";
  // Chunk lengths are big-endian. This track has 43 bytes, 3 for the piano event, 9 for each of
  // four notes and 4 for the end mark, so 00 00 00 2B is written.
  for (int shift : {24, 16, 8, 0}) file += static_cast<char>((track.size() >> shift) & 0xFF);
  file += track;
  std::ofstream(path, std::ios::binary) << file;
}

double max_volume_db(const fs::path& path) {
  // The path is passed as $0 and quoted, so spaces in it do not split it. ffmpeg reports
  // volumedetect on stderr, which is folded into stdout.
  std::string log = run_capture({"sh", "-c", "ffmpeg -hide_banner -nostats -i \"file:$0\" -af volumedetect -f null - 2>&1",
                                 path.string()});
  std::smatch match;
  // A file without a reading counts as far below the -40 dB limit, so the caller's check fails
  // instead of stod throwing.
  if (!std::regex_search(log, match, std::regex("max_volume: (-?[0-9.]+) dB"))) return -1000;
  return std::stod(match[1]);
}

using Midi = AudioModuleSession;

TEST_F(Midi, AMidiFileConvertsToMp3WithSoundAndItsReleaseTail) {
  write_midi(in / "song one.mid");
  Json kits = ok("list_soundfonts", Json::object());
  // Fatal, because the first kit is indexed below.
  ASSERT_FALSE(kits["bundled"].empty()) << "scripts/setup installs fluid-soundfont-gm";
  std::set<std::string> paths;
  for (const auto& kit : kits["bundled"]) EXPECT_TRUE(paths.insert(kit["path"].get<std::string>()).second) << "listed once";

  // Two outputs in one run: each encoder is fed its own rendering.
  Json items = Json::array();
  for (const char* name : {"song one.mp3", "song one.flac"}) {
    items.push_back({{"inputFile", (in / "song one.mid").string()},
                     {"outputFile", (out / name).string()},
                     {"outputFormat", fs::path(name).extension().string().substr(1)},
                     {"midi", {{"soundfontPath", kits["bundled"][0]["path"]}, {"gain", 0.8}}}});
  }
  Json result = ok("run_conversion", {{"conversionItems", items}, {"attemptId", "midi"}});
  ASSERT_EQ(result["summary"]["completedCount"], 2) << result.dump();
  for (const char* name : {"song one.mp3", "song one.flac"}) {
    SCOPED_TRACE(name);
    double seconds = probe(out / name)["duration"];
    // The notes last 2.0 seconds, so the lower bound allows 0.1 for rounding and the upper one
    // 10.5 for the tail.
    EXPECT_GT(seconds, 1.9) << "the whole song";
    EXPECT_LT(seconds, 12.5) << "the release tail ends";
    EXPECT_GT(max_volume_db(out / name), -40.0) << "the notes are heard";
  }

  // No kit named: the first one. A kit that is not installed is refused.
  Json first = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "song one.mid").string()},
                                                           {"outputFile", (out / "default.wav").string()},
                                                           {"outputFormat", "wav"}}}},
                                     {"attemptId", "midi-default"}});
  EXPECT_EQ(first["summary"]["completedCount"], 1);
  std::ofstream(in / "own.sf2") << "not a kit";
  // The refusal is a failed item inside an answer that is itself ok, so ok() still fits here.
  Json foreign = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "song one.mid").string()},
                                                             {"outputFile", (out / "foreign.wav").string()},
                                                             {"outputFormat", "wav"},
                                                             {"midi", {{"soundfontPath", (in / "own.sf2").string()}}}}}},
                                       {"attemptId", "midi-foreign"}});
  EXPECT_EQ(foreign["summary"]["failedCount"], 1);
  EXPECT_FALSE(fs::exists(out / "foreign.wav"));

  // Played in the app: the whole file as Opus for the player.
  Json preview = ok("read_audio_preview", {{"path", (in / "song one.mid").string()}});
  EXPECT_EQ(preview["mimeType"], "audio/ogg");
  EXPECT_GT(preview["base64"].get<std::string>().size(), 1000u);

  // Planned with a kit installed, a MIDI file carries no soundfont finding.
  Json plan = ok("prepare_batch", {{"inputFiles", {(in / "song one.mid").string()}}, {"outputPath", out.string()},
                                   {"outputFormats", {"flac"}}, {"inputFormats", {"midi"}}});
  for (const auto& finding : plan["findings"]) EXPECT_NE(finding["code"], "midi-requires-soundfont");

  Json preflight = ok("preflight", {{"includeOptional", true}});
  for (const auto& tool : preflight["binaries"]) {
    if (tool["name"] == "fluidsynth") {
      EXPECT_EQ(tool["present"], true);
      EXPECT_NE(tool["version"].get<std::string>().find("FluidSynth"), std::string::npos);
    }
  }
}

// Points the module's system soundfont folder at a path in the test's own directory that is never
// created. The path is known only once the fixture has its directory, hence a function instead of
// a fixed map.
class MidiWithoutKit : public AudioModuleSession {
 protected:
  MidiWithoutKit()
      : AudioModuleSession([](const fs::path& dir) {
          return Environment{{"NORVO_TEST_SYSTEM_SOUNDFONT_DIR", (dir / "no-kits").string()}};
        }) {}
};

TEST_F(MidiWithoutKit, EveryMidiPathSaysASoundfontIsMissing) {
  write_midi(in / "song.mid");
  Json kits = ok("list_soundfonts", Json::object());
  EXPECT_TRUE(kits["bundled"].empty());
  EXPECT_TRUE(kits["user"].empty());
  Json result = ok("run_conversion", {{"conversionItems", {{{"inputFile", (in / "song.mid").string()},
                                                            {"outputFile", (out / "song.mp3").string()},
                                                            {"outputFormat", "mp3"}}}},
                                      {"attemptId", "no-kit"}});
  // Fatal like the next check, since the first row is read afterwards.
  ASSERT_EQ(result["summary"]["failedCount"], 1);
  ASSERT_FALSE(result["rows"].empty()) << result.dump();
  std::string detail = result["rows"][0]["detail"];
  EXPECT_NE(detail.find("soundfont"), std::string::npos) << detail;
  // Unlike a conversion, which answers ok with a failed row, a preview refuses the request itself,
  // so this uses call().
  Json preview = call("read_audio_preview", {{"path", (in / "song.mid").string()}});
  EXPECT_EQ(preview["ok"], false);
  EXPECT_NE(preview["error"].get<std::string>().find("soundfont"), std::string::npos);
  Json plan = ok("prepare_batch", {{"inputFiles", {(in / "song.mid").string()}}, {"outputPath", out.string()},
                                   {"outputFormats", {"flac"}}, {"inputFormats", {"midi"}}});
  // Planning still succeeds without a kit; the lack shows up as a finding, which may stand
  // anywhere in the list.
  bool warned = false;
  for (const auto& finding : plan["findings"]) warned = warned || finding["code"] == "midi-requires-soundfont";
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace norvo::test
