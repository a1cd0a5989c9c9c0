// The picture module over its real pipes: formats written and read back with
// libvips' and ImageMagick's own tools, resizing, orientation and metadata
// rules, camera raw input, paged plans, conflicts, cancelling and bad input.
// Every line it writes is held to its contract.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "picture_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Prints one line with the size, the band count and the name of the loader, and the tests search
// that text for all three.
std::string vipsheader(const fs::path& file) { return run_capture({"vipsheader", file.string()}); }
std::string identify(const fs::path& file) { return run_capture({"identify", file.string()}); }
// With -s3 only the value is printed, so a tag that is absent gives an empty string, which the
// metadata test relies on.
std::string exif(const fs::path& file, const std::string& tag) {
  return run_capture({"exiftool", "-s3", "-" + tag, file.string()});
}

// A small linear DNG (demosaiced RGB, 16 bits) in the layout LibRaw reads.
void make_linear_dng(const fs::path& path, int width, int height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // Returns from this helper only; the calling test goes on and fails at its next check.
  ASSERT_NE(tif, nullptr);
  static const uint8_t version[4] = {1, 4, 0, 0};
  // An identity matrix equates the camera's colours with XYZ, and a neutral of three ones asks for
  // no gain on a single channel.
  float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // The whole picture is one strip, written row by row from the top below.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_MAKE, "Norvo");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Norvo Test Camera");
  // The matrix and the neutral have a variable length, so libtiff wants the element count before
  // the pointer. The version tags above have a fixed length of four and take the pointer alone.
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  std::vector<uint16_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises from left to right and green from top to bottom. Dividing by the width keeps the
      // value in 16 bits: at width 64 the last column is 63 * 65535 / 64 = 64511.
      row[x * 3] = static_cast<uint16_t>(x * 65535 / width);
      row[x * 3 + 1] = static_cast<uint16_t>(y * 65535 / height);
      row[x * 3 + 2] = 20000;
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

// Both collision policies are set to rename, so a run from this plan needs no decisions; tests
// change single keys afterwards. formats must not be empty, because its first entry also fills the
// single outputFormat.
Json convert_plan(const Json& inputs, const fs::path& out, const std::vector<std::string>& formats) {
  return Json{{"inputs", inputs}, {"outputDir", out.string()}, {"outputFormat", formats.front()},
              {"outputFormats", formats}, {"conflict", "rename"}, {"selfConvert", "rename"}};
}

// Sorted, because directory iteration has no fixed order and some tests compare the whole list.
// The folder must exist, or the iterator throws.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string read_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST_F(PictureSession, EveryWritableFormatIsWrittenAndReadsBackAtItsSize) {
  // A half-transparent circle on an empty canvas makes the loss of the alpha channel visible in
  // the band count. The second picture has no transparency and another size, so the two cannot be
  // mistaken for each other.
  magick({"-size", "120x80", "xc:none", "-fill", "rgba(255,0,0,0.5)", "-draw", "circle 60,40 60,5", (in / "clear.png").string()});
  magick({"-size", "90x60", "gradient:blue-yellow", (in / "photo.jpg").string()});
  Json caps = ok("get_capabilities", Json::object());
  // The whole entry is compared: SVG can be read but not written.
  EXPECT_EQ(caps["formats"]["svg"], (Json{{"read", true}, {"write", false}}));
  EXPECT_EQ(caps["formats"]["dng"]["write"], false);
  EXPECT_EQ(caps["optional"]["exiftool"], true);

  // The tool that reads each format back, and what it must say.
  struct Row {
    // The format's name in a plan can differ from the extension it produces: jpeg is written as
    // clear.jpg.
    const char* format;
    const char* file;
    const char* tool;
    const char* says;
  };
  // AVIF and HEIC share one libvips loader, so both expect heifload. The last five rows are read
  // back with ImageMagick instead.
  const std::vector<Row> table = {
      {"jpeg", "clear.jpg", "vips", "jpegload"}, {"png", "clear.png", "vips", "pngload"},
      {"webp", "clear.webp", "vips", "webpload"}, {"avif", "clear.avif", "vips", "heifload"},
      {"heic", "clear.heic", "vips", "heifload"}, {"jxl", "clear.jxl", "vips", "jxlload"},
      {"gif", "clear.gif", "vips", "gifload"},   {"tiff", "clear.tiff", "vips", "tiffload"},
      {"ppm", "clear.ppm", "vips", "ppmload"},   {"hdr", "clear.hdr", "vips", "radload"},
      {"bmp", "clear.bmp", "identify", "BMP"},   {"tga", "clear.tga", "identify", "TGA"},
      {"exr", "clear.exr", "identify", "EXR"},   {"dds", "clear.dds", "identify", "DDS"},
      {"psd", "clear.psd", "identify", "PSD"},
  };
  std::vector<std::string> formats;
  for (const auto& row : table) {
    // Checked before the run, so a format the module cannot write is named here and not only seen
    // as a failed conversion.
    EXPECT_EQ(caps["formats"][row.format]["write"], true) << row.format;
    formats.push_back(row.format);
  }
  Json inputs = scan({in.string()});
  ASSERT_EQ(inputs.size(), 2u);
  Json result = ok("convert_images", {{"plan", convert_plan(inputs, out, formats)}});
  // Two inputs in fifteen formats.
  EXPECT_EQ(result["completed"], 30);
  EXPECT_EQ(result["failed"], 0);
  EXPECT_GT(result["totalBytesOut"].get<long>(), 0);
  for (const auto& row : table) {
    SCOPED_TRACE(row.format);
    fs::path written = out / row.file;
    ASSERT_TRUE(fs::exists(written));
    // Wrapped in a string so that the text is compared, not the pointers.
    std::string said = std::string(row.tool) == "vips" ? vipsheader(written) : identify(written);
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    EXPECT_NE(said.find("120x80"), std::string::npos) << said;
  }
  // Only the formats that keep transparency keep it.
  EXPECT_NE(vipsheader(out / "clear.webp").find("4 bands"), std::string::npos);
  EXPECT_NE(vipsheader(out / "clear.jpg").find("3 bands"), std::string::npos);
  // The last progress event must agree with the final count.
  EXPECT_EQ(events_named("convert-progress").back()["completed"], 30);
}

