// Moving a library export over with the real audio executable: reading the
// export (and refusing hostile ones), finding moved files, counting what the
// files cannot hold and writing the playlists. Every line the module writes
// is held to the contract.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract_lines.hpp"
#include "norvo/audio_module/library_migration.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;

// The function-local static is built on the first call and then shared by the tests in this
// process, so the contract is not constructed again for each response that is checked.
const AudioContract& contract() {
  static const AudioContract loaded;
  return loaded;
}

// Missing parent folders are made first, so a test can name a deep path directly. An existing file
// is replaced. The temporary stream closes at the end of the statement, so the bytes are on disk
// before the module is asked to read them.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string instead of an error; the comparison with the
// expected text is what then fails.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte: "ä" turns into "%C3%A4"
// and a space into "%20". Slashes stay plain to keep the folder structure. The unsigned type
// matters: a negative char would be undefined for isalnum and would print as more than two hex
// digits.
std::string url_of(const fs::path& path) {
  std::string url = "file://localhost";
  for (unsigned char c : path.string()) {
    bool plain = std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      // Exactly enough for "%", two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  return url;
}

// One track of a made-up export. A size of -1 leaves the Size key out, while 0 would still be
// written. The name and extra go into the XML as they are, so a test must escape them itself, as
// in "Año &amp; Day".
struct Track {
  int id;
  std::string name;
  fs::path location;  // empty: no Location key
  long long size = -1;
  std::string extra;  // further <key>/<value> pairs
};

// The ids are written in the order given, which is the order the tests expect back. The extra
// pairs come before the items and can mark a playlist as the whole library or a built-in view.
struct Playlist {
  std::string name;
  std::vector<int> ids;
  std::string extra;
};

// Builds the export by joining text; only locations are encoded, through url_of. Each track gets
// the artist "Band" and a length of 2500 ms, and later expectations such as "Band - Song 3" and
// "#EXTINF:3" depend on these two fixed values.
std::string library_xml(const std::vector<Track>& tracks, const std::vector<Playlist>& playlists) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n<key>Major Version</key><integer>1</integer>\n"
      "<key>Music Folder</key><string>file:///Users/me/Music/</string>\n<key>Tracks</key>\n<dict>\n";
  for (const auto& t : tracks) {
    xml += "<key>" + std::to_string(t.id) + "</key>\n<dict>\n<key>Track ID</key><integer>" + std::to_string(t.id) +
           "</integer>\n<key>Name</key><string>" + t.name + "</string>\n<key>Artist</key><string>Band</string>\n" +
           "<key>Total Time</key><integer>2500</integer>\n";
    if (t.size >= 0) xml += "<key>Size</key><integer>" + std::to_string(t.size) + "</integer>\n";
    if (!t.location.empty()) xml += "<key>Location</key><string>" + url_of(t.location) + "</string>\n";
    xml += t.extra + "</dict>\n";
  }
  xml += "</dict>\n<key>Playlists</key>\n<array>\n";
  for (const auto& p : playlists) {
    xml +=
        "<dict>\n<key>Name</key><string>" + p.name + "</string>\n" + p.extra + "<key>Playlist Items</key>\n<array>\n";
    for (int id : p.ids) xml += "<dict><key>Track ID</key><integer>" + std::to_string(id) + "</integer></dict>\n";
    xml += "</array>\n</dict>\n";
  }
  return xml + "</array>\n</dict>\n</plist>\n";
}

