// Save jobs on the real module with folders made at test time: checked
// copies that match their sources, existing files that survive, layouts,
// pause and resume, a module killed mid-copy, a destination that fills up
// and one that is replaced.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "catalog_save_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Builds the plan request for the whole inventory and returns the module's plan, whose id start()
// takes. Each folder is inspected at this moment, so the plan carries the identity the folder has
// now; the tests that swap a folder rely on doing so after this call. Members of `extra` are added
// to the payload and replace defaults of the same name; the default `extra` is null, which
// update() would refuse, hence the is_object() check.
Json prepare(CatalogModule& module, const Json& inventory, const std::vector<fs::path>& destinations, Json extra = {}) {
  Json payload{{"inventoryId", inventory["id"]},
               {"categories", {"image", "video", "audio", "document"}},
               {"omissionsAcknowledged", false},
               {"destinations", Json::array()}};
  // Folders are passed on in the order given and repeats are kept, so merging a folder named twice
  // is left to the module.
  for (const auto& folder : destinations) payload["destinations"].push_back(folder_destination(module, folder));
  if (extra.is_object()) payload.update(extra);
  return module.ok("catalog_prepare_save_transfer", payload);
}

// The id is sent as planId in either case: the tests pass a plan's id to begin a job and the job's
// own id to continue one that was paused or stopped.
Json start(CatalogModule& module, const Json& id) {
  return module.ok("catalog_start_save_transfer", {{"planId", id}, {"confirmed", true}});
}

// Every file below `folder`, relative, hidden ones included.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> found;
  // Directories are walked but not returned, so an empty folder left behind does not show in the
  // result. The set is sorted and holds relative paths such as "DCIM/a.jpg", which lets tests
  // compare it with a literal set.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), folder).string());
  }
  return found;
}

// Looks at the last path component, so a visible file inside a hidden directory does not count.
// The tests use it to spot a copy that still has its temporary name.
bool any_hidden(const std::set<std::string>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& file) { return fs::path(file).filename().string().front() == '.'; });
}