TEST_F(PictureSession, ResizeModesGiveTheirSizes) {
  magick({"-size", "400x300", "gradient:red-blue", (in / "wide.png").string()});
  Json inputs = scan({(in / "wide.png").string()});
  struct Case {
    Json resize;
    const char* size;
  };
  // The source is 400x300. Fitting into 800x800 takes the smaller of 800/400 = 2 and 800/300 =
  // 2.67, giving 800x600, but with noUpscale the picture keeps its size. With a width of 100 alone
  // the height follows as 75. Fill, stretch and exact all give the asked size, whatever the
  // proportions of the source.
  const std::vector<Case> cases = {
      {{{"mode", "none"}}, "400x300"},
      {{{"mode", "fit"}, {"width", 200}, {"height", 200}, {"noUpscale", true}}, "200x150"},
      {{{"mode", "fit"}, {"width", 800}, {"height", 800}, {"noUpscale", true}}, "400x300"},
      {{{"mode", "fit"}, {"width", 800}, {"height", 800}, {"noUpscale", false}}, "800x600"},
      {{{"mode", "fit"}, {"width", 100}}, "100x75"},
      {{{"mode", "fill"}, {"width", 100}, {"height", 100}}, "100x100"},
      {{{"mode", "stretch"}, {"width", 50}, {"height", 120}}, "50x120"},
      {{{"mode", "exact"}, {"width", 640}, {"height", 100}}, "640x100"},
      {{{"mode", "percent"}, {"percent", 25}}, "100x75"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].resize.dump());
    // One folder per case: the output is wide.png each time, and in a shared folder the rename
    // policy would give the later ones other names.
    fs::path folder = out / std::to_string(i);
    Json plan = convert_plan(inputs, folder, {"png"});
    plan["resize"] = cases[i].resize;
    Json result = ok("convert_images", {{"plan", plan}});
    ASSERT_EQ(result["completed"], 1) << result.dump();
    EXPECT_NE(vipsheader(folder / "wide.png").find(cases[i].size), std::string::npos) << vipsheader(folder / "wide.png");
  }
  // An upscale is known before the run.
  Json plan = convert_plan(inputs, out / "up", {"png"});
  plan["resize"] = {{"mode", "percent"}, {"percent", 200}};
  Json planned = ok("plan_conversions", plan);
  // Exactly one finding, so the upscale brings no second warning with it.
  ASSERT_EQ(planned["preflightFindings"].size(), 1u);
  EXPECT_EQ(planned["preflightFindings"][0]["code"], "resize-upscale");
}