// Each test has its own folder and its own module process, whose home and data folders lie inside
// that folder. The order of the members matters: home is made from dir, and module from home.
// Destruction runs the other way, so the process object goes before the folder it works in.
class LibraryMigration : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir.path();
  SidecarProcess module{binary_path("norvo-audio-sidecar"),
                        {"--gui"},
                        {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}}};
  int next_id = 0;

  // Takes the module's first line before any command is sent. If none comes, the fatal assertion
  // keeps the test body from running.
  void SetUp() override {
    auto ready = module.read_line();
    ASSERT_TRUE(ready);
  }

  // Sends one command under a fresh id ("m-1", "m-2" and so on) and picks the response by that id.
  // The contract is checked for refusals as well as successes, but "ok" is left to the caller, so
  // tests that expect a refusal use this directly. A contract problem is recorded and the response
  // is still returned.
  Json call(const std::string& command, const Json& payload) {
    std::string id = "m-" + std::to_string(++next_id);
    module.command(id, command, payload);
    Json response = module.response_to(id);
    auto problems = contract().problems(response);
    std::string listed;
    for (const auto& problem : problems) listed += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << response.dump().substr(0, 800) << listed;
    return response;
  }

  // For commands that must succeed. The check is not fatal, so after a refusal the test goes on
  // with whatever payload there is, and later failures may only follow from this one.
  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump().substr(0, 800);
    return response["payload"];
  }

  Json parse(const fs::path& xml) { return ok("parse_library_export", {{"exportFilePath", xml.string()}}); }
};

// The ampersand reaches the module in two encodings, "&amp;" in the name and "%26" in the
// location, and both must come back as "&". The second track has neither a location nor a size.
TEST_F(LibraryMigration, ReadsTracksAndThePersonsOwnPlaylists) {
  fs::path song = home / "Music" / "Bänd Name" / "01 Año & Day.m4a";
  write_file(home / "Library.xml",
             library_xml({{7, "Año &amp; Day", song, 1234,
                           "<key>Play Count</key><integer>12</integer>\n"
                           "<key>Rating</key><integer>80</integer>\n"
                           "<key>Skip Count</key><integer>0</integer>\n"},
                          {9, "Radio", "", -1, "<key>Loved</key><true/>\n"}},
                         {{"Library", {7, 9}, "<key>Master</key><true/>\n"},
                          {"Music", {7, 9}, "<key>Distinguished Kind</key><integer>4</integer>\n"},
                          {"Road trip", {9, 7}, ""},
                          {"Empty", {}, ""}}));
  Json model = parse(home / "Library.xml");
  ASSERT_EQ(model["trackCount"], 2);
  const Json& first = model["tracks"][0];
  // The export holds the id as an integer, but the model gives it as a string; the playlists'
  // trackIds have the same form.
  EXPECT_EQ(first["id"], "7");
  EXPECT_EQ(first["name"], "Año & Day");
  EXPECT_EQ(first["artist"], "Band");
  EXPECT_EQ(first["path"], song.string());
  EXPECT_EQ(first["size"], 1234);
  EXPECT_EQ(first["totalTimeMs"], 2500);
  // A zero count is no library data; set counts and ratings are.
  EXPECT_EQ(first["libraryOnly"], (Json{{"Play Count", 12}, {"Rating", 80}}));
  EXPECT_EQ(model["tracks"][1]["path"], nullptr);
  EXPECT_EQ(model["tracks"][1]["libraryOnly"], (Json{{"Loved", true}}));
  // The whole library and built-in views are not playlists of one's own.
  EXPECT_EQ(model["playlists"], (Json{{{"name", "Road trip"}, {"trackIds", {"9", "7"}}},
                                      {{"name", "Empty"}, {"trackIds", Json::array()}}}));
  EXPECT_EQ(model["musicFolder"], "file:///Users/me/Music/");
}

