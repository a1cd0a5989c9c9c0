// The video module over its real pipes on generated clips: what this
// computer writes, every offered container and codec pair read back with
// ffprobe, findings, conflicts, the preview's private samples, the tools and the refusal of bad input. Every
// line it writes is held to its contract.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "video_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Searches subfolders too and counts regular files only, so an empty folder left behind does not
// show up. Sorted because directory iteration has no fixed order.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Builds only the fields each conversion here needs. Tests add further settings inside "plan", but
// prepared rows go beside it at the top level; a request with rows passes an empty list of inputs.
Json convert_payload(const std::vector<std::string>& inputs, const fs::path& out, const Json& targets) {
  return Json{{"plan", {{"inputs", inputs}, {"outputDir", out.string()}, {"targets", targets}}}};
}

// Both names must match within the same entry: a container listed with another codec does not
// count, and an empty list gives false.
bool has_pair(const Json& pairs, const std::string& container, const std::string& codec) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const Json& p) { return p["container"] == container && p["codec"] == codec; });
}

TEST_F(VideoSession, EveryOfferedContainerAndCodecPairIsWrittenAndReadsBack) {
  make_clip(in / "source.mp4", "256x144", 0.5);
  // The capabilities come first because they decide which rows of the table below are converted at
  // all.
  Json caps = ok("get_capabilities", Json::object());
  // The software encoder names checked next, and the encoders used for the files below, rest on no
  // hardware encoder being offered.
  EXPECT_TRUE(caps["hwAccels"].empty());
  EXPECT_EQ(caps["videoCodecs"]["h264"]["softwareEncoders"], Json::array({"libx264"}));
  EXPECT_EQ(caps["videoCodecs"]["hevc"]["softwareEncoders"], Json::array({"libx265"}));
  EXPECT_TRUE(has_pair(caps["incompatiblePairs"], "wmv", "hevc"));
  EXPECT_TRUE(has_pair(caps["incompatiblePairs"], "3gp", "mjpeg"));
  EXPECT_FALSE(has_pair(caps["incompatiblePairs"], "mp4", "h264"));
  EXPECT_EQ(caps["containers"]["webp"]["write"], false);

  // Every pair the capabilities offer, as the settings screen lists them.
  struct Pair {
    // The first two are the names a request uses, the last two what ffprobe reports for the
    // finished file. They often differ: "wmv" reads back as "asf", "dnxhr" as "dnxhd" and "mpeg2"
    // as "mpeg2video".
    std::string container, codec, format, stream;
  };
  // ffprobe names the reader and not the exact container, so mp4, mov and 3gp share one format
  // string, and mkv and webm another. The format check therefore cannot tell the members of such a
  // group apart.
  const std::vector<Pair> table = {
      {"mp4", "h264", "mov,mp4,m4a,3gp,3g2,mj2", "h264"},
      {"mp4", "hevc", "mov,mp4,m4a,3gp,3g2,mj2", "hevc"},
      {"mp4", "av1", "mov,mp4,m4a,3gp,3g2,mj2", "av1"},
      {"mp4", "mpeg2", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg2video"},
      {"mp4", "mjpeg", "mov,mp4,m4a,3gp,3g2,mj2", "mjpeg"},
      {"mkv", "h264", "matroska,webm", "h264"},
      {"mkv", "hevc", "matroska,webm", "hevc"},
      {"mkv", "av1", "matroska,webm", "av1"},
      {"mkv", "vp9", "matroska,webm", "vp9"},
      {"mkv", "vp8", "matroska,webm", "vp8"},
      {"mkv", "prores", "matroska,webm", "prores"},
      {"mkv", "dnxhr", "matroska,webm", "dnxhd"},
      {"mkv", "mpeg2", "matroska,webm", "mpeg2video"},
      {"mkv", "mjpeg", "matroska,webm", "mjpeg"},
      {"mkv", "ffv1", "matroska,webm", "ffv1"},
      {"mkv", "theora", "matroska,webm", "theora"},
      {"mkv", "h263", "matroska,webm", "h263"},
      {"webm", "av1", "matroska,webm", "av1"},
      {"webm", "vp9", "matroska,webm", "vp9"},
      {"webm", "vp8", "matroska,webm", "vp8"},
      {"mov", "h264", "mov,mp4,m4a,3gp,3g2,mj2", "h264"},
      {"mov", "hevc", "mov,mp4,m4a,3gp,3g2,mj2", "hevc"},
      {"mov", "prores", "mov,mp4,m4a,3gp,3g2,mj2", "prores"},
      {"mov", "dnxhr", "mov,mp4,m4a,3gp,3g2,mj2", "dnxhd"},
      {"mov", "mpeg2", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg2video"},
      {"mov", "mjpeg", "mov,mp4,m4a,3gp,3g2,mj2", "mjpeg"},
      {"avi", "h264", "avi", "h264"},
      {"avi", "hevc", "avi", "hevc"},
      {"avi", "mpeg2", "avi", "mpeg2video"},
      {"avi", "mjpeg", "avi", "mjpeg"},
      {"avi", "ffv1", "avi", "ffv1"},
      {"avi", "h263", "avi", "h263"},
      {"flv", "h264", "flv", "h264"},
      {"ts", "h264", "mpegts", "h264"},
      {"ts", "hevc", "mpegts", "hevc"},
      {"ts", "mpeg2", "mpegts", "mpeg2video"},
      {"3gp", "h264", "mov,mp4,m4a,3gp,3g2,mj2", "h264"},
      {"3gp", "h263", "mov,mp4,m4a,3gp,3g2,mj2", "h263"},
      {"wmv", "h264", "asf", "h264"},
      {"ogv", "theora", "ogg", "theora"},
      {"gif", "gif", "gif", "gif"},
  };
  Json targets = Json::array();
  // Holds pointers into the table, which is const and outlives the map, so they stay valid until
  // the results are checked.
  std::map<std::string, const Pair*> by_target;
  for (const auto& pair : table) {
    // A pair the module itself calls incompatible is left out, and so is a codec for which it
    // reports no software encoder, so the test follows what is really on offer.
    if (has_pair(caps["incompatiblePairs"], pair.container, pair.codec)) continue;
    if (caps["videoCodecs"][pair.codec]["softwareEncoders"].empty()) continue;
    // The id also goes into the file name. All targets share one source, and without it mp4-h264
    // and mp4-hevc would both want source.mp4; with it they become source-mp4-h264.mp4 and
    // source-mp4-hevc.mp4.
    std::string id = pair.container + "-" + pair.codec;
    targets.push_back(
        video_target(id, pair.container, pair.codec, {{"rename", {{"template", "{filename}-" + id + ".{ext}"}}}}));
    by_target[id] = &pair;
  }
  // The table has 41 rows, so at most six may be skipped above. Without this floor, capabilities
  // that offered next to nothing would let the test pass on a handful of files.
  ASSERT_GE(targets.size(), 35u);
  Json payload = convert_payload({(in / "source.mp4").string()}, out, targets);
  payload["plan"]["maxConcurrentEncoders"] = 2;
  Json run = ok("convert_videos", payload);
  EXPECT_EQ(run["completed"], targets.size()) << run.dump().substr(0, 2000);
  for (const auto& item : run["results"]) {
    ASSERT_EQ(item["status"], "completed") << item.dump();
    // Results are matched by target id and not by position, so the order in which two encoders at
    // a time finish does not matter. An unknown id makes at() throw.
    const Pair& pair = *by_target.at(item["targetId"]);
    fs::path file = item["outputs"][0]["path"].get<std::string>();
    Json probe = ffprobe_json(file);
    ASSERT_TRUE(probe.is_object()) << file;
    EXPECT_EQ(probe["format"]["format_name"], pair.format) << file;
    Json video;
    // Looks for the video stream by type, so its position in the file does not matter.
    for (const auto& stream : probe["streams"]) {
      if (stream["codec_type"] == "video") video = stream;
    }
    EXPECT_EQ(video.value("codec_name", ""), pair.stream) << file;
    // H.263 has fixed picture sizes: 176 × 144 is too narrow for a width of 256, so the next one,
    // 352 × 288, is used. The other codecs keep the source's size.
    if (pair.codec == "h263") {
      EXPECT_EQ(video["width"], 352) << file;  // the smallest H.263 size that holds 256 × 144
    } else {
      EXPECT_EQ(video["width"], 256) << file;
      EXPECT_EQ(video["height"], 144) << file;
    }
    // A file without a duration counts as 0 and fails the check below. The margin accepts 0.3 to
    // 0.7 seconds, as frame timing and container rounding shift the length of so short a clip.
    double duration = std::stod(probe["format"].value("duration", "0"));
    EXPECT_NEAR(duration, 0.5, 0.2) << file;
  }
  EXPECT_EQ(files_in(out).size(), targets.size()) << "no temporary file is left beside the outputs";
}

TEST_F(VideoSession, PlansFindBlockersAndFallbacksAndRenameNeverOverwrites) {
  make_clip(in / "a.mp4", "160x120", 1);
  make_clip(in / "b.mkv", "160x120", 1, "libx264", "", {"-f", "lavfi", "-i", "sine=duration=1"});
  // Takes the name that the first target would give a.mp4 in the output folder, so the plan has a
  // conflict to resolve.
  std::ofstream(out / "a.mp4") << "an earlier file";
  // One target for each outcome: t1 asks for a hardware encoder that is not there and falls back,
  // t2 pairs a container with a codec it cannot hold and is blocked, and t3 has nothing wrong with
  // it.
  Json targets = Json::array({video_target("t1", "mp4", "h264", {{"videoCodec", {{"hwAccel", "nvenc"}}}}),
                              video_target("t2", "wmv", "hevc"), video_target("t3", "mkv", "vp9")});
  Json plan = ok("plan_conversions", {{"inputs", {(in / "a.mp4").string(), (in / "b.mkv").string()}},
                                      {"outputDir", out.string()},
                                      {"targets", targets},
                                      {"selfConvert", "ask"},
                                      {"preserveStructure", true},
                                      {"sourceRoots", Json::array()}});
  // Two inputs times three targets; the blocked rows are counted as well.
  EXPECT_EQ(plan["rowCount"], 6);
  // Indexing this map with an unknown code adds an empty entry, so the size checks below fail
  // cleanly on a missing finding, while the absence of a code is asked with contains().
  std::map<std::string, std::vector<Json>> by_code;
  for (const auto& finding : plan["preflightFindings"]) by_code[finding["code"]].push_back(finding);
  // One blocker for each of the two inputs under t2.
  ASSERT_EQ(by_code["codec-container-incompatible"].size(), 2u);
  EXPECT_EQ(by_code["codec-container-incompatible"][0]["severity"], "blocker");
  ASSERT_FALSE(by_code["hardware-encoder-fallback"].empty());
  EXPECT_EQ(by_code["hardware-encoder-fallback"][0]["message"],
            "Hardware video encoding is not available on this computer; libx264 is used instead.");
  EXPECT_EQ(by_code["hardware-encoder-fallback"][0]["severity"], "warning");
  EXPECT_FALSE(by_code.contains("ffmpeg-not-found"));
  // The prepared plan is read back by its id, one page at a time: two of the six rows fit the
  // limit, so more must be announced.
  Json page = ok("get_prepared_plan", {{"planId", plan["planId"]}, {"offset", 0}, {"limit", 2}});
  EXPECT_EQ(page["rows"].size(), 2u);
  EXPECT_EQ(page["hasMore"], true);
  // The existing a.mp4 takes the next free name under "rename".
  const Json& first = plan["rows"][0];
  EXPECT_EQ(first["targetId"], "t1");
  EXPECT_EQ(first["outputFiles"][0], (out / "a (2).mp4").string());

  // Run the h264 and vp9 rows only; the earlier file stays as it was.
  Json rows = Json::array();
  // The t2 rows carry the blocker and are dropped. Two inputs under the two remaining targets
  // leave the four conversions counted below.
  for (const auto& row : plan["rows"]) {
    if (row["targetId"] != "t2") rows.push_back(row);
  }
  // No inputs are given because the rows already name the work. The full list of targets still
  // goes along, and the rows refer to it by target id.
  Json payload = convert_payload({}, out, targets);
  payload["rows"] = rows;
  Json run = ok("convert_videos", payload);
  EXPECT_EQ(run["completed"], 4);
  std::ifstream kept(out / "a.mp4");
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "an earlier file");
  EXPECT_TRUE(fs::exists(out / "a (2).mp4"));
  // b.mkv in the output folder can only come from the vp9 target, since the h264 one writes b.mp4.
  EXPECT_EQ(ffprobe_json(out / "b.mkv")["streams"][0]["codec_name"], "vp9");
}

TEST_F(VideoSession, ACompressPlanKeepsEachSourcesContainerUnderTheTargetsTheRunSends) {
  make_clip(in / "a.mp4", "160x120", 1);
  make_clip(in / "b.mkv", "160x120", 1);
  make_clip(in / "c.webm", "160x120", 1, "libvpx-vp9", "libopus");
  std::ofstream(in / "d.xyz") << "not a video";
  // The only target asks for mp4, yet with sameAsInput below the mkv and webm sources must keep
  // their own containers.
  Json user_target = video_target("target-1", "mp4", "h264");
  Json plan = ok("plan_conversions", {{"inputs", {(in / "a.mp4").string(), (in / "b.mkv").string(),
                                                  (in / "c.webm").string(), (in / "d.xyz").string()}},
                                      {"outputDir", out.string()},
                                      {"targets", Json::array({user_target})},
                                      {"sameAsInput", true},
                                      {"preserveStructure", false},
                                      {"sourceRoots", Json::array()}});
  // Four inputs but three rows: d.xyz gets no row and has to turn up among the findings instead.
  ASSERT_EQ(plan["rowCount"], 3);
  std::map<std::string, std::string> target_by_container;
  for (const auto& row : plan["rows"]) target_by_container[row["outputContainer"]] = row["targetId"];
  // The plan makes up these ids from the person's target id, "-same-" and the container. The run
  // must send targets under exactly these ids, or the rows would point to targets it does not
  // have.
  EXPECT_EQ(target_by_container, (std::map<std::string, std::string>{{"mkv", "target-1-same-mkv"},
                                                                     {"mp4", "target-1-same-mp4"},
                                                                     {"webm", "target-1-same-webm"}}));
  bool left_out_said = false;
  for (const auto& finding : plan["preflightFindings"]) {
    if (finding["code"] == "unsupported-output-format") {
      // The message has to open with the file's name, so that the person can tell which source was
      // left out.
      left_out_said = finding["message"].get<std::string>().starts_with("d.xyz ");
    }
  }
  EXPECT_TRUE(left_out_said) << plan["preflightFindings"].dump();

  // The run sends one target per container, as the compress screen builds them.
  Json targets = Json::array();
  for (const std::string container : {"mp4", "mkv", "webm"}) {
    // WebM cannot hold H.264, so its target takes VP9; the other two containers keep h264.
    Json target = video_target("target-1-same-" + container, container, container == "webm" ? "vp9" : "h264");
    targets.push_back(target);
  }
  Json payload = convert_payload({}, out, targets);
  payload["rows"] = plan["rows"];
  Json run = ok("convert_videos", payload);
  EXPECT_EQ(run["completed"], 3) << run.dump();
  EXPECT_EQ(ffprobe_json(out / "a.mp4")["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(ffprobe_json(out / "b.mkv")["format"]["format_name"], "matroska,webm");
  // The webm file is checked by its codec because ffprobe reports the same format name for it as
  // for the mkv file.
  EXPECT_EQ(ffprobe_json(out / "c.webm")["streams"][0]["codec_name"], "vp9");
}

TEST_F(VideoSession, PreviewSamplesLiveInAPrivateFolderThatGoesWithTheNextPreviewAndCancel) {
  make_clip(in / "a.mp4", "160x120", 2);
  // Two variants of one second each, taken half a second into a two-second clip, so the sample
  // lies wholly inside the source. The first also halves the picture from 160 × 120 to 80 × 60.
  Json request{{"plan",
                {{"input", {{"path", (in / "a.mp4").string()}}},
                 {"outputDir", out.string()},
                 {"atSeconds", 0.5},
                 {"previewSeconds", 1},
                 {"mode", "clip"},
                 {"conflict", "overwrite"},
                 {"variants",
                  {video_target("t1", "mp4", "h264", {{"resize", {{"mode", "exact"}, {"width", 80}, {"height", 60}}}}),
                   video_target("t2", "webm", "vp9")}}}}};
  Json first = ok("preview_encode", request);
  ASSERT_EQ(first["variants"].size(), 2u);
  const Json& sample = first["variants"][0];
  ASSERT_EQ(sample["status"], "completed") << sample.dump();
  EXPECT_EQ(sample["encoder"], "libx264");
  EXPECT_EQ(sample["width"], 80);
  EXPECT_GT(sample["bytes"].get<long long>(), 0);
  fs::path sample_path = sample["outputPath"].get<std::string>();
  EXPECT_FALSE(sample_path.string().starts_with(out.string())) << "never in the person's output folder";
  EXPECT_TRUE(fs::exists(sample_path));
  EXPECT_EQ(ffprobe_json(sample_path)["streams"][0]["width"], 80);
  // Checked after the samples exist, so neither they nor a temporary file were written into the
  // output folder.
  EXPECT_TRUE(files_in(out).empty());

  // The same request again. The earlier path must be gone afterwards, so the new samples cannot
  // simply reuse the old file names in the same place.
  Json second = ok("preview_encode", request);
  EXPECT_FALSE(fs::exists(sample_path)) << "the next preview removes the earlier samples";
  fs::path second_path = second["variants"][1]["outputPath"].get<std::string>();
  EXPECT_TRUE(fs::exists(second_path));
  ok("cancel_preview", Json::object());
  // Asks for the folder and not only the file, so an emptied folder left behind would fail as
  // well.
  EXPECT_FALSE(fs::exists(second_path.parent_path())) << "cancel removes the sample folder";

  Json thumbnail = ok("read_thumbnail", {{"path", (in / "a.mp4").string()}, {"atSeconds", 0}, {"maxSize", 64}});
  EXPECT_TRUE(thumbnail["base64"].get<std::string>().starts_with("/9j/")) << "a JPEG";
}

TEST_F(VideoSession, ToolsWriteSpritesGifsAndStreams) {
  make_clip(in / "a.mp4", "160x120", 2);
  Json sprite = ok("extract_thumbnails", {{"plan",
                                           {{"inputPath", (in / "a.mp4").string()},
                                            {"outputDir", out.string()},
                                            {"outputBaseName", "thumb"},
                                            {"conflict", "rename"},
                                            {"options",
                                             {{"mode", "sprite-sheet"},
                                              {"width", 64},
                                              {"format", "jpeg"},
                                              {"qualityValue", 85},
                                              {"columns", 3},
                                              {"rows", 2},
                                              {"sampleStrategy", "evenly"}}}}}});
  ASSERT_EQ(sprite["outputs"].size(), 1u);
  Json sheet = ffprobe_json(sprite["outputs"][0]["path"].get<std::string>());
  // Three columns of 64 pixels give 192. A 160 × 120 picture scaled to a width of 64 is 48 high,
  // and two rows of that give 96.
  EXPECT_EQ(sheet["streams"][0]["width"], 192);
  EXPECT_EQ(sheet["streams"][0]["height"], 96);

  Json chapters = ok("extract_thumbnails", {{"plan",
                                             {{"inputPath", (in / "a.mp4").string()},
                                              {"outputDir", out.string()},
                                              {"options", {{"mode", "per-chapter"}, {"width", 64}}}}}});
  // Having no chapters is not an error: the request still succeeds with one picture, and the
  // warning explains why there are no more.
  EXPECT_EQ(chapters["outputs"].size(), 1u);
  EXPECT_EQ(chapters["warnings"].size(), 1u) << "a video without chapters says so";

  Json clip = ok("make_clip_export", {{"plan",
                                       {{"inputPath", (in / "a.mp4").string()},
                                        {"outputDir", out.string()},
                                        {"outputBaseName", "clip"},
                                        {"conflict", "rename"},
                                        {"options",
                                         {{"format", "gif"},
                                          {"startSeconds", 0.5},
                                          {"endSeconds", 1.5},
                                          {"width", 80},
                                          {"fps", 5},
                                          {"loopCount", 0},
                                          {"paletteSize", 64},
                                          {"dither", "bayer"}}}}}});
  fs::path gif = clip["output"]["path"].get<std::string>();
  EXPECT_EQ(gif, out / "clip.gif");
  // Counts frames by decoding them instead of trusting the file's header. From 0.5 to 1.5 seconds
  // at 5 frames a second makes 5 frames, and the width comes first in the output, hence "80,5".
  std::string frames = run_capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames,width", "-of", "csv=p=0", gif.string()});
  EXPECT_EQ(frames.substr(0, frames.find_first_of("\r\n")), "80,5");

  // Stream 1 of the clip is its sound, so the file written must hold a single aac stream and no
  // picture.
  Json streams = ok("extract_streams", {{"inputPath", (in / "a.mp4").string()},
                                        {"outputDir", out.string()},
                                        {"streams", {{{"index", 1}}}},
                                        {"conflict", "rename"}});
  ASSERT_EQ(streams["outputs"].size(), 1u);
  EXPECT_EQ(streams["outputs"][0]["status"], "completed");
  Json audio = ffprobe_json(streams["outputs"][0]["path"].get<std::string>());
  EXPECT_EQ(audio["streams"].size(), 1u);
  EXPECT_EQ(audio["streams"][0]["codec_name"], "aac");
}

TEST_F(VideoSession, BadInputIsRefusedWithASentenceAndNothingRuns) {
  make_clip(in / "a.mp4", "160x120", 1);
  const std::string input = (in / "a.mp4").string();
  // Both helpers fill in a real input and output folder, so the setting under test is the only
  // thing wrong with a request and the refusal cannot come from a missing file.
  auto clip = [&](const Json& options) {
    return Json{{"plan", {{"inputPath", input}, {"outputDir", out.string()}, {"options", options}}}};
  };
  auto plan = [&](const Json& target) {
    return Json{{"inputs", {input}}, {"outputDir", out.string()}, {"targets", {target}}};
  };
  struct Case {
    std::string command;
    Json payload;
    std::string sentence;
  };
  // The limits depend on the command: a clip may be up to 2048 pixels wide, a thumbnail up to
  // 4096. The last case sends a bad trim straight to convert_videos, which has to refuse it
  // without a plan having been made first.
  const std::vector<Case> cases = {
      {"make_clip_export", clip({{"startSeconds", 2}, {"endSeconds", 1}}), "The clip end must come after its start."},
      {"make_clip_export", clip({{"width", 4}}), "Width must be between 16 and 2048 pixels."},
      {"make_clip_export", clip({{"fps", 500}}), "FPS must be between 1 and 60."},
      {"extract_thumbnails", clip({{"mode", "single"}, {"width", 9000}}), "Width must be between 16 and 4096 pixels."},
      {"extract_thumbnails", clip({{"mode", "mosaic"}}), "The thumbnail mode \"mosaic\" is not known."},
      {"extract_streams",
       {{"inputPath", input}, {"outputDir", out.string()}, {"streams", {{{"index", 7}}}}},
       "The file has no stream 7."},
      {"plan_conversions", plan(video_target("w", "webp", "h264")),
       "WebP is a picture format, not a video container: make WebP clips with the tools."},
      {"plan_conversions", plan(video_target("t", "mp4", "h264", {{"trim", {{"mode", "scenes"}}}})),
       "The trim setting \"scenes\" is not known."},
      {"plan_conversions",
       plan(video_target("t", "mp4", "h264", {{"trim", {{"mode", "range"}, {"startSeconds", 3}, {"endSeconds", 1}}}})),
       "The trim end must come after its start."},
      {"plan_conversions", plan(video_target("t", "mp4", "h264", {{"audio", {{"tracks", {{{"lang", "en"}}}}}}})),
       "An audio track setting is not known."},
      {"plan_conversions", plan(video_target("t", "mp4", "h264", {{"subtitles", {{"tracks", "all"}}}})),
       "The subtitles setting is not known."},
      {"convert_videos", Json{{"plan", plan(video_target("t", "mp4", "h264", {{"trim", {{"mode", "scenes"}}}}))}},
       "The trim setting \"scenes\" is not known."},
  };
  for (const auto& c : cases) {
    // The whole sentence is compared, so a changed wording fails here too.
    EXPECT_EQ(refusal(c.command, c.payload), c.sentence) << c.command << " " << c.payload.dump();
  }
  EXPECT_TRUE(files_in(out).empty());
  // An empty output folder alone would not rule out a conversion that started and was cleaned up,
  // so the events received are searched for a sign of one as well.
  for (const auto& line : events) {
    EXPECT_NE(line["event"], "worker-stats") << "no conversion started";
  }
}

}  // namespace
}  // namespace norvo::test
