// The online lookups of the audio module, driven over its pipes against a
// loopback stand-in of MusicBrainz and AcoustID: what each request carries,
// how answers become matches and rows, and how every kind of bad answer
// becomes a sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "audio_module_session.hpp"
#include "contract_lines.hpp"
#include "lookup_stand_in.hpp"
#include "support/audio_files.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

const char* const kUnavailable = "Online lookups are not available in this build. Enter the tags by hand instead.";

// Built first, so the module can be pointed at it.
struct StandInFirst {
  explicit StandInFirst(LookupStandIn::Transport transport) : stand_in(transport) {}
  LookupStandIn stand_in;
};

using Environment = std::map<std::string, std::string>;
using EnvironmentFor = std::function<Environment(const fs::path&, const LookupStandIn&)>;

class LookupSession : public StandInFirst, public AudioModuleSession {
 protected:
  explicit LookupSession(const EnvironmentFor& env, LookupStandIn::Transport transport = LookupStandIn::Transport::Http)
      : StandInFirst(transport), AudioModuleSession([this, env](const fs::path& dir) { return env(dir, stand_in); }) {}

  // Calls the command and checks its answer line against the contract.
  Json checked_call(const std::string& command, const Json& payload) {
    // A contract problem fails the test but does not stop it, so the caller still gets the
    // response to check, be it an answer or a refusal.
    Json response = call(command, payload);
    EXPECT_EQ(ModuleContract().problems(response), std::vector<std::string>{}) << response.dump();
    return response;
  }

  // Installs one fixed reply for each request from now on. The lambda copies status and body,
  // since it outlives this call.
  void answer(int status, const std::string& body) {
    stand_in.answer_with([=](const StandInRequest&) { return StandInReply{status, body, "", false}; });
  }
};

Environment both_services(const fs::path&, const LookupStandIn& stand_in) {
  return {{"NORVO_TEST_MUSICBRAINZ_ORIGIN", stand_in.origin()},
          {"NORVO_TEST_ACOUSTID_ORIGIN", stand_in.origin() + "/"}};
}

class Lookups : public LookupSession {
 protected:
  Lookups() : LookupSession(both_services) {}
};

class SlowLookups : public LookupSession {
 protected:
  SlowLookups()
      : LookupSession([](const fs::path& dir, const LookupStandIn& stand_in) {
          auto env = both_services(dir, stand_in);
          env["NORVO_TEST_LOOKUP_TIMEOUT_MS"] = "300";
          return env;
        }) {}
};

// HTTPS under the stand-in's own authority, which only this module trusts.
class SecureLookups : public LookupSession {
 protected:
  SecureLookups()
      : LookupSession(
            [](const fs::path& dir, const LookupStandIn& stand_in) {
              auto env = both_services(dir, stand_in);
              env["NORVO_TEST_LOOKUP_CA_FILE"] = stand_in.ca_file().string();
              return env;
            },
            LookupStandIn::Transport::Https) {}
};

// Serves HTTPS but leaves out NORVO_TEST_LOOKUP_CA_FILE, so the module is not told of the
// authority that signed the certificate.
class UntrustedLookups : public LookupSession {
 protected:
  UntrustedLookups() : LookupSession(both_services, LookupStandIn::Transport::Https) {}
};

// Only AcoustID is configured, and fpcalc cannot be found.
class LookupsWithoutSetup : public LookupSession {
 protected:
  LookupsWithoutSetup()
      : LookupSession([](const fs::path& dir, const LookupStandIn& stand_in) {
          fs::create_directories(dir / "no-tools");
          // PATH names one empty directory, so a search along it finds no fpcalc even on a machine
          // that has it installed.
          return Environment{{"NORVO_TEST_ACOUSTID_ORIGIN", stand_in.origin()}, {"PATH", (dir / "no-tools").string()}};
        }) {}
};

