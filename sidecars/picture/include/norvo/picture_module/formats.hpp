#pragma once
// The picture formats the module knows: which extensions belong to which
// format, which engine writes each one, and how the quality scales the
// front end shows map onto the encoders' own settings.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::picture_module {

using Json = nlohmann::json;

enum class Writer { Vips, Magick, None };

struct PictureFormat {
  const char* id;
  const char* label;
  const char* extension;  // the extension written
  Writer writer;
};

// The sixteen output formats, in the order the front end lists them.
const std::vector<PictureFormat>& output_formats();
const PictureFormat* find_format(const std::string& id);
// Camera raw formats: read only.
const std::vector<std::string>& raw_formats();

// The format of a file by its extension ("jpg" → "jpeg", "nef" → "nef"), or
// nothing for a file that is not a picture.
std::optional<std::string> format_of_path(const std::filesystem::path& file);
bool is_raw_format(const std::string& format);

// Lower-case extension without its dot.
std::string extension_of(const std::filesystem::path& file);

// An encoding as the front end sends it: {preset, qualityValue, lossless}.
struct Encoding {
  std::string preset = "high";
  double value = 85;
  bool lossless = false;
};

// The encoding for `format` from a request's value (null: the format's default),
// with the value clamped to the format's scale.
Encoding read_encoding(const std::string& format, const Json& value);
Json encoding_json(const Encoding& encoding);

// The encoder setting of a front-end quality value: jpeg q:v 2..31 → Q 95..10;
// avif crf 0..63 and heic crf 0..51 → Q 100..1; png level, webp Q and jxl
// distance stay as they are.
int vips_quality(const std::string& format, double value);

}  // namespace norvo::picture_module
