/*
 * Builds image files on disk with outside programs and drives an analysis through a CatalogModule
 * until it stops running. PictureLibrary makes its files in the constructor, so they exist before
 * a test starts the analysis. cover_picture_commands feeds earlier answers into later calls: the
 * saved collection's id goes into the labels and the listing, and the plan's job id goes into
 * apply, status and undo.
 */
#pragma once
// Pictures for the organiser's tests, made at test time (ImageMagick draws
// them, the exiv2 program writes their EXIF), the wait for an analysis, and
// one pass through every organiser command for the contract's coverage.
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_save_session.hpp"

namespace norvo::test {

inline void make_picture(const std::filesystem::path& path, const std::string& geometry, const std::string& fill = "plasma:") {
  std::filesystem::create_directories(path.parent_path());
  run_capture({"convert", "-size", geometry, fill, path.string()});
}

// Each setting gets its own -M flag, so two settings give "exiv2 -M first -M second mo path". The
// file is edited in place, so it has to exist already.
inline void set_exif(const std::filesystem::path& path, const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"exiv2"};
  for (const auto& setting : settings) {
    args.push_back("-M");
    args.push_back(setting);
  }
  args.push_back("mo");
  args.push_back(path.string());
  run_capture(args);
}

// The library the tests analyse: one picture per category, dated three ways.
struct PictureLibrary {
  std::filesystem::path root;
  explicit PictureLibrary(const std::filesystem::path& base) : root(base / "Pictures") {
    make_picture(root / "DCIM" / "IMG_0001.jpg", "320x240");
    set_exif(root / "DCIM" / "IMG_0001.jpg", {"set Exif.Photo.DateTimeOriginal 2019:07:04 13:05:00",
                                              "set Exif.Image.Make Canon", "set Exif.Image.Model Canon EOS 80D"});
    make_picture(root / "Screenshot 2021-03-09 at 10.15.22.png", "200x100");
    make_picture(root / "desktop.png", "1920x1080", "xc:steelblue");
    // Neither the name nor EXIF dates this picture, so its modification time has to. The touch
    // comes after make_picture because writing the file would set the time to now.
    run_capture({"touch", "-d", "2015-06-01 12:00:00", (root / "desktop.png").string()});
    make_picture(root / "papers" / "scan_letter.jpg", "300x400", "xc:white");
    // xc:none draws a fully transparent canvas, which gives the picture the transparency signal
    // that the tests look for.
    make_picture(root / "art" / "logo.png", "64x64", "xc:none");
    make_picture(root / "2018-12-24 party.jpg", "1600x1200");
    write_bytes(root / "broken.jpg", std::string(3000, 'x'));
    write_bytes(root / "notes.txt", "not a picture");
  }
};

inline Json analysed(CatalogModule& module, const std::vector<std::filesystem::path>& roots) {
  Json paths = Json::array();
  for (const auto& root : roots) paths.push_back(root.string());
  Json started = module.ok("picture_start_analysis", {{"rootPaths", paths}});
  std::string id = started["job"]["id"];
  // Any status other than "running" ends the wait, so callers check for themselves how the job
  // ended. The poll passes no job id, hence the comparison with the started id afterwards.
  Json done = poll_until(module, "picture_get_analysis_job", Json::object(),
                         [](const Json& answer) { return answer["job"]["status"] != "running"; });
  EXPECT_EQ(done["job"]["id"], id);
  return done["job"];
}

// Every organiser command that answers, once, on a small library.
inline void cover_picture_commands(CatalogModule& module, const std::filesystem::path& dir) {
  std::filesystem::path root = dir / "pictures to cover";
  make_picture(root / "IMG_20200101_101010.jpg", "32x32");
  Json job = analysed(module, {root});
  module.ok("picture_cancel_analysis", {{"jobId", job["id"]}});
  module.ok("picture_model_status", Json::object());
  module.ok("picture_list_collections", Json::object());
  Json taught = module.ok("picture_save_collection", {{"name", "Covered"}})["collection"];
  std::string file = (root / "IMG_20200101_101010.jpg").string();
  module.ok("picture_set_labels", {{"labels", {{{"fileId", file}, {"collectionId", taught["id"]}, {"label", "positive"}}}}});
  module.ok("picture_list_items", {{"collectionId", taught["id"]}, {"offset", 0}, {"limit", 48}});
  module.ok("picture_semantic_search", {{"query", "img"}, {"collectionId", "all"}, {"offset", 0}, {"limit", 48}});
  module.ok("picture_reset_personalization", Json::object());
  Json plan = module.ok("picture_build_copy_plan", {{"destinationRoot", (dir / "covered copies").string()},
                                                    {"layout", "primary_category"},
                                                    {"collisionPolicy", "rename"},
                                                    {"collectionIds", {"all"}}});
  // Undo has to come after apply, since it takes back what the apply copied.
  module.ok("picture_apply_copy_plan", {{"jobId", plan["job"]["id"]}});
  module.ok("picture_get_copy_job", {{"jobId", plan["job"]["id"]}});
  module.ok("picture_undo_copy", {{"jobId", plan["job"]["id"]}});
}

}  // namespace norvo::test