class PlainHttpOrigins : public LookupSession {
 protected:
  PlainHttpOrigins()
      : LookupSession([](const fs::path&, const LookupStandIn&) {
          return Environment{{"NORVO_TEST_MUSICBRAINZ_ORIGIN", "http://musicbrainz.example.org"},
                             {"NORVO_TEST_ACOUSTID_ORIGIN", "http://acoustid.example.org"}};
        }) {}
};

Json search(const Json& fields) {
  Json payload = fields;
  payload["limit"] = 10;
  payload["allowOnline"] = true;
  return payload;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

std::multimap<std::string, std::string> query_of(const std::string& target) {
  auto mark = target.find('?');
  return mark == std::string::npos ? std::multimap<std::string, std::string>{} : form_fields(target.substr(mark + 1));
}

// Looks in two fixed directories and not along PATH, so an fpcalc elsewhere counts as missing and
// the tests that need it are skipped.
bool fpcalc_installed() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    if (fs::exists(fs::path(dir) / "fpcalc")) return true;
  }
  return false;
}

// Two usable releases and two entries to pass over. r-1 joins its credits with the join phrase,
// giving Pink Floyd & Friends, and 1979-11-30 gives the year 1979. r-2 has its artist name one
// level deeper, an empty date that must leave out the year, and no total of its own, so the tracks
// of its media add up: 12 + 14 = 26.
const char* const kReleases = R"({"releases": [
  {"id": "r-1", "title": "The Wall", "date": "1979-11-30", "track-count": 26,
   "artist-credit": [{"name": "Pink Floyd", "joinphrase": " & "}, {"name": "Friends"}]},
  {"id": "r-2", "title": "The Wall Live", "date": "", "artist-credit": [{"artist": {"name": "Pink Floyd"}}],
   "media": [{"track-count": 12}, {"track-count": 14}]},
  {"title": "A release without an id"},
  "not a release"
]})";