TEST_F(PictureSession, OrientationIsAppliedAndSafeMetadataDropsLocationAndDeviceButKeepsDates) {
  fs::path photo = in / "camera.jpg";
  // Stored as 400x300. Orientation 6, set below as a raw number by the # suffix, means a quarter
  // turn for display, so the picture is shown as 300x400.
  magick({"-size", "400x300", "gradient:blue-yellow", photo.string()});
  run_capture({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.8", "-GPSLatitudeRef=N", "-GPSLongitude=2.3",
               "-GPSLongitudeRef=E", "-Make=Canon", "-Model=EOS 5D", "-DateTimeOriginal=2020:01:02 03:04:05",
               "-Orientation#=6", "-XMP:Creator=someone", photo.string()});
  Json inputs = scan({photo.string()});
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0]["width"], 300);  // as shown, turned
  for (const char* mode : {"safe", "keep-all", "strip-all"}) {
    SCOPED_TRACE(mode);
    fs::path folder = out / mode;
    Json plan = convert_plan(inputs, folder, {"jpeg"});
    plan["metadata"] = {{"mode", mode}};
    ASSERT_EQ(ok("convert_images", {{"plan", plan}})["completed"], 1);
    fs::path written = folder / "camera.jpg";
    // Holds in all three modes: the turn is made in the pixels, so it survives even when the
    // orientation tag is stripped.
    EXPECT_NE(vipsheader(written).find("300x400"), std::string::npos);
    const bool keep = std::string(mode) == "keep-all", strip = std::string(mode) == "strip-all";
    // Location, device and creator survive only keep-all, while the date is lost only under
    // strip-all. In safe mode keep and strip are both false, so the first three must be empty and
    // the date present.
    EXPECT_EQ(exif(written, "GPSLatitude").empty(), !keep);
    EXPECT_EQ(exif(written, "Make").empty(), !keep);
    EXPECT_EQ(exif(written, "XMP:Creator").empty(), !keep);
    EXPECT_EQ(exif(written, "DateTimeOriginal").empty(), strip);
  }
  // Without auto-rotation the pixels stay as stored.
  Json plan = convert_plan(inputs, out / "stored", {"png"});
  plan["autoRotate"] = false;
  ASSERT_EQ(ok("convert_images", {{"plan", plan}})["completed"], 1);
  EXPECT_NE(vipsheader(out / "stored" / "camera.png").find("400x300"), std::string::npos);
}

TEST_F(PictureSession, CameraRawIsDevelopedIntoAnOutput) {
  make_linear_dng(in / "frame.dng", 64, 48);
  Json inputs = scan({in.string()});
  ASSERT_EQ(inputs.size(), 1u);
  // The file is a TIFF container, but it must be recognised as camera raw and not as an ordinary
  // TIFF.
  EXPECT_EQ(inputs[0]["format"], "dng");
  Json result = ok("convert_images", {{"plan", convert_plan(inputs, out, {"png"})}});
  ASSERT_EQ(result["completed"], 1) << result.dump();
  EXPECT_NE(vipsheader(out / "frame.png").find("64x48"), std::string::npos);
}

TEST_F(PictureSession, LargePlansTravelByIdAndArePagedAndRun) {
  magick({"-size", "8x8", "xc:green", (in / "seed.png").string()});
  Json inputs = Json::array();
  // The inputs are built by hand with nothing but a path, so planning has to manage without the
  // details a scan provides.
  for (int i = 0; i < 300; ++i) {
    fs::path copy = in / ("tile-" + std::to_string(i) + ".png");
    fs::copy_file(in / "seed.png", copy);
    inputs.push_back({{"path", copy.string()}});
  }
  fs::remove(in / "seed.png");
  Json planned = ok("plan_conversions", convert_plan(inputs, out, {"webp", "jpeg"}));
  // 300 files in two formats make 600 rows. At this size the answer carries a plan id and a count
  // in place of the rows.
  EXPECT_EQ(planned["rowsOmitted"], true);
  EXPECT_EQ(planned["rowCount"], 600);
  EXPECT_TRUE(planned["rows"].empty());
  std::set<std::string> outputs;
  // The pages start at 0, 250 and 500, and the last holds 100 rows. hasMore is true for the first
  // two and false for the third, as 750 is not below 600.
  for (int offset = 0; offset < 600; offset += 250) {
    Json page = ok("get_prepared_plan", {{"planId", planned["planId"]}, {"offset", offset}, {"limit", 250}});
    EXPECT_EQ(page["hasMore"], offset + 250 < 600);
    for (const auto& row : page["rows"]) outputs.insert(row["outputFile"].get<std::string>());
  }
  // A set drops duplicates, so 600 entries show that the pages neither overlap nor leave gaps, and
  // that no two rows share an output.
  EXPECT_EQ(outputs.size(), 600u);
  // A dry run of the kept plan writes nothing.
  Json dry = ok("convert_images", {{"plan", {{"inputs", Json::array()}, {"usePreparedPlan", true}, {"planId", planned["planId"]}, {"dryRun", true}}}});
  EXPECT_EQ(dry["dryRun"], true);
  EXPECT_EQ(dry["completed"], 600);
  EXPECT_TRUE(fs::is_empty(out));
  Json run = ok("convert_images", {{"plan", {{"inputs", Json::array()}, {"usePreparedPlan", true}, {"planId", planned["planId"]}}}});
  EXPECT_EQ(run["completed"], 600);
  EXPECT_EQ(files_in(out).size(), 600u);
}

