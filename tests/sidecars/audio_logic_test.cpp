// The pure rules behind the audio module and the preset checks, as tables.
#include <gtest/gtest.h>

#include <fstream>

#include "norvo/audio_module/compress.hpp"
#include "norvo/audio_module/encoder.hpp"
#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/media.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/sidecar/audio_encoding.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/presets.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

using nlohmann::json;
namespace audio = norvo::sidecar::audio;
namespace presets = norvo::sidecar::presets;

// Format names are matched without regard to case, and short names resolve to one fixed container
// and codec: "OGG" means Opus in Ogg, "m4a" means AAC. A bare "aac" is not accepted as an output
// format.
TEST(AudioFormats, NamesAliasesAndFileNames) {
  EXPECT_EQ(audio::normalize_output_format("OGG"), "ogg-opus");
  EXPECT_EQ(audio::normalize_output_format("alac"), "m4a-alac");
  EXPECT_EQ(audio::normalize_output_format("m4a"), "m4a-aac");
  EXPECT_EQ(audio::normalize_output_format("aac"), std::nullopt);
  EXPECT_EQ(audio::output_file_name("song", "m4a-aac"), "song.m4a");
  // The inner extension keeps two outputs of one song apart: AAC gives song.m4a and ALAC gives
  // song.alac.m4a, though both are M4A files.
  EXPECT_EQ(audio::output_file_name("song", "m4a-alac"), "song.alac.m4a");
  EXPECT_EQ(audio::output_file_name("song", "ogg-opus"), "song.opus.ogg");
  // A double extension is kept whole, so the number goes before ".opus.ogg" and not between its
  // two parts.
  EXPECT_EQ(audio_module::copy_name("song.opus.ogg", 3), "song-copy(3).opus.ogg");
  EXPECT_EQ(audio_module::copy_name("song.mp3", 1), "song-copy(1).mp3");
  EXPECT_EQ(audio_module::copy_name("song", 2), "song-copy(2)");
}

// The steps build on one another: files touched early on stay in the folder and push the later
// numbers up.
TEST(AudioPlan, TheNextFreeCopyNameCountsOnPastNamesTakenOnDisk) {
  TempDir dir;
  auto touch = [&](const char* name) { std::ofstream(dir.path() / name) << "x"; };
  // Only the file name is compared, since the temporary folder differs from run to run.
  auto next = [&](const char* name) { return std::filesystem::path(audio_module::next_free_copy_path((dir.path() / name).string())).filename().string(); };
  // The folder is still empty, so song.mp3 itself is free, yet a copy name is returned: the
  // function does not ask whether the name it was given is taken.
  EXPECT_EQ(next("song.mp3"), "song-copy(1).mp3");
  touch("song-copy(1).mp3");
  touch("song-copy(2).mp3");
  EXPECT_EQ(next("song.mp3"), "song-copy(3).mp3");
  // A name that already has a number is counted on, not numbered a second time: after 1 comes 2,
  // which is taken, so 3 is the answer.
  EXPECT_EQ(next("song-copy(1).mp3"), "song-copy(3).mp3");
  // Counting starts from the number in the name, so the result is 8 even though 3 is still free.
  EXPECT_EQ(next("song-copy(7).mp3"), "song-copy(8).mp3");
  touch("song-copy(1).opus.ogg");
  // Numbers are taken per full name: the two MP3 copies do not matter here, only the touched
  // song-copy(1).opus.ogg does.
  EXPECT_EQ(next("song.opus.ogg"), "song-copy(2).opus.ogg");
  EXPECT_EQ(next("song-copy(1).alac.m4a"), "song-copy(2).alac.m4a");
  EXPECT_EQ(next("README"), "README-copy(1)");
}