TEST_F(Lookups, TextSearchReadsReleasesAndEscapesEverySearchText) {
  answer(200, kReleases);
  Json found = checked_call("lookup_musicbrainz", search({{"query", "Pink Floyd The Wall"}}));
  ASSERT_EQ(found["ok"], true) << found.dump();
  EXPECT_EQ(found["payload"]["matches"], Json::parse(R"([
    {"releaseId": "r-1", "title": "The Wall", "artist": "Pink Floyd & Friends", "year": "1979", "trackCount": 26},
    {"releaseId": "r-2", "title": "The Wall Live", "artist": "Pink Floyd", "trackCount": 26}])"));

  // What the person typed never changes the URL, and never reads as search
  // syntax: operators are escaped and field searches are quoted phrases.
  struct Case {
    Json fields;
    std::string expected_query;
  };
  // The expected texts are compared after URL decoding. In x&limit=1000#frag the ampersand must
  // arrive encoded: a raw one would split the query and add a second limit field. AND, OR and NOT
  // go to lower case so that they read as words, an empty artist drops out, and spaces around a
  // release title are trimmed.
  const std::vector<Case> cases = {
      {{{"query", "Pink Floyd The Wall"}}, "Pink Floyd The Wall"},
      {{{"query", R"(AC/DC: Back "in" Black && more)"}}, R"(AC\/DC\: Back \"in\" Black \&\& more)"},
      {{{"query", "Love AND Theft OR NOT"}}, "Love and Theft or not"},
      {{{"query", "x&limit=1000#frag"}}, R"(x\&limit=1000#frag)"},
      {{{"artist", "Guns N' Roses"}, {"release", R"(Use "Your" Illusion\)"}},
       R"(artist:"Guns N' Roses" AND release:"Use \"Your\" Illusion\\")"},
      {{{"artist", ""}, {"release", " Abbey Road "}}, R"(release:"Abbey Road")"},
  };
  for (const auto& c : cases) ok("lookup_musicbrainz", search(c.fields));
  auto requests = stand_in.requests();
  // The search above the cases is request 0, so case i is request i + 1.
  ASSERT_EQ(requests.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& request = requests[i + 1];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(path_of(request.target), "/ws/2/release/");
    std::multimap<std::string, std::string> expected = {
        {"query", cases[i].expected_query}, {"fmt", "json"}, {"limit", "10"}};
    EXPECT_EQ(query_of(request.target), expected) << request.target;
  }
  EXPECT_TRUE(requests[0].headers["user-agent"].starts_with("NorvoSuite/")) << requests[0].headers["user-agent"];

  // The person's own user agent goes along; one that could end the header
  // line falls back to the suite's.
  ok("lookup_musicbrainz", search({{"query", "Abbey Road"}, {"userAgent", "MyTagger/2.0 ( me@example.org )"}}));
  ok("lookup_musicbrainz", search({{"query", "Abbey Road"}, {"userAgent", "Bad\r\nX-Injected: 1"}}));
  requests = stand_in.requests();
  // The first search, the six cases and the two searches with a user agent make 9, so these two
  // are requests 7 and 8.
  ASSERT_EQ(requests.size(), cases.size() + 3);
  EXPECT_EQ(requests[cases.size() + 1].headers["user-agent"], "MyTagger/2.0 ( me@example.org )");
  EXPECT_TRUE(requests[cases.size() + 2].headers["user-agent"].starts_with("NorvoSuite/"));
  // A line break passed on raw would have arrived here as a header of its own.
  EXPECT_EQ(requests[cases.size() + 2].headers.count("x-injected"), 0u);
}

TEST_F(Lookups, BadAnswersFromMusicBrainzBecomeSentences) {
  // An empty list is a successful search without matches; the cases below show that a missing list
  // is an error.
  answer(200, R"({"created": "2024-01-01", "count": 0, "offset": 0, "releases": []})");
  Json none = checked_call("lookup_musicbrainz", search({{"query", "Nothing Like This"}}));
  ASSERT_EQ(none["ok"], true) << none.dump();
  EXPECT_EQ(none["payload"]["matches"], Json::array());

  struct Case {
    const char* name;
    StandInReply reply;
    const char* sentence_part;
  };
  // Each reply is paired with a part of the sentence it must produce. A 503 counts as busy, a 500
  // as a problem on the server's side and a 400 as a refusal, while a body with status 200 still
  // fails when it is not JSON or holds no list of releases. The last body is 3 << 19 = 1572864
  // spaces, 1.5 MiB, so it passes the limit by half a MiB.
  const std::vector<Case> cases = {
      {"service unavailable",
       {503, "<html>Down for maintenance</html>", "", false},
       "MusicBrainz is busy or unavailable right now (HTTP 503). Try again in a minute."},
      {"rate limited", {429, "{}", "", false}, "(HTTP 429)"},
      {"server error", {500, "{}", "", false}, "MusicBrainz had a problem answering (HTTP 500)."},
      {"bad request", {400, R"({"error": "Invalid query"})", "", false}, "MusicBrainz refused the lookup (HTTP 400)."},
      {"not JSON", {200, "<html>oops</html>", "", false}, "MusicBrainz sent an answer that could not be read."},
      {"JSON without releases", {200, R"({"count": 0})", "", false}, "could not be read"},
      {"releases that are not a list", {200, R"({"releases": {"id": "r-1"}})", "", false}, "could not be read"},
      {"a redirect elsewhere", {302, "", "https://elsewhere.example.org/ws/2/release/", false}, "redirect"},
      {"an answer past 1 MiB", {200, std::string((std::size_t{3} << 19), ' '), "", false}, "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    stand_in.answer_with([&](const StandInRequest&) { return c.reply; });
    Json refused = checked_call("lookup_musicbrainz", search({{"query", "Anything"}}));
    ASSERT_EQ(refused["ok"], false) << c.name;
    EXPECT_NE(refused["error"].get<std::string>().find(c.sentence_part), std::string::npos)
        << c.name << ": " << refused["error"];
  }
  // One request each: nothing retried, no redirect followed.
  EXPECT_EQ(stand_in.requests().size(), cases.size() + 1);

  // The module is none the worse for them.
  answer(200, kReleases);
  EXPECT_EQ(ok("lookup_musicbrainz", search({{"query", "The Wall"}}))["matches"].size(), 2u);

  // Blank text counts as no text, and so does a payload with no search field at all.
  for (const Json& empty : {search({{"query", "  "}}), search(Json::object())}) {
    EXPECT_EQ(call("lookup_musicbrainz", empty)["error"], "Enter an artist, album or search query.");
  }
  Json offline = call("lookup_musicbrainz", {{"query", "The Wall"}, {"allowOnline", false}});
  EXPECT_EQ(offline["ok"], false);
  // One empty list, nine bad answers and one good search make 11; the empty and offline searches
  // sent nothing.
  EXPECT_EQ(stand_in.requests().size(), cases.size() + 2);
}

TEST_F(SlowLookups, AServiceThatNeverAnswersTimesOut) {
  stand_in.answer_with([](const StandInRequest&) { return StandInReply{200, "", "", true}; });
  Json refused = checked_call("lookup_musicbrainz", search({{"query", "The Wall"}}));
  EXPECT_EQ(refused["error"], "MusicBrainz did not answer in time. Try again later.");

  if (!fpcalc_installed()) GTEST_SKIP() << "fpcalc (libchromaprint-tools) is not installed";
  make_sine(in / "a.wav", 3);
  make_sine(in / "b.wav", 3);
  Json answer = checked_call(
      "fingerprint_acoustid",
      {{"files", {(in / "a.wav").string(), (in / "b.wav").string()}}, {"apiKey", "test-key"}, {"allowOnline", true}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_EQ(answer["payload"]["rows"].size(), 2u);
  // The command itself succeeds and both rows carry the timeout, the second without a request of
  // its own. One MusicBrainz request and one fingerprint give the 2 counted below.
  for (const auto& row : answer["payload"]["rows"]) {
    EXPECT_EQ(row["status"], "failed");
    EXPECT_EQ(row["detail"], "AcoustID did not answer in time. Try again later.");
  }
  // After the first file timed out, the second was not sent.
  EXPECT_EQ(stand_in.requests().size(), 2u);
}

TEST_F(Lookups, IdentificationSendsFingerprintsWithTheKeyAndReadsMatches) {
  if (!fpcalc_installed()) GTEST_SKIP() << "fpcalc (libchromaprint-tools) is not installed";
  make_sine(in / "a.wav", 3);
  make_sine(in / "b.wav", 3, 22050, 1);
  int served = 0;
  stand_in.answer_with([&](const StandInRequest&) {
    if (served++ == 0) {
      // The results are neither sorted nor all usable. z has the top score but no recordings, so y
      // at 0.93 has to win over x at 0.41, and its two artists join into Artist A feat. Artist B.
      return StandInReply{200, R"({"status": "ok", "results": [
        {"id": "x", "score": 0.41, "recordings": [{"id": "rec-low", "title": "Unlikely"}]},
        {"id": "y", "score": 0.93, "recordings": [{"id": "rec-1", "title": "Song A",
          "artists": [{"name": "Artist A", "joinphrase": " feat. "}, {"name": "Artist B"}]}]},
        {"id": "z", "score": 0.99}]})",
                          "", false};
    }
    return StandInReply{200, R"({"status": "ok", "results": []})", "", false};
  });
  // With the missing file in the middle, its failure must neither stop the lookup of b.wav nor
  // shift its row.
  const std::vector<std::string> files = {(in / "a.wav").string(), (in / "missing.wav").string(),
                                          (in / "b.wav").string()};
  Json answer = checked_call(
      "fingerprint_acoustid",
      {{"files", files}, {"apiKey", "test-key-123"}, {"userAgent", "MyTagger/2.0"}, {"allowOnline", true}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const Json& rows = answer["payload"]["rows"];
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(rows[i]["inputFile"], files[i]);
  EXPECT_EQ(rows[0]["status"], "matched");
  EXPECT_EQ(rows[0]["title"], "Song A");
  EXPECT_EQ(rows[0]["artist"], "Artist A feat. Artist B");
  EXPECT_EQ(rows[1]["status"], "failed");
  EXPECT_EQ(rows[1]["detail"], "The file could not be found.");
  EXPECT_EQ(rows[2]["status"], "no-match");
  EXPECT_FALSE(rows[2].contains("title"));

  auto requests = stand_in.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    // The key travels only in the body.
    EXPECT_EQ(request.target, "/v2/lookup");
    EXPECT_EQ(request.headers.at("user-agent"), "MyTagger/2.0");
    auto fields = form_fields(request.body);
    EXPECT_EQ(fields.count("client"), 1u);
    EXPECT_EQ(fields.find("client")->second, "test-key-123");
    // The 3 passed to make_sine comes back as the duration, sent without decimals.
    EXPECT_EQ(fields.find("duration")->second, "3");
    EXPECT_EQ(fields.find("meta")->second, "recordings");
    EXPECT_EQ(fields.find("format")->second, "json");
    ASSERT_EQ(fields.count("fingerprint"), 1u);
    EXPECT_GT(fields.find("fingerprint")->second.size(), 10u);
  }
}

TEST_F(Lookups, IdentificationTurnsRefusalsIntoRowDetails) {
  if (!fpcalc_installed()) GTEST_SKIP() << "fpcalc (libchromaprint-tools) is not installed";
  make_sine(in / "a.wav", 3);
  const std::string file = (in / "a.wav").string();
  fs::create_directories(in / "not-audio");
  std::ofstream(in / "not-audio" / "noise.mp3") << "this is not audio";
  struct Case {
    const char* name;
    StandInReply reply;
    const char* detail;
  };
  // The first two replies share status 400, so the body has to tell them apart: an invalid key
  // becomes advice to check the settings, while another refusal passes on the service's own
  // message. The line break in that message turns into a space and a full stop closes it, giving
  // invalid fingerprint. at the end of the detail.
  const std::vector<Case> cases = {
      {"an unknown key",
       {400, R"({"status": "error", "error": {"code": 4, "message": "invalid API key"}})", "", false},
       "AcoustID did not accept the API key. Check the AcoustID API key in the audio settings."},
      {"another refusal",
       {400, R"({"status": "error", "error": {"code": 3, "message": "invalid\nfingerprint"}})", "", false},
       "AcoustID refused the lookup: invalid fingerprint."},
      {"service unavailable",
       {503, "Service Unavailable", "", false},
       "AcoustID is busy or unavailable right now (HTTP 503). Try again in a minute."},
      {"not JSON",
       {200, "<html></html>", "", false},
       "AcoustID sent an answer that could not be read. Try again later."},
      {"results that are not a list",
       {200, R"({"status": "ok", "results": 7})", "", false},
       "AcoustID sent an answer that could not be read. Try again later."},
  };
  for (const auto& c : cases) {
    stand_in.answer_with([&](const StandInRequest&) { return c.reply; });
    // A refusal by the service lands in the row; the command itself is expected to succeed.
    Json rows = ok("fingerprint_acoustid", {{"files", {file}}, {"apiKey", "k"}, {"allowOnline", true}})["rows"];
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0]["status"], "failed") << c.name;
    EXPECT_EQ(rows[0]["detail"], c.detail) << c.name;
  }
  ASSERT_EQ(stand_in.requests().size(), cases.size());

  // Nothing is sent for a file fpcalc cannot read, nor without any key.
  Json rows =
      ok("fingerprint_acoustid",
         {{"files", {(in / "not-audio" / "noise.mp3").string()}}, {"apiKey", "k"}, {"allowOnline", true}})["rows"];
  EXPECT_EQ(rows[0]["status"], "failed");
  // The fault lies with the file here, so the detail must not name the tool; the test without
  // fpcalc expects the opposite.
  EXPECT_EQ(rows[0]["detail"].get<std::string>().find("fpcalc"), std::string::npos) << rows[0]["detail"];
  rows = ok("fingerprint_acoustid", {{"files", {file, file}}, {"apiKey", "  "}, {"allowOnline", true}})["rows"];
  ASSERT_EQ(rows.size(), 2u);
  // A key of blanks counts as none, and each file still gets a row that says so.
  for (const auto& row : rows) EXPECT_NE(row["detail"].get<std::string>().find("API key"), std::string::npos);
  EXPECT_EQ(stand_in.requests().size(), cases.size());

  // A request names at most 25 files, each by its path.
  Json many = Json::array();
  // 26 is one over the limit, and repeats of one path count towards it.
  for (int i = 0; i < 26; ++i) many.push_back(file);
  EXPECT_EQ(call("fingerprint_acoustid", {{"files", many}, {"apiKey", "k"}, {"allowOnline", true}})["error"],
            "Identify at most 25 files in one request.");
  // One entry that is not a text refuses the whole request, valid path included.
  EXPECT_EQ(call("fingerprint_acoustid", {{"files", {file, 7}}, {"apiKey", "k"}, {"allowOnline", true}})["ok"], false);
  EXPECT_EQ(call("fingerprint_acoustid", {{"files", Json::array()}, {"allowOnline", true}})["ok"], false);
  EXPECT_EQ(stand_in.requests().size(), cases.size());
}

