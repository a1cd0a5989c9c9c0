/*
 * Makes icon sets for several platforms from one source picture. plan_target turns a target name
 * and its options into a list of files with their pixel sizes, without touching the disk;
 * preview() and make() both build on it, so they agree on the files and sizes. make() renders the
 * source once into a square master, cuts each size from it, writes each file under a temporary
 * name and then commits it. One run is allowed at a time, and a cancelled run removes the files
 * and folders it created.
 */
#include "norvo/picture_module/icons.hpp"

// libicns declares its C functions without C linkage for C++.
extern "C" {
#include <icns.h>
}

#include <Magick++.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "norvo/picture_module/imaging.hpp"
#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;

namespace {

const char* const kCancelled = "Generation cancelled by user.";
// The ids plan_target knows. Both callers filter against this list first, because an id without a
// branch there would give a target with no files.
const std::vector<std::string> kTargets = {"windows-ico", "macos-icns",  "shell-bundle", "android",
                                           "ios",         "web-favicon", "web-pwa"};
const std::map<std::string, int> kDensities = {{"mdpi", 1}, {"hdpi", 2}, {"xhdpi", 3}, {"xxhdpi", 4}, {"xxxhdpi", 5}};

// One file a target writes: a PNG of one size, an ICO or ICNS of several,
// or a text.
struct IconFile {
  std::string relative;
  std::string kind;  // png, ico, icns, text
  std::vector<int> sizes;
  std::string text;
  bool large_as_png = true;
};

// File paths are relative to folder, which is itself relative to the output folder. A non-empty
// error means the target is reported as a warning while the others go on.
struct TargetPlan {
  std::string id;
  std::string folder;
  std::vector<IconFile> files;
  std::string error;  // a target refused on its own
};

// A missing or wrongly typed section becomes an empty object, so the option readers after it fall
// back to their defaults.
Json object_of(const Json& plan, const char* key) {
  return plan.is_object() && plan.contains(key) && plan[key].is_object() ? plan[key] : Json::object();
}

bool option(const Json& record, const char* key, bool fallback) { return flag_of(record, key, fallback); }

// The fallback applies when the list is missing, not when its entries are bad: [16, 2000, "32"]
// gives just 16, and a list with no valid entry gives an empty one. The limits are 1 to 1024
// pixels.
std::vector<int> ints_of(const Json& record, const char* key, std::vector<int> fallback) {
  auto it = record.find(key);
  if (!record.is_object() || it == record.end() || !it->is_array()) return fallback;
  std::vector<int> out;
  for (const auto& v : *it) {
    if (v.is_number_integer() && v.get<int>() >= 1 && v.get<int>() <= 1024) out.push_back(v.get<int>());
  }
  return out;
}

IconFile png(const std::string& relative, int size) { return {relative, "png", {size}, "", true}; }

// Depends on its arguments alone, so calling it again for the same plan gives the same files.
// Sizes are what the target wants; whether the source is large enough is decided by the callers.
TargetPlan plan_target(const std::string& id, const Json& plan) {
  TargetPlan target{id, "", {}, ""};
  if (id == "windows-ico") {
    const Json windows = object_of(plan, "windows");
    target.folder = "windows";
    IconFile ico{"icon.ico", "ico", ints_of(windows, "sizes", {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}), "",
                 option(windows, "pngForLargeSizes", true)};
    target.files.push_back(ico);
  } else if (id == "macos-icns") {
    target.folder = "macos";
    target.files.push_back({"icon.icns", "icns", {16, 32, 128, 256, 512, 1024}, "", true});
  } else if (id == "shell-bundle") {
    const Json shell = object_of(plan, "shell");
    target.folder = "icons";
    if (option(shell, "includeBundlePngs", true)) {
      for (int s : {32, 64, 128}) target.files.push_back(png(std::to_string(s) + "x" + std::to_string(s) + ".png", s));
      // The @2x name states the size in points, so the file has twice that many pixels.
      target.files.push_back(png("128x128@2x.png", 256));
      target.files.push_back(png("icon.png", 1024));
    }
    if (option(shell, "includeIco", true))
      target.files.push_back({"icon.ico", "ico", {16, 24, 32, 48, 64, 256}, "", true});
    if (option(shell, "includeIcns", true))
      target.files.push_back({"icon.icns", "icns", {16, 32, 128, 256, 512, 1024}, "", true});
    if (option(shell, "includeMsixTiles", true)) {
      for (int s : {30, 44, 71, 89, 107, 142, 150, 284, 310}) {
        target.files.push_back(png("Square" + std::to_string(s) + "x" + std::to_string(s) + "Logo.png", s));
      }
      target.files.push_back(png("StoreLogo.png", 50));
    }
  } else if (id == "android") {
    const Json android = object_of(plan, "android");
    target.folder = "android/res";
    std::string background = text_of(android, "backgroundColor", "#FFFFFF");
    // The colour is put into an XML text below without escaping, so it must be proven to be plain
    // hexadecimal first. Returning here drops the whole Android target, not just the background.
    if (!valid_hex_colour(background)) {
      target.error =
          "Android: the Adaptive background must be # followed by 6 or 8 hexadecimal digits (for example #FFFFFF).";
      return target;
    }
    background = android_colour(background);
    std::vector<std::string> densities;
    // An array, even an empty one, replaces the default densities, and unknown names in it are
    // dropped. With none left, the target holds no PNG files but can still hold the XML ones.
    if (auto it = android.find("densities"); it != android.end() && it->is_array()) {
      for (const auto& d : *it) {
        if (d.is_string() && kDensities.contains(d.get<std::string>())) densities.push_back(d.get<std::string>());
      }
    } else {
      densities = {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"};
    }
    // Factors from the base density: launcher icons start at 48 px and foregrounds at 108 px, so
    // hdpi gives 72 and 162, and xxxhdpi gives 192 and 432.
    static const std::map<std::string, double> scale = {
        {"mdpi", 1}, {"hdpi", 1.5}, {"xhdpi", 2}, {"xxhdpi", 3}, {"xxxhdpi", 4}};
    for (const auto& d : densities) {
      int launcher = static_cast<int>(48 * scale.at(d)), foreground = static_cast<int>(108 * scale.at(d));
      if (option(android, "includeLauncher", true))
        target.files.push_back(png("mipmap-" + d + "/ic_launcher.png", launcher));
      if (option(android, "includeRound", true))
        target.files.push_back(png("mipmap-" + d + "/ic_launcher_round.png", launcher));
      if (option(android, "includeForeground", true)) {
        target.files.push_back(png("mipmap-" + d + "/ic_launcher_foreground.png", foreground));
      }
    }
    if (option(android, "includeAdaptiveXml", true)) {
      // Refers to the foreground PNGs and the background colour by resource name, so those names
      // have to change together with the file and colour names used in this branch.
      const std::string xml =
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<adaptive-icon xmlns:android=\"http://schemas.android.com/apk/res/android\">\n"
          "    <background android:drawable=\"@color/ic_launcher_background\"/>\n"
          "    <foreground android:drawable=\"@mipmap/ic_launcher_foreground\"/>\n"
          "</adaptive-icon>\n";
      target.files.push_back({"mipmap-anydpi-v26/ic_launcher.xml", "text", {}, xml, true});
      target.files.push_back({"mipmap-anydpi-v26/ic_launcher_round.xml", "text", {}, xml, true});
      target.files.push_back(
          {"values/ic_launcher_background.xml",
           "text",
           {},
           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n    <color name=\"ic_launcher_background\">" +
               background + "</color>\n</resources>\n",
           true});
    }
  } else if (id == "ios") {
    const Json ios = object_of(plan, "ios");
    target.folder = "ios/AppIcon.appiconset";
    std::vector<int> sizes = {20, 29, 40, 58, 60, 76, 80, 87, 120, 152, 167, 180};
    if (option(ios, "includeAppStore", true)) sizes.push_back(1024);
    if (option(ios, "includeMacCatalyst", false)) {
      for (int s : {16, 32, 64, 128, 256, 512}) {
        // The size is part of the file name, so a repeated size would mean two files with one
        // name. The 1024 size can already be there from the App Store option, hence the test for
        // it below.
        if (std::find(sizes.begin(), sizes.end(), s) == sizes.end()) sizes.push_back(s);
      }
      if (std::find(sizes.begin(), sizes.end(), 1024) == sizes.end()) sizes.push_back(1024);
    }
    Json images = Json::array();
    for (int s : sizes) {
      std::string name = "AppIcon-" + std::to_string(s) + ".png";
      target.files.push_back(png(name, s));
      images.push_back({{"filename", name},
                        {"idiom", s == 1024 ? "ios-marketing" : "universal"},
                        {"platform", "ios"},
                        {"size", std::to_string(s) + "x" + std::to_string(s)}});
    }
    target.files.push_back({"Contents.json",
                            "text",
                            {},
                            Json{{"images", images}, {"info", {{"author", "norvo"}, {"version", 1}}}}.dump(2) + "\n",
                            true});
    // The "../" leads out of the appiconset folder; make() folds it, so these copies land directly
    // in ios.
    if (option(ios, "includeFlatShellLayout", false)) {
      for (int s : sizes) target.files.push_back(png("../AppIcon-" + std::to_string(s) + ".png", s));
    }
  } else if (id == "web-favicon") {
    const Json web = object_of(plan, "webFavicon");
    target.folder = "web";
    if (option(web, "includePngs", true)) {
      for (int s : {16, 32, 48})
        target.files.push_back(png("favicon-" + std::to_string(s) + "x" + std::to_string(s) + ".png", s));
    }
    if (option(web, "includeIco", true)) target.files.push_back({"favicon.ico", "ico", {16, 32, 48}, "", true});
    if (option(web, "includeAppleTouch", true)) target.files.push_back(png("apple-touch-icon.png", 180));
  } else if (id == "web-pwa") {
    const Json web = object_of(plan, "web");
    target.folder = "web";
    target.files.push_back(png("icon-192.png", 192));
    target.files.push_back(png("icon-512.png", 512));
    if (option(web, "emitManifestSnippet", true)) {
      Json icons = Json::array({{{"src", "icon-192.png"}, {"sizes", "192x192"}, {"type", "image/png"}},
                                {{"src", "icon-512.png"}, {"sizes", "512x512"}, {"type", "image/png"}}});
      target.files.push_back({"manifest.icons.json", "text", {}, Json{{"icons", icons}}.dump(2) + "\n", true});
    }
  }
  return target;
}

// Merges the sizes of the target's files into one ascending list without repeats. The sort has to
// come first, since std::unique drops only neighbouring duplicates.
std::vector<int> requested_sizes(const TargetPlan& target) {
  std::vector<int> sizes;
  for (const auto& file : target.files) sizes.insert(sizes.end(), file.sizes.begin(), file.sizes.end());
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

// Expects text that valid_hex_colour has accepted, as stoi throws on anything that is not
// hexadecimal. "#FF800040" gives 255, 128, 0, 64, and a six-digit colour gets an alpha of 255.
std::array<double, 4> parse_colour(const std::string& text) {
  std::array<double, 4> rgba{0, 0, 0, 255};
  for (std::size_t i = 0; i + 1 < text.size() && i / 2 < 4; i += 2) {
    rgba[i / 2] = std::stoi(text.substr(i + 1, 2), nullptr, 16);
  }
  if (text.size() == 7) rgba[3] = 255;
  return rgba;
}

struct Source {
  Image master;  // square, padded
  int width = 0;
  int height = 0;
};

// Renders the source to fit a square, pads it with the chosen colour and keeps the result in
// memory. The largest size wanted matters when enlarging is allowed or the source is SVG: a 24 px
// SVG with 1024 wanted is rendered at 1024. Without that, an 800x600 photo gets a square of 800.
std::expected<Source, std::string> load_source(const Json& plan, int largest) {
  const Json source = object_of(plan, "source");
  std::string path = text_of(source, "path");
  if (path.empty() || path.front() != '/')
    return std::unexpected(std::string("Choose a source image for the icon set."));
  std::string pad = text_of(source, "padToSquareColor", "#00000000");
  if (!valid_hex_colour(pad))
    return std::unexpected(std::string("The pad colour must be # followed by 6 or 8 hexadecimal digits."));
  auto info = probe_picture(path);
  if (!info) return std::unexpected(info.error());
  Source result;
  result.width = info->width;
  result.height = info->height;
  const bool upscale = flag_of(source, "allowUpscale", false);
  const bool vector = info->format == "svg";
  int side = std::max(info->width, info->height);
  if (upscale || vector) side = std::max(side, largest);
  RenderOptions render;
  render.resize.mode = "fit";
  render.resize.width = side;
  render.resize.height = side;
  // A vector picture loses nothing when it is drawn larger, so only raster sources are held to
  // their own size here.
  render.resize.no_upscale = !vector;
  render.metadata = "strip-all";
  auto image = render_picture(path, render);
  if (!image) return std::unexpected(image.error());
  // An SVG's stated size says little about what it can give, so the rendered size is recorded;
  // make() compares the wanted sizes with it.
  if (vector) {
    result.width = std::max(result.width, image->get()->Xsize);
    result.height = std::max(result.height, image->get()->Ysize);
  }
  auto square = fit_on_square(image->get(), side, parse_colour(pad));
  if (!square) return std::unexpected(square.error());
  // Every size is cut from this one picture; it is read once into memory.
  VipsImage* memory = vips_image_copy_memory(square->get());
  if (!memory) return std::unexpected(std::string("Could not render the source picture."));
  result.master = Image(memory);
  return result;
}

// The master is square, so asking for the same width and height gives an exact size without
// cropping. VIPS_SIZE_BOTH allows scaling up as well as down; callers have already dropped sizes
// that should not be enlarged.
std::expected<Image, std::string> at_size(const Source& source, int size) {
  VipsImage* out = nullptr;
  if (vips_thumbnail_image(source.master.get(), &out, size, "height", size, "size", VIPS_SIZE_BOTH, nullptr)) {
    // The libvips error buffer keeps its text until it is cleared, and would otherwise show up in
    // a later, unrelated message.
    vips_error_clear();
    return std::unexpected("Could not scale the icon to " + std::to_string(size) + " px.");
  }
  return Image(out);
}

std::expected<std::vector<unsigned char>, std::string> rgba_pixels(VipsImage* image) {
  size_t length = 0;
  void* memory = vips_image_write_to_memory(image, &length);
  if (!memory) {
    vips_error_clear();
    return std::unexpected(std::string("Could not read the icon's pixels."));
  }
  // Copied into a vector so that the buffer can be released at once; libvips allocates it with
  // GLib, hence g_free and not free. The callers read the bytes as four channels of one byte, so
  // 16 px makes 1024 bytes.
  std::vector<unsigned char> pixels(static_cast<unsigned char*>(memory), static_cast<unsigned char*>(memory) + length);
  g_free(memory);
  return pixels;
}

// All or nothing: one size that cannot be scaled or read fails the file, unlike write_icns, which
// goes on with the remaining sizes. The Magick++ exceptions are caught here and turned into an
// error text, so none reaches make().
std::expected<void, std::string> write_ico(const Source& source, const std::vector<int>& sizes, bool large_as_png,
                                           const fs::path& path) {
  std::vector<Magick::Image> frames;
  for (int size : sizes) {
    auto image = at_size(source, size);
    if (!image) return std::unexpected(image.error());
    auto pixels = rgba_pixels(image->get());
    if (!pixels) return std::unexpected(pixels.error());
    try {
      // Magick++ copies the pixels into the image, so the buffer may go away at the end of the
      // loop step.
      Magick::Image frame(static_cast<size_t>(size), static_cast<size_t>(size), "RGBA", Magick::CharPixel,
                          pixels->data());
      // Entries from 256 px are stored as PNG, as Windows expects.
      if (size >= 256 && large_as_png) frame.defineValue("icon", "format", "png");
      frames.push_back(frame);
    } catch (const std::exception& error) {
      return std::unexpected(std::string("Could not write the icon: ") + error.what());
    }
  }
  try {
    // The "ICO:" prefix sets the output format, so it does not hang on the name of the temporary
    // file. All frames go into this one file.
    Magick::writeImages(frames.begin(), frames.end(), "ICO:" + path.string());
  } catch (const std::exception& error) {
    return std::unexpected(std::string("Could not write the icon: ") + error.what());
  }
  return {};
}

// Stores the sizes that have an entry in the table below; other sizes are passed over. A size that
// libicns will not take adds a warning, and the file is still written with the rest.
std::expected<void, std::string> write_icns(const Source& source, const std::vector<int>& sizes, const fs::path& path,
                                            std::vector<std::string>& warnings) {
  icns_set_print_errors(0);
  icns_family_t* family = nullptr;
  if (icns_create_family(&family) != ICNS_STATUS_OK)
    return std::unexpected(std::string("Could not start the macOS icon."));
  struct Kind {
    int size;
    icns_type_t data;
    icns_type_t mask;
  };
  // The three small sizes keep colour and transparency in separate elements, so they name a mask
  // type too. From 256 px the ARGB data carries its own alpha, and the null type says that no mask
  // is needed.
  const std::vector<Kind> kinds = {
      {16, ICNS_16x16_32BIT_DATA, ICNS_16x16_8BIT_MASK},      {32, ICNS_32x32_32BIT_DATA, ICNS_32x32_8BIT_MASK},
      {128, ICNS_128X128_32BIT_DATA, ICNS_128X128_8BIT_MASK}, {256, ICNS_256x256_32BIT_ARGB_DATA, ICNS_NULL_TYPE},
      {512, ICNS_512x512_32BIT_ARGB_DATA, ICNS_NULL_TYPE},    {1024, ICNS_1024x1024_32BIT_ARGB_DATA, ICNS_NULL_TYPE}};
  for (const auto& kind : kinds) {
    if (std::find(sizes.begin(), sizes.end(), kind.size) == sizes.end()) continue;
    auto image = at_size(source, kind.size);
    if (!image) continue;
    auto pixels = rgba_pixels(image->get());
    if (!pixels) continue;
    icns_image_t picture{};
    picture.imageWidth = kind.size;
    picture.imageHeight = kind.size;
    picture.imageChannels = 4;
    picture.imagePixelDepth = 8;
    picture.imageDataSize = pixels->size();
    // Points into the vector's memory and does not own it, so the picture must not be released
    // through libicns nor used after this loop step.
    picture.imageData = pixels->data();
    icns_element_t* element = nullptr;
    if (icns_new_element_from_image(&picture, kind.data, &element) != ICNS_STATUS_OK || !element) {
      warnings.push_back("The " + std::to_string(kind.size) + " px size could not be stored in the macOS icon.");
      continue;
    }
    // Takes the address of the family because adding an element can move it to a new block. The
    // element is copied in, so it is freed right after.
    icns_set_element_in_family(&family, element);
    std::free(element);
    if (kind.mask != ICNS_NULL_TYPE) {
      icns_element_t* mask = nullptr;
      if (icns_new_element_from_mask(&picture, kind.mask, &mask) == ICNS_STATUS_OK && mask) {
        icns_set_element_in_family(&family, mask);
        std::free(mask);
      }
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  // A file that could not be opened is given a write error status, so both failures share the
  // cleanup and the message below.
  int status = file ? icns_write_family_to_file(file, family) : ICNS_STATUS_IO_WRITE_ERR;
  if (file) std::fclose(file);
  std::free(family);
  if (status != ICNS_STATUS_OK) return std::unexpected(std::string("Could not write the macOS icon."));
  return {};
}

}  // namespace

bool valid_hex_colour(const std::string& text) {
  // The length is tested first, so front() is not reached with an empty string.
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string android_colour(const std::string& rgba) {
  // Android resources put the alpha first: #AARRGGBB.
  if (rgba.size() == 9) return "#" + rgba.substr(7, 2) + rgba.substr(1, 6);
  return rgba;
}

// Reports, per target, which sizes the source is too small for, and writes nothing. The shorter
// side decides: an 800x600 photo lacks 1024 but not 512. With enlarging allowed, or for an SVG, no
// size is listed as missing.
CommandResult IconMaker::preview(const Json& payload) {
  const Json plan = object_of(payload, "plan");
  const Json source = object_of(plan, "source");
  std::string path = text_of(source, "path");
  if (path.empty() || path.front() != '/')
    return std::unexpected(std::string("Choose a source image for the icon set."));
  auto info = probe_picture(path);
  if (!info) return std::unexpected(info.error());
  const bool upscale = flag_of(source, "allowUpscale", false) || info->format == "svg";
  const int side = std::min(info->width, info->height);
  Json targets = Json::array();
  if (auto it = plan.find("targets"); it != plan.end() && it->is_array()) {
    for (const auto& id : *it) {
      if (!id.is_string() || std::find(kTargets.begin(), kTargets.end(), id.get<std::string>()) == kTargets.end())
        continue;
      auto target = plan_target(id.get<std::string>(), plan);
      std::vector<int> sizes = requested_sizes(target);
      std::vector<int> missing;
      for (int s : sizes) {
        if (!upscale && s > side) missing.push_back(s);
      }
      targets.push_back({{"target", target.id}, {"requestedSizes", sizes}, {"missingSizes", missing}});
    }
  }
  return Json{{"sourceWidth", info->width}, {"sourceHeight", info->height}, {"targets", targets}};
}

// A target or file that fails becomes a warning and the rest go on; an error is returned when
// nothing can be made at all, as with a bad source, no output folder or no target.
CommandResult IconMaker::make(const Json& payload, CommandContext& context) {
  // Tries the lock without waiting, so a second request is turned away at once instead of queueing
  // behind the first.
  std::unique_lock guard(run_mutex_, std::try_to_lock);
  if (!guard.owns_lock())
    return std::unexpected(std::string("An icon set is already being generated. Wait for it to finish."));
  // Reset only once the lock is held; a refused second call would otherwise wipe out a cancel
  // meant for the running one.
  cancelled_ = false;
  running_ = true;
  // Clears the flag on every way out, early returns included. Being declared after the lock guard,
  // it is destroyed first, so the flag is down before another run can take the lock and raise it.
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag = false; }
  } running{running_};
  const Json plan = object_of(payload, "plan");
  std::string output_dir = text_of(plan, "outputDir");
  if (output_dir.empty() || output_dir.front() != '/')
    return std::unexpected(std::string("Choose an output folder for the icon set."));
  std::vector<TargetPlan> targets;
  if (auto it = plan.find("targets"); it != plan.end() && it->is_array()) {
    for (const auto& id : *it) {
      if (id.is_string() && std::find(kTargets.begin(), kTargets.end(), id.get<std::string>()) != kTargets.end()) {
        targets.push_back(plan_target(id.get<std::string>(), plan));
      }
    }
  }
  if (targets.empty()) return std::unexpected(std::string("Choose at least one platform target."));
  // Starts at 16 so that the source still has a usable size when the targets ask for no pixels at
  // all.
  int largest = 16;
  for (const auto& target : targets) {
    for (int s : requested_sizes(target)) largest = std::max(largest, s);
  }
  // The extra step is the rendering of the source, which is counted before the files.
  std::size_t total = 1;
  for (const auto& target : targets) total += target.files.size();
  std::size_t current = 0;
  auto progress = [&](const std::string& phase, const std::string& target, const std::string& detail) {
    Json event{{"phase", phase}, {"current", current}, {"total", total}};
    if (!target.empty()) event["currentTarget"] = target;
    if (!detail.empty()) event["detail"] = detail;
    context.emit("icon-progress", event);
  };
  progress("rendering-source", "", "Rendering the source picture.");
  auto source = load_source(plan, largest);
  if (!source) return std::unexpected(source.error());
  ++current;
  const bool upscale = flag_of(object_of(plan, "source"), "allowUpscale", false);
  // The shorter side is the limit, since the longer one says nothing about the detail available
  // across the other.
  const int side = std::min(source->width, source->height);
  Json outputs = Json::array();
  Json warnings = Json::array();
  Json summary = Json::array();
  std::vector<fs::path> written;
  std::vector<fs::path> made_folders;
  // Removes files before folders, because a folder can only go when it is empty. Both lists are
  // walked backwards, so inner folders go before those around them. Errors are ignored, and a
  // folder holding something else stays.
  auto undo = [&] {
    std::error_code error;
    for (auto it = written.rbegin(); it != written.rend(); ++it) fs::remove(*it, error);
    for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) fs::remove(*it, error);  // only when empty
  };
  // Notes which folders do not exist before creating them, so that undo leaves older ones alone.
  // The walk goes upwards, so for /out/android/res in an existing /out it finds res, then android;
  // they are stored in reverse, parents first, which is the order undo relies on.
  auto make_folder = [&](const fs::path& folder) -> bool {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error) && p != p.parent_path(); p = p.parent_path())
      missing.push_back(p);
    // A false result without an error means the folder was already there, which is fine.
    if (!fs::create_directories(folder, error) && error) return false;
    made_folders.insert(made_folders.end(), missing.rbegin(), missing.rend());
    return true;
  };
  for (const auto& target : targets) {
    if (cancelled_) break;
    std::vector<int> sizes = requested_sizes(target);
    std::vector<int> missing;
    for (int s : sizes) {
      if (!upscale && s > side) missing.push_back(s);
    }
    if (!target.error.empty()) {
      warnings.push_back(target.error);
      continue;
    }
    summary.push_back({{"target", target.id}, {"requestedSizes", sizes}, {"missingSizes", missing}});
    fs::path folder = (fs::path(output_dir) / target.folder).lexically_normal();
    if (!make_folder(folder)) {
      warnings.push_back("Failed to create output directory: " + folder.string());
      continue;
    }
    Json files = Json::array();
    std::vector<std::string> target_warnings;
    for (const auto& file : target.files) {
      if (cancelled_) break;
      ++current;
      progress("writing-files", target.id, file.relative);
      // Keeps the sizes the source can fill. With a shorter side of 300, an ICNS keeps 16 to 256
      // and loses 512 and 1024, while a 512 px PNG has nothing left and is passed over.
      std::vector<int> usable;
      for (int s : file.sizes) {
        if (upscale || s <= side) usable.push_back(s);
      }
      if (file.kind != "text" && usable.empty()) continue;
      // Folds the "../" that the flat iOS layout uses, so the folder made next is the real parent.
      fs::path final_path = (folder / file.relative).lexically_normal();
      if (!make_folder(final_path.parent_path())) {
        target_warnings.push_back("Failed to create output directory: " + final_path.parent_path().string());
        continue;
      }
      // Carries the same mark as the converter's temporary files and keeps the real extension at
      // the end.
      fs::path temp = sidecar::TempNames::instance().beside(final_path, ".norvo-tmp" + final_path.extension().string());
      std::expected<void, std::string> done;
      if (file.kind == "png") {
        auto image = at_size(*source, usable.front());
        done = image ? save_picture(image->get(), "png", read_encoding("png", Json{{"qualityValue", 9}}), temp, true)
                     : std::unexpected(image.error());
      } else if (file.kind == "ico") {
        done = write_ico(*source, usable, file.large_as_png, temp);
      } else if (file.kind == "icns") {
        done = write_icns(*source, usable, temp, target_warnings);
      } else {
        std::ofstream out(temp, std::ios::binary);
        out << file.text;
        if (!out) done = std::unexpected("Could not write " + file.relative + ".");
      }
      // One place handles failure for every kind of file: the partial file is dropped, the reason
      // is noted under the file's name, and the next file is tried.
      if (!done) {
        sidecar::TempNames::instance().discard(temp);
        target_warnings.push_back(file.relative + ": " + done.error());
        continue;
      }
      // Existing files are never replaced: a taken name becomes "name (1).ext".
      auto commit = sidecar::commit_output(
          temp, final_path, false, [](const fs::path& taken) { return fs::path(next_free_copy_path(taken.string())); });
      if (commit.error != 0) {
        sidecar::TempNames::instance().discard(temp);
        target_warnings.push_back("Failed to commit output: " + final_path.string());
        continue;
      }
      sidecar::TempNames::instance().release(temp);
      // Records the name the commit settled on, which may differ from final_path; undo has to
      // remove that file and not an older one that held the name.
      written.push_back(commit.output);
      files.push_back(commit.output.string());
    }
    for (auto& w : target_warnings) warnings.push_back(w);
    if (!missing.empty()) {
      std::string list;
      for (int s : missing) list += (list.empty() ? "" : ", ") + std::to_string(s);
      warnings.push_back(target.id + ": the source is too small for " + list + " px; those sizes were skipped.");
    }
    // A target that wrote nothing is left out of the outputs, though its sizes still stand in the
    // summary.
    if (!files.empty()) outputs.push_back({{"target", target.id}, {"path", folder.string()}, {"files", files}});
  }
  // Looked at once more after the loops, so a cancel during the last file also undoes the set. The
  // answer is then a normal result with no outputs and a single warning, not an error.
  if (cancelled_) {
    undo();
    return Json{{"outputs", Json::array()}, {"warnings", Json::array({kCancelled})}, {"sizeSummary", summary}};
  }
  progress("done", "", "");
  return Json{{"outputs", outputs}, {"warnings", warnings}, {"sizeSummary", summary}};
}

// Sets the flag and returns without waiting. make() looks at it between files, so the file being
// written is finished first and then removed. With no run going, the answer says false, and the
// next make() clears the flag.
CommandResult IconMaker::cancel() {
  bool was_running = running_;
  cancelled_ = true;
  return Json{{"cancelled", was_running}};
}

}  // namespace norvo::picture_module
