// The catalog module as the archive service's client, over its pipes, against
// the loopback HTTPS stand-in: pairing, the session and its revocation,
// albums, uploads inside save jobs counted only when the service confirms
// them, pulls that wait in deep storage, refuse a mismatching file and never
// overwrite one, and the token kept out of everything but the approval.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_tamsel_session.hpp"
#include "support/test_paths.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Every refused command and the refused save are compared with this text in full, so a change of
// wording in the module has to be made here too. The other side of the comparison is a
// std::string, so the characters are compared and not the pointers.
const char* kNotAvailable = "The Tamsel archive service is not available in this build.";

// Opens in binary mode so that the comparison sees the exact bytes on disk. A file that cannot be
// opened reads as an empty string, so an expectation of non-empty content also fails when the file
// is missing.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Json finished_pull(CatalogModule& module, const std::string& id) {
  return poll_until(module, "tamsel_get_pull", {{"id", id}}, [](const Json& pull) {
    return pull.is_object() && pull["status"] != "running" && pull["status"] != "waiting";
  });
}

// Collects every entry at any depth whose name starts with a dot, directories included. The tests
// expect none in a destination once a save or pull has ended, so a dot-named leftover fails them.
// The root has to exist, because the iterator throws otherwise.
std::vector<fs::path> hidden_files(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().starts_with(".")) found.push_back(entry.path());
  }
  return found;
}

// No environment override is passed here, so the module has no service to talk to. The session
// commands still answer ok with a "not connected" state, while whatever needs the service fails
// with one fixed message.
TEST(CatalogTamsel, WithoutAServiceOnlyTheSessionCommandsAnswer) {
  TempDir dir;
  CatalogModule module(dir.path());
  // The credential is accepted with an empty payload, but that does not make a session: the
  // account below still reports connected false. Its revoked is false too, which keeps "no
  // service" apart from "the service revoked this computer".
  EXPECT_EQ(module.ok("tamsel_set_session", {{"credential", {{"serverUrl", "https://x.example"}, {"token", "t"}}}}),
            Json::object());
  EXPECT_EQ(module.ok("tamsel_cancel_pairing", Json::object())["cancelled"], false);
  auto account = module.ok("tamsel_get_account", Json::object());
  EXPECT_EQ(account["connected"], false);
  EXPECT_EQ(account["revoked"], false);
  EXPECT_EQ(module.ok("tamsel_disconnect", Json::object())["revoked"], false);
  // The map is walked in the order of the command names, not in the order written here, so no
  // entry may rely on an earlier one having run.
  const std::map<std::string, Json> refused = {
      {"tamsel_start_pairing", {{"serverUrl", "https://archive.example"}}},
      {"tamsel_poll_pairing", Json::object()},
      {"tamsel_list_albums", Json::object()},
      {"tamsel_create_album", {{"title", "Family"}}},
      {"tamsel_list_originals", {{"collectionId", "album-1"}}},
      {"tamsel_start_pull",
       {{"collectionId", "a"}, {"originalIds", {"o"}}, {"destinationPath", "/tmp"}, {"directoryIdentity", "x"}}},
      {"tamsel_get_pull", {{"id", "pull-1"}}},
      {"tamsel_pause_pull", {{"id", "pull-1"}}},
      {"tamsel_resume_pull", {{"id", "pull-1"}}},
      {"tamsel_list_pull_items", {{"id", "pull-1"}}},
  };
  // Uses call and not ok, because ok would itself record a test failure for an answer whose "ok"
  // is false.
  for (const auto& [command, payload] : refused) {
    auto answer = module.call(command, payload);
    EXPECT_EQ(answer["ok"], false) << command;
    EXPECT_EQ(answer.value("error", ""), kNotAvailable) << command;
  }
  // A save with an album destination is refused the same way.
  write_bytes(dir.path() / "source" / "photo.jpg", std::string(30000, 'p'));
  // The scan gives the save a real inventory, and the destinations list is empty, so the album is
  // the only destination. The refusal comes while the save is being prepared, before there is a
  // plan to start.
  auto inventory = scanned_inventory(module, dir.path() / "source");
  auto plan =
      module.call("catalog_prepare_save_transfer", {{"inventoryId", inventory["id"]},
                                                    {"categories", {"image"}},
                                                    {"tamsel", {{"collectionId", "album-1"}, {"title", "Family"}}},
                                                    {"destinations", Json::array()}});
  EXPECT_EQ(plan.value("error", ""), kNotAvailable);
}