TEST_F(LookupsWithoutSetup, AMissingServiceOrToolIsSaidPlainly) {
  // No MusicBrainz origin in this build: the sentence of a build without lookups.
  EXPECT_EQ(checked_call("lookup_musicbrainz", search({{"query", "The Wall"}}))["error"], kUnavailable);
  make_sine(in / "a.wav", 1);
  Json rows =
      checked_call("fingerprint_acoustid",
                   {{"files", {(in / "a.wav").string()}}, {"apiKey", "k"}, {"allowOnline", true}})["payload"]["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "failed");
  // A missing tool fails the row and not the command, and the detail has to name it.
  EXPECT_NE(rows[0]["detail"].get<std::string>().find("fpcalc"), std::string::npos) << rows[0]["detail"];
  // The AcoustID origin was set, so a request had somewhere to go; without a fingerprint none was
  // sent.
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST_F(SecureLookups, HttpsWorksUnderTheAuthorityTheBuildTrusts) {
  answer(200, kReleases);
  EXPECT_EQ(ok("lookup_musicbrainz", search({{"query", "The Wall"}}))["matches"].size(), 2u);
  EXPECT_EQ(stand_in.requests().size(), 1u);
}

TEST_F(UntrustedLookups, ACertificateNobodyVouchesForIsRefused) {
  answer(200, kReleases);
  EXPECT_EQ(call("lookup_musicbrainz", search({{"query", "The Wall"}}))["error"],
            "Could not make a secure connection to MusicBrainz. Try again later.");
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST_F(PlainHttpOrigins, OnlyLoopbackMayGoWithoutTls) {
  const std::string sentence =
      "The online lookup service of this build is not set up correctly. Enter the tags by hand instead.";
  EXPECT_EQ(call("lookup_musicbrainz", search({{"query", "The Wall"}}))["error"], sentence);
  // Unlike a missing fpcalc, an origin that is not accepted refuses the whole command instead of
  // filling rows, with the same sentence for both services.
  EXPECT_EQ(call("fingerprint_acoustid", {{"files", {"/tmp/a.wav"}}, {"apiKey", "k"}, {"allowOnline", true}})["error"],
            sentence);
}

}  // namespace
}  // namespace norvo::test
