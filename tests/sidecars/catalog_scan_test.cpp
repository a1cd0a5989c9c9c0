// The catalog's detector scan on real media made with FFmpeg and
// ImageMagick: the walk, probes from the tools and the cache, cancellation,
// the save polls, and that the tests together cover the contract.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "catalog_save_session.hpp"
#include "catalog_picture_session.hpp"
#include "catalog_tamsel_session.hpp"
#include "catalog_session.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// The base for the detector choices: tests copy it and switch on what they need. Each detector is
// sent as an explicit false, so no test depends on what the module assumes for a missing one.
const Json kAllOff = {{"dedupe", false}, {"junk", false},     {"loudness", false},
                      {"trimSilence", false}, {"metadata", false}, {"rename", false}};

// The extension list limits what the walk picks up, so a test file of another type would not be
// counted unless its extension is added here.
Json scan_payload(const fs::path& root, const Json& categories) {
  return {{"paths", {root.string()}}, {"recursive", true}, {"maxFiles", 100000}, {"categories", categories},
          {"extensions", {"wav", "png", "mp4", "txt"}}};
}

TEST(CatalogScan, ProbesMediaAndNamesDetectorsNotRun) {
  TempDir dir;
  fs::path root = dir.path() / "media";
  fs::create_directories(root / "clips");
  make_sine(root / "tone.wav", 0.5);
  run_capture({"convert", "-size", "32x16", "xc:red", (root / "red.png").string()});
  run_capture({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=size=64x48:rate=10:duration=0.5", "-pix_fmt", "yuv420p", (root / "clips" / "test.mp4").string()});
  write_bytes(root / "notes.txt", "words\n");
  write_bytes(root / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8));  // truncated after its signature

  CatalogModule module(dir.path());
  Json categories = kAllOff;
  // Two detectors are switched on so that the exact list of warnings below also shows that neither
  // adds one of its own.
  categories["metadata"] = true;
  categories["rename"] = true;
  auto result = module.ok("scan_folder", scan_payload(root, categories));
  EXPECT_EQ(result["filesScanned"], 5);
  std::map<std::string, Json> by_name;
  // Keyed by bare file name, which also finds test.mp4 in its subfolder. Two files of the same
  // name would overwrite each other, and the size check after the loop would notice.
  for (const auto& file : result["files"]) by_name[fs::path(file["path"].get<std::string>()).filename()] = file;
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_EQ(by_name["tone.wav"]["kind"], "audio");
  // The length is compared with some slack, because it is a measured floating-point value.
  EXPECT_NEAR(by_name["tone.wav"]["media"]["durationSec"].get<double>(), 0.5, 0.05);
  EXPECT_EQ(by_name["red.png"]["media"]["width"], 32);
  EXPECT_EQ(by_name["red.png"]["media"]["height"], 16);
  EXPECT_EQ(by_name["test.mp4"]["kind"], "video");
  EXPECT_EQ(by_name["test.mp4"]["media"]["videoCodec"], "h264");
  EXPECT_FALSE(by_name["notes.txt"].contains("media"));

  // Renames are planned in the review's Rename tab, so the scan has nothing
  // to say about them.
  std::vector<std::string> warnings = result["warnings"];
  // Comparing the whole list, not searching it, catches an unexpected extra warning as well. The
  // one file counted is the truncated broken.png.
  EXPECT_EQ(warnings, std::vector<std::string>{"1 file could not be read for media details."});
  for (const auto& warning : warnings) {
    EXPECT_EQ(warning.find(root.string()), std::string::npos) << "a warning names a file: " << warning;
    EXPECT_FALSE(std::regex_search(warning, std::regex("cancel", std::regex::icase))) << warning;
  }
  // The probes are cached by device, inode, size and modification time.
  EXPECT_EQ(module.sql("SELECT count(*) FROM probes"), "3");
  bool probe_phase = false;
  // One progress event of this phase is enough; how many arrive is left open.
  for (const auto& event : module.events) probe_phase = probe_phase || event["payload"]["phase"] == "probe";
  EXPECT_TRUE(probe_phase);

  // The second scan has all detectors off and must still report the unreadable file, so the
  // warning depends neither on a detector nor on the file being new.
  auto again = module.ok("scan_folder", scan_payload(root, kAllOff));
  EXPECT_EQ(again["warnings"], Json::array({"1 file could not be read for media details."}));
  EXPECT_EQ(again["files"].size(), 5u);
}

// A file the probe could not read is not probed again while it is
// unchanged, yet still counted; an edit, or a probe that never finished,
// leaves nothing cached. ffprobe is a stand-in that logs each call and dies
// by a signal while a "die" file exists.
TEST(CatalogScan, AnUnreadableFileIsProbedOnceUntilItChanges) {
  TempDir dir;
  fs::path root = dir.path() / "media";
  fs::path tools = dir.path() / "tools";
  fs::path calls = dir.path() / "ffprobe-calls";
  // The script logs its arguments as one line per call, then either kills itself or hands over to
  // the real ffprobe found on the PATH. The log is written first, so a call that dies is counted
  // too.
  write_bytes(tools / "ffprobe", "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\n[ -e '" +
                                     (tools / "die").string() + "' ] && kill -KILL $$\nexec ffprobe \"$@\"\n");
  // Without the execute permission the script could not be run as a program.
  fs::permissions(tools / "ffprobe", fs::perms::owner_all);
  fs::create_directories(root);
  make_sine(root / "tone.wav", 0.5);
  // The explicit length of 16 is needed because the header contains zero bytes: as a plain C
  // string it would end after five. The result starts like a WAV file but has no usable content.
  write_bytes(root / "broken.wav", std::string("RIFF\x24\0\0\0WAVEjunk", 16) + std::string(200, 'x'));
  // Counts the lines of the log, so it gives the total since the start of the test, not since the
  // last scan. A log that does not exist yet counts as zero.
  auto probe_calls = [&] {
    std::ifstream in(calls);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) ++count;
    return count;
  };
  const Json one_failed = Json::array({"1 file could not be read for media details."});

  CatalogModule module(dir.path(), {{"NORVO_RESOURCE_DIR", tools.string()}});
  auto first = module.ok("scan_folder", scan_payload(root, kAllOff));
  EXPECT_EQ(first["warnings"], one_failed);
  // One call for tone.wav and one for broken.wav; the latter leaves the single row in
  // probe_failures.
  EXPECT_EQ(probe_calls(), 2);
  EXPECT_EQ(module.sql("SELECT count(*) FROM probe_failures"), "1");

  auto again = module.ok("scan_folder", scan_payload(root, kAllOff));
  EXPECT_EQ(again["warnings"], one_failed);
  EXPECT_EQ(probe_calls(), 2) << "an unchanged file was probed again";

  // Edited into a readable recording: probed again, and read this time.
  make_sine(root / "broken.wav", 0.25);
  auto edited = module.ok("scan_folder", scan_payload(root, kAllOff));
  EXPECT_EQ(edited["warnings"], Json::array());
  // Two calls from before plus one for the edited file; tone.wav is unchanged and is answered from
  // the cache.
  EXPECT_EQ(probe_calls(), 3);
  for (const auto& file : edited["files"]) {
    if (fs::path(file["path"].get<std::string>()).filename() == "broken.wav") {
      EXPECT_NEAR(file["media"]["durationSec"].get<double>(), 0.25, 0.05);
    }
  }

  // A probe ended by a signal is no verdict on the file: the next scan asks
  // again.
  write_bytes(root / "other.wav", std::string("RIFF\x24\0\0\0WAVEjunk", 16) + std::string(300, 'y'));
  // The script tests whether this file exists on each call, so the next probe ends by a signal
  // without restarting the module.
  write_bytes(tools / "die", "");
  auto killed = module.ok("scan_folder", scan_payload(root, kAllOff));
  // The warning counts other.wav now, since broken.wav has become readable. A file whose probe was
  // killed is still reported for this scan.
  EXPECT_EQ(killed["warnings"], one_failed);
  // Only the new other.wav is probed, which takes the total from three to four.
  EXPECT_EQ(probe_calls(), 4);
  // The row is still the one from before broken.wav was edited; the killed probe has added none.
  EXPECT_EQ(module.sql("SELECT count(*) FROM probe_failures"), "1");
  fs::remove(tools / "die");
  auto retried = module.ok("scan_folder", scan_payload(root, kAllOff));
  EXPECT_EQ(retried["warnings"], one_failed);
  // The fifth call is the second try at other.wav. This time the real ffprobe gives its verdict,
  // so the failure is stored and the rows go from one to two.
  EXPECT_EQ(probe_calls(), 5);
  EXPECT_EQ(module.sql("SELECT count(*) FROM probe_failures"), "2");
}

