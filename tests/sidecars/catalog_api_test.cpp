// The catalog's automation service as the host's bridge drives it: sources
// registered in the app, a prepared scan that changes nothing, its one
// signed apply, its status to the end, and the refusals of paths the
// catalog does not hold.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "api_process.hpp"
#include "catalog_session.hpp"
#include "support/processes.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// Prepares a library of five indexed pictures and one outside it, then drives the catalog's
// service over its HTTP-style calls. Each change takes two steps: a prepare call returns a planId
// and changes nothing, and a signed apply call spends that id. A scan goes on after its apply has
// answered, so its result is polled; a rename answers with its result and a journal path, from
// which an undo is prepared and applied the same way. The explicit length 16 keeps the zero bytes
// inside the literal, which would otherwise end the string.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\0');

class CatalogApi : public ::testing::Test {
 protected:
  // Declared before photos and elsewhere, because their initialisers read dir.path() and members
  // are initialised in declaration order.
  TempDir dir;
  fs::path photos = dir.path() / "Photos";
  fs::path elsewhere = dir.path() / "Elsewhere";

  // Leaves p0.png to p4.png registered and indexed, and x.png on disk but unknown to the catalog.
  // The app module goes out of scope when this returns, before a test starts its ApiProcess on the
  // same folder.
  void SetUp() override {
    for (int i = 0; i < 5; ++i) write_bytes(photos / ("p" + std::to_string(i) + ".png"), kPng);
    write_bytes(elsewhere / "x.png", kPng);
    // Sources are registered in the app, and indexed once there.
    CatalogModule app(dir.path());
    app.ok("catalog_register_root", {{"rootPath", photos.string()}});
    app.ok("catalog_index_walk", {{"paths", {photos.string()}}, {"extensions", {"png"}}});
  }

  // Asks every 10 ms, at most 3000 times, so a scan that hangs fails the test after roughly half a
  // minute instead of blocking the run. Returns the last status, which holds the error and the
  // outcome.
  static Json wait_until_done(const ApiProcess& api) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      Reply status = api.call("GET", "/service/scan-status");
      EXPECT_EQ(status.status, 200) << status.body;
      if (status.json()["running"] == false) return status.json();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the scan never ended");
  }
};

TEST_F(CatalogApi, APreparedScanChangesNothingAndAppliesOnce) {
  ApiProcess api("norvo-organize-sidecar", dir.path());
  // Counts the indexed files straight from the database with a read-only sqlite3 process, so the
  // check does not rely on what the service reports. The trailing newline is stripped to let the
  // count compare as plain text.
  auto rows = [&] {
    std::string out = run_capture({"sqlite3", "-readonly",
                                   (dir.path() / "data" / "norvo-suite" / "cleanup" / "library.sqlite3").string(),
                                   "SELECT count(*) FROM files"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };

  Reply list = api.call("GET", "/service/list");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.json()["roots"].size(), 1u);
  EXPECT_EQ(list.json()["roots"][0]["fileCount"], 5);

  // New files appear; preparing reads the library and walks nothing.
  for (int i = 5; i < 8; ++i) write_bytes(photos / ("p" + std::to_string(i) + ".png"), kPng);
  // The path is sent with a trailing slash on purpose: the candidate below must come back as the
  // registered path without it.
  std::string prepare_body = Json{{"paths", {photos.string() + "/"}}, {"extensions", {"png"}}}.dump();
  Reply prepared = api.call("POST", "/service/prepare-scan", prepare_body);
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  // Eight files are on disk by now, but five are in the index, and the plan counts the indexed
  // ones.
  EXPECT_EQ(prepared.json()["affectedCount"], 5);
  ASSERT_EQ(prepared.json()["candidates"].size(), 1u);
  EXPECT_EQ(prepared.json()["candidates"][0]["path"], photos.string());
  EXPECT_EQ(rows(), "5");

  // The same body is posted three times. Unsigned it gets 403 without using up the plan, signed it
  // starts the scan, and signed again it gets 409.
  std::string apply_body = Json{{"planId", prepared.json()["planId"]}}.dump();
  EXPECT_EQ(api.call("POST", "/service/apply-scan", apply_body).status, 403) << "an unsigned apply is refused";
  Reply applied = api.signed_post("/service/apply-scan", apply_body);
  ASSERT_EQ(applied.status, 200) << applied.body;
  // The apply answers while the scan is still running, so the figures have to come from the status
  // call.
  EXPECT_EQ(applied.json()["status"], "running");

  Json done = wait_until_done(api);
  EXPECT_TRUE(done["error"].is_null()) << done.dump();
  EXPECT_EQ(done["outcome"]["filesIndexed"], 8);
  EXPECT_EQ(done["outcome"]["cancelled"], false);
  EXPECT_GT(done["outcome"]["scanId"].get<std::int64_t>(), 0);
  EXPECT_EQ(rows(), "8");

  // Sent only after the scan has ended, so the refusal comes from the spent plan and not from a
  // scan in progress.
  Reply again = api.signed_post("/service/apply-scan", apply_body);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.code(), "PREVIEW_EXPIRED");

  Reply runs = api.call("GET", "/service/runs");
  ASSERT_EQ(runs.status, 200);
  EXPECT_GE(runs.json()["scans"].size(), 2u) << "the app's walk and the assistant's";
}

