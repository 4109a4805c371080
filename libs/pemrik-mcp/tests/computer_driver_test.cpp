// The whole-computer mode through the test driver, as the desktop's screen runs it, over a
// home made the way a Linux desktop makes it: user folders written by xdg-user-dirs-update,
// one of them removed, Music a link to a folder elsewhere, and a Chromium profile.
#include "server_fixture.hpp"

#include "pemrik_core/drive.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace pemrik_mcp {
namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(PEMRIK_CORE_TEST_DATA);

// The exit status of one driver run and what it printed, with standard output and standard error
// in one text.
struct Outcome {
  int status;
  std::string out;
};

// Makes a word safe from the shell by wrapping it in single quotes. A quote inside closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ComputerDriver : public fixture::ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The home lies beside the drive, not inside it: a drive at /tmp/x gets /tmp/x-home. The
    // parent is made canonical because the test later compares a stored link path with home_ as
    // text, which a symbolic link on the way would upset.
    home_ = fs::canonical(root_.parent_path()) / (root_.filename().string() + "-home");
    fs::create_directories(home_);
    const std::string env = this->env();
    // The tool runs with HOME and the XDG folders set to the test's own, so the real user's
    // folders stay untouched.
    ASSERT_EQ(std::system((env + " xdg-user-dirs-update").c_str()), 0);
    ASSERT_TRUE(fs::exists(home_ / ".config/user-dirs.dirs"));
    // Making the folder and removing it again leaves user-dirs.dirs naming a Videos folder that
    // isn't there, whether or not the tool had made one.
    fs::create_directories(home_ / "Videos");
    fs::remove_all(home_ / "Videos");
    // The name must be free before the link is made, as create_directory_symlink fails on an
    // existing entry.
    fs::remove_all(home_ / "Music");
    fs::create_directories(home_ / "Music files");
    fs::create_directory_symlink(home_ / "Music files", home_ / "Music");
    fs::create_directories(home_ / ".config/chromium/Default");
  }
  void TearDown() override {
    // The home is outside the drive's folder, so it needs its own removal.
    fs::remove_all(home_);
    ServerTest::TearDown();
  }
  // The variables are set for the child process through env, which leaves the test process's own
  // environment as it was.
  std::string env() const {
    return "env HOME=" + quoted(home_.string()) + " XDG_CONFIG_HOME=" + quoted((home_ / ".config").string()) +
           " XDG_CACHE_HOME=" + quoted((home_ / ".cache").string());
  }
  Outcome driver(const std::vector<std::string>& words) {
    std::string command = env() + " " + std::string(PEMRIK_DRIVER) + " --drive " + quoted(root_.string());
    for (const auto& word : words) command += " " + quoted(word);
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads to the end of the output before pclose, so a driver that prints more than the pipe
    // holds isn't cut off.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    // pclose gives a wait status, not the exit code; WEXITSTATUS takes the code out of it.
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), out};
  }
  // Opens the drive anew at each call, so the settings are those the last driver process wrote.
  pemrik_core::config::Config settings() { return *pemrik_core::Drive::open(root_)->config(); }
  void edit(const std::function<void(pemrik_core::config::Config&)>& change) {
    auto ok = pemrik_core::Drive::open(root_)->edit_config([&](pemrik_core::config::Config& s) -> pemrik_core::Status {
      change(s);
      return {};
    });
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // Read in binary so that the comparison of two versions is byte for byte.
  std::string config_text() {
    std::ifstream in(root_ / ".pemrik/config.toml", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home_;
};

TEST_F(ComputerDriver, OnLinksTheHomeFoldersAndTheBrowserOffKeepsTheVault) {
  // An app allowed the whole drive before the mode is turned on, to see what becomes of "/" when
  // the new vault appears.
  edit([](auto& s) {
    auto& app = s.client.emplace_back();
    app.id = "all";
    app.name = "All";
    app.allow = {"/"};
  });
  const Outcome on = driver({"whole-computer", "on"});
  ASSERT_EQ(on.status, 0) << on.out;
  const auto turned = settings();
  ASSERT_TRUE(turned.vault_for("computer"));
  EXPECT_EQ(turned.vault_for("computer")->name, "This computer");
  std::vector<std::string> mounts;
  for (const auto& link : turned.link) mounts.push_back(link.mount_path()->str());
  // The order is part of the check, since link[4] below is taken to be Music. Videos is missing
  // because its folder was removed, and the browser profile comes last.
  EXPECT_EQ(mounts, (std::vector<std::string>{"/computer/local/Desktop", "/computer/local/Documents", "/computer/local/Downloads",
                                              "/computer/local/Pictures", "/computer/local/Music",
                                              "/computer/chromium/this computer"}));
  // Music is linked under its own name, stored with the folder it leads to.
  EXPECT_EQ(turned.link[4].name, "Music");
  EXPECT_EQ(turned.link[4].path, (home_ / "Music files").string());
  // The "/" has become the two vaults there were before, so the app doesn't gain the computer
  // vault by the mode being turned on.
  EXPECT_EQ(turned.client.back().allow, (std::vector<std::string>{"/personal", "/work"}));

  const std::string before = config_text();
  // The time is compared besides the text because writing the same bytes again would leave the
  // text equal. Turning on what is already on must not write at all.
  const auto time = fs::last_write_time(root_ / ".pemrik/config.toml");
  ASSERT_EQ(driver({"whole-computer", "on"}).status, 0);
  EXPECT_EQ(config_text(), before);
  EXPECT_EQ(fs::last_write_time(root_ / ".pemrik/config.toml"), time);

  ASSERT_EQ(driver({"whole-computer", "off"}).status, 0);
  const auto off = settings();
  // Turning off removes the links but keeps the vault and the note that the mode owns it.
  EXPECT_TRUE(off.vault_for("computer"));
  EXPECT_TRUE(off.reading.owns_vault);
  EXPECT_FALSE(off.reading.whole_computer);
  EXPECT_TRUE(off.link.empty());

  const std::string clash = "pemrik-driver: invalid settings: This drive already uses, or previously used, the "
                            "folder name computer for another vault.\n";
  // Puts another vault in place of the last one. Its id is "Computer", so the clash with
  // "computer" must be found without regard to case.
  edit([](auto& s) {
    s.vault.erase(s.vault.end() - 1);
    s.vault.push_back({.icon = {}, .description = {}, .id = "Computer", .name = "Computer", .isolated = false});
  });
  EXPECT_EQ(driver({"whole-computer", "on"}).out, clash);
  edit([](auto& s) {
    s.vault.erase(s.vault.end() - 1);
    // Now no vault has the name, but a retired one did, and that blocks it just the same.
    s.retired_vaults = {"computer"};
  });
  EXPECT_EQ(driver({"whole-computer", "on"}).out, clash);
}

TEST_F(ComputerDriver, AScanReachesTheDriveToolsWithoutExcludedFiles) {
  const fs::path docs = home_ / "Documents";
  fs::copy_file(kData / "extract/letter.pdf", docs / "letter.pdf");
  // The text contains "caf", so the grep below would find this file if its content were read. The
  // unnamed stream closes at the end of the statement, which puts the bytes on disk before the
  // driver runs.
  std::ofstream(docs / "backup.dmg") << "cafe image";
  fs::create_directories(docs / "Private");
  std::ofstream(docs / "Private/plan.txt") << "the cafe plan";
  ASSERT_EQ(driver({"whole-computer", "on"}).status, 0);
  // The present exclusions are passed along with the new one. Nothing is added for backup.dmg, so
  // leaving it out rests on the rules already in force.
  auto exclusions = settings().reading.exclusions;
  exclusions.push_back("~/Documents/Private");
  std::vector<std::string> words{"whole-computer", "exclusions"};
  words.insert(words.end(), exclusions.begin(), exclusions.end());
  ASSERT_EQ(driver(words).status, 0);
  const Outcome scanned = driver({"whole-computer", "scan"});
  ASSERT_EQ(scanned.status, 0) << scanned.out;

  const auto status = nlohmann::json::parse(driver({"whole-computer", "status"}).out);
  // Documents is the second folder linked, after Desktop, hence index 1.
  EXPECT_EQ(status["folders"][1]["link"]["name"], "Documents");
  // Of the three files below Documents just the letter counts; the disk image and the private plan
  // are left out.
  EXPECT_EQ(status["folders"][1]["files"], 1);
  EXPECT_TRUE(status["folders"][1]["last_scan"].is_string());

  const Outcome grep = driver({"call", "grep", R"({"pattern": "caf", "path": "/computer"})"});
  ASSERT_EQ(grep.status, 0) << grep.out;
  EXPECT_NE(grep.out.find("letter.pdf"), std::string::npos) << grep.out;
  EXPECT_EQ(grep.out.find("backup.dmg"), std::string::npos) << grep.out;
  EXPECT_EQ(grep.out.find("Private"), std::string::npos) << grep.out;
  // Without a text to look for, find shows whether an excluded file is known by name, which a grep
  // for content alone would not.
  const Outcome find = driver({"call", "find", R"({"path": "/computer"})"});
  ASSERT_EQ(find.status, 0) << find.out;
  EXPECT_NE(find.out.find("letter.pdf"), std::string::npos) << find.out;
  EXPECT_EQ(find.out.find("backup.dmg"), std::string::npos) << find.out;
  EXPECT_EQ(find.out.find("Private"), std::string::npos) << find.out;
}

}  // namespace
}  // namespace pemrik_mcp