TEST(CatalogTamsel, PlainHttpToAnotherMachineIsRefusedBeforeAnythingIsSent) {
  TempDir dir;
  // The override names the same address as the commands below. A mismatch between the two is
  // refused as well, so with different addresses the test could pass without the plain HTTP rule
  // being reached.
  CatalogModule module(dir.path(), {{"NORVO_TEST_TAMSEL_ORIGIN", "http://archive.example.org"}});
  auto pairing = module.call("tamsel_start_pairing", {{"serverUrl", "http://archive.example.org"}});
  EXPECT_EQ(pairing["ok"], false);
  EXPECT_NE(pairing.value("error", "").find("HTTPS"), std::string::npos) << pairing.dump();
  auto session =
      module.call("tamsel_set_session",
                  {{"credential", {{"serverUrl", "http://archive.example.org"}, {"token", std::string(32, 'a')}}}});
  EXPECT_EQ(session["ok"], false);
  // This command carries no address of its own, yet it has to fail with the same message as
  // pairing: the rule applies to the configured origin and not just to an address in a payload.
  EXPECT_EQ(module.call("tamsel_list_albums", Json::object())["error"], pairing["error"]);
}

// Follows one pairing through idle, pending, retrying and approved, then a second one to expired,
// and finally searches the module's log and home for the token. The order matters, since each poll
// depends on the state the previous step left.
TEST(CatalogTamsel, PairingIsPendingThenApprovedOrExpired) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  // The log lies beside the home and not in it, so it is searched on its own before the walk over
  // the home's files.
  fs::path log = dir.path() / "stderr.log";
  CatalogModule module(dir.path() / "home", tamsel_environment(service), log.string());

  EXPECT_EQ(module.ok("tamsel_poll_pairing", Json::object())["status"], "idle");
  // An address other than the configured one is refused, and the message has to name the address
  // that would be accepted.
  auto elsewhere = module.call("tamsel_start_pairing", {{"serverUrl", "https://archive.example.org"}});
  EXPECT_EQ(elsewhere["ok"], false);
  EXPECT_NE(elsewhere.value("error", "").find(service.origin()), std::string::npos) << elsewhere.dump();

  // The address as typed: spaces, no scheme's case, a trailing slash.
  std::string typed = "  " + service.origin() + "/ ";
  auto started = module.ok("tamsel_start_pairing", {{"serverUrl", typed}});
  EXPECT_EQ(started["status"], "pending");
  // The answers must use the cleaned address: with the spaces and the slash gone, verifyUrl is the
  // origin followed by "/device", without a double slash.
  EXPECT_EQ(started["userCode"], service.pending_user_code());
  EXPECT_EQ(started["verifyUrl"], service.origin() + "/device");
  auto pending = module.ok("tamsel_poll_pairing", Json::object());
  // Compares the whole object, so an additional member, such as a credential given out before the
  // approval, would fail here.
  EXPECT_EQ(pending, Json({{"status", "pending"},
                           {"userCode", started["userCode"]},
                           {"verifyUrl", started["verifyUrl"]},
                           {"retrying", false}}));
  // One unanswered poll shows as retrying and does not end the pairing: the same user code is
  // approved just below. The fault covers a single poll, so the poll after the approval gets
  // through.
  service.faults({{"unansweredPolls", 1}});
  EXPECT_EQ(module.ok("tamsel_poll_pairing", Json::object())["retrying"], true);

  // The approval happens at the service, and the module learns of it only through the next poll.
  // These are ASSERTs because the lines below read the credential and the first issued token,
  // which would mean nothing after a failure.
  ASSERT_TRUE(service.approve(started["userCode"], "family@example.org"));
  auto approved = module.ok("tamsel_poll_pairing", Json::object());
  ASSERT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["credential"]["serverUrl"], service.origin());
  ASSERT_EQ(service.issued_tokens().size(), 1u);
  std::string token = service.issued_tokens()[0];
  EXPECT_EQ(approved["credential"]["token"], token);
  // The approval is the session: the account answers at once.
  auto account = module.ok("tamsel_get_account", Json::object());
  EXPECT_EQ(
      account,
      Json(
          {{"connected", true}, {"serverUrl", service.origin()}, {"email", "family@example.org"}, {"revoked", false}}));
  // The approved answer is given once. The next poll is idle again, so a caller has to keep the
  // credential from the answer that carried it.
  EXPECT_EQ(module.ok("tamsel_poll_pairing", Json::object())["status"], "idle");

  // A code nobody approves in time.
  module.ok("tamsel_start_pairing", {{"serverUrl", service.origin()}});
  service.faults({{"expirePairings", true}});
  // Expiry is also reported once, and the poll after it is back to idle.
  EXPECT_EQ(module.ok("tamsel_poll_pairing", Json::object())["status"], "expired");
  EXPECT_EQ(module.ok("tamsel_poll_pairing", Json::object())["status"], "idle");

  // Failures carry no token either.
  module.ok("tamsel_disconnect", Json::object());
  // Albums are requested once without a session and once with the credential put back after the
  // disconnect. The answers are not asserted; the calls are here so that whatever these paths
  // write is in the log and home before the search for the token.
  module.call("tamsel_list_albums", Json::object());
  module.ok("tamsel_set_session", {{"credential", approved["credential"]}});
  module.call("tamsel_list_albums", Json::object());
  // The streamed part of the macro is evaluated only when the check fails, so taking element 0
  // does not touch an empty list.
  EXPECT_TRUE(service.violations().empty()) << service.violations()[0];
  // kill_now also waits for the process to end, so nothing is still being written while the files
  // are read. SIGKILL leaves the module no chance to tidy up on exit, so the search sees what a
  // running module leaves on disk.
  module.kill_now();
  EXPECT_EQ(read_file(log).find(token), std::string::npos);
  // Walks everything under the home, the library database included, and looks for the token in the
  // raw bytes of each regular file. Directories are skipped because they cannot be read as a file.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "home")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(token), std::string::npos) << entry.path();
  }
}