// ffprobe is a stand-in that, while a "hold" file exists, says on a pipe
// that it has started and then stays until the cancel kills it, so the
// cancel certainly comes while the scan is at work.
TEST(CatalogScan, ACancelledScanSaysSoOnceAndIsResumable) {
  TempDir dir;
  fs::path root = dir.path() / "many";
  for (int d = 0; d < 50; ++d) {
    for (int f = 0; f < 10; ++f) {
      write_bytes(root / ("d" + std::to_string(d)) / ("n" + std::to_string(f) + ".txt"), "text\n");
    }
  }
  make_sine(root / "tone.wav", 0.5);
  fs::path tools = dir.path() / "tools";
  fs::path started = dir.path() / "probe-started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0) << std::strerror(errno);
  // The shell is replaced by sleep through exec, so the process the module started is the one that
  // waits, and killing it leaves no child behind.
  write_bytes(tools / "ffprobe", "#!/bin/sh\nif [ -e '" + (tools / "hold").string() + "' ]; then\n  echo started > '" +
                                     started.string() + "'\n  exec sleep infinity\nfi\nexec ffprobe \"$@\"\n");
  fs::permissions(tools / "ffprobe", fs::perms::owner_all);
  write_bytes(tools / "hold", "");
  // Open before the scan starts, so the stand-in's write never waits for a
  // reader; with no writer yet, poll waits for the first one.
  int probing = ::open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probing, 0) << std::strerror(errno);
  // Closes the pipe on the early returns of the assertions as well. It is declared before the
  // module, so the reading end stays open for as long as the module lives.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_probing{probing};

  CatalogModule module(dir.path(), {{"NORVO_RESOURCE_DIR", tools.string()}});
  // Sent without waiting for the answer, because the scan cannot finish while its probe hangs; the
  // answer is collected by its id after the cancel.
  std::string scan = module.send("scan_folder", scan_payload(root, kAllOff));
  pollfd ready{probing, POLLIN, 0};
  int polled;
  // A signal can interrupt poll, which is no sign that the scan failed, so the wait is simply
  // begun again with a full minute.
  do {
    polled = ::poll(&ready, 1, 60'000);
  } while (polled < 0 && errno == EINTR);
  ASSERT_EQ(polled, 1) << "the scan never started its probe";
  std::string cancel = module.send("cancel_scan", {{"reason", "user requested"}});
  // The cancel is answered on its own and says that there was something to stop; the scan's answer
  // is read after it.
  EXPECT_EQ(module.answer(cancel)["payload"]["cancelled"], true);
  auto result = module.answer(scan)["payload"];
  int mentions = 0;
  for (const auto& warning : result["warnings"]) {
    if (std::regex_search(warning.get<std::string>(), std::regex("cancel", std::regex::icase))) ++mentions;
  }
  // One mention exactly: the reader has to learn that the scan was cut short, but not from several
  // warnings.
  EXPECT_EQ(mentions, 1);
  EXPECT_TRUE(result["files"].empty());
  auto scans = module.ok("catalog_list_scans", {{"resumableOnly", true}})["scans"];
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]["mode"], "cleanup");
  EXPECT_EQ(scans[0]["id"], result["scanId"]);
  fs::remove(tools / "hold");
  // No paths are sent: the scan's id is enough to find out what it was about, and the continued
  // scan keeps that id.
  auto continued = module.ok("scan_folder", {{"continueScanId", result["scanId"]}, {"categories", kAllOff}});
  // The full 501 files are reported, not just those that were left. The empty warnings below show
  // that the killed probe was repeated and that no trace of the cancel remains.
  EXPECT_EQ(continued["filesScanned"], 501);
  EXPECT_EQ(continued["warnings"], Json::array());
  EXPECT_EQ(continued["scanId"], result["scanId"]);
  // Nothing runs now: a cancel says so.
  EXPECT_EQ(module.ok("cancel_scan", Json::object())["cancelled"], false);
}

