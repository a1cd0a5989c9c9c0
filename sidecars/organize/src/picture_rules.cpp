/*
 * Decides what a picture is and when it was taken, from its header, its metadata, its name and its
 * file time. read_picture_facts gathers the facts once; best_picture_date and categorise_picture
 * then work on those facts without opening the file again. Both try their rules in a fixed order
 * and the first that fits wins, so moving a rule changes results. The year and month and the
 * category feed picture_copy_relative_path, which builds the folders of the copy layouts. Apart
 * from the one-time start of the image library, the functions keep no changing state.
 */
#include "picture_rules.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <regex>
#include <set>
#include <utility>

namespace norvo::catalog_module {

namespace {

// The cast to unsigned char is required: tolower is undefined for negative values, which bytes of
// non-ASCII names can be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Also drops trailing NUL bytes, which metadata strings may carry as padding. For text of only
// blanks or NULs the two ends meet or cross, and the comparison returns an empty string.
std::string trimmed(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c) || c == 0; });
  return begin < end.base() ? std::string(begin, end.base()) : std::string();
}

// Refuses placeholder dates such as 0000:00:00, so the caller falls through to the next source.
// The year range also keeps the year at four digits, which the length test in
// picture_copy_relative_path counts on.
bool valid_date(int year, int month, int day) {
  return year >= 1900 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Pads the parts so that the text sorts by time: 2023, 5, 14, 17, 30, 5 gives "2023-05" and
// "2023-05-14T17:30:05". No time zone is added. The parts are not checked here; that is the
// caller's task.
PictureDate make_date(int year, int month, int day, int hour, int minute, int second, std::string source,
                      std::string confidence) {
  PictureDate date;
  date.year_month = std::to_string(year) + "-" + two(month);
  date.iso = date.year_month + "-" + two(day) + "T" + two(hour) + ":" + two(minute) + ":" + two(second);
  date.source = std::move(source);
  date.confidence = std::move(confidence);
  return date;
}

// The library is started once, whichever thread comes first, and the result is remembered. After a
// failed start no further attempt is made and pictures are reported as not decodable.
bool vips_ready() {
  static std::once_flag started;
  static bool ready = false;
  std::call_once(started, [] {
    ready = VIPS_INIT("norvo-organize-sidecar") == 0;
    // A file rewritten since it was first opened must not be answered from
    // the operation cache.
    if (ready) vips_cache_set_max(0);
  });
  return ready;
}

// Screen sizes of common monitors and phones, either way round.
bool is_screen_size(int width, int height) {
  static const std::set<std::pair<int, int>> kScreens = {
      {1280, 720},  {1280, 800},  {1366, 768},  {1440, 900},  {1536, 864},  {1600, 900},  {1680, 1050},
      {1920, 1080}, {1920, 1200}, {2560, 1080}, {2560, 1440}, {2560, 1600}, {2880, 1800}, {3024, 1964},
      {3440, 1440}, {3840, 2160}, {750, 1334},  {828, 1792},  {1080, 1920}, {1080, 2340}, {1080, 2400},
      {1125, 2436}, {1170, 2532}, {1179, 2556}, {1242, 2688}, {1284, 2778}, {1290, 2796}, {1440, 3200}};
  // Only exact sizes count, so a screenshot cropped by one pixel does not match. The second lookup
  // handles rotation: 1200x1920 is found through 1920x1200.
  return kScreens.contains({width, height}) || kScreens.contains({height, width});
}

// The words must be given in lower case, because the text has been folded and the search itself is
// exact.
bool contains_any(const std::string& folded, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return folded.find(word) != std::string::npos; });
}

}  // namespace