// "revoked" reports what the service confirmed, while the local session ends in either case. The
// steps build on each other: the token has to survive the refused revocation to be used again for
// the confirmed one.
TEST(CatalogTamsel, ASessionFromTheKeyringIsRevokedOnlyWhenTheServiceConfirms) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  Json credential;
  {
    CatalogModule first(dir.path() / "first", tamsel_environment(service));
    credential = paired_credential(first, service);
  }
  // The second module has a home of its own, so it can know the credential only through
  // tamsel_set_session, just as after a restart with a credential kept elsewhere.
  CatalogModule module(dir.path() / "second", tamsel_environment(service));
  Json elsewhere = credential;
  elsewhere["serverUrl"] = "https://archive.example.org";
  EXPECT_EQ(module.call("tamsel_set_session", {{"credential", elsewhere}})["ok"], false);
  module.ok("tamsel_set_session", {{"credential", credential}});
  EXPECT_EQ(module.ok("tamsel_get_account", Json::object())["connected"], true);

  service.faults({{"refuseRevoke", true}});
  // The command itself succeeds, so ok is true, and only the revoked member tells that the service
  // did not go along.
  EXPECT_EQ(module.ok("tamsel_disconnect", Json::object())["revoked"], false);
  // The session is forgotten either way.
  EXPECT_EQ(module.ok("tamsel_get_account", Json::object())["connected"], false);

  service.faults({{"refuseRevoke", false}});
  module.ok("tamsel_set_session", {{"credential", credential}});
  EXPECT_EQ(module.ok("tamsel_disconnect", Json::object())["revoked"], true);
  // The next run opens the saved credential and learns it was revoked.
  module.ok("tamsel_set_session", {{"credential", credential}});
  // Setting a revoked credential is still answered with ok; it is the account query that finds
  // out. The result differs from a plain disconnected state by revoked being true.
  auto account = module.ok("tamsel_get_account", Json::object());
  EXPECT_EQ(account["connected"], false);
  EXPECT_EQ(account["revoked"], true);
  EXPECT_TRUE(service.violations().empty());
}

