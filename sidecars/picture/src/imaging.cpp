/*
 * Decodes a picture into a libvips image, resizes it, edits its metadata and encodes the result to
 * a file or to memory. Reading splits by format: camera raw goes through LibRaw, a few formats
 * through ImageMagick, both decoded whole in memory, while the rest are opened by libvips from the
 * path. render_picture produces the image that save_picture or encode_picture then takes, and
 * those two pick ImageMagick or libvips from the writer that find_format reports. libvips
 * pipelines are lazy, so much of the decoding happens only when a saver pulls the pixels. Failures
 * travel as text in std::expected, and start_engines has to run before the other calls that use
 * the libraries.
 */
#include "norvo/picture_module/imaging.hpp"

#include <libraw/libraw.h>

#include <Magick++.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace norvo::picture_module {

namespace fs = std::filesystem;

namespace {

// libvips appends messages to one error buffer for the process, so the text is copied first and
// then cleared; otherwise an old message would turn up in a later failure. Only the first line is
// kept: "bad header\nread error\n" gives "what: bad header", and an empty buffer gives just what.
std::string vips_failure(const std::string& what) {
  std::string detail = vips_error_buffer();
  vips_error_clear();
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  auto newline = detail.find('\n');
  if (newline != std::string::npos) detail = detail.substr(0, newline);
  return detail.empty() ? what : what + ": " + detail;
}

// These formats are decoded by ImageMagick. exr and ico have names in magick_name but are absent
// here, so reading them takes the libvips path.
bool magick_reads(const std::string& format) {
  return format == "bmp" || format == "tga" || format == "dds" || format == "psd";
}

// Callers build a std::string from the result, which must not be null, so a format routed to
// ImageMagick for reading or writing needs an entry here.
const char* magick_name(const std::string& format) {
  if (format == "bmp") return "BMP";
  if (format == "tga") return "TGA";
  if (format == "dds") return "DDS";
  if (format == "psd") return "PSD";
  if (format == "exr") return "EXR";
  if (format == "ico") return "ICO";
  return nullptr;
}

// Pixels from ImageMagick's library as an 8-bit sRGB image.
std::expected<Image, std::string> load_with_magick(const fs::path& file, const std::string& format) {
  try {
    Magick::Image picture;
    // The "BMP:" style prefix fixes the decoder by format, so ImageMagick does not choose one from
    // the file name or contents.
    picture.read(std::string(magick_name(format)) + ":" + file.string());
    const int width = static_cast<int>(picture.columns());
    const int height = static_cast<int>(picture.rows());
    const bool alpha = picture.matte();
    const int bands = alpha ? 4 : 3;
    // The cast comes first so that the product is computed in size_t: 40000 x 30000 x 4 is 4.8
    // billion, more than an int holds.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    picture.write(0, 0, width, height, alpha ? "RGBA" : "RGB", Magick::CharPixel, pixels.data());
    // The pixels are copied because the vector is destroyed on return while the image lives on.
    VipsImage* out =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    if (!out) return std::unexpected(vips_failure("Could not decode " + file.filename().string()));
    // A bare block of memory says nothing about colour, so the tag is set by hand; later colour
    // conversions go by it.
    out->Type = VIPS_INTERPRETATION_sRGB;
    return Image(out);
  } catch (const std::exception& error) {
    return std::unexpected("Could not decode " + file.filename().string() + " (invalid data): " + error.what());
  }
}

// A camera raw file developed with the camera's white balance, 8-bit sRGB.
std::expected<Image, std::string> load_raw(const fs::path& file) {
  LibRaw raw;
  const std::string name = file.filename().string();
  // Open, unpack and process must run in this order. The first failure stays in status, skips the
  // later stages and supplies the message below.
  int status = raw.open_file(file.c_str());
  if (status == LIBRAW_SUCCESS) status = raw.unpack();
  // These settings are read by dcraw_process, so they have to be in place before it; 8 bits per
  // sample matches the UCHAR image built further down.
  raw.imgdata.params.use_camera_wb = 1;
  raw.imgdata.params.output_bps = 8;
  if (status == LIBRAW_SUCCESS) status = raw.dcraw_process();
  if (status != LIBRAW_SUCCESS) {
    return std::unexpected("Could not decode " + name + " (invalid data): " + libraw_strerror(status));
  }
  int error = 0;
  libraw_processed_image_t* developed = raw.dcraw_make_mem_image(&error);
  // LibRaw can also return data that is not a plain bitmap. Only an 8-bit bitmap matches the
  // layout passed to libvips, and a rejected result still has to be released.
  if (!developed || developed->type != LIBRAW_IMAGE_BITMAP || developed->bits != 8) {
    if (developed) LibRaw::dcraw_clear_mem(developed);
    return std::unexpected("Could not decode " + name + " (invalid data).");
  }
  const int colors = developed->colors;
  // libvips takes its own copy, which is why the LibRaw block can be released before the result is
  // checked.
  VipsImage* out = vips_image_new_from_memory_copy(developed->data, developed->data_size, developed->width,
                                                   developed->height, colors, VIPS_FORMAT_UCHAR);
  LibRaw::dcraw_clear_mem(developed);
  if (!out) return std::unexpected(vips_failure("Could not decode " + name));
  // A single colour channel is tagged as greyscale; with an sRGB tag libvips would expect three
  // colour bands.
  out->Type = colors == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  return Image(out);
}

// Whatever is not raw goes to ImageMagick without another check, so call this only when
// needs_memory_load is true for the format.
std::expected<Image, std::string> load_in_memory(const fs::path& file, const std::string& format) {
  if (is_raw_format(format)) return load_raw(file);
  return load_with_magick(file, format);
}

bool needs_memory_load(const std::string& format) { return is_raw_format(format) || magick_reads(format); }

// The names are copied into strings because the field list is freed before the removal starts.
// This changes the image's header in place, so the caller must own an image that nothing else
// shares.
void remove_fields(VipsImage* image, bool (*wanted)(const std::string&)) {
  std::vector<std::string> names;
  gchar** fields = vips_image_get_fields(image);
  for (gchar** field = fields; field && *field; ++field) {
    if (wanted(*field)) names.push_back(*field);
  }
  g_strfreev(fields);
  for (const auto& name : names) vips_image_remove(image, name.c_str());
}

// libvips puts the directory number in EXIF field names, and ifd3 is the GPS directory, so the
// prefix catches its tags without listing them.
bool is_gps_field(const std::string& name) { return name.starts_with("exif-ifd3-"); }

bool is_device_field(const std::string& name) {
  static const std::vector<std::string> fields = {"exif-ifd0-Make",
                                                  "exif-ifd0-Model",
                                                  "exif-ifd0-HostComputer",
                                                  "exif-ifd2-BodySerialNumber",
                                                  "exif-ifd2-CameraOwnerName",
                                                  "exif-ifd2-LensSerialNumber",
                                                  "exif-ifd2-ImageUniqueID",
                                                  "exif-ifd2-LensMake",
                                                  "exif-ifd2-LensModel",
                                                  "exif-ifd2-LensSpecification",
                                                  "exif-ifd0-Artist",
                                                  "exif-ifd0-Copyright"};
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// libvips rebuilds the EXIF block from the image's fields when it saves, so a
// field removed here is gone from the written file.
void apply_metadata_rule(VipsImage* image, const RenderOptions& options) {
  // "safe" turns on both filters whatever the two flags say. "strip-all" changes nothing here; the
  // strip flag passed to the savers handles whole blocks.
  if (options.metadata == "safe" || options.strip_gps) remove_fields(image, is_gps_field);
  if (options.metadata == "safe" || options.strip_device) remove_fields(image, is_device_field);
  // XMP is stored as one block that the field filters cannot edit, so safe mode drops it entirely.
  if (options.metadata == "safe") vips_image_remove(image, VIPS_META_XMP_NAME);
}

bool saver_keeps_alpha(const std::string& format) { return format != "jpeg" && format != "ppm" && format != "hdr"; }

// The image in a shape `format` can hold: alpha flattened onto white where
// the format has none, 8 bits where the encoder wants them.
std::expected<Image, std::string> prepare_for(VipsImage* image, const std::string& format) {
  VipsImage* current = image;
  // Image gives up a reference when it is destroyed, so one is added first; the caller's own
  // reference stays untouched.
  g_object_ref(current);
  Image holder(current);
  if (!saver_keeps_alpha(format) && vips_image_hasalpha(current)) {
    VipsImage* flat = nullptr;
    // One number serves as full opacity and as white, and it depends on the sample type. For 8
    // bits, a black pixel with alpha 51 is 51/255 = 0.2 opaque and flattens to 0.2 x 0 + 0.8 x 255
    // = 204.
    double max_alpha = current->BandFmt == VIPS_FORMAT_USHORT                                              ? 65535.0
                       : (current->BandFmt == VIPS_FORMAT_FLOAT || current->BandFmt == VIPS_FORMAT_DOUBLE) ? 1.0
                                                                                                           : 255.0;
    double background[3] = {max_alpha, max_alpha, max_alpha};
    VipsArrayDouble* bg = vips_array_double_new(background, 3);
    int failed = vips_flatten(current, &flat, "background", bg, "max_alpha", max_alpha, nullptr);
    // The background array is released before the result is checked, so both outcomes free it.
    vips_area_unref(VIPS_AREA(bg));
    if (failed) return std::unexpected(vips_failure("Could not flatten the transparency"));
    // Replacing the handle drops the earlier reference, but the flattened image keeps its input
    // alive for as long as it needs it.
    holder = Image(flat);
    current = flat;
  }
  return holder;
}

std::expected<Image, std::string> to_srgb8(VipsImage* image) {
  VipsImage* srgb = nullptr;
  if (vips_colourspace(image, &srgb, VIPS_INTERPRETATION_sRGB, nullptr))
    return std::unexpected(vips_failure("Could not convert colours"));
  Image holder(srgb);
  // The savers and ImageMagick calls that use this result expect one byte per sample, so any other
  // sample type is cast, with out-of-range values clipped.
  if (srgb->BandFmt != VIPS_FORMAT_UCHAR) {
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(srgb, &cast, nullptr)) return std::unexpected(vips_failure("Could not convert colours"));
    holder = Image(cast);
  }
  return holder;
}

std::expected<Magick::Image, std::string> to_magick(VipsImage* image) {
  auto srgb = to_srgb8(image);
  if (!srgb) return std::unexpected(srgb.error());
  VipsImage* rgb = srgb->get();
  size_t size = 0;
  // This runs the whole pending pipeline, so damage in the source picture can first show up here
  // rather than when it was opened.
  void* memory = vips_image_write_to_memory(rgb, &size);
  if (!memory) return std::unexpected(vips_failure("Could not read the pixels"));
  const bool alpha = rgb->Bands == 4;
  try {
    Magick::Image picture(static_cast<size_t>(rgb->Xsize), static_cast<size_t>(rgb->Ysize), alpha ? "RGBA" : "RGB",
                          Magick::CharPixel, memory);
    // The constructor has already read the pixels into picture, so the block can go; the catch
    // branch frees it on the failing exit.
    g_free(memory);
    return picture;
  } catch (const std::exception& error) {
    g_free(memory);
    return std::unexpected(std::string("encoder failed: ") + error.what());
  }
}

// Calls the libvips saver of `format`, to a file (`path`) or to memory (`buffer`).
int vips_save(VipsImage* image, const std::string& format, const Encoding& encoding, bool strip, const char* path,
              void** buffer, size_t* length) {
  // A non-null path selects the file saver; otherwise buffer and length must be valid, and the
  // bytes returned there are to be freed with g_free.
  const int q = vips_quality(format, encoding.value);
  const gboolean lossless = encoding.lossless;
  // The savers take C variable arguments, where nothing converts a value to the expected type, so
  // flags are held as gboolean and each argument list ends in nullptr.
  const gboolean s = strip;
  if (format == "jpeg") {
    return path ? vips_jpegsave(image, path, "Q", q, "strip", s, "optimize_coding", TRUE, nullptr)
                : vips_jpegsave_buffer(image, buffer, length, "Q", q, "strip", s, "optimize_coding", TRUE, nullptr);
  }
  if (format == "png") {
    // For PNG the number is a compression level, not a quality: it changes size and speed but not
    // the pixels. A value of 90 would be clamped to 9.
    int level = std::clamp(q, 0, 9);
    return path ? vips_pngsave(image, path, "compression", level, "strip", s, nullptr)
                : vips_pngsave_buffer(image, buffer, length, "compression", level, "strip", s, nullptr);
  }
  if (format == "webp") {
    return path ? vips_webpsave(image, path, "Q", q, "lossless", lossless, "strip", s, nullptr)
                : vips_webpsave_buffer(image, buffer, length, "Q", q, "lossless", lossless, "strip", s, nullptr);
  }
  // Both formats share one container writer, so the codec must be named. The low effort setting
  // favours speed over file size.
  if (format == "avif" || format == "heic") {
    VipsForeignHeifCompression codec =
        format == "avif" ? VIPS_FOREIGN_HEIF_COMPRESSION_AV1 : VIPS_FOREIGN_HEIF_COMPRESSION_HEVC;
    return path ? vips_heifsave(image, path, "Q", q, "lossless", lossless, "compression", codec, "strip", s, "effort",
                                2, nullptr)
                : vips_heifsave_buffer(image, buffer, length, "Q", q, "lossless", lossless, "compression", codec,
                                       "strip", s, "effort", 2, nullptr);
  }
  if (format == "jxl") {
    // JPEG XL takes the raw encoding value as a distance, where smaller means closer to the
    // source, the reverse of a Q scale. It must stay a double for the variable arguments, and 20
    // is clamped to 15.
    double distance = std::clamp(encoding.value, 0.0, 15.0);
    return path ? vips_jxlsave(image, path, "distance", distance, "lossless", lossless, "strip", s, nullptr)
                : vips_jxlsave_buffer(image, buffer, length, "distance", distance, "lossless", lossless, "strip", s,
                                      nullptr);
  }
  // From this branch down, neither the quality value nor the lossless flag is passed on.
  if (format == "gif") {
    return path ? vips_gifsave(image, path, "strip", s, nullptr)
                : vips_gifsave_buffer(image, buffer, length, "strip", s, nullptr);
  }
  if (format == "tiff") {
    return path ? vips_tiffsave(image, path, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "strip", s, nullptr)
                : vips_tiffsave_buffer(image, buffer, length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                       "strip", s, nullptr);
  }
  if (format == "ppm") {
    if (path) return vips_ppmsave(image, path, "strip", s, nullptr);
    // The in-memory case for PPM writes to a memory target, whose bytes then have to be taken out
    // by hand.
    VipsTarget* target = vips_target_new_to_memory();
    int failed = vips_ppmsave_target(image, target, "strip", s, nullptr);
    if (!failed) {
      VipsBlob* blob = nullptr;
      // The blob's bytes vanish with its last reference, so they are duplicated into a GLib block.
      // This gives the caller the same ownership as the other in-memory savers do.
      g_object_get(target, "blob", &blob, nullptr);
      size_t n = 0;
      const void* data = vips_blob_get(blob, &n);
      *buffer = g_memdup2(data, n);
      *length = n;
      vips_area_unref(VIPS_AREA(blob));
    }
    g_object_unref(target);
    return failed;
  }
  if (format == "hdr") {
    return path ? vips_radsave(image, path, "strip", s, nullptr)
                : vips_radsave_buffer(image, buffer, length, "strip", s, nullptr);
  }
  // The message goes into the libvips error buffer, so the callers' vips_failure reports it just
  // like a failure inside a real saver.
  vips_error("picture", "no encoder for %s", format.c_str());
  return -1;
}

}  // namespace