TEST(CatalogSaveTransfer, CopiesMatchTheirSourcesAndExistingFilesAreNeverReplaced) {
  TempDir dir;
  fs::path source = dir.path() / "card";
  write_bytes(source / "DCIM" / "a.jpg", std::string(300000, 'a'));
  write_bytes(source / "DCIM" / "b.jpg", std::string(200000, 'b'));
  write_bytes(source / "DCIM" / "kept.jpg", std::string(100000, 'k'));
  // The same bytes as a.jpg under another name and folder: this is the one exact copy the plan has
  // to leave out, 300000 bytes of it.
  write_bytes(source / "DCIM" / "backup" / "a-again.jpg", std::string(300000, 'a'));
  write_bytes(source / "notes" / "list.txt", "milk\n");
  fs::path first = dir.path() / "backup one";
  fs::path second = dir.path() / "второй диск";
  // Already there: other bytes under b.jpg's name, the same bytes as kept.jpg.
  write_bytes(first / "DCIM" / "b.jpg", "someone else's picture");
  // Identical content under the same name needs no second copy: the later count of five files in
  // this folder leaves no room for a "kept (2).jpg".
  write_bytes(first / "DCIM" / "kept.jpg", std::string(100000, 'k'));
  fs::create_directories(second);

  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  // No exact-copies choice sent (as the rescue sends it): one copy is saved.
  Json plan = prepare(module, inventory, {first, second, first});
  // Five source files less the one exact copy leave four to save.
  EXPECT_EQ(plan["selectedCount"], 4);
  EXPECT_EQ(plan["skippedExactCopies"], (Json{{"count", 1}, {"bytes", 300000}}));
  // The first folder was named twice in the request and counts once.
  EXPECT_EQ(plan["destinations"].size(), 2u);

  Json job = start(module, plan["id"]);
  // Four files to each of two folders make eight copies; the counters below use the same two
  // units, files and copies.
  EXPECT_EQ(job["totalCopies"], 8);
  job = finished_job(module, job["id"]);
  EXPECT_EQ(job["status"], "completed") << job.dump();
  EXPECT_EQ(job["verifiedFiles"], 4);
  EXPECT_EQ(job["verifiedCopies"], 8);
  EXPECT_EQ(job["failedCopies"], 0);

  // The size is enough to tell the files apart here: the one already there has 22 bytes, the
  // source 200000. The source's b.jpg goes beside it under a numbered name.
  EXPECT_EQ(fs::file_size(first / "DCIM" / "b.jpg"), std::string("someone else's picture").size());
  EXPECT_EQ(sha256sum(first / "DCIM" / "b (2).jpg"), sha256sum(source / "DCIM" / "b.jpg"));
  for (const auto& folder : {first, second}) {
    EXPECT_EQ(sha256sum(folder / "DCIM" / "a.jpg"), sha256sum(source / "DCIM" / "a.jpg"));
    EXPECT_EQ(sha256sum(folder / "DCIM" / "kept.jpg"), sha256sum(source / "DCIM" / "kept.jpg"));
    EXPECT_EQ(sha256sum(folder / "notes" / "list.txt"), sha256sum(source / "notes" / "list.txt"));
    EXPECT_FALSE(fs::exists(folder / "DCIM" / "backup")) << "the exact copy was saved";
    EXPECT_FALSE(any_hidden(files_below(folder))) << "a check file or a temporary copy was left";
  }
  // The second folder began empty and gets a.jpg, b.jpg, kept.jpg and list.txt. The first also
  // holds the foreign b.jpg next to "b (2).jpg", so it ends with five.
  EXPECT_EQ(files_below(second).size(), 4u);
  EXPECT_EQ(files_below(first).size(), 5u);

  auto attempts = module.ok("catalog_list_save_attempts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  // There is one attempt for each pair of file and destination, not one per file. The already
  // present kept.jpg has its attempt too and is reported as verified like the others.
  EXPECT_EQ(attempts["total"], 8);
  for (const auto& attempt : attempts["attempts"]) {
    EXPECT_EQ(attempt["status"], "verified");
    EXPECT_TRUE(attempt.contains("verifiedAt"));
  }
  // Starting the same plan again gives the same job and copies nothing twice.
  Json again = start(module, plan["id"]);
  EXPECT_EQ(again["id"], job["id"]);
  EXPECT_EQ(finished_job(module, job["id"])["status"], "completed");
  EXPECT_EQ(files_below(first).size(), 5u);

  // In this test the word occurs in the second destination's folder name, so a match shows that
  // the search reaches destinations and handles text that is not ASCII.
  auto listed = module.ok("catalog_list_save_transfers", {{"offset", 0}, {"limit", 50}, {"query", "второй"}});
  EXPECT_EQ(listed["total"], 1);
  // A percent sign must be searched for literally. Used unescaped in an SQL LIKE pattern it would
  // match the job.
  auto none = module.ok("catalog_list_save_transfers", {{"offset", 0}, {"limit", 50}, {"query", "%"}});
  EXPECT_EQ(none["total"], 0);
}

TEST(CatalogSaveTransfer, LayoutsAndRescueCollectionFolders) {
  TempDir dir;
  fs::path source = dir.path() / "phone";
  fs::create_directories(source / "Camera");
  // A real picture is needed here because exiv2 then writes a capture date into it; the other
  // files can be plain filler bytes.
  run_capture({"convert", "-size", "64x64", "plasma:", (source / "Camera" / "dated.jpg").string()});
  run_capture({"exiv2", "-M", "set Exif.Photo.DateTimeOriginal 2019:07:04 10:00:00", "mo",
               (source / "Camera" / "dated.jpg").string()});
  // The bytes are no real video, so the month can be known from the name alone: 20180302 leads to
  // 2018/2018-03.
  write_bytes(source / "Camera" / "VID_20180302_120000.mp4", std::string(30000, 'v'));
  // Has neither a date inside nor one in its name. Its modification time is the moment of the
  // test, and the expected "Undated" folder shows that this time is not used for sorting.
  write_bytes(source / "Camera" / "nodate.png", std::string(30000, 'n'));
  write_bytes(source / "Music" / "song.mp3", std::string(3000, 'm'));
  fs::path sorted = dir.path() / "sorted";
  fs::path rescue = dir.path() / "rescue drive";
  fs::create_directories(sorted);
  fs::create_directories(rescue);

  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  Json plan = prepare(module, inventory, {sorted}, {{"layout", "year-month"}, {"skipExactCopies", false}});
  // With exact copies kept, the plan leaves the member out altogether instead of reporting a count
  // of zero.
  EXPECT_FALSE(plan.contains("skippedExactCopies"));
  EXPECT_EQ(finished_job(module, start(module, plan["id"])["id"])["status"], "completed");
  // Dated files go under year and month without their source folder, while undated and other files
  // keep theirs: Camera/nodate.png becomes Undated/Camera/nodate.png. The song lands under Other.
  EXPECT_EQ(files_below(sorted), (std::set<std::string>{"2019/2019-07/dated.jpg", "2018/2018-03/VID_20180302_120000.mp4",
                                                       "Undated/Camera/nodate.png", "Other/Music/song.mp3"}));

  std::string collection = "Rescued - phone - 2026-01-02 03-04-05-678";
  Json rescued = prepare(module, inventory, {rescue}, {{"collectionName", collection}});
  // The collection becomes a folder of its own inside the chosen one, and the plan's root already
  // points at it. The path is compared in canonical form because the temporary directory may be
  // reached through a symbolic link.
  EXPECT_EQ(rescued["destinations"][0]["rootPath"], fs::canonical(rescue).string() + "/" + collection);
  EXPECT_EQ(rescued["destinations"][0]["label"], collection);
  EXPECT_EQ(finished_job(module, start(module, rescued["id"])["id"])["status"], "completed");
  // No layout was sent for this plan, so the source's own folders are kept below the collection
  // folder.
  EXPECT_EQ(sha256sum(rescue / collection / "Music" / "song.mp3"), sha256sum(source / "Music" / "song.mp3"));

  // A collection name has to be a single folder name. These would climb out of the chosen folder,
  // make a nested path, or name the parent itself.
  for (const char* bad : {"../escape", "a/b", ".."}) {
    auto refused = module.call("catalog_prepare_save_transfer",
                               {{"inventoryId", inventory["id"]},
                                {"categories", {"image"}},
                                {"collectionName", bad},
                                {"destinations", {folder_destination(module, rescue)}}});
    // These requests go through call(), which hands back the whole reply with its "ok" and "error"
    // members, since a refusal is the expected outcome.
    EXPECT_EQ(refused["ok"], false) << bad;
  }
  // The folder exists, but the identity sent is made up, so the request stands for a folder that
  // was swapped after it was chosen. The extra pair of braces makes the value an array holding one
  // object.
  auto stale = module.call("catalog_prepare_save_transfer",
                           {{"inventoryId", inventory["id"]},
                            {"categories", {"image"}},
                            {"destinations", {{{"path", rescue.string()}, {"directoryIdentity", "0:1"}}}}});
  EXPECT_EQ(stale["error"], "A destination folder changed since it was chosen. Choose it again.");
  // The plan itself is valid and has already run; what is missing is the "confirmed" member, and
  // leaving it out must count as a refusal.
  auto unconfirmed = module.call("catalog_start_save_transfer", {{"planId", rescued["id"]}});
  EXPECT_EQ(unconfirmed["ok"], false);
}

TEST(CatalogSaveTransfer, PausesAfterTheCurrentFileAndResumes) {
  TempDir dir;
  fs::path source = dir.path() / "many";
  // The sizes run from 40000 to 40149, so no two files have the same content. With equal bytes the
  // plan would treat them as exact copies and save a single one.
  for (int i = 0; i < 150; ++i) write_bytes(source / ("f" + std::to_string(i) + ".jpg"), std::string(40000 + i, 'p'));
  fs::path destination = dir.path() / "out";
  fs::create_directories(destination);
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  // The plan comes before the hold: a write lease needs the file to be open nowhere else, and the
  // scan has finished reading by now.
  Json plan = prepare(module, inventory, {destination});
  // The job's copy of f20.jpg waits on the test's hold of that file, so the
  // pause certainly comes while it is the current file, however fast the
  // job gets there.
  const std::string current = "f20.jpg";
  HeldOpen held(source / current);
  Json job = start(module, plan["id"]);
  ASSERT_TRUE(held.wait_for_opener()) << "the job never opened " << current;
  // The answer comes back while the job is still blocked at the held file, so it can report that a
  // pause is on its way but not that the job has paused.
  EXPECT_EQ(module.ok("catalog_pause_save_transfer", {{"id", job["id"]}})["pausing"], true);
  // Has to come before the wait below. Until the lease is given up, the job stays blocked in its
  // open and cannot reach the paused state.
  held.release();
  Json paused = finished_job(module, job["id"]);
  EXPECT_EQ(paused["status"], "paused");
  // The count reported and the files on disk must agree, which also rules out a leftover temporary
  // copy, since hidden files are counted as well.
  EXPECT_EQ(files_below(destination).size(), paused["verifiedFiles"].get<std::size_t>());
  // Copies go in file order: every file up to the current one is saved,
  // that one included, and none after it is started.
  auto attempts =
      module.ok("catalog_list_save_attempts", {{"id", job["id"]}, {"offset", 0}, {"limit", 200}})["attempts"];
  // One destination gives one attempt per file, and the limit of 200 fits all 150 on one page, so
  // an index in this list is also the position in the job.
  ASSERT_EQ(attempts.size(), 150u);
  auto at = std::find_if(attempts.begin(), attempts.end(),
                         [&](const Json& attempt) { return attempt["relativePath"] == current; });
  ASSERT_NE(at, attempts.end());
  // Index plus one is the number of files up to and including the current one. If f20.jpg stood at
  // index 20, `saved` would be 21: attempts 0 to 20 must be verified and 21 to 149 pending.
  const auto saved = static_cast<std::size_t>(at - attempts.begin()) + 1;
  EXPECT_EQ(paused["verifiedFiles"].get<std::size_t>(), saved);
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_EQ(attempts[i]["status"], i < saved ? "verified" : "pending") << attempts[i]["relativePath"];
  }

  // Continuing uses the job's id. The final count of 150 files shows that the ones saved before
  // the pause were not written again under numbered names.
  start(module, job["id"]);
  Json done = finished_job(module, job["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["verifiedFiles"], 150);
  EXPECT_EQ(files_below(destination).size(), 150u);
  EXPECT_EQ(sha256sum(destination / "f149.jpg"), sha256sum(source / "f149.jpg"));
}

TEST(CatalogSaveTransfer, AModuleKilledMidCopyResumesPausedAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path source = dir.path() / "big";
  // Each clip is 24 MiB, so copying takes long enough to be caught in the act. A different letter
  // in each keeps them from being exact copies of one another.
  for (int i = 0; i < 4; ++i) write_bytes(source / ("clip" + std::to_string(i) + ".mp4"), std::string(24 << 20, char('a' + i)));
  fs::path destination = dir.path() / "out";
  fs::create_directories(destination);
  std::string job_id;
  {
    // The inner scope ends the first module before the second is opened on the same directory; the
    // job's id is kept outside because it is what the second module is asked for.
    CatalogModule module(dir.path());
    Json inventory = scanned_inventory(module, source);
    job_id = start(module, prepare(module, inventory, {destination})["id"])["id"];
    // Killed while a hidden copy is being written.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Yields instead of sleeping, so that the short life of a hidden copy is not slept through. If
    // none appears within a minute the loop just ends, and the check after the kill fails the
    // test.
    while (!any_hidden(files_below(destination)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    module.kill_now();
  }
  // Proves that the kill landed in the middle of a copy: had the file been finished in the
  // meantime, its hidden name would be gone and the rest would test nothing.
  ASSERT_TRUE(any_hidden(files_below(destination)));
  CatalogModule module(dir.path());
  Json job = module.ok("catalog_get_save_transfer", {{"id", job_id}});
  // Nothing has been started in this module yet, so the state comes from what the first one
  // stored. A job cut off while running must come back as paused, waiting for a start.
  EXPECT_EQ(job["status"], "paused");
  auto artifacts = module.ok("catalog_list_save_artifacts", {{"id", job_id}, {"offset", 0}, {"limit", 50}});
  // The hidden copy must be on record, so that the next run can tell it from someone else's file
  // and clear it away.
  ASSERT_GE(artifacts["total"].get<int>(), 1);
  start(module, job_id);
  EXPECT_EQ(finished_job(module, job_id)["status"], "completed");
  auto files = files_below(destination);
  // Four visible files and no hidden ones: the leftover is gone and the interrupted clip was saved
  // in full.
  EXPECT_FALSE(any_hidden(files));
  EXPECT_EQ(files.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    std::string name = "clip" + std::to_string(i) + ".mp4";
    EXPECT_EQ(sha256sum(destination / name), sha256sum(source / name)) << name;
  }
}

TEST(CatalogSaveTransfer, AFullDestinationNeedsAttentionAndHoldsNoHalfFile) {
  TempDir dir;
  fs::path source = dir.path() / "photos";
  // Three files of 400 KiB need 1200 KiB, and the file system mounted below has 1024. Two fit with
  // 224 KiB to spare, so the third must run out of space partway.
  for (int i = 0; i < 3; ++i) write_bytes(source / ("p" + std::to_string(i) + ".jpg"), std::string(400 << 10, char('a' + i)));
  fs::path small = dir.path() / "small drive";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a 1 MiB tmpfs could not be mounted here (mount needs root): " << std::strerror(errno);
  }
  // Unmounts on every way out of the test, failed assertions included. It is declared after the
  // TempDir and before the module, so the module is gone before the unmount and the directory is
  // removed after it. MNT_DETACH lets the unmount succeed even if something still uses the folder.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  Json job = finished_job(module, start(module, prepare(module, inventory, {small})["id"])["id"]);
  EXPECT_EQ(job["status"], "attention");
  // The message names the folder by its last component, not by its full path.
  EXPECT_EQ(job["error"],
            "There is not enough space on small drive. The unfinished copy was removed and checked copies are kept. "
            "Free some space or choose another folder, then continue saving.");
  EXPECT_EQ(job["verifiedFiles"], 2);
  auto files = files_below(small);
  EXPECT_EQ(files, (std::set<std::string>{"p0.jpg", "p1.jpg"}));
  for (const auto& name : files) EXPECT_EQ(sha256sum(small / name), sha256sum(source / name));
  // The copy that did not fit waits for the next run; no hidden name is
  // left on record for it.
  auto artifacts = module.ok("catalog_list_save_artifacts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  EXPECT_EQ(artifacts["total"], 0);
  auto attempts = module.ok("catalog_list_save_attempts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  ASSERT_EQ(attempts["attempts"].size(), 3u);
  EXPECT_EQ(attempts["attempts"][2]["relativePath"], "p2.jpg");
  // Lack of space is not held against the file: the copy stays pending, unlike the changed and
  // missing sources in the next test, which are marked failed.
  EXPECT_EQ(attempts["attempts"][2]["status"], "pending");
}

TEST(CatalogSaveTransfer, AChangedOrMissingSourceFailsAloneAndTheFilesAroundItAreSaved) {
  TempDir dir;
  fs::path source = dir.path() / "card";
  // Six different letters give six different contents, so none is left out as an exact copy.
  for (int i = 0; i < 6; ++i) write_bytes(source / ("p" + std::to_string(i) + ".jpg"), std::string(50000, char('a' + i)));
  fs::path destination = dir.path() / "out";
  fs::create_directories(destination);
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  Json plan = prepare(module, inventory, {destination});
  // After the check: one file edited in place (same size), one removed.
  write_bytes(source / "p2.jpg", std::string(50000, 'z'));
  // Both changes come after the plan, so the plan still lists six files, and the job has to notice
  // the differences when it gets to each one.
  fs::remove(source / "p4.jpg");
  Json job = finished_job(module, start(module, plan["id"])["id"]);
  EXPECT_EQ(job["status"], "attention");
  // The two are p2.jpg and p4.jpg. One destination makes copies and files the same number here, so
  // four verified and two failed add up to the six planned.
  EXPECT_EQ(job["error"], "2 copies could not be saved and checked. Review them, then continue saving.");
  EXPECT_EQ(job["verifiedFiles"], 4);
  EXPECT_EQ(job["failedCopies"], 2);
  EXPECT_EQ(files_below(destination), (std::set<std::string>{"p0.jpg", "p1.jpg", "p3.jpg", "p5.jpg"}));
  for (const auto& name : files_below(destination)) {
    EXPECT_EQ(sha256sum(destination / name), sha256sum(source / name)) << name;
  }
  auto attempts = module.ok("catalog_list_save_attempts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  // Keyed by path so that the checks below do not depend on the order of the attempts.
  std::map<std::string, Json> by_path;
  for (const auto& attempt : attempts["attempts"]) by_path[attempt["relativePath"]] = attempt;
  EXPECT_EQ(by_path["p2.jpg"]["status"], "failed");
  // The edit kept the size at 50000 bytes, so comparing sizes would not have revealed it.
  EXPECT_EQ(by_path["p2.jpg"]["error"], "The source file changed since it was checked. Scan the source again to save it.");
  EXPECT_EQ(by_path["p4.jpg"]["status"], "failed");
  EXPECT_EQ(by_path["p4.jpg"]["error"], "The source file could not be opened: No such file or directory.");
  // This attempt ended at opening the source, so there is no temporary copy for it to name.
  EXPECT_FALSE(by_path["p4.jpg"].contains("temporaryPath"));
  auto artifacts = module.ok("catalog_list_save_artifacts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  EXPECT_EQ(artifacts["total"], 0);
}

TEST(CatalogSaveTransfer, AReplacedDestinationStopsTheJob) {
  TempDir dir;
  fs::path source = dir.path() / "photos";
  write_bytes(source / "a.jpg", std::string(30000, 'a'));
  fs::path destination = dir.path() / "usb";
  fs::create_directories(destination);
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  Json plan = prepare(module, inventory, {destination});
  // Another folder now stands under the chosen name.
  fs::rename(destination, dir.path() / "usb-old");
  // The old folder was renamed, not deleted. Both exist at once, so the new one cannot be given
  // the old one's inode number and pass for it.
  fs::create_directories(destination);
  auto refused = module.call("catalog_start_save_transfer", {{"planId", plan["id"]}, {"confirmed", true}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "The save folder usb was disconnected or replaced by another folder. Choose it again.");
  // The refusal comes before anything is written: neither the folder now under the name nor the
  // renamed original has received a file.
  EXPECT_TRUE(files_below(destination).empty());
  EXPECT_TRUE(files_below(dir.path() / "usb-old").empty());
}

TEST(CatalogSaveTransfer, ADestinationReplacedMidJobStopsItInAttention) {
  TempDir dir;
  fs::path source = dir.path() / "many";
  for (int i = 0; i < 150; ++i) write_bytes(source / ("f" + std::to_string(i) + ".jpg"), std::string(40000 + i, 'q'));
  fs::path destination = dir.path() / "usb";
  fs::create_directories(destination);
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  Json plan = prepare(module, inventory, {destination});
  // Swapped while the job's copy of f20.jpg waits on the test's hold of
  // that file, so certainly while the job runs: the drive's folder is now
  // another one.
  HeldOpen held(source / "f20.jpg");
  Json job = start(module, plan["id"]);
  ASSERT_TRUE(held.wait_for_opener()) << "the job never opened f20.jpg";
  // The files saved so far move along with the renamed folder, which is why they are still there
  // when it gets its name back further down.
  fs::rename(destination, dir.path() / "usb-before");
  fs::create_directories(destination);
  held.release();
  Json stopped = finished_job(module, job["id"]);
  // Unlike the refused start in the test above, the job exists already, so it ends in a state that
  // can be continued, and its message says to reconnect the folder.
  EXPECT_EQ(stopped["status"], "attention");
  EXPECT_EQ(stopped["error"],
            "The save folder usb was disconnected or replaced by another folder. Reconnect it, then continue saving.");
  EXPECT_LT(stopped["verifiedFiles"].get<int>(), 150);
  // The identity is checked before each file, so at most the one copy in
  // flight at the moment of the swap can land in the new folder.
  EXPECT_LE(files_below(destination).size(), 1u) << "copies went on into the folder that replaced the destination";

  // With the drive's own folder back, continuing finishes the save there
  // and leaves none of the hidden copies written before the swap.
  fs::rename(destination, dir.path() / "usb-stranger");
  fs::rename(dir.path() / "usb-before", destination);
  // The same job is continued without a new plan, which works because the folder back under the
  // name is the one the plan recorded.
  start(module, job["id"]);
  Json done = finished_job(module, job["id"]);
  EXPECT_EQ(done["status"], "completed") << done.dump();
  auto files = files_below(destination);
  EXPECT_FALSE(any_hidden(files));
  // The total takes in the files saved before the swap. A copy that landed in the other folder
  // does not count as saved here, so it has to be present in this one too.
  EXPECT_EQ(files.size(), 150u);
  EXPECT_EQ(sha256sum(destination / "f0.jpg"), sha256sum(source / "f0.jpg"));
  EXPECT_EQ(sha256sum(destination / "f149.jpg"), sha256sum(source / "f149.jpg"));
}

TEST(CatalogSaveTransfer, AwkwardNamesEmptyAndTruncatedFilesAreSavedAsTheyAre) {
  TempDir dir;
  fs::path source = dir.path() / "odd source";
  // The name is 243 bytes long: 120, then three characters of three bytes each, then 110 and 4.
  // With the usual limit of 255 bytes, only 12 are left for anything a temporary name adds, and
  // shortening it at a careless byte could split a character.
  std::string long_name = std::string(120, 'x') + "日本語" + std::string(110, 'y') + ".jpg";
  write_bytes(source / "-rf.jpg", std::string(30000, 'd'));
  write_bytes(source / "фото с пробелом.png", std::string(30000, 'f'));
  write_bytes(source / long_name, std::string(30000, 'l'));
  write_bytes(source / "empty.pdf", "");
  write_bytes(source / "cut.jpg", std::string("\xff\xd8\xff\xe0", 4));
  // A leading dash, here and in "-rf.jpg", would be read as an option if a bare name ever reached
  // a command line.
  fs::path destination = dir.path() / "-dest";
  fs::create_directories(destination);
  CatalogModule module(dir.path());
  Json inventory = scanned_inventory(module, source);
  EXPECT_EQ(inventory["filesSeen"], 5);
  // The empty and the cut-off file are hashed too: a file needs no readable content to be saved
  // and checked.
  EXPECT_EQ(inventory["enrichment"]["hashed"], 5);
  Json job = finished_job(module, start(module, prepare(module, inventory, {destination})["id"])["id"]);
  EXPECT_EQ(job["status"], "completed") << job.dump();
  auto files = files_below(destination);
  EXPECT_EQ(files, (std::set<std::string>{"-rf.jpg", "фото с пробелом.png", long_name, "empty.pdf", "cut.jpg"}));
  for (const auto& name : files) EXPECT_EQ(sha256sum(destination / name), sha256sum(source / name)) << name;
}

}  // namespace
}  // namespace norvo::test