TEST(CatalogTamsel, AlbumsAreListedCreatedAndShowTheirOriginals) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path(), tamsel_environment(service));
  // The service is configured here but not paired, so the message differs from kNotAvailable and
  // tells the user what to do.
  EXPECT_EQ(module.call("tamsel_list_albums", Json::object())["error"], "Connect this computer to Tamsel first.");
  paired_credential(module, service);
  EXPECT_EQ(module.ok("tamsel_list_albums", Json::object())["albums"], Json::array());
  auto album = module.ok("tamsel_create_album", {{"title", "  Family photos 2005-2020 "}});
  // The title comes back without its outer spaces, and the list below must hold an object equal to
  // the one returned on creation.
  EXPECT_EQ(album["title"], "Family photos 2005-2020");
  EXPECT_EQ(module.ok("tamsel_list_albums", Json::object())["albums"], Json::array({album}));
  // A title of spaces only has nothing left after trimming and is refused, as is one of 201
  // characters.
  EXPECT_FALSE(module.call("tamsel_create_album", {{"title", "   "}})["ok"]);
  EXPECT_FALSE(module.call("tamsel_create_album", {{"title", std::string(201, 'a')}})["ok"]);

  // The last argument places the original in deep storage, which the listing shows as "deep". Its
  // content "sand" is 4 bytes long, the size expected below.
  service.add_original(album["id"], "beach.jpg", "2019/July", "sand", true);
  auto originals = module.ok("tamsel_list_originals", {{"collectionId", album["id"]}})["originals"];
  ASSERT_EQ(originals.size(), 1u);
  EXPECT_EQ(originals[0]["name"], "beach.jpg");
  EXPECT_EQ(originals[0]["folderPath"], "2019/July");
  EXPECT_EQ(originals[0]["sizeBytes"], 4);
  EXPECT_EQ(originals[0]["storage"], "deep");
  // An unknown album is an error and not an empty list, so a caller can tell it from an album
  // without originals.
  EXPECT_FALSE(module.call("tamsel_list_originals", {{"collectionId", "album-none"}})["ok"]);
  EXPECT_TRUE(service.violations().empty());
}

