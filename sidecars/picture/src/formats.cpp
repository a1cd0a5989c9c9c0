/*
 * Holds the tables of picture formats and turns names, paths and quality settings into the values
 * the rest of the module works with. Paths are resolved by extension to a format id, and that id
 * is the key into the output table and the quality scales. read_encoding makes a usable setting
 * from loose JSON, and vips_quality then maps the user's scale to the encoder's number. The tables
 * are built once on first use and not changed afterwards.
 */
#include "norvo/picture_module/formats.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace norvo::picture_module {

namespace {

// The range, step and fallback of one format's quality value. The direction differs: vips_quality
// turns a jpeg 2 into 95, so low is good there, while webp is passed on as it is.
struct Scale {
  double min, max, step, fallback;
  bool offers_lossless;
};

const std::map<std::string, Scale>& scales() {
  static const std::map<std::string, Scale> table = {
      {"jpeg", {2, 31, 1, 6, false}}, {"png", {0, 9, 1, 6, false}},  {"webp", {0, 100, 1, 85, true}},
      {"avif", {0, 63, 1, 9, true}},  {"heic", {0, 51, 1, 8, true}}, {"jxl", {0, 15, 0.1, 2.3, true}},
  };
  return table;
}

}  // namespace

// A format with Writer::None is known by name but cannot be an output; callers have to test the
// writer as well as the pointer from find_format.
const std::vector<PictureFormat>& output_formats() {
  static const std::vector<PictureFormat> table = {
      {"jpeg", "JPEG", "jpg", Writer::Vips},       {"png", "PNG", "png", Writer::Vips},
      {"webp", "WebP", "webp", Writer::Vips},      {"avif", "AVIF", "avif", Writer::Vips},
      {"heic", "HEIC/HEIF", "heic", Writer::Vips}, {"jxl", "JPEG XL", "jxl", Writer::Vips},
      {"gif", "GIF", "gif", Writer::Vips},         {"bmp", "BMP", "bmp", Writer::Magick},
      {"tiff", "TIFF", "tiff", Writer::Vips},      {"tga", "TGA", "tga", Writer::Magick},
      {"ppm", "PPM", "ppm", Writer::Vips},         {"exr", "OpenEXR", "exr", Writer::Magick},
      {"hdr", "HDR", "hdr", Writer::Vips},         {"dds", "DDS", "dds", Writer::Magick},
      {"psd", "PSD", "psd", Writer::Magick},       {"svg", "SVG", "svg", Writer::None},
  };
  return table;
}

// Matches the id exactly, in lower case. The pointer leads into the static table, so it stays
// valid and must not be freed.
const PictureFormat* find_format(const std::string& id) {
  for (const auto& format : output_formats()) {
    if (id == format.id) return &format;
  }
  return nullptr;
}

const std::vector<std::string>& raw_formats() {
  static const std::vector<std::string> list = {"cr2", "cr3", "nef", "arw", "sr2", "dng", "orf", "rw2", "pef", "raf"};
  return list;
}

bool is_raw_format(const std::string& format) {
  return std::find(raw_formats().begin(), raw_formats().end(), format) != raw_formats().end();
}

// "Photo.JPG" gives "jpg", and a name without an extension gives an empty string. The unsigned
// char matters, because tolower is undefined for negative values.
std::string extension_of(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Folds spellings into one id, so .jfif becomes jpeg and .pgm becomes ppm. Camera raw files keep
// their extension as id; none of those ids is in output_formats(), so they can be read but not
// chosen as output.
std::optional<std::string> format_of_path(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> table = {
      {"jpg", "jpeg"},  {"jpeg", "jpeg"}, {"jpe", "jpeg"},  {"jfif", "jpeg"}, {"png", "png"},
      {"webp", "webp"}, {"avif", "avif"}, {"heic", "heic"}, {"heif", "heic"}, {"jxl", "jxl"},
      {"gif", "gif"},   {"bmp", "bmp"},   {"dib", "bmp"},   {"tif", "tiff"},  {"tiff", "tiff"},
      {"tga", "tga"},   {"targa", "tga"}, {"ppm", "ppm"},   {"pgm", "ppm"},   {"pbm", "ppm"},
      {"exr", "exr"},   {"hdr", "hdr"},   {"dds", "dds"},   {"psd", "psd"},   {"svg", "svg"},
  };
  std::string ext = extension_of(file);
  if (auto it = table.find(ext); it != table.end()) return it->second;
  if (is_raw_format(ext)) return ext;
  return std::nullopt;
}

// Starts from the format's fallback and takes over each field that has the right type, so bad
// input is ignored, not refused. A webp value of 140 becomes 100, and a jxl value of 2.34 becomes
// 2.3. Formats without a scale, such as gif, keep the number as given and cannot be lossless.
Encoding read_encoding(const std::string& format, const Json& value) {
  Encoding encoding;
  auto scale = scales().find(format);
  if (scale != scales().end()) encoding.value = scale->second.fallback;
  if (!value.is_object()) return encoding;
  if (auto it = value.find("preset"); it != value.end() && it->is_string()) encoding.preset = it->get<std::string>();
  if (auto it = value.find("qualityValue"); it != value.end() && it->is_number() && std::isfinite(it->get<double>())) {
    double v = it->get<double>();
    if (scale != scales().end()) {
      v = std::clamp(v, scale->second.min, scale->second.max);
      v = scale->second.step >= 1 ? std::round(v) : std::round(v * 10) / 10;
    }
    encoding.value = v;
  }
  if (auto it = value.find("lossless"); it != value.end() && it->is_boolean()) {
    encoding.lossless = it->get<bool>() && scale != scales().end() && scale->second.offers_lossless;
  }
  // Done last, so that lossless wins over whatever preset name was given.
  if (encoding.lossless) encoding.preset = "lossless";
  return encoding;
}

Json encoding_json(const Encoding& encoding) {
  return Json{{"preset", encoding.preset}, {"qualityValue", encoding.value}, {"lossless", encoding.lossless}};
}

// Jpeg, avif and heic run backwards, from best at the low end to worst at the high end, and are
// mapped by a straight line. Jpeg 6 lies 4/29 of the way from 95 down to 10, which gives 83; avif
// 9 gives 86. Other formats already use the encoder's direction and are just rounded.
int vips_quality(const std::string& format, double value) {
  auto linear = [](double v, double from_lo, double from_hi, double to_lo, double to_hi) {
    double t = (std::clamp(v, from_lo, from_hi) - from_lo) / (from_hi - from_lo);
    return static_cast<int>(std::lround(to_lo + t * (to_hi - to_lo)));
  };
  if (format == "jpeg") return linear(value, 2, 31, 95, 10);
  if (format == "avif") return linear(value, 0, 63, 100, 1);
  if (format == "heic") return linear(value, 0, 51, 100, 1);
  return static_cast<int>(std::lround(value));
}

}  // namespace norvo::picture_module
