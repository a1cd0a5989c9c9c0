// The audio module's settings commands over its real pipes: saved convert
// presets, the soundfont import from the Downloads folder and the sentences
// of the tools it does not install. Every line it writes must keep the
// contract the settings panel is tested against.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "audio_settings_commands.hpp"
#include "contract_lines.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {

// Drives the real audio executable through its settings commands and checks both the answers and
// the files left on disk. Each test gets a private home, and start() launches the module with its
// environment pointing there. Commands go through call(), which checks the lines it collects
// against the contract and notes the commands that succeeded; ok() and refused() wrap it and state
// which result is expected. Presets and imported kits live on disk, so a test can restart the
// module and go on with the same data. This set has external linkage only because its header
// declares it extern.
const std::set<std::string> kAudioSettingsCommands = {"list_saved_presets", "save_preset", "delete_preset",
                                                      "install_tool_from_downloads", "download_and_install_soundfont"};

namespace {

namespace fs = std::filesystem;

// Loaded on first use and then shared by the tests of this process, so the contract is not read
// again for each line checked.
const ModuleContract& contract() {
  static const ModuleContract loaded;
  return loaded;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the caller changes the file's time or sends a command. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives an empty string, so comparing it with expected content
  // fails instead of throwing.
  text << file.rdbuf();
  return text.str();
}

// A tiny file with a SoundFont's RIFF "sfbk" header and a marker.
std::string soundfont_bytes(const std::string& marker) {
  std::string body = "sfbk" + marker;
  std::string size(4, '\0');
  // RIFF stores the size as four bytes, lowest first. The marker "old" makes a body of 7 bytes, so
  // the size is 07 00 00 00. Only the lowest byte is filled in, so a body must stay below 256
  // bytes.
  size[0] = static_cast<char>(body.size());
  return "RIFF" + size + body;
}

class SettingsSession : public ::testing::Test {
 protected:
  // Must stay first: the paths below are initialised from it in order of declaration, and the
  // module, declared later, is destroyed before it.
  TempDir dir;
  fs::path home = dir.path();
  fs::path data = dir.path() / "data";
  fs::path system_kits = dir.path() / "system-sf2";
  fs::path user_kits = data / "norvo-suite" / "soundfonts";
  // Held by pointer so that start() can replace the process in the middle of a test.
  std::unique_ptr<SidecarProcess> module;
  // Commands that were answered with ok at least once; a refusal does not count, and a restart
  // does not clear it.
  std::set<std::string> answered;
  int next_id = 0;

  void SetUp() override {
    fs::create_directories(system_kits);
    start();
  }

  void start() {
    // The old process has to go first. Assigning the new one alone would start it while the old
    // one still ran on the same files.
    module.reset();
    module = std::make_unique<SidecarProcess>(
        binary_path("norvo-audio-sidecar"), std::vector<std::string>{"--gui"},
        std::map<std::string, std::string>{{"HOME", home.string()},
                                           {"XDG_DATA_HOME", data.string()},
                                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                                           {"NORVO_TEST_SYSTEM_SOUNDFONT_DIR", system_kits.string()}});
    // The module writes a line before any command is sent. It is taken here, so the first call()
    // does not meet it, and it has to keep the contract too.
    auto ready = module->read_line();
    ASSERT_TRUE(ready);
    check(Json::parse(*ready));
  }

  void check(const Json& line) {
    std::string listed;
    // Gathers all the problems of a line, so one failure message shows them together.
    for (const auto& problem : contract().problems(line)) listed += "\n  " + problem;
    EXPECT_TRUE(listed.empty()) << line.dump().substr(0, 600) << listed;
  }

  Json call(const std::string& command, const Json& payload) {
    // The counter is not reset by start(), so an id is not used twice within a test.
    std::string id = "request-" + std::to_string(++next_id);
    module->command(id, command, payload);
    std::vector<Json> seen;
    Json response = module->response_to(id, &seen);
    for (const auto& line : seen) check(line);
    if (response["ok"] == true) answered.insert(command);
    return response;
  }

  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump().substr(0, 600);
    // The check above does not stop the test; an answer without a payload gives null here.
    return response.value("payload", Json());
  }