TEST(CatalogTamsel, AnUploadCountsOnlyWhenTheServiceConfirmsItsChecksum) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path() / "home", tamsel_environment(service));
  paired_credential(module, service);
  auto album = module.ok("tamsel_create_album", {{"title", "Family"}});
  fs::path source = dir.path() / "source";
  // The content is one repeated letter, so the files count as images without holding image data.
  // Each file has its own letter and length, so swapped contents would show up in the comparison
  // with the stored bytes.
  write_bytes(source / "trip" / "beach.jpg", std::string(30000, 'b'));
  write_bytes(source / "cake.jpg", std::string(40000, 'c'));
  auto inventory = scanned_inventory(module, source);
  auto save = [&] {
    auto plan = module.ok("catalog_prepare_save_transfer", {{"inventoryId", inventory["id"]},
                                                            {"categories", {"image"}},
                                                            {"tamsel", {{"collectionId", album["id"]}}},
                                                            {"destinations", Json::array()}});
    EXPECT_EQ(plan["destinations"][0]["kind"], "tamsel");
    // Only the collection id was sent, so the module has to supply the album's title as the label
    // itself.
    EXPECT_EQ(plan["destinations"][0]["label"], "Family");
    auto job = module.ok("catalog_start_save_transfer", {{"planId", plan["id"]}, {"confirmed", true}});
    return finished_job(module, job["id"]);
  };

  service.faults({{"corruptUploads", true}});
  auto corrupted = save();
  // Both uploads were sent, but the service recorded other bytes. With one destination, 2 files
  // make 2 copies, and both count as failed and none as verified.
  EXPECT_EQ(corrupted["status"], "attention");
  EXPECT_EQ(corrupted["verifiedFiles"], 0);
  EXPECT_EQ(corrupted["failedCopies"], 2);

  service.faults({{"corruptUploads", false}});
  // The finished job's own id serves as the planId, so the save is continued without preparing a
  // new plan. The fault has to be switched off before this, or the copies would fail again.
  auto job = module.ok("catalog_start_save_transfer", {{"planId", corrupted["id"]}, {"confirmed", true}});
  auto done = finished_job(module, job["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["verifiedFiles"], 2);
  EXPECT_EQ(service.stored(album["id"], "trip/beach.jpg"), std::string(30000, 'b'));
  EXPECT_EQ(service.stored(album["id"], "cake.jpg"), std::string(40000, 'c'));

  // An album that is gone is not a destination.
  auto gone = module.call("catalog_prepare_save_transfer", {{"inventoryId", inventory["id"]},
                                                            {"categories", {"image"}},
                                                            {"tamsel", {{"collectionId", "album-gone"}}},
                                                            {"destinations", Json::array()}});
  EXPECT_EQ(gone["ok"], false);
  EXPECT_TRUE(service.violations().empty()) << service.violations()[0];
}

// A folder and an album in one save, over more files than one batch of
// copies: the folder's copies are checked on disk, the album's only by the
// service, and continuing the save sends nothing the album has confirmed.
TEST(CatalogTamsel, AFolderAndAnAlbumInOneSaveCountTheirCopiesApart) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path() / "home", tamsel_environment(service));
  paired_credential(module, service);
  auto album = module.ok("tamsel_create_album", {{"title", "Family"}});
  fs::path source = dir.path() / "source";
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) {
    // Odd numbers go to "trip" and even ones to the top folder. The letter repeats after 26 files,
    // but the length grows with i, so no two files are equal: p0 and p26 are both made of 'a',
    // with 21000 and 21026 bytes.
    write_bytes(source / (i % 2 ? "trip" : "") / ("p" + std::to_string(i) + ".jpg"),
                std::string(21000 + i, static_cast<char>('a' + i % 26)));
  }
  fs::path folder = dir.path() / "backup";
  fs::create_directories(folder);
  auto inventory = scanned_inventory(module, source);
  auto plan = module.ok("catalog_prepare_save_transfer", {{"inventoryId", inventory["id"]},
                                                          {"categories", {"image"}},
                                                          {"tamsel", {{"collectionId", album["id"]}}},
                                                          {"destinations", {folder_destination(module, folder)}}});
  ASSERT_EQ(plan["destinations"].size(), 2u);
  // Takes the id of a plan or of an earlier job, confirms it and waits for the end. Both kinds are
  // used below to continue the same save.
  auto start = [&](const Json& id) {
    auto job = module.ok("catalog_start_save_transfer", {{"planId", id}, {"confirmed", true}});
    return finished_job(module, job["id"]);
  };
  auto uploads = [&] {
    auto requests = service.requests();
    return std::count_if(requests.begin(), requests.end(), [](const StandInRequest& request) {
      return request.method == "PUT" && request.target.find("/originals?") != std::string::npos;
    });
  };
  auto local_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    }
    return names;
  };

  // The album stores other bytes: only the folder's copies count.
  service.faults({{"corruptUploads", true}});
  auto first = start(plan["id"]);
  EXPECT_EQ(first["status"], "attention") << first.dump();
  // 60 files to 2 destinations make 120 copies, of which the folder's 60 are verified and the
  // album's 60 fail. verifiedFiles stays 0 because a file counts only when its copies at both
  // destinations are verified.
  EXPECT_EQ(first["totalCopies"], 2 * kFiles);
  EXPECT_EQ(first["verifiedCopies"], kFiles);
  EXPECT_EQ(first["failedCopies"], kFiles);
  EXPECT_EQ(first["verifiedFiles"], 0);
  EXPECT_EQ(uploads(), kFiles);
  EXPECT_EQ(local_files().size(), std::size_t{kFiles});
  EXPECT_TRUE(hidden_files(folder).empty());

  // Continuing sends the album's copies again and writes no second local one.
  service.faults({{"corruptUploads", false}});
  auto done = start(first["id"]);
  EXPECT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["verifiedFiles"], kFiles);
  EXPECT_EQ(uploads(), 2 * kFiles);
  // Still 60 files: a second local copy under another name would raise this count.
  EXPECT_EQ(local_files().size(), std::size_t{kFiles});
  // File 59 is odd, so it lies in "trip". It has 21000 + 59 = 21059 bytes, and 59 % 26 = 7 makes
  // its letter 'h'.
  EXPECT_EQ(service.stored(album["id"], "trip/p59.jpg"), std::string(21059, static_cast<char>('a' + 59 % 26)));
  EXPECT_EQ(read_file(folder / "p0.jpg"), std::string(21000, 'a'));

  // A local copy that went missing is made again; the album's confirmed
  // copies have no file here to look at and are not sent again.
  fs::remove(folder / "trip" / "p1.jpg");
  // Starting a completed save again checks it anew. All 120 copies count as verified, although
  // just the one missing file, 21001 bytes of 'b', was written.
  auto again = start(plan["id"]);
  EXPECT_EQ(again["status"], "completed") << again.dump();
  EXPECT_EQ(again["verifiedCopies"], 2 * kFiles);
  EXPECT_EQ(read_file(folder / "trip" / "p1.jpg"), std::string(21001, 'b'));
  EXPECT_EQ(uploads(), 2 * kFiles);
  EXPECT_TRUE(hidden_files(folder).empty());
  EXPECT_TRUE(service.violations().empty()) << service.violations()[0];
}