TEST_F(PictureSession, ConflictsFollowThePolicyAndARenameNeverReplacesAFile) {
  magick({"-size", "20x20", "xc:red", (in / "a.png").string()});
  // Occupies the name that a.png would get as a JPEG, with text that shows later whether it was
  // replaced.
  std::ofstream(out / "a.jpg") << "already here";
  Json inputs = scan({(in / "a.png").string()});
  Json plan = convert_plan(inputs, out, {"jpeg"});
  // With ask the plan leaves the decision open, where rename would settle it at once.
  plan["conflict"] = "ask";
  Json asked = ok("plan_conversions", plan);
  EXPECT_EQ(asked["pendingConflictCount"], 1);
  EXPECT_EQ(asked["rows"][0]["conflictKind"], "existing-output");
  EXPECT_EQ(asked["rows"][0]["decision"], "pending");
  // An unresolved row is reported, never written.
  Json unresolved = ok("convert_images", {{"plan", plan}, {"rows", asked["rows"]}});
  EXPECT_EQ(unresolved["skipped"], 1);
  EXPECT_EQ(run_capture({"cat", (out / "a.jpg").string()}), "already here");

  // Without a rowId the resolution covers the plan's open conflicts; the overwrite further down
  // names a single row.
  Json counts = ok("resolve_prepared_plan_conflicts", {{"planId", asked["planId"]}, {"resolution", "rename"}});
  EXPECT_EQ(counts["pendingConflictCount"], 0);
  Json page = ok("get_prepared_plan", {{"planId", asked["planId"]}});
  EXPECT_EQ(page["rows"][0]["outputFile"], (out / "a (1).jpg").string());
  // The renamed name is taken before the commit: the next free one is used.
  std::ofstream(out / "a (1).jpg") << "taken meanwhile";
  Json run = ok("convert_images", {{"plan", {{"usePreparedPlan", true}, {"planId", asked["planId"]}}}});
  ASSERT_EQ(run["completed"], 1) << run.dump();
  // The name in the plan was only a proposal. The result reports the name really used, so a caller
  // must take the path from here.
  EXPECT_EQ(run["results"][0]["output"], (out / "a (2).jpg").string());
  EXPECT_EQ(run_capture({"cat", (out / "a (1).jpg").string()}), "taken meanwhile");
  EXPECT_NE(vipsheader(out / "a (2).jpg").find("jpegload"), std::string::npos);

  // Overwrite replaces only the file it was chosen for.
  Json again = ok("plan_conversions", plan);
  ok("resolve_prepared_plan_conflicts", {{"planId", again["planId"]}, {"rowId", again["rows"][0]["id"]}, {"resolution", "overwrite"}});
  ASSERT_EQ(ok("convert_images", {{"plan", {{"usePreparedPlan", true}, {"planId", again["planId"]}}}})["completed"], 1);
  EXPECT_NE(vipsheader(out / "a.jpg").find("jpegload"), std::string::npos);
}

TEST_F(PictureSession, EncodingOverridesFollowTheirScope) {
  magick({"-size", "20x20", "xc:red", (in / "a.png").string()});
  magick({"-size", "20x20", "xc:blue", (in / "b.png").string()});
  // Two pictures in one format give two rows, and row-1 is the row the scopes below are measured
  // from.
  Json planned = ok("plan_conversions", convert_plan(scan({in.string()}), out, {"webp"}));
  Json encoding = {{"preset", "custom"}, {"qualityValue", 40}, {"lossless", false}};
  struct Case {
    const char* scope;
    int affected;
  };
  // Each step counts the rows it changed: "selected" means every row of the
  // format (the first already had it), "unselected" none, and clearing for
  // "all" takes it from both.
  struct Step {
    const char* scope;
    Json encoding;
    int affected;
  };
  // The steps act on one plan, so their order matters: row-1 gets the encoding first, which leaves
  // only the other row for selected to change. The null in the last step is sent as it is and
  // clears the override.
  for (const auto& step : {Step{"row", encoding, 1}, Step{"selected", encoding, 1}, Step{"unselected", encoding, 0},
                           Step{"all", nullptr, 2}}) {
    SCOPED_TRACE(step.scope);
    Json answer = ok("apply_prepared_encoding_overrides",
                     {{"planId", planned["planId"]}, {"rowId", "row-1"}, {"scope", step.scope}, {"encoding", step.encoding}});
    EXPECT_EQ(answer["matchingFormatCount"], 2);
    EXPECT_EQ(answer["affectedCount"], step.affected);
  }
  // A value beyond the scale is clamped to it.
  Json clamped = ok("apply_prepared_encoding_overrides", {{"planId", planned["planId"]}, {"rowId", "row-1"}, {"scope", "row"},
                                                         {"encoding", {{"preset", "custom"}, {"qualityValue", 400}, {"lossless", false}}}});
  EXPECT_EQ(clamped["encoding"]["qualityValue"], 100);
}