TEST_F(LibraryMigration, HostileOrWrongExportsAreRefusedWithASentence) {
  // Each entity repeats the one before it twenty times. Six such levels over a base of 40
  // characters make 20^6 × 40, about 2.5 billion characters, from less than a kilobyte of XML.
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
      "]>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key>"
      "<string>&g;</string></dict></dict></dict></plist>\n";
  write_file(home / "bomb.xml", bomb);
  // Expanding this entity would pull a local file into the track data. It is refused with the same
  // sentence as the nested entities, because both declare entities inside the DOCTYPE.
  write_file(home / "external.xml",
             "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
             "<plist><dict><key>Tracks</key><dict/><key>Name</key><string>&x;</string></dict></plist>\n");
  // There is no DOCTYPE here, so the reference has no declaration and the XML itself is at fault,
  // which gives a different sentence.
  write_file(home / "undeclared.xml", "<plist><dict><key>Tracks</key><dict/><string>&x;</string></dict></plist>\n");
  // Cutting at 300 bytes leaves the opened elements without their closing tags.
  write_file(home / "broken.xml", library_xml({{1, "A", home / "a.wav"}}, {}).substr(0, 300));
  write_file(home / "notes.xml", "<?xml version=\"1.0\"?>\n<notes><note>hello</note></notes>\n");
  write_file(home / "huge.xml", "");
  // 512 × 2^20 plus one byte, just past the limit named in the expected sentence.
  fs::resize_file(home / "huge.xml", (std::uintmax_t{512} << 20) + 1);  // sparse: takes no room
  struct Case {
    std::string file;
    std::string says;
  };
  const std::vector<Case> cases = {
      {(home / "bomb.xml").string(), "declares its own document type"},
      {(home / "external.xml").string(), "declares its own document type"},
      {(home / "undeclared.xml").string(), "not valid XML"},
      {(home / "broken.xml").string(), "not valid XML"},
      {(home / "notes.xml").string(), "not a library export"},
      {(home / "huge.xml").string(), "larger than 512 MB"},
      {(home / "missing.xml").string(), "not found"},
      {"Library.xml", "Choose a Library.xml export first."},
      {home.string(), "not a file"},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    Json response = call("parse_library_export", {{"exportFilePath", c.file}});
    EXPECT_EQ(response["ok"], false) << c.file;
    // An absent "error" reads as an empty string, so the search fails with a readable message.
    EXPECT_NE(response.value("error", "").find(c.says), std::string::npos) << c.file << ": " << response.dump();
    // Refused before anything is expanded, not after a long expansion.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.file;
  }
}

TEST_F(LibraryMigration, FindsMovedFilesByFoldersThenNameAndSizeAndCountsWhatFilesCannotHold) {
  fs::path media = home / "media";
  // This folder is never created, so tracks located below it count as moved and have to be found
  // under the media folder.
  fs::path old_root = home / "old-mac" / "iTunes Media" / "Music";
  write_file(home / "kept" / "here.wav", "RIFF-here");
  // Moved: same artist and album folders under the media folder; a decoy of
  // the same name elsewhere has fewer matching folders.
  write_file(media / "Band" / "Album" / "01 Song.wav", "RIFF-song");
  write_file(media / "Other" / "Misc" / "01 Song.wav", "RIFF-other-song");
  // Moved into a flat folder: only the name and the size tell them apart.
  write_file(media / "flat" / "Track.wav", "12345");
  write_file(media / "flat2" / "Track.wav", "1234567");
  // Two same-size files of one name: no safe pick.
  write_file(media / "x" / "Twin.wav", "same");
  write_file(media / "y" / "Twin.wav", "same");
  // Sizes are chosen to fit the files: "RIFF-here" and "RIFF-song" have 9 bytes, and 7 picks
  // "1234567" over "12345" for Track. Both Twin files have 4 bytes, so size cannot decide between
  // them.
  write_file(home / "Library.xml",
             library_xml({{1, "Here", home / "kept" / "here.wav", 9, "<key>Play Count</key><integer>3</integer>\n"},
                          {2, "Song", old_root / "Band" / "Album" / "01 Song.wav", 9,
                           "<key>Rating</key><integer>100</integer>\n"},
                          {3, "Track", old_root / "Gone" / "Track.wav", 7},
                          {4, "Twin", old_root / "Twin.wav", 4},
                          {5, "Lost", old_root / "Lost.wav", 3, "<key>Play Count</key><integer>8</integer>\n"},
                          {6, "Stream", ""}},
                         {}));
  Json model = parse(home / "Library.xml");
  // The media folder named twice is walked and listed once.
  Json result = ok("match_library_tracks", {{"model", model}, {"mediaRoots", {media.string(), media.string() + "/"}}});
  ASSERT_EQ(result["matches"].size(), 6u);
  // An empty file means that no match is expected; only then is reason compared, as a part of the
  // module's sentence.
  struct Expect {
    const char* confidence;
    std::string file;
    const char* reason;
  };
  const std::vector<Expect> expected = {
      {"exact", (home / "kept" / "here.wav").string(), ""},
      {"high", (media / "Band" / "Album" / "01 Song.wav").string(), ""},
      {"medium", (media / "flat2" / "Track.wav").string(), ""},
      {"none", "", "Several files named \"Twin.wav\" have the exported size"},
      {"none", "", "No file named \"Lost.wav\""},
      {"none", "", "no file location"},
  };
  // Matches are compared by position, so they must come back in the order of the exported tracks.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& match = result["matches"][i];
    EXPECT_EQ(match["confidence"], expected[i].confidence) << i;
    if (expected[i].file.empty()) {
      EXPECT_EQ(match["inputFile"], nullptr) << i;
      EXPECT_NE(match["unresolvedReason"].get<std::string>().find(expected[i].reason), std::string::npos)
          << match.dump();
    } else {
      EXPECT_EQ(match["inputFile"], expected[i].file) << i;
      EXPECT_EQ(match["unresolvedReason"], nullptr) << i;
    }
  }
  EXPECT_EQ(result["matchedCount"], 3);
  EXPECT_EQ(result["unmatchedCount"], 3);

  // Library-only data counts only for the tracks that move over (not the lost one).
  Json plan = ok("plan_library_migration", {{"matches", result["matches"]}, {"outputFormat", "mp3"}});
  // Here brings a play count and Song a rating, which makes two tracks with library-only data. The
  // field counts are numbers of tracks, not sums: a play count of 3 still adds 1.
  EXPECT_EQ(plan["plannedCount"], 3);
  EXPECT_EQ(plan["lossSummary"]["libraryOnlyCount"], 2);
  EXPECT_EQ(plan["lossSummary"]["fieldCounts"], (Json{{"Play Count", 1}, {"Rating", 1}}));

  EXPECT_EQ(call("match_library_tracks", {{"model", model}, {"mediaRoots", {(home / "nowhere").string()}}})["ok"],
            false);
  EXPECT_EQ(call("plan_library_migration", {{"matches", result["matches"]}, {"outputFormat", "tape"}})["ok"], false);
}