TEST(CatalogTamsel, APullWaitsForDeepStorageAndThenCompletesByItself) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path() / "home", tamsel_environment(service));
  paired_credential(module, service);
  std::string album = service.add_album("Family");
  std::string online = service.add_original(album, "note.txt", "", "online bytes");
  // The ".." is dropped and not resolved: the file is expected in 2019/July, whereas resolving the
  // path would give July alone.
  std::string deep = service.add_original(album, "beach.jpg", "2019/../July", "deep bytes", true);
  fs::path restore = dir.path() / "restore";
  fs::create_directories(restore);
  auto folder = folder_destination(module, restore);
  auto pull = module.ok("tamsel_start_pull", {{"collectionId", album},
                                              {"originalIds", {online, deep}},
                                              {"destinationPath", restore.string()},
                                              {"directoryIdentity", folder["directoryIdentity"]}});
  EXPECT_EQ(pull["total"], 2);
  // Stops at "waiting", which finished_pull would poll past. By then the online original is saved
  // and verified, and the deep one is still counted as waiting with no file at its final path.
  auto waiting = poll_until(module, "tamsel_get_pull", {{"id", pull["id"]}},
                            [](const Json& p) { return p["status"] == "waiting"; });
  EXPECT_EQ(waiting["verified"], 1);
  EXPECT_EQ(waiting["waiting"], 1);
  EXPECT_EQ(read_file(restore / "note.txt"), "online bytes");
  EXPECT_FALSE(fs::exists(restore / "2019" / "July" / "beach.jpg"));

  service.thaw(deep);
  // No command is sent between the thaw and this poll, so the pull has to notice the thaw and go
  // on by itself.
  auto done = finished_pull(module, pull["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["verified"], 2);
  EXPECT_EQ(done["waiting"], 0);
  // The ".." of the service's folder path does not climb out of the folder.
  EXPECT_EQ(read_file(restore / "2019" / "July" / "beach.jpg"), "deep bytes");
  EXPECT_TRUE(hidden_files(restore).empty());
  EXPECT_TRUE(service.violations().empty());
}

TEST(CatalogTamsel, AWaitingPullPausesAndResumes) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path() / "home", tamsel_environment(service));
  paired_credential(module, service);
  std::string album = service.add_album("Family");
  std::string deep = service.add_original(album, "old.jpg", "", "cold bytes", true);
  fs::path restore = dir.path() / "restore";
  fs::create_directories(restore);
  auto folder = folder_destination(module, restore);
  auto pull = module.ok("tamsel_start_pull", {{"collectionId", album},
                                              {"originalIds", {deep}},
                                              {"destinationPath", restore.string()},
                                              {"directoryIdentity", folder["directoryIdentity"]}});
  poll_until(module, "tamsel_get_pull", {{"id", pull["id"]}}, [](const Json& p) { return p["status"] == "waiting"; });
  // The answer only says that a pause is under way; the status turns to "paused" later, hence the
  // poll. The original in deep storage stays counted as waiting while the pull is paused.
  EXPECT_EQ(module.ok("tamsel_pause_pull", {{"id", pull["id"]}})["pausing"], true);
  auto paused = poll_until(module, "tamsel_get_pull", {{"id", pull["id"]}},
                           [](const Json& p) { return p["status"] == "paused"; });
  EXPECT_EQ(paused["waiting"], 1);
  service.thaw(deep);
  auto resumed = module.ok("tamsel_resume_pull", {{"id", pull["id"]}});
  // Only "paused" is ruled out, since the status right after resuming depends on how far the pull
  // has already got. The thaw came before the resume, so the pull can then run to its end.
  EXPECT_NE(resumed["status"], "paused");
  EXPECT_EQ(finished_pull(module, pull["id"])["status"], "completed");
  EXPECT_EQ(read_file(restore / "old.jpg"), "cold bytes");
  EXPECT_FALSE(module.call("tamsel_get_pull", {{"id", "pull-unknown"}})["ok"]);
}