TEST_F(PictureSession, CancellingStopsTheRunAndLeavesNoPartialFile) {
  // Large noisy pictures encoded as AVIF keep the run busy long enough to be cancelled midway.
  magick({"-size", "1200x1200", "plasma:", (in / "big-0.png").string()});
  Json inputs = Json::array({{{"path", (in / "big-0.png").string()}}});
  for (int i = 1; i < 12; ++i) {
    fs::copy_file(in / "big-0.png", in / ("big-" + std::to_string(i) + ".png"));
    inputs.push_back({{"path", (in / ("big-" + std::to_string(i) + ".png")).string()}});
  }
  Json plan = convert_plan(inputs, out, {"avif"});
  // With a single encoder most of the twelve files are still waiting when the cancel arrives,
  // which the check for items never started depends on.
  plan["maxConcurrentEncoders"] = 1;
  // Sent without waiting for the answer, because the cancel has to go out while this request is
  // still running.
  std::string run = send("convert_images", {{"plan", plan}});
  // Cancel once the first file is being encoded.
  for (;;) {
    auto line = module.read_line();
    ASSERT_TRUE(line);
    Json parsed = Json::parse(*line);
    // These lines are read past answer(), so the contract check and the event list need this call.
    check(parsed);
    if (parsed["event"] == "worker-stats" && parsed["payload"]["activeWorkerCount"] == 1) break;
  }
  // Gives the encoder time to be well inside the first file, so that there is partial output to
  // clean up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string cancel = send("cancel_conversion", {{"reason", "user-cancel"}});
  Json answered, cancelled;
  // The two answers may arrive in either order. Only two requests are open, so a response that
  // does not carry the run's id belongs to the cancel.
  while (answered.is_null() || cancelled.is_null()) {
    auto line = module.read_line();
    ASSERT_TRUE(line);
    Json parsed = Json::parse(*line);
    check(parsed);
    if (parsed["type"] == "response") (parsed["requestId"] == run ? answered : cancelled) = parsed;
  }
  EXPECT_EQ(cancelled["payload"]["cancelled"], true);
  // A cancelled run is not an error: it answers ok, with a flag and the results so far.
  ASSERT_EQ(answered["ok"], true);
  EXPECT_EQ(answered["payload"]["cancelled"], true);
  EXPECT_LT(answered["payload"]["completed"].get<int>(), 12);
  bool before_start = false;
  for (const auto& item : answered["payload"]["results"]) {
    if (item["status"] == "skipped" && item.value("detail", "") == "Cancelled before start") before_start = true;
  }
  EXPECT_TRUE(before_start);
  // Only whole files remain: no hidden temporary names, and each reads.
  for (const auto& file : files_in(out)) {
    EXPECT_NE(file.filename().string().front(), '.') << file;
    EXPECT_NE(vipsheader(file).find("heifload"), std::string::npos);
  }
}

TEST_F(PictureSession, ARunRemovesThePartialFileOfAProcessKilledAfterThisOneStarted) {
  // The process of a reloaded page is killed while it encodes, and may still
  // be going when the next page's process starts and sweeps; its ledger
  // entry and partial file are there when the run that carries its work on
  // starts.
  fs::path ledger;
  // The ledger folder already exists, since the module has started and written its first line. It
  // is looked up by name, so the test does not depend on where under the data folder it lies.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "data")) {
    if (entry.is_directory() && entry.path().filename() == "temp-names") ledger = entry.path();
  }
  ASSERT_FALSE(ledger.empty()) << "the module keeps no ledger of its temporary names";
  // A leading dot and the real extension at the end, like the names the module gives its
  // unfinished files.
  fs::path partial = out / ".beach 1.webp.0123456789ab.norvo-tmp.webp";
  std::ofstream(partial) << "half";
  // The process number is above the highest one Linux hands out, so no living process can match
  // it. The entry has to be on disk before the request, because it is the start of a run that is
  // tested.
  std::ofstream(ledger / "999999999-1-aa.json")
      << Json{{"path", partial.string()}, {"folder", false}, {"owner", ""}, {"process", "999999999-1"}}.dump();
  // Another picture than the one left unfinished, so the clean-up cannot depend on the new run
  // writing the same name.
  magick({"-size", "64x48", "xc:orange", (in / "beach 2.png").string()});
  Json run = ok("convert_images", {{"plan", convert_plan(Json::array({{{"path", (in / "beach 2.png").string()}}}), out, {"webp"})}});
  EXPECT_EQ(run["completed"], 1);
  EXPECT_FALSE(fs::exists(partial));
  // Comparing the whole list also rules out temporary files left by the new run.
  EXPECT_EQ(files_in(out), std::vector<fs::path>({out / "beach 2.webp"}));
}