// The old image is released before the new one is taken over, and the source is set to null so
// that two handles never release one reference. Without the self check, moving a handle onto
// itself would release its image and leave it empty.
Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    if (image_) g_object_unref(image_);
    image_ = other.image_;
    other.image_ = nullptr;
  }
  return *this;
}

Image::~Image() {
  // An empty or moved-from handle holds null, which g_object_unref does not accept.
  if (image_) g_object_unref(image_);
}

void start_engines(const char* argv0) {
  // Only the first call does the set-up; later calls return without effect, even with a different
  // argv0, and concurrent callers wait until it is done.
  static std::once_flag once;
  std::call_once(once, [argv0] {
    if (VIPS_INIT(argv0 ? argv0 : "norvo-picture-sidecar")) vips_error_clear();
    // With its operation cache at zero, libvips does not hold finished operations between
    // pictures, which limits memory and keeps a rewritten file from being answered with an earlier
    // result.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    Magick::InitializeMagick(argv0);
  });
}

std::string vips_version_text() { return std::string("libvips ") + vips_version_string(); }

// The setting applies to the whole process. Zero and negative numbers become 1.
void set_encoder_threads(int threads) { vips_concurrency_set(std::max(1, threads)); }

std::expected<PictureInfo, std::string> probe_picture(const fs::path& file) {
  auto format = format_of_path(file);
  if (!format) return std::unexpected("Not a picture this app reads: " + file.filename().string());
  PictureInfo info;
  info.format = *format;
  // These formats are decoded in full just to learn their size. Only size and alpha are filled in;
  // the profile, EXIF and gamut fields keep their defaults.
  if (needs_memory_load(*format)) {
    auto image = load_in_memory(file, *format);
    if (!image) return std::unexpected(image.error());
    info.width = image->get()->Xsize;
    info.height = image->get()->Ysize;
    info.has_alpha = vips_image_hasalpha(image->get());
    return info;
  }
  // Opening reads the header and leaves the pixels for later, so a file with damaged pixel data
  // can still pass; decodes_whole is the check that reads them.
  VipsImage* header = vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!header) return std::unexpected(vips_failure("Could not decode " + file.filename().string() + " (invalid data)"));
  Image holder(header);
  info.width = header->Xsize;
  info.height = header->Ysize;
  // The reported size is the upright one. A picture stored as 4000 x 3000 with a quarter-turn
  // orientation is reported as 3000 x 4000, and render_picture relies on this.
  if (vips_image_get_orientation_swap(header)) std::swap(info.width, info.height);
  info.has_alpha = vips_image_hasalpha(header);
  info.has_profile = vips_image_get_typeof(header, VIPS_META_ICC_NAME) != 0;
  info.has_exif = vips_image_get_typeof(header, VIPS_META_EXIF_NAME) != 0;
  // This is judged from the sample type alone: anything other than 8-bit samples counts, whatever
  // the embedded profile says.
  info.wide_gamut = header->BandFmt != VIPS_FORMAT_UCHAR && header->BandFmt != VIPS_FORMAT_CHAR;
  return info;
}