// Reports problems through the facts and not as an error: a file the image library cannot open
// comes back with decodable unset and everything else empty. Metadata is read afterwards, and a
// failure there keeps the size already found.
PictureFacts read_picture_facts(const std::string& path) {
  PictureFacts facts;
  if (vips_ready()) {
    if (vips_foreign_find_load(path.c_str()) != nullptr) {
      // Opening reads the header only; the pixels stay on disk.
      VipsImage* image = vips_image_new_from_file(path.c_str(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      if (image != nullptr) {
        // Copied out before the image is released below, since the handle must not be used after
        // that.
        facts.width = vips_image_get_width(image);
        facts.height = vips_image_get_height(image);
        facts.bands = vips_image_get_bands(image);
        facts.decodable = true;
        g_object_unref(image);
      }
    }
    // libvips collects messages in a shared error buffer; clearing it keeps one bad file's text
    // out of later errors and stops the buffer from growing.
    vips_error_clear();
  }
  if (!facts.decodable) return facts;
  try {
    auto image = Exiv2::ImageFactory::open(path);
    if (image.get() != nullptr) {
      image->readMetadata();
      const auto& exif = image->exifData();
      // A missing tag becomes an empty string, which is how the later rules recognise that the
      // fact is absent.
      auto text = [&](const char* key) {
        auto found = exif.findKey(Exiv2::ExifKey(key));
        return found == exif.end() ? std::string() : trimmed(found->toString());
      };
      facts.exif_taken = text("Exif.Photo.DateTimeOriginal");
      facts.exif_modified = text("Exif.Image.DateTime");
      facts.camera_make = text("Exif.Image.Make");
      facts.camera_model = text("Exif.Image.Model");
      facts.software = text("Exif.Image.Software");
    }
  } catch (const std::exception&) {
    // A picture without readable metadata is dated and sorted by the rest.
  }
  return facts;
}

// Reads "2023:05:14 17:30:05" and also a date alone, which is taken as midnight. Text that does
// not start with a date, or has parts out of range, gives nothing, so best_picture_date moves on.
// The confidence comes from the caller because the same format serves two tags.
std::optional<PictureDate> date_from_exif(const std::string& text, const std::string& confidence) {
  static const std::regex kExif(R"(^(\d{4}):(\d{2}):(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2}))?)");
  std::smatch match;
  if (!std::regex_search(text, match, kExif)) return std::nullopt;
  int year = std::stoi(match[1]), month = std::stoi(match[2]), day = std::stoi(match[3]);
  if (!valid_date(year, month, day)) return std::nullopt;
  int hour = match[4].matched ? std::stoi(match[4]) : 0;
  int minute = match[5].matched ? std::stoi(match[5]) : 0;
  int second = match[6].matched ? std::stoi(match[6]) : 0;
  // Second 60 is let through for leap seconds.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return make_date(year, month, day, hour, minute, second, "exif", confidence);
}

std::optional<PictureDate> date_from_file_name(const std::string& name) {
  // A date of eight digits or with separators, not inside a longer number,
  // optionally followed by a time of day.
  static const std::regex kDate(
      R"((?:^|[^0-9])((?:19|20)\d{2})[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\d|3[01])(?:[ _T-]|\s+at\s+)?(?:([01]\d|2[0-3])[-_.:]?([0-5]\d)[-_.:]?([0-5]\d))?(?:[^0-9]|$))",
      std::regex::icase);
  std::smatch match;
  // In "IMG_20230514_173005.jpg" the underscore before 2023 satisfies the leading boundary, the
  // next one separates date and time, and the dot ends the match: 2023-05-14T17:30:05. The pattern
  // itself limits month, day and time, so no range check follows.
  if (!std::regex_search(name, match, kDate)) return std::nullopt;
  int year = std::stoi(match[1]), month = std::stoi(match[2]), day = std::stoi(match[3]);
  int hour = match[4].matched ? std::stoi(match[4]) : 0;
  int minute = match[5].matched ? std::stoi(match[5]) : 0;
  int second = match[6].matched ? std::stoi(match[6]) : 0;
  return make_date(year, month, day, hour, minute, second, "filename", "medium");
}

// The division drops the fraction of a second. localtime_r converts to the machine's time zone, so
// a picture saved near midnight may fall in another month on a machine set elsewhere. tm_year
// counts from 1900 and tm_mon from 0, hence the additions.
PictureDate date_from_file_time(std::int64_t mtime_ns) {
  std::time_t seconds = static_cast<std::time_t>(mtime_ns / 1000000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                   "file_time", "low");
}

// Goes from the strongest evidence to the weakest. The file time comes last because it needs no
// parsing and so ensures there is a date to return.
PictureDate best_picture_date(const PictureFacts& facts, const std::string& name, std::int64_t mtime_ns) {
  if (auto taken = date_from_exif(facts.exif_taken, "high")) return *taken;
  // The image's own DateTime is rewritten by editors, so it only says when
  // the picture was last saved.
  if (auto saved = date_from_exif(facts.exif_modified, "medium")) return *saved;
  if (auto named = date_from_file_name(name)) return *named;
  return date_from_file_time(mtime_ns);
}

// Tests scan, screenshot by name, camera, screenshot by size, then graphic. Each step may rely on
// the earlier ones having failed. The signals tell the user why, so each path adds at least one.
PictureCategory categorise_picture(const std::string& name, const std::string& extension, const PictureFacts& facts) {
  PictureCategory result;
  std::string folded = lower(name);
  std::string ext = lower(extension);
  std::string software = lower(facts.software);
  bool camera = !facts.camera_make.empty() || !facts.camera_model.empty();

  if (folded.starts_with("scan") || contains_any(folded, {"_scan", "-scan", " scan", "scanned"})) {
    result.signals.push_back({"File name says scan"});
  }
  if (contains_any(software, {"scan"})) result.signals.push_back({"Made by scanner software (" + facts.software + ")"});
  // Signals can only come from the two scan tests at this point. Scans go before the camera test,
  // since a scanner that records its make would otherwise pass for a camera.
  if (!result.signals.empty()) {
    result.category = "scan";
    return result;
  }

  if (contains_any(folded, {"screenshot", "screen shot", "screen_shot", "bildschirmfoto", "capture d"})) {
    result.category = "screenshot";
    result.signals.push_back({"File name says screenshot"});
    // The size only adds a second reason here; the name alone has already settled the category.
    if (facts.width && facts.height && is_screen_size(*facts.width, *facts.height)) {
      result.signals.push_back(
          {"Size matches a screen (" + std::to_string(*facts.width) + "x" + std::to_string(*facts.height) + ")"});
    }
    return result;
  }

  if (camera) {
    result.category = "camera";
    std::string who = trimmed(facts.camera_make + " " + facts.camera_model);
    result.signals.push_back({"Camera EXIF (" + who + ")"});
    if (!facts.exif_taken.empty()) result.signals.push_back({"Has the time the photo was taken"});
    return result;
  }

  // Without a telling name, a screen-sized png or webp is enough, for example 1920x1080. jpg is
  // left out, and the camera test above has already taken pictures with a make or model.
  if ((ext == "png" || ext == "webp") && facts.width && facts.height && is_screen_size(*facts.width, *facts.height)) {
    result.category = "screenshot";
    result.signals.push_back(
        {"Size matches a screen (" + std::to_string(*facts.width) + "x" + std::to_string(*facts.height) + ")"});
    result.signals.push_back({"Lossless format without camera EXIF"});
    return result;
  }

  // Two bands are grey with alpha, four are colour with alpha.
  bool has_alpha = facts.bands == 2 || facts.bands == 4;
  bool drawing_format = ext == "png" || ext == "gif" || ext == "svg" || ext == "webp" || ext == "bmp";
  // The longer side decides: 1024x300 is small, 1100x300 is not.
  bool small = facts.width && facts.height && std::max(*facts.width, *facts.height) <= 1024;
  // The format alone is not enough for png, webp and bmp: an opaque 3000x2000 png falls through to
  // "other". svg and gif count at any size.
  if (drawing_format && (has_alpha || small || ext == "svg" || ext == "gif")) {
    result.category = "graphic";
    if (has_alpha) result.signals.push_back({"Has transparency"});
    if (small) result.signals.push_back({"Small drawing-format image"});
    if (ext == "svg" || ext == "gif") result.signals.push_back({"Graphic format (" + ext + ")"});
    return result;
  }

  result.category = "other";
  result.signals.push_back({"No camera, screenshot, scan or graphic signs"});
  return result;
}

const std::vector<std::string>& picture_categories() {
  static const std::vector<std::string> kCategories = {"camera", "screenshot", "scan", "graphic", "other"};
  return kCategories;
}

// An unknown category gets the same name as "other", so a caller always has a name to show.
std::string category_collection_name(const std::string& category) {
  if (category == "camera") return "Camera photos";
  if (category == "screenshot") return "Screenshots";
  if (category == "scan") return "Scans";
  if (category == "graphic") return "Graphics";
  return "Other pictures";
}

// Expects the extension without its dot; upper case is accepted.
bool is_picture_extension(const std::string& extension) {
  static const std::set<std::string> kPictures = {"jpg",  "jpeg", "jpe",  "png",  "gif",  "webp", "tif",
                                                  "tiff", "bmp",  "heic", "heif", "avif", "jxl",  "svg"};
  return kPictures.contains(lower(extension));
}

std::string picture_copy_relative_path(const std::string& layout, const std::string& year_month,
                                       const std::string& category, const std::string& collection_folder,
                                       const std::string& name) {
  // Each value must stay one folder or file name. A slash, a NUL, "." or ".." would change the
  // path or climb out of the destination, so such a value becomes "_", as does an empty one.
  auto segment = [](const std::string& text) {
    std::string value = trimmed(text);
    if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::string("_");
    }
    return value;
  };
  if (layout == "collection_folders") return segment(collection_folder) + "/" + segment(name);
  // Seven characters is the length of "2023-05", which gives 2023/2023-05/camera/a.jpg. Any other
  // length goes under "Undated". A layout other than "collection_folders" ends up here, so the
  // caller checks the layout's name.
  std::string dated = year_month.size() == 7 ? segment(year_month.substr(0, 4)) + "/" + segment(year_month) : "Undated";
  return dated + "/" + segment(category) + "/" + segment(name);
}

std::vector<std::string> search_terms(const std::string& query) {
  std::vector<std::string> terms;
  std::string current;
  // The added space ends the last word, so it needs no handling after the loop. "Summer  2023"
  // gives "summer" and "2023"; the double space adds no empty term.
  for (char c : query + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) terms.push_back(lower(current));
      current.clear();
    } else {
      current += c;
    }
  }
  return terms;
}

// Every term has to occur somewhere in the name, in any order, and the terms must already be in
// lower case as search_terms returns them. An empty list matches each name, so a blank search
// filters nothing.
bool file_name_matches(const std::string& name, const std::vector<std::string>& terms) {
  std::string folded = lower(name);
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return folded.find(term) != std::string::npos; });
}

}  // namespace norvo::catalog_module