TEST_F(LibraryMigration, PlaylistsAreWrittenInOrderInsideTheFolderAndNeverOverAFile) {
  fs::path out = home / "out";
  std::vector<Track> tracks;
  for (int id = 1; id <= 4; ++id) {
    fs::path input = home / "in" / ("t" + std::to_string(id) + ".wav");
    write_file(input, "RIFF");
    tracks.push_back(
        {id, "Song " + std::to_string(id), input, 4, id == 2 ? "<key>Play Count</key><integer>5</integer>\n" : ""});
  }
  write_file(home / "Library.xml", library_xml(tracks, {{"Road", {3, 1, 4, 2}, ""},
                                                        {"../x", {1}, ""},
                                                        {"Ünïcødé\tmix", {2, 3}, ""},
                                                        {"Nothing converted", {4}, ""}}));
  // Takes the name the first playlist would get, so that one has to move to "Road-copy(1).m3u8"
  // and leave this content alone.
  write_file(out / "Road.m3u8", "#EXTM3U\nkeep me\n");
  Json model = parse(home / "Library.xml");
  // No media folders are needed, since the inputs still lie where the export says.
  Json matches = ok("match_library_tracks", {{"model", model}, {"mediaRoots", Json::array()}})["matches"];
  auto mp3 = [&](int id) { return (out / ("t" + std::to_string(id) + ".mp3")).string(); };
  auto input = [&](int id) { return (home / "in" / ("t" + std::to_string(id) + ".wav")).string(); };
  // Track 4 failed to convert: it is left out of the playlists.
  Json outputs = {{input(1), mp3(1)}, {input(2), mp3(2)}, {input(3), mp3(3)}};
  Json answer = ok("export_migration_playlists", {{"model", model},
                                                  {"matches", matches},
                                                  {"outputByInputFile", outputs},
                                                  {"playlistOutputDir", out.string()},
                                                  {"writeLibraryArtifacts", true}});
  EXPECT_EQ(read_file(out / "Road.m3u8"), "#EXTM3U\nkeep me\n");
  const Json& road = answer["playlists"][0];
  EXPECT_EQ(road["file"], (out / "Road-copy(1).m3u8").string());
  // The playlist lists 3, 1, 4, 2. Track 4 has no output, which leaves three entries in the order
  // 3, 1, 2 and one missing.
  EXPECT_EQ(road["entryCount"], 3);
  EXPECT_EQ(road["missingCount"], 1);
  EXPECT_EQ(read_file(road["file"].get<std::string>()), "#EXTM3U\n#EXTINF:3,Band - Song 3\n" + mp3(3) +
                                                            "\n#EXTINF:3,Band - Song 1\n" + mp3(1) +
                                                            "\n#EXTINF:3,Band - Song 2\n" + mp3(2) + "\n");
  EXPECT_EQ(answer["playlists"][1]["file"], (out / "x.m3u8").string());
  // This is where "../x" would have landed if the name had been used as a path.
  EXPECT_FALSE(fs::exists(home / "x.m3u8"));
  EXPECT_EQ(answer["playlists"][2]["file"], (out / "Ünïcødémix.m3u8").string());
  // Its only track is 4, so nothing is written, and the count below is 3 for four playlists.
  EXPECT_EQ(answer["playlists"][3]["file"], nullptr);
  EXPECT_EQ(answer["writtenCount"], 3);
  Json library = Json::parse(read_file(answer["libraryArtifactFile"].get<std::string>()));
  // Only track 2 was given a play count; converted tracks without library-only data are left out
  // of this file.
  ASSERT_EQ(library["tracks"].size(), 1u);
  EXPECT_EQ(library["tracks"][0]["outputFile"], mp3(2));
  EXPECT_EQ(library["tracks"][0]["library"], (Json{{"Play Count", 5}}));
  // No temporary file is left behind.
  std::size_t files = 0;
  // Adds one for each name that starts with a dot.
  for (const auto& entry : fs::directory_iterator(out)) files += entry.path().filename().string().front() == '.';
  EXPECT_EQ(files, 0u);

  EXPECT_EQ(call("export_migration_playlists", {{"model", model},
                                                {"matches", matches},
                                                {"outputByInputFile", outputs},
                                                {"playlistOutputDir", "relative/out"}})["ok"],
            false);
}

