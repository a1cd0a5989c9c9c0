#pragma once
// Reading, reshaping and writing one picture in process: libvips decodes,
// auto-rotates, resizes (lanczos3), converts colour and encodes most
// formats; ImageMagick's library reads and writes the few it lacks; LibRaw
// develops camera raw files.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <vips/vips.h>

#include "norvo/picture_module/formats.hpp"

namespace norvo::picture_module {

// Starts the engines once per process: libvips with its operation cache
// off, ImageMagick's library.
void start_engines(const char* argv0);
std::string vips_version_text();
void set_encoder_threads(int threads);

// Owns one reference to a libvips image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();
  VipsImage* get() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  VipsImage* image_ = nullptr;
};

struct PictureInfo {
  std::string format;
  int width = 0;  // as shown, after the EXIF orientation
  int height = 0;
  bool has_alpha = false;
  bool has_profile = false;
  bool has_exif = false;
  bool wide_gamut = false;
};

// The header of a picture, without decoding its pixels where the format allows.
std::expected<PictureInfo, std::string> probe_picture(const std::filesystem::path& file);

struct ResizeOptions {
  std::string mode = "none";  // none, fit, fill, stretch, exact, percent
  std::optional<int> width;
  std::optional<int> height;
  double percent = 100;
  bool no_upscale = true;
};

struct RenderOptions {
  ResizeOptions resize;
  bool auto_rotate = true;
  std::string metadata = "keep-all";  // keep-all, strip-all, safe
  bool strip_gps = false;
  bool strip_device = false;
  bool convert_srgb = false;
};

RenderOptions read_render_options(const Json& plan);

// The size `resize` gives a picture of `width` × `height`.
std::pair<int, int> resized_size(const ResizeOptions& resize, int width, int height);

// Decodes `file` and applies the resize, rotation, colour and metadata rules.
std::expected<Image, std::string> render_picture(const std::filesystem::path& file, const RenderOptions& options);

// Whether every pixel of `file` decodes, a file cut short included. Decoding
// is lazy, so a damaged source may first fail while its output is written;
// this tells such a failure from the writer's own.
bool decodes_whole(const std::filesystem::path& file);

// A square canvas: `image` scaled to fit `size` and centred on `pad` (RGBA).
std::expected<Image, std::string> fit_on_square(VipsImage* image, int size, const std::array<double, 4>& pad);

// Writes `image` in `format` to `path`. `track` is told the image being
// written (and nullptr once done) so another thread can stop it.
std::expected<void, std::string> save_picture(VipsImage* image, const std::string& format, const Encoding& encoding,
                                              const std::filesystem::path& path, bool strip_metadata,
                                              const std::function<void(VipsImage*)>& track = {});

// The encoded bytes of `image` in `format`.
std::expected<std::string, std::string> encode_picture(VipsImage* image, const std::string& format,
                                                       const Encoding& encoding, bool strip_metadata);

// A PNG of `image`, for showing in the window.
std::expected<std::string, std::string> png_bytes(VipsImage* image);

// A decoded picture from encoded bytes (to show what an encoding looks like).
std::expected<Image, std::string> decode_bytes(const std::string& bytes);

std::string base64(const std::string& bytes);

}  // namespace norvo::picture_module