RenderOptions read_render_options(const Json& plan) {
  RenderOptions options;
  // A section that is missing or of the wrong type becomes an empty object, so the lookups below
  // simply find nothing and the defaults stand.
  auto object = [&](const char* key) {
    return plan.is_object() && plan.contains(key) && plan[key].is_object() ? plan[key] : Json::object();
  };
  const Json resize = object("resize");
  static const std::vector<std::string> modes = {"none", "fit", "fill", "stretch", "exact", "percent"};
  // The value is fetched as Json first to test its type, because converting a number straight to a
  // string would throw. Both a non-string and an unknown mode end as "none".
  std::string mode = resize.value("mode", Json("none")).is_string() ? resize.value("mode", "none") : "none";
  options.resize.mode = std::find(modes.begin(), modes.end(), mode) != modes.end() ? mode : "none";
  auto dimension = [&](const char* key) -> std::optional<int> {
    auto it = resize.find(key);
    if (it == resize.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
    // Rounding comes before the test, so 0.4 becomes 0 and counts as absent while 0.5 becomes 1.
    // The upper limit is applied before the cast, since casting a double too large for int is
    // undefined: 70000 gives 65535.
    double value = std::round(it->get<double>());
    if (value < 1) return std::nullopt;
    return static_cast<int>(std::min<double>(value, 65535));
  };
  options.resize.width = dimension("width");
  options.resize.height = dimension("height");
  if (auto it = resize.find("percent"); it != resize.end() && it->is_number() && std::isfinite(it->get<double>())) {
    options.resize.percent = std::clamp(it->get<double>(), 1.0, 1000.0);
  }
  if (auto it = resize.find("noUpscale"); it != resize.end() && it->is_boolean())
    options.resize.no_upscale = it->get<bool>();
  if (auto it = plan.find("autoRotate"); plan.is_object() && it != plan.end() && it->is_boolean()) {
    options.auto_rotate = it->get<bool>();
  }
  const Json metadata = object("metadata");
  std::string meta_mode =
      metadata.value("mode", Json("keep-all")).is_string() ? metadata.value("mode", "keep-all") : "keep-all";
  options.metadata = meta_mode == "safe" || meta_mode == "strip-all" ? meta_mode : "keep-all";
  // A switch is on only for a JSON true; the string "true" or the number 1 leaves it off, and
  // reading it as a bool without the type test would throw.
  options.strip_gps = metadata.value("stripGps", Json(false)).is_boolean() && metadata.value("stripGps", false);
  options.strip_device =
      metadata.value("stripDeviceIdentity", Json(false)).is_boolean() && metadata.value("stripDeviceIdentity", false);
  const Json color = object("color");
  options.convert_srgb = color.value("iccOut", Json("keep")) == "convert-srgb";
  return options;
}

std::pair<int, int> resized_size(const ResizeOptions& resize, int width, int height) {
  if (width <= 0 || height <= 0) return {width, height};
  const double w = width, h = height;
  // No side may round down to nothing: a height of 2 at 10 percent is 0.2, which rounds to 0 and
  // is raised to 1.
  auto rounded = [](double v) { return std::max(1, static_cast<int>(std::lround(v))); };
  if (resize.mode == "percent") return {rounded(w * resize.percent / 100), rounded(h * resize.percent / 100)};
  if (resize.mode == "none" || (!resize.width && !resize.height)) return {width, height};
  const bool both = resize.width && resize.height;
  // With both sides given, these modes return the requested box as it is, even if its proportions
  // differ from the picture's. render_picture then crops for "fill" and distorts for the others.
  if ((resize.mode == "stretch" || resize.mode == "exact" || resize.mode == "fill") && both) {
    return {*resize.width, *resize.height};
  }
  // The smaller ratio wins so that both limits hold: 4000 x 2000 into 800 x 600 gives min(0.2,
  // 0.3) = 0.2, so 800 x 400. A missing side counts as 1e9 and so leaves the choice to the other
  // one.
  double scale = std::min(resize.width ? *resize.width / w : 1e9, resize.height ? *resize.height / h : 1e9);
  // The upscale limit applies to "fit" alone: a 1000 x 500 picture asked for width 2000 has its
  // scale cut from 2 to 1 and keeps its size.
  if (resize.mode == "fit" && resize.no_upscale) scale = std::min(scale, 1.0);
  return {rounded(w * scale), rounded(h * scale)};
}

bool decodes_whole(const fs::path& file) {
  auto format = format_of_path(file);
  if (!format) return false;
  if (needs_memory_load(*format)) return load_in_memory(file, *format).has_value();
  // Without fail_on, a loader may fill in the lost part of a truncated file and report success.
  VipsImage* image = vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                              VIPS_FAIL_ON_TRUNCATED, nullptr);
  if (!image) return false;
  double mean = 0;
  // Averaging forces each pixel to be decoded; the mean itself is not used.
  const bool whole = vips_avg(image, &mean, nullptr) == 0;
  g_object_unref(image);
  return whole;
}