TEST_F(CatalogApi, RefusesWhatItShouldNotRun) {
  ApiProcess api("norvo-organize-sidecar", dir.path());
  struct Case {
    const char* what;
    std::string method;
    std::string action;
    Json body;
    int status;
    std::string code;
  };
  // Each scan case has one thing wrong. Those about paths or unknown fields still carry a filter,
  // either extensions or includeAllFiles, so that a missing filter cannot be the reason for their
  // refusal.
  const std::vector<Case> cases = {
      {"a folder that is not a source", "POST", "prepare-scan",
       {{"paths", {elsewhere.string()}}, {"extensions", {"png"}}}, 400, "ROOT_NOT_REGISTERED"},
      {"a parent of a source", "POST", "prepare-scan", {{"paths", {dir.path().string()}}, {"includeAllFiles", true}}, 400,
       "ROOT_NOT_REGISTERED"},
      {"no filter", "POST", "prepare-scan", {{"paths", {photos.string()}}}, 400, "INVALID_REQUEST"},
      {"an unknown field", "POST", "prepare-scan",
       {{"paths", {photos.string()}}, {"includeAllFiles", true}, {"skipJunkDirectories", false}}, 400, "INVALID_REQUEST"},
      {"a path that is not text", "POST", "prepare-scan", {{"paths", {7}}, {"includeAllFiles", true}}, 400,
       "INVALID_REQUEST"},
      {"an unknown plan", "POST", "apply-scan", {{"planId", "scan-000"}}, 409, "PREVIEW_EXPIRED"},
      {"a list by POST", "POST", "list", Json::object(), 405, "METHOD_NOT_ALLOWED"},
      {"a rename without a plan", "POST", "apply-rename", Json::object(), 400, "INVALID_REQUEST"},
      {"an action that does not exist", "GET", "drop-tables", Json(), 404, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    // A null body is sent as no text at all, since dump() would turn it into the word null; an
    // empty object is still sent as {}.
    std::string body = c.body.is_null() ? "" : c.body.dump();
    // Apply actions are signed, so that their refusal comes from the body and not from the 403 for
    // a missing signature. They ignore the method given in the case.
    Reply reply = c.action.starts_with("apply-") ? api.signed_post("/service/" + c.action, body)
                                                 : api.call(c.method, "/service/" + c.action, body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    // The code is compared only when the status is right, which keeps one wrong reply from being
    // reported twice.
    if (reply.status == c.status) {
      EXPECT_EQ(reply.code(), c.code) << c.what;
    }
  }
  // Cancelling with no scan running is not an error: it answers 200 and says that nothing was
  // cancelled.
  Reply idle = api.call("POST", "/service/cancel-scan", "{}");
  ASSERT_EQ(idle.status, 200);
  EXPECT_EQ(idle.json()["cancelled"], false);
}

TEST_F(CatalogApi, ARenameIsPreparedAppliedOnceAndUndoneFromItsJournal) {
  ApiProcess api("norvo-organize-sidecar", dir.path());
  Json files = Json::array();
  for (int i = 0; i < 5; ++i) files.push_back((photos / ("p" + std::to_string(i) + ".png")).string());
  const std::string prepare_body =
      Json{{"files", files}, {"template", {{"filenameTemplate", "Trip {originalName}.{ext}"}}}}.dump();
  Reply prepared = api.call("POST", "/service/prepare-rename", prepare_body);
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  EXPECT_EQ(prepared.json()["affectedCount"], 5);
  ASSERT_EQ(prepared.json()["rows"].size(), 5u);
  // The template turns p0.png into "Trip p0.png" in the same folder, and the rows follow the order
  // of the files sent.
  EXPECT_EQ(prepared.json()["rows"][0]["outputPath"], (photos / "Trip p0.png").string());
  EXPECT_TRUE(prepared.json()["unresolvedCollisions"].empty());
  EXPECT_TRUE(fs::exists(photos / "p0.png")) << "preparing renames nothing";

  const std::string apply_body = Json{{"planId", prepared.json()["planId"]}}.dump();
  // Neither this refusal nor the next one uses up the plan, as the signed apply-rename after them
  // still succeeds with the same planId.
  EXPECT_EQ(api.call("POST", "/service/apply-rename", apply_body).status, 403) << "an unsigned apply is refused";
  EXPECT_EQ(api.signed_post("/service/apply-undo", apply_body).code(), "PREVIEW_EXPIRED")
      << "a rename plan is not an undo plan";
  Reply applied = api.signed_post("/service/apply-rename", apply_body);
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.json()["ok"], 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(fs::exists(photos / ("Trip p" + std::to_string(i) + ".png")));
    EXPECT_FALSE(fs::exists(photos / ("p" + std::to_string(i) + ".png")));
  }
  EXPECT_EQ(api.signed_post("/service/apply-rename", apply_body).code(), "PREVIEW_EXPIRED") << "a plan is used once";

  // The journal path is the only link from the rename to its undo. Preparing the undo gives a new
  // planId, which needs its own signed apply and is also good for one use.
  const std::string journal = applied.json()["undoJournalPath"].get<std::string>();
  Reply undo = api.call("POST", "/service/prepare-undo", Json{{"journalPath", journal}}.dump());
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(undo.json()["affectedCount"], 5);
  EXPECT_EQ(undo.json()["rows"].size(), 5u);
  EXPECT_TRUE(fs::exists(photos / "Trip p0.png")) << "preparing an undo changes nothing";
  const std::string undo_body = Json{{"planId", undo.json()["planId"]}}.dump();
  Reply undone = api.signed_post("/service/apply-undo", undo_body);
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.json()["reverted"], 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(photos / ("p" + std::to_string(i) + ".png")));
  EXPECT_EQ(api.signed_post("/service/apply-undo", undo_body).code(), "PREVIEW_EXPIRED");

  // What the assistant may not rename or undo.
  write_bytes(dir.path() / "forged.json", R"({"format": "norvo-catalog-apply-journal", "entries": []})");
  struct Case {
    const char* what;
    std::string action;
    Json body;
    std::string code;
  };
  // These run after the undo, so the names in files exist on disk again. The blank template is a
  // single space, which shows that white space alone counts as empty.
  const std::vector<Case> cases = {
      {"a file the catalog did not index",
       "prepare-rename",
       {{"files", {(elsewhere / "x.png").string()}}, {"template", {{"filenameTemplate", "{originalName}.{ext}"}}}},
       "FILE_NOT_INDEXED"},
      {"an output root elsewhere",
       "prepare-rename",
       {{"files", files}, {"template", {{"filenameTemplate", "{originalName}.{ext}"}, {"outputRoot", "/tmp"}}}},
       "INVALID_REQUEST"},
      {"an empty template",
       "prepare-rename",
       {{"files", files}, {"template", {{"filenameTemplate", " "}}}},
       "INVALID_REQUEST"},
      {"a journal the catalog did not write",
       "prepare-undo",
       {{"journalPath", (dir.path() / "forged.json").string()}},
       "JOURNAL_REFUSED"},
  };
  // Prepare actions go unsigned, so each refusal here is about the request itself.
  for (const auto& c : cases) {
    Reply reply = api.call("POST", "/service/" + c.action, c.body.dump());
    EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
    EXPECT_EQ(reply.code(), c.code) << c.what;
  }
}

}  // namespace
}  // namespace norvo::test
