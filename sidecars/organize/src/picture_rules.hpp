#pragma once
// How the picture organiser reads a picture: its date (camera record, then
// a date in the file name, then the file time, each with how far it can be
// trusted), its primary category with the signals behind it, and where a
// copy goes in a dated layout. Pure apart from `read_picture_facts`, which
// opens the file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvo::catalog_module {

struct PictureDate {
  std::string iso;         // "2019-07-04T13:05:00"
  std::string year_month;  // "2019-07"
  std::string source;      // "exif", "filename" or "file_time"
  std::string confidence;  // "high", "medium" or "low"
};

// What the file itself says, as far as it could be read.
struct PictureFacts {
  std::optional<int> width;
  std::optional<int> height;
  int bands = 0;
  std::string exif_taken;     // EXIF DateTimeOriginal, "YYYY:MM:DD HH:MM:SS"
  std::string exif_modified;  // EXIF DateTime of the image
  std::string camera_make;
  std::string camera_model;
  std::string software;
  bool decodable = false;  // libvips knows the format and read its header
};

PictureFacts read_picture_facts(const std::string& path);

// The date from an EXIF text "YYYY:MM:DD HH:MM:SS"; nothing for an empty or
// zeroed one ("0000:00:00 00:00:00").
std::optional<PictureDate> date_from_exif(const std::string& text, const std::string& confidence);
// A date written in a file name: "IMG_20190704_130500.jpg",
// "Screenshot 2021-03-09 at 10.15.22.png", "2018-12-24 party.jpg".
std::optional<PictureDate> date_from_file_name(const std::string& name);
// The file's modification time in local time.
PictureDate date_from_file_time(std::int64_t mtime_ns);
PictureDate best_picture_date(const PictureFacts& facts, const std::string& name, std::int64_t mtime_ns);

struct PictureSignal {
  std::string label;
};

struct PictureCategory {
  std::string category;  // "camera", "screenshot", "scan", "graphic" or "other"
  std::vector<PictureSignal> signals;
};

PictureCategory categorise_picture(const std::string& name, const std::string& extension, const PictureFacts& facts);

// The names the smart collections show for each category.
std::string category_collection_name(const std::string& category);
const std::vector<std::string>& picture_categories();

// Picture extensions the organiser analyses (lower case, no dot).
bool is_picture_extension(const std::string& extension);

// The path below the destination a copy takes, before any collision
// rename: "{year}/{year-month}/{category}/{name}" for "primary_category",
// "{folder}/{name}" for "collection_folders". Undated pictures (never the
// case once analysed, but kept safe) go under "Undated". A folder name
// that is empty or a dot name, or holds a slash, becomes "_".
std::string picture_copy_relative_path(const std::string& layout, const std::string& year_month,
                                       const std::string& category, const std::string& collection_folder,
                                       const std::string& name);

// Lower-case words of a search text; a file name matches when it holds
// every one of them.
std::vector<std::string> search_terms(const std::string& query);
bool file_name_matches(const std::string& name, const std::vector<std::string>& terms);

}  // namespace norvo::catalog_module