// Covers three cases in one pull: content that does not match its record, a name already taken by
// a different file, and a name already taken by an identical file.
TEST(CatalogTamsel, APullSavesNoMismatchingFileAndOverwritesNothing) {
  TempDir dir;
  TamselStandIn service(test_paths::contracts_dir);
  CatalogModule module(dir.path() / "home", tamsel_environment(service));
  paired_credential(module, service);
  std::string album = service.add_album("Family");
  std::string damaged = service.add_original(album, "damaged.txt", "", "recorded bytes", false, "other bytes!!");
  std::string kept = service.add_original(album, "letter.txt", "", "the archived letter");
  std::string same = service.add_original(album, "same.txt", "", "identical");
  fs::path restore = dir.path() / "restore";
  // write_bytes also creates the restore folder, so it has to run before folder_destination, which
  // needs an existing folder to identify.
  write_bytes(restore / "letter.txt", "a newer local letter");
  write_bytes(restore / "same.txt", "identical");
  auto folder = folder_destination(module, restore);
  auto pull = module.ok("tamsel_start_pull", {{"collectionId", album},
                                              {"originalIds", {damaged, kept, same}},
                                              {"destinationPath", restore.string()},
                                              {"directoryIdentity", folder["directoryIdentity"]}});
  auto done = finished_pull(module, pull["id"]);
  EXPECT_EQ(done["status"], "attention");
  // The two verified items are the letter saved under a new name and the identical file already in
  // place. The second needs no write, so no "same (2).txt" may appear.
  EXPECT_EQ(done["verified"], 2);
  EXPECT_EQ(done["failed"], 1);
  EXPECT_FALSE(fs::exists(restore / "damaged.txt"));
  EXPECT_EQ(read_file(restore / "letter.txt"), "a newer local letter");
  // The number goes before the extension, and the local letter keeps both its name and its
  // content.
  EXPECT_EQ(read_file(restore / "letter (2).txt"), "the archived letter");
  EXPECT_FALSE(fs::exists(restore / "same (2).txt"));
  EXPECT_TRUE(hidden_files(restore).empty());

  auto items = module.ok("tamsel_list_pull_items", {{"id", pull["id"]}, {"offset", 0}, {"limit", 50}});
  // The items come in the order of originalIds, so index 0 is the damaged file and index 1 the
  // letter. The ASSERT keeps the indexing below from running on a shorter list.
  ASSERT_EQ(items["total"], 3);
  EXPECT_EQ(items["items"][0]["status"], "failed");
  EXPECT_NE(items["items"][0].value("error", "").find("checksum"), std::string::npos);
  // The module reports the resolved path, so the expected one is made canonical too; otherwise a
  // symbolic link in the temporary directory's path would make them differ.
  EXPECT_EQ(items["items"][1]["finalPath"], (fs::canonical(restore) / "letter (2).txt").string());

  // A folder that changed since it was chosen is refused before anything.
  auto stale = module.call("tamsel_start_pull", {{"collectionId", album},
                                                 {"originalIds", {kept}},
                                                 {"destinationPath", restore.string()},
                                                 {"directoryIdentity", "0:0"}});
  // The album, the original and the path are the ones that just worked, so the directory identity
  // "0:0" is the only reason left for the refusal.
  EXPECT_EQ(stale["ok"], false);
  EXPECT_TRUE(service.violations().empty());
}

}  // namespace
}  // namespace norvo::test