// The numbering every module's rename rule shares, in the picture and video
// forms (audio's is above): where counting starts, a name already numbered,
// names taken on disk (a dangling link among them) or claimed by the plan.
TEST(CopyNumbering, PictureAndVideoFormsCountOnPastTakenNames) {
  TempDir dir;
  auto touch = [&](const char* name) { std::ofstream(dir.path() / name) << "x"; };
  // The three values are the text before the number, the text after it and the first number to
  // try. Pictures start at 1 and videos at 2.
  const sidecar::CopyNumbering picture{" (", ")", 1};
  const sidecar::CopyNumbering video{" (", ")", 2};
  // Without a third argument the function object is empty, and only names on disk count as taken.
  auto next = [&](const char* name, const sidecar::CopyNumbering& numbering,
                  const std::function<bool(const std::string&)>& taken = {}) {
    return std::filesystem::path(sidecar::next_free_copy_path((dir.path() / name).string(), numbering, taken))
        .filename()
        .string();
  };
  EXPECT_EQ(sidecar::numbered_copy_name("photo.jpg", 2, picture), "photo (2).jpg");
  // The leading dot is part of the name and does not start an extension, so the number goes to the
  // end.
  EXPECT_EQ(sidecar::numbered_copy_name(".hidden", 1, picture), ".hidden (1)");
  EXPECT_EQ(next("photo.jpg", picture), "photo (1).jpg");
  EXPECT_EQ(next("clip.mp4", video), "clip (2).mp4");
  touch("photo (1).jpg");
  // The target does not exist, so a check that follows links would call this name free. It has to
  // count as taken, which moves the answer from 2 to 3.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "photo (2).jpg");
  EXPECT_EQ(next("photo.jpg", picture), "photo (3).jpg");
  EXPECT_EQ(next("photo (9).jpg", picture), "photo (10).jpg");
  // Not a copy number: words, nothing, or more digits than any copy has.
  EXPECT_EQ(next("photo (x).jpg", picture), "photo (x) (1).jpg");
  EXPECT_EQ(next("photo ().jpg", picture), "photo () (1).jpg");
  // Seven digits are read as part of the title, so the name gets a first number of its own instead
  // of 1234568.
  EXPECT_EQ(next("photo (1234567).jpg", picture), "photo (1234567) (1).jpg");
  // No such file is on disk, so only the predicate can rule this name out. It is compared as a
  // full path, which is the form the function passes in.
  const std::string claimed = (dir.path() / "clip (2).mp4").string();
  EXPECT_EQ(next("clip.mp4", video, [&](const std::string& p) { return p == claimed; }), "clip (3).mp4");
}

// Files compete only within one folder and under one stem, so /n/a.wav and /m/b.ogg stay. Of the
// three files named a in /m, the FLAC wins over the MP3 and the MIDI file, and the extension is
// recognised in capitals too.
TEST(AudioInputs, SameNameSiblingsKeepTheMostFaithfulFormat) {
  std::vector<audio_module::DroppedGroup> dropped;
  auto kept = audio_module::drop_same_name_siblings({"/m/a.mp3", "/m/a.MID", "/m/b.ogg", "/m/a.flac", "/n/a.wav"}, dropped);
  // Kept files stay in the order in which they came in, and so do the dropped ones listed below.
  EXPECT_EQ(kept, (std::vector<std::string>{"/m/b.ogg", "/m/a.flac", "/n/a.wav"}));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].kept, "/m/a.flac");
  EXPECT_EQ(dropped[0].dropped, (std::vector<std::string>{"/m/a.mp3", "/m/a.MID"}));
}