// Calls the two functions directly, without starting a module process.
TEST(LibraryMigrationNames, ExportLocationsAndPlaylistNamesBecomeSafeLocalNames) {
  using audio_module::path_from_location;
  using audio_module::playlist_file_stem;
  // An empty result means there is no usable local path: another host, another scheme, an encoded
  // null byte or no path at all. The host "localhost" is accepted in either case.
  const std::vector<std::pair<std::string, std::string>> locations = {
      {"file:///Users/me/Music/a%20b.mp3", "/Users/me/Music/a b.mp3"},
      {"file://localhost/Users/me/%C3%A9t%C3%A9.m4a", "/Users/me/été.m4a"},
      {"file://LOCALHOST/x.mp3", "/x.mp3"},
      {"file://server/share/x.mp3", ""},
      {"http://example.invalid/x.mp3", ""},
      {"file://localhost/a%00b.mp3", ""},
      {"file://", ""},
  };
  for (const auto& [location, path] : locations) EXPECT_EQ(path_from_location(location), path) << location;
  // A name with nothing left after cleaning, such as ".." or "", becomes "Playlist".
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../x", "x"},         {"..", "Playlist"},       {"a/b\\c", "abc"},
      {".hidden", "hidden"}, {"tab\there", "tabhere"}, {"  spaced  ", "spaced"},
      {"", "Playlist"},      {"Mix...", "Mix"},
  };
  for (const auto& [name, stem] : names) EXPECT_EQ(playlist_file_stem(name), stem) << name;
  // Cut at a character boundary, never inside a multi-byte character.
  std::string long_name;
  // "é" takes two bytes, so the name has 200. A limit of 121 falls inside the 61st character, and
  // the cut goes back to 120 bytes, or 60 whole characters.
  for (int i = 0; i < 100; ++i) long_name += "é";
  std::string cut = playlist_file_stem(long_name, 121);
  EXPECT_EQ(cut.size(), 120u);
  // The null is added as a single char because a literal "a\0b" would end at it and never reach
  // the function whole.
  EXPECT_EQ(playlist_file_stem(std::string("a") + '\0' + "b"), "ab");
}

}  // namespace
}  // namespace norvo::test
