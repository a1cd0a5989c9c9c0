/*
 * Tests where the approval key file is looked for, which files are accepted as keys, and how the
 * full check behaves when it takes its key from the process environment. The location tests pass a
 * made-up lookup, and the reading tests create real files, links and pipes in a temporary
 * directory. The fixture tests change the real environment variables, sign requests with a known
 * key and see whether approved agrees.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "norvo/automation_approval/approval.hpp"

namespace {

namespace aa = norvo::automation_approval;
namespace fs = std::filesystem;

constexpr std::string_view kKeyText = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Owns one fresh directory per object and deletes it with all its contents on destruction, so key
// files don't outlive a test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "norvo-approval-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes or replaces a file and then sets its mode explicitly, so the result doesn't depend on the
// process umask. Missing parent directories are created, which the tests with nested default
// locations rely on.
fs::path write_file(const fs::path& file, std::string_view text, fs::perms mode) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(file, mode);
  return file;
}

// The lookup keeps its own copy of the map, so it may outlive the argument. A name that is missing
// gives nullopt, while one set to an empty string gives that empty string; the location rules
// treat the two differently for HOME.
aa::EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The explicit file wins, then APPDATA, then XDG_CONFIG_HOME, then .config under HOME, and an
// empty value among the first three falls through to the next. APPDATA works alone, but
// XDG_CONFIG_HOME counts only when HOME is set as well. An empty HOME still counts as set and
// gives a relative path, and a trailing slash doesn't double the separator.
TEST(ApprovalKeyFile, LocationFollowsTheEnvironmentInOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string ns;
    std::optional<std::string> file;
  } cases[] = {
      {{{"NORVO_AUTOMATION_APPROVAL_KEY_FILE", "rel/k.key"}, {"HOME", "/h"}}, "Norvo-Suite", "rel/k.key"},
      {{{"NORVO_AUTOMATION_APPROVAL_KEY_FILE", ""}, {"HOME", "/h"}},
       "Norvo-Suite",
       "/h/.config/Norvo-Suite/automation-approval.key"},
      {{{"APPDATA", "/roaming"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/h"}},
       "Norvo-Suite",
       "/roaming/Norvo-Suite/automation-approval.key"},
      {{{"APPDATA", "/roaming/"}}, "Norvo-Suite", "/roaming/Norvo-Suite/automation-approval.key"},
      {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/h"}},
       "Norvo-Suite-Beta",
       "/xdg/Norvo-Suite-Beta/automation-approval.key"},
      {{{"XDG_CONFIG_HOME", "/xdg"}}, "Norvo-Suite", std::nullopt},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h/"}}, "Norvo-Suite", "/h/.config/Norvo-Suite/automation-approval.key"},
      {{{"HOME", ""}}, "Norvo-Suite", ".config/Norvo-Suite/automation-approval.key"},
      {{}, "Norvo-Suite", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aa::approval_key_file(env_of(c.env), c.ns), c.file) << c.file.value_or("<none>");
  }
}

// Group or other permission bits refuse the file, even a lone execute bit as in 0610, while owner
// bits and setuid don't matter. White space around the key is trimmed, including the non-ASCII
// U+00A0 and U+2003. The padded case holds 64 + 71680 = 71744 bytes and would trim down to a valid
// key, so it is the size that refuses it.
TEST(ApprovalKeyFile, ReadsOnlyPrivateRegularFilesHoldingOneLowerCaseKey) {
  TempDir dir;
  const std::string key_line = std::string(kKeyText) + "\n";
  using P = fs::perms;
  const P owner_rw = P::owner_read | P::owner_write;
  struct Case {
    std::string name;
    std::string text;
    P mode;
    bool accepted;
  } cases[] = {
      {"0600", key_line, owner_rw, true},
      {"0400", key_line, P::owner_read, true},
      {"0700", key_line, P::owner_all, true},
      {"setuid", key_line, owner_rw | P::set_uid, true},
      {"0640", key_line, owner_rw | P::group_read, false},
      {"0604", key_line, owner_rw | P::others_read, false},
      {"0644", key_line, owner_rw | P::group_read | P::others_read, false},
      {"0610", key_line, owner_rw | P::group_exec, false},
      {"upper", "  " + std::string(kKeyText.substr(0, 60)) + "ABCD\n", owner_rw, false},
      {"unicode-space", "\xC2\xA0" + std::string(kKeyText) + "\xE2\x80\x83\n", owner_rw, true},
      {"two-keys", key_line + key_line, owner_rw, false},
      {"not-utf8", std::string(kKeyText) + "\n\xFF", owner_rw, false},
      {"empty", "", owner_rw, false},
      {"padded-beyond-cap", std::string(kKeyText) + std::string(70 * 1024, ' '), owner_rw, false},
  };
  for (const auto& c : cases) {
    auto file = write_file(dir.path() / c.name, c.text, c.mode);
    // The file name doubles as the case label, so a failure names the row that caused it.
    EXPECT_EQ(aa::read_approval_key(file).has_value(), c.accepted) << c.name;
  }
}

TEST(ApprovalKeyFile, RefusesLinksDirectoriesPipesAndMissingFiles) {
  TempDir dir;
  auto good = write_file(dir.path() / "good.key", kKeyText, fs::perms::owner_read | fs::perms::owner_write);
  // Proves the target is acceptable by itself, so the refusal below can be blamed on the link.
  ASSERT_TRUE(aa::read_approval_key(good));

  fs::create_symlink(good, dir.path() / "link.key");
  EXPECT_FALSE(aa::read_approval_key(dir.path() / "link.key"));

  fs::create_directory(dir.path() / "dir.key");
  // Owner-only mode keeps the permission rule from being the reason for the refusal; what remains
  // is that this is a directory.
  fs::permissions(dir.path() / "dir.key", fs::perms::owner_all);
  EXPECT_FALSE(aa::read_approval_key(dir.path() / "dir.key"));

  // A pipe with no writer would block a plain open; the check must not.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.key").c_str(), 0600), 0);
  EXPECT_FALSE(aa::read_approval_key(dir.path() / "pipe.key"));

  EXPECT_FALSE(aa::read_approval_key(dir.path() / "missing.key"));
}

// The verifier reads the process environment, so these cases set it; this
// test binary runs no other threads.
class ApprovedFromEnvironment : public ::testing::Test {
 protected:
  // Clears the variables that decide the key location, so a key or home directory on the
  // developer's machine can't influence a test. Each value is copied before unsetenv, which may
  // invalidate the pointer getenv returned.
  void SetUp() override {
    for (const char* name : {"NORVO_AUTOMATION_APPROVAL_KEY_FILE", "APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
  }
  // Everything is unset first and then the saved values are put back, so a variable that was
  // absent before the test is absent again afterwards.
  void TearDown() override {
    for (const char* name : {"NORVO_AUTOMATION_APPROVAL_KEY_FILE", "APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  TempDir dir_;
  std::map<std::string, std::string> saved_;
};

// The signature is made from the bare key text, while the file ends in a newline, so this also
// shows that signer and file reader arrive at the same key.
TEST_F(ApprovedFromEnvironment, AcceptsWhatTheSignerSignsWithTheFileKeyAndRereadsTheFile) {
  const auto mode = fs::perms::owner_read | fs::perms::owner_write;
  auto file = write_file(dir_.path() / "explicit.key", std::string(kKeyText) + "\n", mode);
  ::setenv("NORVO_AUTOMATION_APPROVAL_KEY_FILE", file.c_str(), 1);

  const std::string path = "/api/v1/service/apply-rules";
  auto signature = aa::approval_signature(kKeyText, "POST", path, "[1]");
  ASSERT_TRUE(signature);
  EXPECT_TRUE(aa::approved(*signature, "POST", path, "[1]"));
  EXPECT_FALSE(aa::approved(std::nullopt, "POST", path, "[1]"));
  EXPECT_FALSE(aa::approved(*signature, "POST", path, "[2]"));

  // A replaced key takes effect at once, and a removed file refuses.
  write_file(file, std::string(64, 'e'), mode);
  // The file now holds sixty-four e characters, itself a valid hex key, so the old signature fails
  // because the key differs and not because the file is malformed.
  EXPECT_FALSE(aa::approved(*signature, "POST", path, "[1]"));
  // Signed as "post" and checked as "POST": the method's case makes no difference to the
  // signature.
  EXPECT_TRUE(aa::approved(*aa::approval_signature(std::string(64, 'e'), "post", path, "[1]"), "POST", path, "[1]"));
  fs::remove(file);
  EXPECT_FALSE(aa::approved(*signature, "POST", path, "[1]"));
}

// Two files hold different keys, so the signature that is accepted reveals which file was read.
// The steps go from no HOME, through XDG_CONFIG_HOME with HOME set, to an empty XDG_CONFIG_HOME
// that falls back to .config.
TEST_F(ApprovedFromEnvironment, DefaultLocationIsUnderHomeConfigAndTheDataNamespace) {
  const auto mode = fs::perms::owner_read | fs::perms::owner_write;
  const std::string other_key(64, 'e');
  write_file(dir_.path() / ".config" / "Norvo-Suite" / "automation-approval.key", kKeyText, mode);
  write_file(dir_.path() / "xdg" / "Norvo-Suite" / "automation-approval.key", other_key, mode);
  const std::string path = "/api/v1/service/apply-x";
  auto home_signature = *aa::approval_signature(kKeyText, "POST", path, "");
  auto xdg_signature = *aa::approval_signature(other_key, "POST", path, "");

  ::setenv("XDG_CONFIG_HOME", (dir_.path() / "xdg").c_str(), 1);
  EXPECT_FALSE(aa::approved(xdg_signature, "POST", path, "")) << "HOME unset refuses even with XDG_CONFIG_HOME";

  ::setenv("HOME", dir_.path().c_str(), 1);
  EXPECT_TRUE(aa::approved(xdg_signature, "POST", path, ""));
  EXPECT_FALSE(aa::approved(home_signature, "POST", path, ""));

  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("NORVO_AUTOMATION_APPROVAL_KEY_FILE", "", 1);
  // Both variables are set but empty, which counts as not given, so the key under HOME is used
  // again.
  EXPECT_TRUE(aa::approved(home_signature, "POST", path, ""));
  EXPECT_FALSE(aa::approved(xdg_signature, "POST", path, ""));
}

}  // namespace