// The table goes through both steps, filling in a partial encoding and then turning it into
// arguments, so it also pins the defaults: Vorbis without a rate control uses -q:a, while Opus
// uses a bitrate.
TEST(AudioEncoder, QualityAndDirectValuesMapOntoEncoderArguments) {
  struct Case {
    const char* format;
    json encoding;
    std::vector<std::string> expected;
  };
  // Quality 6 becomes -q:a 4 because LAME's scale runs the other way, with lower numbers for
  // better sound. Direct values pass through unchanged, even -1 for Vorbis. ALAC gets no quality
  // argument, as it is lossless.
  const std::vector<Case> cases = {
      {"mp3", json{{"rateControl", "vbr"}, {"qualityLevel", 6}}, {"-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"}},
      {"mp3", json{{"rateControl", "cbr"}, {"useDirectValue", true}, {"directValue", 320}}, {"-c:a", "libmp3lame", "-b:a", "320k", "-f", "mp3"}},
      {"ogg-vorbis", json{{"useDirectValue", true}, {"directValue", -1}}, {"-c:a", "libvorbis", "-q:a", "-1", "-f", "ogg"}},
      {"ogg-vorbis", json{{"rateControl", "cbr"}, {"useDirectValue", true}, {"directValue", 64}}, {"-c:a", "libvorbis", "-b:a", "64k", "-f", "ogg"}},
      {"opus", json{{"useDirectValue", true}, {"directValue", 96}}, {"-c:a", "libopus", "-b:a", "96k", "-f", "opus"}},
      {"flac", json{{"useDirectValue", true}, {"directValue", 12}}, {"-c:a", "flac", "-compression_level", "12", "-f", "flac"}},
      {"m4a-alac", json::object(), {"-c:a", "alac", "-f", "ipod"}},
      {"ac3", json{{"useDirectValue", true}, {"directValue", 640}}, {"-c:a", "ac3", "-b:a", "640k", "-f", "ac3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto encoding = audio::resolve_encoding(c.format, &c.encoding, 6);
    EXPECT_EQ(audio_module::encoder_arguments(c.format, encoding), c.expected);
  }
}

// Both names are chosen to look like ffmpeg options. The "file:" prefix makes ffmpeg read them as
// paths, and without it "-i" and a name like it could not be told apart.
TEST(AudioEncoder, PathsArePassedAsFilesNeverAsOptions) {
  audio_module::EncodeRequest request{"-i", "/out/-y", "mp3", audio::default_encoding("mp3"), {}, std::nullopt, std::nullopt};
  auto args = audio_module::ffmpeg_arguments(request);
  EXPECT_NE(std::find(args.begin(), args.end(), "file:-i"), args.end());
  EXPECT_EQ(args.back(), "file:/out/-y");
  // The first plain "-i" must be the option itself, with the prefixed path directly after it.
  EXPECT_EQ(std::find(args.begin(), args.end(), "-i") + 1, std::find(args.begin(), args.end(), "file:-i"));
}

TEST(AudioEncoder, FindsReportsOfDamagedSourceDataInTheLog) {
  // Two lines of this log report damage, and the first one is returned. The bracketed decoder name
  // and its address are removed, since the address changes with each run.
  EXPECT_EQ(audio_module::source_damage_from_log("Input #0, mp3\n[mp3float @ 0x5575] Header missing\nError while decoding stream #0:0: Invalid data found when processing input\n"),
            "Header missing");
  // The Windows line ending must not stay in the message.
  EXPECT_EQ(audio_module::source_damage_from_log("[wav @ 0x1] Packet corrupt (stream = 0, dts = 1024).\r\n"), "Packet corrupt (stream = 0, dts = 1024).");
  // Ordinary progress text gives no value at all, so callers can tell a clean log from a damaged
  // source.
  EXPECT_EQ(audio_module::source_damage_from_log("  Duration: 00:00:05.00, start: 0\nsize=28kB time=00:00:01.69\n"), std::nullopt);
  EXPECT_EQ(audio_module::source_damage_from_log(""), std::nullopt);
}

TEST(AudioEncoder, ReadsFfmpegOutputAndRecognisesContainers) {
  // One minute and 2.5 seconds: 60 + 2.5 = 62.5.
  EXPECT_DOUBLE_EQ(*audio_module::input_duration_from_log("  Duration: 00:01:02.50, start: 0"), 62.5);
  // Progress is reported repeatedly and the last value counts: 2500000 microseconds are 2.5
  // seconds.
  EXPECT_DOUBLE_EQ(*audio_module::output_time_from_progress("out_time_us=1000\nout_time_us=2500000\nprogress=end"), 2.5);
  EXPECT_TRUE(audio_module::header_matches_format("flac", "fLaC\0\0"));
  EXPECT_FALSE(audio_module::header_matches_format("flac", "OggS"));
  // An MP3 may open with an ID3 tag instead of an audio frame, and the header check has to accept
  // that.
  EXPECT_TRUE(audio_module::header_matches_format("mp3", "ID3\3"));
  // Four bytes make one full group of three and one byte left over, which needs two padding signs.
  EXPECT_EQ(audio_module::base64_encode("RIFF"), "UklGRg==");
  // The name may contain an underscore, and a value of zero still counts as a loop point.
  EXPECT_TRUE(audio_module::tags_have_loop_points(json{{"LOOP_START", "0"}}));
  EXPECT_FALSE(audio_module::tags_have_loop_points(json{{"TITLE", "x"}}));
}

// Tag names are read in either case and with or without the underscore. Start and length are
// judged separately, so an unusable value for one leaves the other standing.
TEST(AudioLoopTags, ReadsStartAndLengthOrEndInSamples) {
  struct Case {
    json tags;
    std::optional<long long> start;
    std::optional<long long> length;
  };
  // With an end instead of a length, the length is the difference: 400 - 100 = 300. An end before
  // the start gives no length but keeps the start. Negative, fractional and non-numeric values are
  // dropped.
  const std::vector<Case> cases = {
      {json{{"LOOPSTART", "4410"}, {"LOOPLENGTH", "88200"}}, 4410, 88200},
      {json{{"loop_start", "100"}, {"LOOP_END", "400"}}, 100, 300},
      {json{{"LOOPSTART", "500"}, {"LOOPEND", "400"}}, 500, std::nullopt},
      {json{{"LOOPSTART", "-5"}, {"LOOPLENGTH", "10"}}, std::nullopt, 10},
      {json{{"LOOPSTART", "1.5"}, {"LOOPLENGTH", "abc"}}, std::nullopt, std::nullopt},
      {json{{"TITLE", "x"}}, std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    auto points = audio_module::loop_points_of(test.tags);
    EXPECT_EQ(points.start, test.start) << test.tags.dump();
    EXPECT_EQ(points.length, test.length) << test.tags.dump();
  }
}

// A complete preset that passes validation, built anew on each call so that a test can damage its
// copy freely. Its id is the same every time, which the duplicate check at the end relies on.
json convert_preset() {
  return {{"id", "user_1"},
          {"name", "Preset"},
          {"description", ""},
          {"revision", 1},
          {"operation", "audio.convert"},
          {"settings",
           {{"outputFormats", {"mp3"}}, {"outputQuality", 6}, {"outputEncodingByFormat", json::object()},
            {"outputChannelMode", "source"}, {"loudnessNormalize", "off"}, {"loudnessTargetLufs", -14},
            {"trimSilence", "off"}, {"preserveStructure", true}, {"midiGain", 0.5}, {"selectedSoundfontId", nullptr}}}};
}

// Turns the result into plain text so that it fits a table: an empty string means the preset was
// accepted.
std::string error_of(const json& preset) {
  auto result = presets::validate_preset(preset);
  return result ? "" : result.error();
}

// The target is 85 percent of the source rate, rounded down to a rate the format offers. No value
// comes back when the format has nothing smaller to give.
TEST(AudioCompress, TheSmallerEncodingAimsBelowTheSourcesOwnRate) {
  struct Case {
    const char* format;
    audio::FormatEncoding used;
    // Zero stands for a rate that could not be worked out.
    double source_kbps;
    std::optional<audio::FormatEncoding> expected;
  };
  // AAC from 100 aims at 85 and takes 80, Opus from 40 aims at 34 and takes 32, and Vorbis from 80
  // aims at 68 and takes 64. FLAC has no bitrate to lower, so it goes to compression level 12, and
  // from there no further step exists.
  const std::vector<Case> cases = {
      // 0.85 x 150 = 127.5: the largest constant MP3 rate at or below it.
      {"mp3", audio::default_encoding("mp3", 6), 150, audio::FormatEncoding{"cbr", true, 6, 112}},
      {"m4a-aac", audio::default_encoding("m4a-aac", 6), 100, audio::FormatEncoding{"cbr", true, 6, 80}},
      {"opus", audio::default_encoding("opus", 6), 40, audio::FormatEncoding{"cbr", true, 6, 32}},
      // Already at the floor of the format: nothing smaller in kind.
      {"opus", audio::default_encoding("opus", 1), 16, std::nullopt},
      {"ac3", audio::default_encoding("ac3", 1), 100, std::nullopt},
      // Vorbis falls back to an average bitrate, down to its lowest.
      {"ogg-vorbis", audio::default_encoding("ogg-vorbis", 6), 80, audio::FormatEncoding{"cbr", true, 6, 64}},
      {"ogg-vorbis", audio::FormatEncoding{"vbr", true, 6, -1}, 30, std::nullopt},
      {"flac", audio::default_encoding("flac", 6), 700, audio::FormatEncoding{"vbr", true, 6, 12}},
      {"flac", audio::FormatEncoding{"vbr", true, 6, 12}, 700, std::nullopt},
      {"wav", audio::default_encoding("wav", 6), 1411, std::nullopt},
      {"m4a-alac", audio::default_encoding("m4a-alac", 6), 700, std::nullopt},
      // Without a known length there is no rate to aim below.
      {"mp3", audio::default_encoding("mp3", 6), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Formats occur more than once in the table, so the source rate is needed to tell which case
    // failed.
    SCOPED_TRACE(std::string(c.format) + " from " + std::to_string(c.source_kbps));
    auto got = audio_module::smaller_encoding(c.format, c.used, c.source_kbps);
    // Fatal, so that past the next line both values are known to be present and can be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->rate_control, c.expected->rate_control);
    EXPECT_TRUE(got->use_direct_value);
    EXPECT_NEAR(got->direct_value, c.expected->direct_value, 1e-9);
  }
}

// Two counting callbacks stand in for the encoder and for copying the source, so the test sees
// which steps were taken as well as the result. The sizes passed are those of the source first and
// then of the first encoding.
TEST(AudioCompress, AFileIsKeptOnlyWhenNeitherEncodingMadeItSmaller) {
  const auto mp3 = audio::default_encoding("mp3", 6);
  int encodes = 0, kept = 0;
  // Builds an encoder that reports a chosen size, with an empty value for an encoding that failed.
  // The size is captured by value because the parameter is gone once the outer call returns, while
  // the counter must stay a reference.
  auto encode_to = [&](std::optional<std::uintmax_t> size) {
    return [&, size](const audio::FormatEncoding&) {
      ++encodes;
      return size;
    };
  };
  // The comma operator counts the call and then returns true, meaning that the original was put in
  // place.
  auto keep = [&] { return ++kept, true; };

  encodes = kept = 0;
  // 800 bytes are already below the 1000 of the source, so neither callback may run.
  auto smaller = audio_module::settle_compressed_size("mp3", mp3, 1000, 800, 1.0, encode_to(1), keep);
  EXPECT_EQ(smaller.output_bytes, 800u);
  EXPECT_EQ(encodes + kept, 0) << "a file the quality already shrank is left alone";

  encodes = kept = 0;
  // 100000 bytes over 5 seconds are 160 kbit/s, which leaves lower MP3 rates to try. The second
  // encoding, at 70000 bytes, beats the source and is kept.
  auto retried = audio_module::settle_compressed_size("mp3", mp3, 100000, 120000, 5.0, encode_to(70000), keep);
  EXPECT_TRUE(retried.retried);
  EXPECT_FALSE(retried.kept_original);
  EXPECT_EQ(retried.output_bytes, 70000u);
  EXPECT_EQ(kept, 0);

  // Two ways for the second try to be of no use: a result of exactly the source's size, which is
  // not smaller, and an encoding that failed. Both must end with the original being kept once and
  // its size reported.
  for (std::optional<std::uintmax_t> again : {std::optional<std::uintmax_t>(100000), std::optional<std::uintmax_t>()}) {
    encodes = kept = 0;
    auto original = audio_module::settle_compressed_size("mp3", mp3, 100000, 120000, 5.0, encode_to(again), keep);
    EXPECT_TRUE(original.kept_original);
    EXPECT_EQ(original.output_bytes, 100000u);
    EXPECT_EQ(encodes, 1);
    EXPECT_EQ(kept, 1);
  }

  encodes = kept = 0;
  // The WAV grew by 34 bytes and has no smaller encoding, so the original is kept straight away
  // without a second try.
  auto wav = audio_module::settle_compressed_size("wav", audio::default_encoding("wav", 6), 1000, 1034, 1.0, encode_to(1), keep);
  EXPECT_TRUE(wav.kept_original);
  EXPECT_EQ(encodes, 0) << "PCM has no smaller form to try";

  // When the original cannot be put in place, the converted file stands, so its 1034 bytes are
  // reported and not the 1000 of the source.
  auto failed_copy = audio_module::settle_compressed_size("wav", audio::default_encoding("wav", 6), 1000, 1034, 1.0, encode_to(1),
                                                          [] { return false; });
  EXPECT_FALSE(failed_copy.kept_original);
  EXPECT_EQ(failed_copy.output_bytes, 1034u);
}

// Each case makes one change to a valid preset and expects the exact message. Validation gives a
// single error, so a change that broke two rules would show only one of them.
TEST(PresetChecks, RefuseWhatAPresetMustNotCarry) {
  json deep = 1;
  // Wraps the value in 17 objects, one inside the other, to go past the nesting limit.
  for (int i = 0; i < 17; ++i) deep = json{{"k", deep}};
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::string error;
  };
  // An unknown key directly in the settings is refused as unsupported, while a forbidden name
  // deeper down is refused by that name. A name of blanks fails as if it were empty, and quality
  // 11 is just over the range.
  const std::vector<Case> cases = {
      {"valid", [](json&) {}, ""},
      {"no workflow is fine", [](json& p) { p["settings"].erase("workflow"); }, ""},
      {"missing key", [](json& p) { p["settings"].erase("trimSilence"); }, "Preset is missing operation settings."},
      {"extra field", [](json& p) { p["extra"] = 1; }, "Unknown preset field: extra."},
      {"blank name", [](json& p) { p["name"] = "   "; }, "Preset name must be 1-100 characters."},
      {"revision zero", [](json& p) { p["revision"] = 0; }, "Preset revision must be a positive integer."},
      {"unknown operation", [](json& p) { p["operation"] = "audio.fly"; }, "Unsupported preset operation."},
      {"top-level session id", [](json& p) { p["settings"]["sessionId"] = "x"; }, "Preset contains settings unsupported by this operation."},
      {"nested secret", [](json& p) { p["settings"]["outputEncodingByFormat"]["apiToken"] = "x"; }, "Preset settings cannot contain apiToken."},
      {"too deep", [&](json& p) { p["settings"]["outputEncodingByFormat"] = deep; }, "Preset settings are too deeply nested."},
      {"enum", [](json& p) { p["settings"]["outputChannelMode"] = "quad"; }, "settings.outputChannelMode has an unsupported value."},
      {"range", [](json& p) { p["settings"]["outputQuality"] = 11; }, "settings.outputQuality is out of range."},
      {"duplicates", [](json& p) { p["settings"]["outputFormats"] = {"mp3", "mp3"}; }, "Preset selections must be unique."},
      {"opus vbr", [](json& p) {
         // Opus takes no variable rate control here, so the otherwise complete encoding is
         // refused.
         p["settings"]["outputEncodingByFormat"]["opus"] = {{"rateControl", "vbr"}, {"useDirectValue", false}, {"qualityLevel", 6}, {"directValue", 96}};
       }, "Unsupported rate control for this format."},
      {"mp3 half step", [](json& p) {
         // MP3 quality moves in whole steps, so 6.5 is refused although it lies within the range.
         p["settings"]["outputEncodingByFormat"]["mp3"] = {{"rateControl", "vbr"}, {"useDirectValue", false}, {"qualityLevel", 6.5}, {"directValue", 4}};
       }, "Unsupported encoder quality increment."},
      {"vorbis half step", [](json& p) {
         // The same 6.5 is accepted for Vorbis, so the step size depends on the format.
         p["settings"]["outputEncodingByFormat"]["ogg-vorbis"] = {{"rateControl", "vbr"}, {"useDirectValue", false}, {"qualityLevel", 6.5}, {"directValue", 4}};
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop so that the change of one case does not reach the next.
    json preset = convert_preset();
    c.change(preset);
    EXPECT_EQ(error_of(preset), c.error);
  }
}

TEST(PresetChecks, OtherToolsAndSizeLimits) {
  json clip{{"id", "c"}, {"name", "Clip"}, {"description", ""}, {"revision", 1}, {"operation", "video.clip"},
            {"settings", {{"start", 5}, {"end", 5}, {"width", 320}, {"fps", 12}, {"format", "gif"}}}};
  // An end equal to the start would make an empty clip, so 5 to 5 is refused and 5 to 6 passes.
  EXPECT_EQ(error_of(clip), "Clip end must follow its start.");
  clip["settings"]["end"] = 6;
  EXPECT_EQ(error_of(clip), "");

  // A picture preset grown with text values until its JSON is exactly at
  // the byte limit, then one byte over.
  json picture{{"id", "p"}, {"name", "Web"}, {"description", ""}, {"revision", 1}, {"operation", "pictures.convert"},
               {"settings",
                {{"outputFormats", {"webp"}},
                 {"advanced",
                  {{"resize", {{"mode", "none"}, {"filter", "lanczos"}, {"noUpscale", true}}},
                   {"quality", {{"preset", "high"}, {"qualityValue", 85}, {"advanced", {{"webp", json::object()}}}}},
                   {"qualityByFormat", json::object()},
                   {"metadata", {{"mode", "keep-all"}, {"preserveOrientationAfterRotate", false}, {"stripGps", false},
                                 {"stripDeviceIdentity", false}}},
                   {"watermark", {{"enabled", false}, {"position", "br"}, {"opacity", 0.6}}},
                   {"color", {{"iccOut", "keep"}, {"warnOnGamutLoss", true}}},
                   {"autoRotate", true},
                   {"rename", {{"template", "{filename}.{ext}"}, {"lowercaseExt", true}, {"enforceOutputDir", true}}},
                   {"conflict", "rename"},
                   {"preserveStructure", true}}}}}};
  // The preset must be valid before it grows, so that the later failure can only come from its
  // size.
  EXPECT_EQ(error_of(picture), "");
  // A reference into the preset: values added through it make the picture itself larger.
  json& values = picture["settings"]["advanced"]["quality"]["advanced"]["webp"];
  int key = 0;
  while (picture.dump().size() < presets::kMaxPresetBytes - 4000) values["k" + std::to_string(key++)] = std::string(4000, 'a');
  // The empty entry goes in first so that its key, quotes and comma are already part of the size.
  // The bytes still missing then equal the number of letters to add, at one byte a letter.
  values["last"] = "";
  values["last"] = std::string(presets::kMaxPresetBytes - picture.dump().size(), 'a');
  // Fatal, since the two checks after it mean something only if the size sits exactly on the
  // limit.
  ASSERT_EQ(picture.dump().size(), presets::kMaxPresetBytes);
  EXPECT_EQ(error_of(picture), "");
  // One letter more is one byte over, so the limit itself is still allowed and the next byte is
  // not.
  values["last"] = values["last"].get<std::string>() + "a";
  EXPECT_EQ(error_of(picture), "Preset is larger than 64 KiB.");

  json file{{"kind", "norvo-suite-presets"}, {"schemaVersion", 1}, {"presets", json::array()}, {"comment", 1}};
  EXPECT_EQ(presets::validate_preset_file(file).error(), "Preset file contains unsupported fields.");
  // Removed so that the unknown field does not hide the errors tested next.
  file.erase("comment");
  // One more than the 1000 allowed. These presets all share an id, and still the count is what
  // gets reported, so the count is checked before the duplicates.
  for (int i = 0; i < 1001; ++i) file["presets"].push_back(convert_preset());
  EXPECT_EQ(presets::validate_preset_file(file).error(), "A preset file can contain at most 1000 presets.");
  // Replaces the long list with two presets, so that the shared id is the only thing left to
  // refuse.
  file["presets"] = {convert_preset(), convert_preset()};
  EXPECT_EQ(presets::validate_preset_file(file).error(), "Preset file contains duplicate IDs.");
}

}  // namespace
}  // namespace norvo::test