  std::string refused(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], false) << command << ": " << response.dump().substr(0, 600);
    // An answer without an error gives an empty string, so callers that check for non-empty text
    // also require a sentence for the user.
    return response.value("error", "");
  }
};

TEST_F(SettingsSession, SavedPresetsAreKeptFilteredUpdatedByNameAndDeleted) {
  Json empty = ok("list_saved_presets", Json::object());
  EXPECT_EQ(empty["presets"], Json::array());
  fs::path store = empty["storagePath"].get<std::string>();
  EXPECT_EQ(store, data / "norvo-suite" / "audio" / "saved-presets.json");

  EXPECT_EQ(refused("save_preset", {{"name", "   "}, {"outputFormat", "mp3"}}), "Enter a name for this preset.");
  // A format that looks like a path, a name with a line break and settings that are not an object
  // are each refused with some sentence; the wording is left open.
  EXPECT_FALSE(refused("save_preset", {{"name", "x"}, {"outputFormat", "../mp3"}}).empty());
  EXPECT_FALSE(refused("save_preset", {{"name", "two\nlines"}, {"outputFormat", "mp3"}}).empty());
  EXPECT_FALSE(refused("save_preset", {{"name", "x"}, {"outputFormat", "mp3"}, {"settings", "all"}}).empty());
  EXPECT_FALSE(fs::exists(store)) << "refused saves write nothing";

  // Four of these entries are kept. The other three, among them one with text for its value and an
  // unrelated "script", are missing from the stored preset, yet the save still succeeds.
  Json settings = {{"dedupeInputs", false},         {"defaultConflictPolicy", "rename"},
                   {"convertWorkerCpuPercent", 55}, {"defaultOutputDir", "/music/out"},
                   {"skipJunkDirectories", false},  {"savePlayableValidationFailures", "yes"},
                   {"script", "rm -rf /"}};
  Json first =
      ok("save_preset", {{"name", "  Archive FLAC "}, {"outputFormat", "mp3"}, {"settings", settings}})["preset"];
  // The spaces around the name are removed before it is stored.
  EXPECT_EQ(first["name"], "Archive FLAC");
  EXPECT_EQ(first["settings"], (Json{{"dedupeInputs", false},
                                     {"defaultConflictPolicy", "rename"},
                                     {"convertWorkerCpuPercent", 55},
                                     {"defaultOutputDir", "/music/out"}}));
  Json phone =
      ok("save_preset", {{"name", "Phone MP3"}, {"outputFormat", "mp3"}, {"settings", Json::object()}})["preset"];
  EXPECT_NE(phone["id"], first["id"]);

  // The same name in other letter case updates the preset and keeps its id.
  Json again = ok(
      "save_preset",
      {{"name", "archive flac"}, {"outputFormat", "flac"}, {"settings", {{"convertWorkerCpuPercent", 80}}}})["preset"];
  EXPECT_EQ(again["id"], first["id"]);
  // The update happens in place: still two presets, the updated one still first, now with the new
  // spelling of its name and flac instead of mp3.
  Json listed = ok("list_saved_presets", Json::object())["presets"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "archive flac");
  EXPECT_EQ(listed[0]["outputFormat"], "flac");
  EXPECT_EQ(listed[1]["id"], phone["id"]);

  EXPECT_EQ(ok("delete_preset", {{"id", first["id"]}}), (Json{{"deleted", true}, {"id", first["id"]}}));
  // Deleting an id that is already gone is a success with "deleted" false, not an error.
  EXPECT_EQ(ok("delete_preset", {{"id", first["id"]}})["deleted"], false);

  // A new process reads what the last one wrote.
  start();
  listed = ok("list_saved_presets", Json::object())["presets"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Phone MP3");
  EXPECT_FALSE(fs::exists(store.string() + ".norvo-tmp"));
  for (const char* command : {"list_saved_presets", "save_preset", "delete_preset"}) {
    EXPECT_TRUE(answered.contains(command)) << command;
  }
}

TEST_F(SettingsSession, ADamagedPresetStoreIsReportedAndNeverReplaced) {
  fs::path store = data / "norvo-suite" / "audio" / "saved-presets.json";
  // JSON that breaks off in the middle, with the id used in the delete below visible in it.
  write_file(store, "{\"presets\": [ {\"id\": \"p1\"");
  start();
  EXPECT_NE(refused("list_saved_presets", Json::object()).find("could not be read"), std::string::npos);
  // The returned sentence is not needed; refused() itself checks that the command failed.
  refused("save_preset", {{"name", "New"}, {"outputFormat", "mp3"}});
  refused("delete_preset", {{"id", "p1"}});
  EXPECT_EQ(read_file(store), "{\"presets\": [ {\"id\": \"p1\"");
}

TEST_F(SettingsSession, TheNewestSoundfontInDownloadsIsCheckedAndCopiedWithoutReplacingAFile) {
  fs::path downloads = home / "Downloads";
  // The Downloads folder does not exist yet, which must give the same sentence as finding no kit.
  EXPECT_NE(refused("install_tool_from_downloads", {{"tool", "soundfont"}}).find("No .sf2 or .sf3 soundfont"),
            std::string::npos);

  write_file(downloads / "Old Kit.sf2", soundfont_bytes("old"));
  write_file(downloads / "notes.txt", "not a kit");
  write_file(downloads / "Piano Ü.SF3", soundfont_bytes("piano"));
  auto now = fs::file_time_type::clock::now();
  // The times are set by hand because files written one after another may get equal ones. Piano is
  // an hour newer than Old Kit; notes.txt is newest of all but has the wrong extension, so Piano
  // must win despite its upper-case ending.
  fs::last_write_time(downloads / "Old Kit.sf2", now - std::chrono::hours(2));
  fs::last_write_time(downloads / "Piano Ü.SF3", now - std::chrono::hours(1));
  fs::last_write_time(downloads / "notes.txt", now);

  Json installed = ok("install_tool_from_downloads", {{"tool", "soundfont"}});
  EXPECT_EQ(installed["message"], "Imported “Piano Ü.SF3” into your soundfonts folder.");
  EXPECT_EQ(installed["preflight"]["platform"], "linux");
  EXPECT_EQ(read_file(user_kits / "Piano Ü.SF3"), soundfont_bytes("piano"));
  Json kits = ok("list_soundfonts", Json::object());
  // Exactly one kit: the older one in Downloads was not imported along with it.
  ASSERT_EQ(kits["user"].size(), 1u);
  EXPECT_EQ(kits["user"][0]["name"], "Piano Ü");

  // The same file again is already there; a different one of that name is
  // refused and the installed kit stays as it was.
  EXPECT_NE(ok("install_tool_from_downloads", {{"tool", "soundfont"}})["message"].get<std::string>().find("already"),
            std::string::npos);
  write_file(downloads / "Piano Ü.SF3", soundfont_bytes("other piano"));
  EXPECT_NE(refused("install_tool_from_downloads", {{"tool", "soundfont"}}).find("A different soundfont"),
            std::string::npos);
  EXPECT_EQ(read_file(user_kits / "Piano Ü.SF3"), soundfont_bytes("piano"));

  // The newest file is not a SoundFont: nothing is copied.
  write_file(downloads / "fake.sf2", "RIFF\x04\0\0\0WAVE");
  // Dated an hour ahead so that it is newer than the Piano file, which was rewritten just above.
  fs::last_write_time(downloads / "fake.sf2", now + std::chrono::hours(1));
  EXPECT_NE(refused("install_tool_from_downloads", {{"tool", "soundfont"}}).find("sfbk"), std::string::npos);
  EXPECT_FALSE(fs::exists(user_kits / "fake.sf2"));
  std::size_t files = 0;
  // The iterator also returns names that begin with a dot, so a hidden leftover would be counted.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(user_kits)) ++files;
  EXPECT_EQ(files, 1u) << "no temporary copy is left behind";
}

TEST_F(SettingsSession, TheDownloadsFolderOfTheUserDirsFileIsUsed) {
  // The module is already running when this is written, so the file has to be read when the
  // command comes, and $HOME has to be expanded.
  write_file(home / ".config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  // Both folders hold a valid kit, so the name that arrives shows which folder was searched.
  write_file(home / "Downloads" / "wrong.sf2", soundfont_bytes("wrong"));
  write_file(home / "Téléchargements" / "right.sf2", soundfont_bytes("right"));
  ok("install_tool_from_downloads", {{"tool", "soundfont"}});
  EXPECT_TRUE(fs::exists(user_kits / "right.sf2"));
  EXPECT_FALSE(fs::exists(user_kits / "wrong.sf2"));
}

TEST_F(SettingsSession, ToolsThisModuleDoesNotInstallAnswerWithWhatToDo) {
  struct Case {
    const char* tool;
    const char* says;
  };
  for (const Case& c : {Case{"ffmpeg", "install the ffmpeg package"}, Case{"ffprobe", "install the ffmpeg package"},
                        Case{"fpcalc", "install the libchromaprint-tools package"},
                        Case{"fluidsynth", "install the fluidsynth package"}, Case{"cdda2wav", "not offered on Linux"},
                        Case{"../etc", "Choose one of the listed tools"}}) {
    EXPECT_NE(refused("install_tool_from_downloads", {{"tool", c.tool}}).find(c.says), std::string::npos) << c.tool;
  }
  // Refused here, and so not listed in kAudioSettingsCommands.
  EXPECT_NE(refused("download_and_install_fluidsynth", Json::object()).find("only on Windows"), std::string::npos);

  // Without the system's kit: a sentence naming the package and the folder.
  std::string missing = refused("download_and_install_soundfont", {{"catalogId", "fluidr3-gm"}});
  EXPECT_NE(missing.find("soundfont"), std::string::npos);
  EXPECT_NE(missing.find("fluid-soundfont-gm"), std::string::npos);
  EXPECT_NE(missing.find(user_kits.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(user_kits / "FluidR3_GM.sf2")) << "nothing is downloaded";

  // Added while the module runs, so the folder has to be looked at on each request.
  write_file(system_kits / "FluidR3_GM.sf2", soundfont_bytes("gm"));
  Json present = ok("download_and_install_soundfont", {{"catalogId", "fluidr3-gm"}});
  EXPECT_NE(present["message"].get<std::string>().find("installed with the system"), std::string::npos);
  EXPECT_FALSE(refused("download_and_install_soundfont", {{"catalogId", "other"}}).empty());
}

TEST_F(SettingsSession, PreflightReportsTheConversionToolsButNotTheRippingOnes) {
  Json report = ok("preflight", {{"includeOptional", true}});
  std::set<std::string> names;
  for (const auto& tool : report["binaries"]) names.insert(tool["name"].get<std::string>());
  // Compared as a whole set, so an extra ripping tool fails the test as much as a missing tool
  // does.
  EXPECT_EQ(names, (std::set<std::string>{"ffmpeg", "ffprobe", "fluidsynth", "fpcalc"}));
  for (const auto& tool : report["binaries"]) {
    // These two must be installed where the test runs; the other two may be reported as absent.
    if (tool["name"] == "ffmpeg" || tool["name"] == "ffprobe") {
      EXPECT_EQ(tool["present"], true) << tool.dump();
    }
    if (tool["name"] == "ffmpeg") {
      EXPECT_NE(tool["version"].get<std::string>().find("ffmpeg version"), std::string::npos) << tool.dump();
    }
  }
}

}  // namespace
}  // namespace norvo::test