std::expected<Image, std::string> render_picture(const fs::path& file, const RenderOptions& options) {
  auto format = format_of_path(file);
  if (!format) return std::unexpected("Not a picture this app reads: " + file.filename().string());
  const std::string name = file.filename().string();
  Image source;
  int width = 0, height = 0;
  // The decoded picture is kept and resized below, because calling probe_picture here would decode
  // the file a second time.
  if (needs_memory_load(*format)) {
    auto loaded = load_in_memory(file, *format);
    if (!loaded) return std::unexpected(loaded.error());
    source = std::move(*loaded);
    width = source.get()->Xsize;
    height = source.get()->Ysize;
  } else {
    auto info = probe_picture(file);
    if (!info) return std::unexpected(info.error());
    width = info->width;
    height = info->height;
    // The probed size is upright, but without auto-rotation the picture stays as stored, so the
    // sides are swapped back. For the 4000 x 3000 picture with a quarter turn, the probe says 3000
    // x 4000 and this restores 4000 x 3000.
    if (!options.auto_rotate) {
      VipsImage* header = vips_image_new_from_file(file.c_str(), nullptr);
      if (header && vips_image_get_orientation_swap(header)) std::swap(width, height);
      if (header) g_object_unref(header);
    }
  }
  auto [target_w, target_h] = resized_size(options.resize, width, height);
  // The target size is already final, so libvips must match it exactly instead of fitting the
  // picture inside it; "stretch" depends on this.
  VipsSize size = VIPS_SIZE_FORCE;
  const bool crop = options.resize.mode == "fill" && options.resize.width && options.resize.height;
  // Here the picture is scaled up or down to cover the box and cut around its centre: 4000 x 3000
  // for 1000 x 1000 becomes about 1333 x 1000, then loses its sides.
  if (crop) size = VIPS_SIZE_BOTH;
  VipsImage* out = nullptr;
  int failed = 0;
  const char* export_profile = options.convert_srgb ? "srgb" : nullptr;
  if (source) {
    failed = vips_thumbnail_image(source.get(), &out, target_w, "height", target_h, "size", size, "crop",
                                  crop ? VIPS_INTERESTING_CENTRE : VIPS_INTERESTING_NONE, "no_rotate",
                                  !options.auto_rotate, "export_profile", export_profile, nullptr);
  } else {
    // A file cut short is an error, not a picture padded with grey.
    failed = vips_thumbnail(file.c_str(), &out, target_w, "height", target_h, "size", size, "crop",
                            crop ? VIPS_INTERESTING_CENTRE : VIPS_INTERESTING_NONE, "no_rotate", !options.auto_rotate,
                            "export_profile", export_profile, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
  }
  if (failed) return std::unexpected(vips_failure("Could not decode " + name + " (invalid data)"));
  Image result(out);
  // The fields are edited on a copy: the thumbnail may share its header
  // with the loader's cached one.
  VipsImage* copy = nullptr;
  if (vips_copy(result.get(), &copy, nullptr)) return std::unexpected(vips_failure("Could not read " + name));
  // The result now owns the copy, which keeps the thumbnail alive behind it, so the raw pointer
  // stays valid for the metadata edit.
  result = Image(copy);
  apply_metadata_rule(copy, options);
  // The pixels may still be undecoded at this point, so a fault deep in the source can surface
  // later as a save error.
  return result;
}

std::expected<Image, std::string> fit_on_square(VipsImage* image, int size, const std::array<double, 4>& pad) {
  VipsImage* scaled = nullptr;
  // The picture is enlarged or shrunk until it fits the square: 400 x 200 at size 256 becomes 256
  // x 128, and the padding below adds 64 rows above and below it.
  if (vips_thumbnail_image(image, &scaled, size, "height", size, "size", VIPS_SIZE_BOTH, nullptr)) {
    return std::unexpected(vips_failure("Could not resize the picture"));
  }
  Image holder(scaled);
  auto srgb = to_srgb8(scaled);
  if (!srgb) return std::unexpected(srgb.error());
  VipsImage* rgba = srgb->get();
  Image rgba_holder;
  // The pad colour has four values, so the picture needs four bands too. The extra handle owns the
  // new image until the function returns.
  if (!vips_image_hasalpha(rgba)) {
    VipsImage* with_alpha = nullptr;
    if (vips_addalpha(rgba, &with_alpha, nullptr)) return std::unexpected(vips_failure("Could not add transparency"));
    rgba_holder = Image(with_alpha);
    rgba = with_alpha;
  }
  VipsImage* canvas = nullptr;
  VipsArrayDouble* background = vips_array_double_new(pad.data(), 4);
  int failed = vips_gravity(rgba, &canvas, VIPS_COMPASS_DIRECTION_CENTRE, size, size, "extend", VIPS_EXTEND_BACKGROUND,
                            "background", background, nullptr);
  vips_area_unref(VIPS_AREA(background));
  if (failed) return std::unexpected(vips_failure("Could not pad the picture"));
  Image padded(canvas);
  // With a fully transparent pad there is no colour to show through, so the work ends here and the
  // picture keeps its transparency.
  if (pad[3] <= 0) return padded;
  // A coloured pad shows through the picture's own transparency too: the
  // padded picture is laid over a canvas of the pad colour.
  VipsImage* black = nullptr;
  if (vips_black(&black, size, size, "bands", 4, nullptr))
    return std::unexpected(vips_failure("Could not pad the picture"));
  Image black_holder(black);
  double zero[4] = {0, 0, 0, 0};
  VipsImage* solid = nullptr;
  // Each band is computed as black x 0 + pad, which gives an even canvas in the pad colour with
  // 8-bit samples.
  if (vips_linear(black, &solid, zero, const_cast<double*>(pad.data()), 4, "uchar", TRUE, nullptr)) {
    return std::unexpected(vips_failure("Could not pad the picture"));
  }
  Image solid_holder(solid);
  VipsImage* tagged = nullptr;
  // The canvas made by arithmetic is not marked as sRGB, and compositing needs to know the colour
  // space, so the tag is added on a copy.
  if (vips_copy(solid, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) {
    return std::unexpected(vips_failure("Could not pad the picture"));
  }
  Image tagged_holder(tagged);
  VipsImage* filled = nullptr;
  // The first image is the base and the second lies on top, so swapping them would hide the
  // picture behind an opaque pad.
  if (vips_composite2(tagged, canvas, &filled, VIPS_BLEND_MODE_OVER, nullptr)) {
    return std::unexpected(vips_failure("Could not pad the picture"));
  }
  Image filled_holder(filled);
  VipsImage* back = nullptr;
  // Compositing works in floating point, so the result is brought back to one byte per sample.
  if (vips_cast_uchar(filled, &back, nullptr)) return std::unexpected(vips_failure("Could not pad the picture"));
  return Image(back);
}

std::expected<void, std::string> save_picture(VipsImage* image, const std::string& format, const Encoding& encoding,
                                              const fs::path& path, bool strip_metadata,
                                              const std::function<void(VipsImage*)>& track) {
  const PictureFormat* info = find_format(format);
  if (!info || info->writer == Writer::None) {
    return std::unexpected("Output format not found: no encoder writes " + format + " in this build.");
  }
  auto prepared = prepare_for(image, format);
  if (!prepared) return std::unexpected(prepared.error());
  // This route hands over bare pixels, so encoding, strip_metadata and track play no part in it,
  // and no metadata reaches the file.
  if (info->writer == Writer::Magick) {
    auto picture = to_magick(prepared->get());
    if (!picture) return std::unexpected(picture.error());
    try {
      if (format == "dds") picture->defineValue("dds", "compression", "none");
      // The prefix decides the encoder, whatever extension the path has.
      picture->write(std::string(magick_name(format)) + ":" + path.string());
    } catch (const std::exception& error) {
      return std::unexpected(std::string("encoder failed: ") + error.what());
    }
    return {};
  }
  // The callback receives the image being saved so that the caller can stop the save through it.
  // It gets null right afterwards, before the image is released, so that it is not left with a
  // dead pointer.
  if (track) track(prepared->get());
  int failed = vips_save(prepared->get(), format, encoding, strip_metadata, path.c_str(), nullptr, nullptr);
  if (track) track(nullptr);
  if (failed) {
    // A stopped save also returns an error, so the kill mark is what separates a cancellation from
    // a real encoder failure.
    if (vips_image_iskilled(prepared->get())) {
      // The text left by the stopped save is discarded, or it would appear in the next unrelated
      // error message.
      vips_error_clear();
      return std::unexpected(std::string("Cancelled"));
    }
    return std::unexpected(vips_failure("encoder failed"));
  }
  return {};
}

std::expected<std::string, std::string> encode_picture(VipsImage* image, const std::string& format,
                                                       const Encoding& encoding, bool strip_metadata) {
  const PictureFormat* info = find_format(format);
  if (!info || info->writer == Writer::None) {
    return std::unexpected("Output format not found: no encoder writes " + format + " in this build.");
  }
  auto prepared = prepare_for(image, format);
  if (!prepared) return std::unexpected(prepared.error());
  if (info->writer == Writer::Magick) {
    auto picture = to_magick(prepared->get());
    if (!picture) return std::unexpected(picture.error());
    try {
      // There is no file name to carry a format prefix, so the encoder is set on the picture
      // itself.
      picture->magick(magick_name(format));
      Magick::Blob blob;
      picture->write(&blob);
      return std::string(static_cast<const char*>(blob.data()), blob.length());
    } catch (const std::exception& error) {
      return std::unexpected(std::string("encoder failed: ") + error.what());
    }
  }
  void* buffer = nullptr;
  size_t length = 0;
  // The null path selects the in-memory savers, which allocate buffer and set length.
  if (vips_save(prepared->get(), format, encoding, strip_metadata, nullptr, &buffer, &length)) {
    return std::unexpected(vips_failure("encoder failed"));
  }
  // The length is passed explicitly because encoded data contains zero bytes, which would
  // otherwise end the string early.
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

std::expected<std::string, std::string> png_bytes(VipsImage* image) {
  auto srgb = to_srgb8(image);
  if (!srgb) return std::unexpected(srgb.error());
  void* buffer = nullptr;
  size_t length = 0;
  // Level 1 favours speed over size, and the pixels are the same at any level because PNG is
  // lossless.
  if (vips_pngsave_buffer(srgb->get(), &buffer, &length, "compression", 1, "strip", TRUE, nullptr)) {
    return std::unexpected(vips_failure("encoder failed"));
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

std::expected<Image, std::string> decode_bytes(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) return std::unexpected(vips_failure("Could not decode the preview (invalid data)"));
  // The buffer goes away with this call; the pixels are read now.
  VipsImage* copy = vips_image_copy_memory(image);
  // The copy holds its own decoded pixels, so the lazy image is released before the check, whether
  // copying worked or not.
  g_object_unref(image);
  if (!copy) return std::unexpected(vips_failure("Could not decode the preview (invalid data)"));
  return Image(copy);
}

std::string base64(const std::string& bytes) {
  // The length is passed, so zero bytes are encoded as well; the output is padded to groups of
  // four, so 10 bytes give 16 characters. GLib allocates the text, which is freed once copied.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace norvo::picture_module