TEST_F(PictureSession, BadInputFailsItsRowWithAClearDetailAndLosesNothing) {
  // Creates a file of zero bytes.
  std::ofstream(in / "empty.png").close();
  magick({"-size", "300x300", "plasma:", (in / "whole.jpg").string()});
  {
    // The inner block closes the source before the scan.
    std::ifstream whole(in / "whole.jpg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    // Temporary streams close at the end of their statement, so both damaged files are complete
    // before they are scanned.
    std::ofstream(in / "cut.jpg", std::ios::binary) << bytes.substr(0, 200);
    // Cut after its header: it would decode as a picture padded with grey.
    std::ofstream(in / "half.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  // A leading dash could be taken for an option and the other letters are not ASCII; the name must
  // come through unchanged.
  magick({"-size", "10x10", "xc:red", (in / "-lead ünïcode name.png").string()});
  Json inputs = scan({in.string()});
  // The damaged files are listed as well: a scan does not leave them out, they fail later in their
  // own rows.
  ASSERT_EQ(inputs.size(), 5u);
  // An output format that does not exist is reported as a blocker among the findings, while the
  // planning request itself succeeds.
  Json planned = ok("plan_conversions", convert_plan(inputs, out, {"png", "svg"}));
  std::set<std::string> codes;
  for (const auto& finding : planned["preflightFindings"]) codes.insert(finding["code"]);
  EXPECT_TRUE(codes.contains("source-empty"));
  EXPECT_TRUE(codes.contains("unsupported-output-format"));
  for (const auto& finding : planned["preflightFindings"]) {
    if (finding["code"] == "unsupported-output-format") {
      EXPECT_EQ(finding["message"], "SVG output is not available: pictures are not traced into drawings. Choose PNG or WebP instead.");
      EXPECT_EQ(finding["severity"], "blocker");
    }
  }
  Json result = ok("convert_images", {{"plan", convert_plan(inputs, out, {"png"})}});
  // The whole JPEG and the dashed name succeed; the empty, the cut and the halved file fail.
  EXPECT_EQ(result["completed"], 2);
  EXPECT_EQ(result["failed"], 3);
  for (const auto& item : result["results"]) {
    if (item["status"] != "failed") continue;
    std::string detail = item["detail"];
    EXPECT_NE(detail.find("decode"), std::string::npos) << detail;
    EXPECT_NE(detail.find("invalid data"), std::string::npos) << detail;
  }
  EXPECT_TRUE(fs::exists(out / "-lead ünïcode name.png"));
  EXPECT_EQ(fs::file_size(in / "cut.jpg"), 200u);
  EXPECT_FALSE(fs::exists(out / "half.png"));
  // A filename template may not leave the output folder.
  Json escaping = convert_plan(inputs, out, {"png"});
  escaping["rename"] = {{"template", "../{filename}.{ext}"}};
  // The template applies to the plan as a whole, so the entire request is refused and not single
  // rows.
  EXPECT_EQ(refusal("plan_conversions", escaping), "The filename template must not leave the output folder.");
  // Rows handed in that name a file outside the output folder are refused on their own.
  Json rows = Json::array({{{"id", "row-1"}, {"input", inputs[0]}, {"outputFile", (dir.path() / "elsewhere.png").string()},
                            {"outputFormat", "png"}, {"conflictKind", "none"}, {"decision", "convert"}}});
  Json refused = ok("convert_images", {{"plan", convert_plan(inputs, out, {"png"})}, {"rows", rows}});
  EXPECT_EQ(refused["failed"], 1);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.png"));
}

TEST_F(PictureSession, PreviewsAndThumbnailsAreMadeInMemory) {
  magick({"-size", "3000x1000", "gradient:red-blue", (in / "wide.png").string()});
  Json input = scan({(in / "wide.png").string()})[0];
  // The bytes are kept for comparison, since a rewritten picture could have the same size and
  // name.
  const std::string before = read_file(in / "wide.png");
  // A sample's row and output folder are labels: even a row that names the
  // source itself as its output, to be overwritten, leaves every file alone.
  Json pseudo_row = {{"id", "output-preview:" + (in / "wide.png").string() + ":avif"},
                     {"inputFile", (in / "wide.png").string()},
                     {"outputFile", (in / "wide.png").string()},
                     {"outputFormat", "avif"},
                     {"conflictKind", "none"},
                     {"decision", "overwrite"}};
  Json preview = ok("preview_conversion", {{"input", input}, {"outputFormat", "avif"}, {"previewMaxPx", 1600},
                                           {"row", pseudo_row}, {"outputFile", (in / "wide.png").string()},
                                           {"outputDir", out.string()}, {"conflict", "overwrite"},
                                           {"quality", {{"preset", "custom"}, {"qualityValue", 30}, {"lossless", false}}}});
  EXPECT_EQ(read_file(in / "wide.png"), before);
  // Nothing may appear beside the source either, such as a temporary file.
  EXPECT_EQ(files_in(in).size(), 1u);
  // The sample is delivered as PNG although AVIF was asked for. Its width is limited to 1600,
  // while outputWidth tells what a real conversion would give.
  EXPECT_EQ(preview["mimeType"], "image/png");
  EXPECT_EQ(preview["width"], 1600);
  EXPECT_EQ(preview["outputWidth"], 3000);
  EXPECT_EQ(preview["warnings"].size(), 1u);
  Json thumb = ok("read_thumbnail", {{"path", (in / "wide.png").string()}, {"maxSize", 480}});
  EXPECT_EQ(thumb["width"], 480);
  // The longer side is reduced to 480, so the height is 1000 * 480 / 3000 = 160.
  EXPECT_EQ(thumb["height"], 160);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(refusal("preview_conversion", {{"input", input}, {"outputFormat", "svg"}}),
            "SVG output is not available: pictures are not traced into drawings. Choose PNG or WebP instead.");
}

TEST_F(PictureSession, WebCopiesAreNeverReadBackAsInputsOfTheNextWebRun) {
  magick({"-size", "3000x2000", "gradient:red-blue", (in / "holiday.png").string()});
  // The output folder lies inside the scanned one. Without skipInputsUnderOutput the second run
  // would also take the first run's copy as a source.
  Json web = {{"outputDir", (in / "optimized").string()}, {"outputFormats", {"webp"}}, {"outputFormat", "webp"},
              {"conflict", "rename"}, {"selfConvert", "rename"}, {"skipInputsUnderOutput", true},
              {"resize", {{"mode", "fit"}, {"width", 1920}, {"height", 1920}, {"noUpscale", true}}},
              {"metadata", {{"mode", "strip-all"}}}, {"sourceRoots", {in.string()}}};
  for (int run = 0; run < 2; ++run) {
    // Scanned anew on each pass, because the second scan has to cover the folder that by then
    // holds a copy.
    web["inputs"] = scan({in.string()});
    Json result = ok("convert_images", {{"plan", web}});
    EXPECT_EQ(result["completed"], 1) << "run " << run << ": " << result.dump();
  }
  std::vector<fs::path> written = files_in(in / "optimized");
  // One copy per run: the second gets a free name under the rename policy.
  ASSERT_EQ(written.size(), 2u);
  // Paths below a source root are carried over to the output, so a copy taken as input would land
  // in this nested folder.
  EXPECT_FALSE(fs::exists(in / "optimized" / "optimized"));
  // 3000x2000 fitted into 1920 gives a height of 2000 * 1920 / 3000 = 1280.
  for (const auto& file : written) EXPECT_NE(vipsheader(file).find("1920x1280"), std::string::npos) << file;
}

// Asks for all seven targets with transparent padding. Only the upscale permission varies; tests
// narrow the targets or change colours on the result.
Json icon_plan(const fs::path& source, const fs::path& out, bool upscale) {
  return Json{{"source", {{"path", source.string()}, {"padToSquareColor", "#00000000"}, {"allowUpscale", upscale}}},
              {"outputDir", out.string()},
              {"targets", {"windows-ico", "macos-icns", "shell-bundle", "android", "ios", "web-favicon", "web-pwa"}},
              {"android", {{"backgroundColor", "#FFFFFF"}}},
              {"conflict", "rename"}};
}

TEST_F(PictureSession, IconSetsWriteEveryTargetAndNameMissingSizes) {
  magick({"-size", "512x512", "xc:none", "-fill", "rgb(0,128,255)", "-draw", "roundrectangle 40,40 472,472 60,60",
          (in / "logo.png").string()});
  // Upscaling is off here, so sizes above the source are reported as missing; the real run below
  // allows it.
  Json preflight = ok("preview_icon_set", {{"plan", icon_plan(in / "logo.png", out, false)}});
  EXPECT_EQ(preflight["sourceWidth"], 512);
  ASSERT_EQ(preflight["targets"].size(), 7u);
  for (const auto& target : preflight["targets"]) {
    // These three need a picture of 1024 pixels, twice the source. The other four must report an
    // empty list.
    bool wants_1024 = target["target"] == "macos-icns" || target["target"] == "shell-bundle" || target["target"] == "ios";
    EXPECT_EQ(target["missingSizes"], wants_1024 ? Json::array({1024}) : Json::array()) << target.dump();
  }
  Json made = ok("make_icon_set", {{"plan", icon_plan(in / "logo.png", out, true)}});
  ASSERT_EQ(made["outputs"].size(), 7u) << made.dump();
  std::string ico = identify(out / "windows" / "icon.ico");
  // identify prints a line for each picture in the icon file, so one text can be searched for all
  // sizes.
  for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) EXPECT_NE(ico.find(size), std::string::npos) << ico;
  EXPECT_NE(ico.find("PNG 256x256"), std::string::npos) << ico;
  // The -l option only lists the contents and extracts nothing. The codes looked for run from 16
  // pixels (is32) to 1024 (ic10).
  std::string icns = run_capture({"icns2png", "-l", (out / "macos" / "icon.icns").string()});
  for (const char* kind : {"'is32'", "'il32'", "'it32'", "'ic08'", "'ic09'", "'ic10'"}) EXPECT_NE(icns.find(kind), std::string::npos) << icns;
  EXPECT_NE(vipsheader(out / "android" / "res" / "mipmap-xxxhdpi" / "ic_launcher.png").find("192x192"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "ios" / "AppIcon.appiconset" / "Contents.json"));
  EXPECT_NE(vipsheader(out / "web" / "apple-touch-icon.png").find("180x180"), std::string::npos);
  EXPECT_FALSE(events_named("icon-progress").empty());

  // A second run never replaces the first one's files.
  Json again = ok("make_icon_set", {{"plan", icon_plan(in / "logo.png", out, true)}});
  EXPECT_TRUE(fs::exists(out / "windows" / "icon (1).ico"));
}

TEST_F(PictureSession, AnAndroidBackgroundIsWrittenWithItsAlphaFirst) {
  magick({"-size", "64x64", "xc:orange", (in / "logo.png").string()});
  struct Case {
    const char* given;
    const char* written;
  };
  // The plan gives the alpha last, as on the web, and Android wants it first: in #11223380 the
  // final 80 moves to the front, giving #80112233. Six digits carry no alpha and pass unchanged,
  // and the case of the letters is kept.
  for (const auto& [given, written] : {Case{"#FFFFFF", "#FFFFFF"}, Case{"#11223380", "#80112233"}, Case{"#aabbcc00", "#00aabbcc"}}) {
    // A folder per colour, so the XML read below belongs to this case and not to an earlier one.
    fs::path folder = out / given;
    Json plan = icon_plan(in / "logo.png", folder, true);
    plan["targets"] = {"android"};
    plan["android"]["backgroundColor"] = given;
    Json made = ok("make_icon_set", {{"plan", plan}});
    ASSERT_EQ(made["outputs"].size(), 1u) << made.dump();
    std::ifstream xml(folder / "android" / "res" / "values" / "ic_launcher_background.xml");
    std::string text((std::istreambuf_iterator<char>(xml)), std::istreambuf_iterator<char>());
    // Including the angle brackets makes the match cover the element's entire text, so extra
    // digits would fail.
    EXPECT_NE(text.find(std::string(">") + written + "<"), std::string::npos) << given << "\n" << text;
  }
}

TEST_F(PictureSession, AnAndroidBackgroundThatIsNotAColourFailsOnlyThatTarget) {
  magick({"-size", "256x256", "xc:orange", (in / "logo.png").string()});
  Json plan = icon_plan(in / "logo.png", out, true);
  plan["targets"] = {"android", "web-pwa"};
  // Besides not being a colour, the value holds characters that have a meaning in XML, so it must
  // not reach the resource file.
  plan["android"]["backgroundColor"] = "#fff\"/><evil";
  Json made = ok("make_icon_set", {{"plan", plan}});
  // Two targets were asked for and one is made; the request still answers ok and the failure is
  // told in a warning.
  ASSERT_EQ(made["outputs"].size(), 1u);
  EXPECT_EQ(made["outputs"][0]["target"], "web-pwa");
  bool named = false;
  for (const auto& warning : made["warnings"]) named |= warning.get<std::string>().find("Adaptive background") != std::string::npos;
  EXPECT_TRUE(named) << made.dump();
  // The colour must be rejected before the target writes its first file, or the target must clean
  // up, as not even its folder may remain.
  EXPECT_FALSE(fs::exists(out / "android"));
  // Four digits are too few. The pad colour belongs to the source that the targets share, so here
  // the whole request is refused.
  plan["source"]["padToSquareColor"] = "#ff00";
  EXPECT_EQ(refusal("make_icon_set", {{"plan", plan}}), "The pad colour must be # followed by 6 or 8 hexadecimal digits.");
}

}  // namespace
}  // namespace norvo::test