TEST(CatalogScan, SavePollsAnswerNullForUnknownIds) {
  TempDir dir;
  CatalogModule module(dir.path());
  // An unknown id is a successful answer, not an error, so a caller that polls can tell "no such
  // job" from a failure. For a transfer the answer itself is null; for an inventory it is an
  // object whose "inventory" member is null.
  EXPECT_TRUE(module.ok("catalog_get_save_transfer", {{"id", "transfer-1"}}).is_null());
  EXPECT_TRUE(module.ok("catalog_get_save_inventory", {{"inventoryId", "inventory-1"}})["inventory"].is_null());
}

// One session through every command and event of the contract: the lines
// checked above must together cover it.
TEST(CatalogContract, EveryReplyAndEventIsProducedByTheModule) {
  TempDir dir;
  fs::path root = dir.path() / "small";
  write_bytes(root / "a.txt", "a\n");
  CatalogModule module(dir.path());
  module.ok("catalog_register_root", {{"rootPath", root.string()}});
  module.ok("catalog_list_roots", Json::object());
  auto walk = module.ok("catalog_index_walk", {{"paths", {root.string()}}, {"includeAllFiles", true}});
  module.ok("catalog_touch_scan", {{"rootPath", root.string()}, {"fileCount", 1}});
  module.ok("catalog_list_scans", {{"resumableOnly", false}});
  // Uses the id returned by the walk above, so the two have to stay in this order.
  module.ok("catalog_dismiss_scan", {{"scanId", walk["scanId"]}});
  module.ok("scan_folder", scan_payload(root, kAllOff));
  // An empty file gives the junk detector something to find, and the next step moves it to the
  // recycle bin.
  write_bytes(root / "empty.txt", "");
  Json junk = kAllOff;
  junk["junk"] = true;
  module.ok("scan_folder", scan_payload(root, junk));
  // The reply is kept because its journal path is needed by revert_apply_journal further down,
  // which undoes this very step.
  auto applied = module.ok("apply_junk", {{"actions", {{{"type", "recycle"}, {"path", (root / "empty.txt").string()}}}}});
  module.ok("apply_dedupe", {{"actions", Json::array()}});
  // Made only now, so the earlier scans have no audio to deal with; the loudness and silence steps
  // need a real recording.
  make_sine(root / "tone.wav", 1.0);
  Json levels = kAllOff;
  levels["loudness"] = true;
  levels["trimSilence"] = true;
  module.ok("scan_folder", scan_payload(root, levels));
  const Json tone = Json::array({(root / "tone.wav").string()});
  module.ok("apply_loudness", {{"plan", {{"writeReplayGain", true}, {"targetLufs", -14}, {"paths", tone}}}});
  module.ok("apply_trim_silence", {{"plan", {{"paths", tone}}}});
  module.ok("revert_apply_journal", {{"journalPath", applied["undoJournalPath"]}});
  // Nothing is running at this point, which still gives a successful answer, as the cancellation
  // test above shows.
  module.ok("cancel_scan", {{"reason", "user requested"}});
  module.ok("catalog_get_save_transfer", {{"id", "x"}});
  module.ok("catalog_get_save_inventory", {{"inventoryId", "x"}});
  // The review's commands.
  module.ok("catalog_index_scan", {{"paths", {root.string()}}, {"includeRename", true}});
  module.ok("catalog_hydrate_review", {{"status", "open"}});
  module.ok("catalog_list_inbox", {{"status", "open"}, {"kinds", {"rename"}}, {"limit", 500}, {"offset", 0}});
  // An inbox item is addressed by its kind, a colon and the full path of its file.
  module.ok("catalog_mark_applied", {{"itemIds", {"rename:" + (root / "a.txt").string()}}});
  module.ok("catalog_build_plan", {{"includeKinds", {"rename"}}});
  // An empty list still brings a complete reply while moving nothing, so a.txt stays where the
  // later steps expect it.
  module.ok("catalog_apply_plan", {{"moves", Json::array()}});
  module.ok("apply_metadata_fixes", {{"fixes", Json::array()}});
  module.ok("catalog_list_preserve_items", {{"limit", 100}, {"offset", 0}});
  module.ok("catalog_set_preserve_mark", {{"fileIds", {(root / "a.txt").string()}}, {"status", "preserved"}});
  module.ok("catalog_analyze_duplicates", Json::object());
  module.ok("catalog_start_analyze_duplicates", Json::object());
  // The analysis runs in the background after its start, so this waits for it to end before the
  // groups are listed.
  poll_until(module, "catalog_get_analysis_job", Json::object(),
             [](const Json& answer) { return answer["job"]["status"] != "running"; });
  module.ok("catalog_list_duplicate_groups", Json::object());
  // No file has this hash; it just has the 64-character length of a SHA-256 in hex. It is ignored,
  // listed and then taken off the list again, so the ignore list is not empty when it is read.
  const std::string hash(64, 'a');
  module.ok("catalog_ignore_duplicate", {{"fullHash", hash}, {"reason", "Ignored from cross-drive panel"}});
  module.ok("catalog_list_ignored_duplicates", Json::object());
  module.ok("catalog_unignore_duplicate", {{"fullHash", hash}});
  auto renames = module.ok("plan_rename", {{"files", {(root / "a.txt").string()}},
                                           {"template", {{"filenameTemplate", "{originalName} 2.{ext}"}}}});
  // The three rename steps feed each other: the planned rows are applied, and the journal from
  // that is used to put the old name back.
  auto renamed = module.ok("apply_rename", {{"rows", renames["rows"]}});
  module.ok("revert_rename_journal", {{"journalPath", renamed["undoJournalPath"]}});
  // Comes after the steps that work on this root; the helpers below are given the temporary
  // directory instead.
  module.ok("catalog_remove_root", {{"rootPath", root.string()}});
  cover_save_commands(module, dir.path());
  cover_picture_commands(module, dir.path());
  cover_tamsel_commands(dir.path());
  // Non-fatal checks, so one run names each command or event that is missing instead of stopping
  // at the first. A command added to the contract fails here until some call above produces its
  // answer.
  for (const auto& command : catalog_contract().reply_commands()) {
    EXPECT_TRUE(catalog_commands_answered().contains(command)) << command;
  }
  for (const auto& event : catalog_contract().events()) EXPECT_TRUE(catalog_events_seen().contains(event)) << event;
}

}  // namespace
}  // namespace norvo::test
