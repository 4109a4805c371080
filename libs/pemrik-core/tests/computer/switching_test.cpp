/*
 * Turns the whole-computer mode on and off and checks the settings, vault folder, links and client
 * permissions it leaves behind. The folders offered for linking come from the user's directory
 * file, whose parser is tested on its own and again through the list of existing home folders.
 * Switching has to be repeatable: a second turn-on writes nothing, and turning off keeps the vault
 * so that the mode can come back. A vault of the same name that the mode does not own blocks it.
 */
#include "pemrik_core/computer/switching.hpp"

#include "computer_fixture.hpp"
#include "pemrik_core/computer/user_dirs.hpp"
#include "pemrik_core/config/config.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, ReadsQuotedEntriesExpandsHomeAndTurnsTheHomeItselfIntoNone) {
  const fs::path home = "/home/ada";
  const auto dirs = user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME\"\n"
      "XDG_MUSIC_DIR=\"$HOME/\"\n"
      "XDG_PICTURES_DIR=\"/data/photos\"\n"
      "XDG_VIDEOS_DIR=relative\n"
      "XDG_PUBLICSHARE_DIR=\"Public\"\n"
      "not a line\n"
      "  XDG_TEMPLATES_DIR = \"$HOME/Templates\"  \r\n",
      home);
  // An entry that names the home itself stays in the map with no value, with or without the
  // trailing slash. That differs from the relative and unquoted entries, which are missing
  // altogether. Escaped quotes are unescaped, and spaces around the equals sign and a carriage
  // return at the end do no harm.
  const std::map<std::string, std::optional<fs::path>> expected = {
      {"XDG_DESKTOP_DIR", fs::path("/home/ada/Desktop")},
      {"XDG_DOCUMENTS_DIR", fs::path("/home/ada/My \"Docs\"")},
      {"XDG_DOWNLOAD_DIR", std::nullopt},
      {"XDG_MUSIC_DIR", std::nullopt},
      {"XDG_PICTURES_DIR", fs::path("/data/photos")},
      {"XDG_TEMPLATES_DIR", fs::path("/home/ada/Templates")}};
  EXPECT_EQ(dirs, expected);
}

// Supplies folders and one browser profile that exist on disk, for handing to configure.
class SwitchingTest : public ComputerTest {
protected:
  std::vector<fs::path> folders() {
    for (const char* name : {"Desktop", "Documents"}) fs::create_directories(home_ / name);
    return {home_ / "Desktop", home_ / "Documents"};
  }
  std::vector<links::Browser> browsers() {
    fs::create_directories(home_ / "chromium/Default");
    return {links::Browser{"chrome", "Chrome", home_ / "chromium/Default"}};
  }
};

TEST_F(SwitchingTest, TurningOnAddsTheVaultItsLinksAndKeepsWhatAppsSawTurningOffKeepsTheVault) {
  edit([](config::Config& settings) {
    config::VaultDef work;
    work.id = "work";
    work.name = "Work";
    settings.vault.push_back(work);
    config::ClientDef everything;
    everything.id = "everything";
    everything.name = "Everything";
    // Two spellings of the whole drive with an entry between them that is not a path, to see which
    // of them are rewritten.
    everything.allow = {"/", "not a path", "//"};
    config::ClientDef some;
    some.id = "some";
    some.name = "Some";
    some.allow = {"/work"};
    settings.client = {everything, some};
  });
  ASSERT_TRUE(configure(drive(), true, folders(), browsers()));
  const auto settings = *drive().config();
  EXPECT_TRUE(settings.reading.whole_computer);
  // This flag tells the mode's own vault from one the user made under the same name; without it
  // the next turn-on would be blocked.
  EXPECT_TRUE(settings.reading.owns_vault);
  const auto* vault = settings.vault_for("computer");
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->name, "This computer");
  EXPECT_EQ(vault->icon, "laptop");
  EXPECT_EQ(vault->description, "Folders read where they are; nothing copied or moved");
  EXPECT_TRUE(fs::is_directory(root() / "computer"));
  // Both root entries are replaced by the other areas one by one, so this client does not gain the
  // new computer vault through its old permission. The entry that is no path stays. The second
  // client named its area and is left alone.
  EXPECT_EQ(settings.client[0].allow, (std::vector<std::string>{"not a path", "/persona", "/work"}));
  EXPECT_EQ(settings.client[1].allow, std::vector<std::string>{"/work"});
  std::vector<std::string> links;
  for (const auto& link : settings.link) links.push_back(config::to_json(link).dump());
  // Folders come first in the order given, then the browser, which is linked under a fixed name
  // with its identifier beside the path.
  EXPECT_EQ(links, (std::vector<std::string>{
                       R"({"kind":"folder","vault":"computer","name":"Desktop","path":")" + (home_ / "Desktop").string() + "\"}",
                       R"({"kind":"folder","vault":"computer","name":"Documents","path":")" + (home_ / "Documents").string() + "\"}",
                       R"({"kind":"browser","vault":"computer","name":"this computer","path":")" +
                           (home_ / "chromium/Default").string() + R"(","browser":"chrome"})"}));

  // On again: nothing is written.
  const std::string bytes = pemrik_core::testing::read_file(drive().config_file());
  const auto written = fs::last_write_time(drive().config_file());
  ASSERT_TRUE(configure(drive(), true, folders(), browsers()));
  // Equal bytes alone would also hold after a rewrite; the unchanged write time shows that the
  // file was not written again.
  EXPECT_EQ(fs::last_write_time(drive().config_file()), written);
  EXPECT_EQ(pemrik_core::testing::read_file(drive().config_file()), bytes);

  ASSERT_TRUE(configure(drive(), false, {}, {}));
  const auto off = *drive().config();
  EXPECT_FALSE(off.reading.whole_computer);
  // Turning off drops the links but keeps the vault, its folder and the ownership flag, which
  // together let the next turn-on succeed.
  EXPECT_TRUE(off.reading.owns_vault);
  EXPECT_TRUE(off.vault_for("computer"));
  EXPECT_TRUE(off.link.empty());
  EXPECT_TRUE(fs::is_directory(root() / "computer"));

  ASSERT_TRUE(configure(drive(), true, folders(), {}));
  const auto again = *drive().config();
  // No browser is passed this time, so the two folders are the only links. The client's list is
  // not expanded a second time.
  EXPECT_EQ(again.link.size(), 2u);
  EXPECT_EQ(again.client[0].allow, (std::vector<std::string>{"not a path", "/persona", "/work"}));
}

TEST_F(SwitchingTest, AnotherVaultNamedComputerInAnyCaseOrARetiredOneBlocksTheMode) {
  const struct {
    const char* vault;
    const char* retired;
    bool owns;
    // Ownership helps only when the spelling is exact: an owned "computer" passes, while
    // "COMPUTER" is blocked even with the flag set. A retired name blocks in either case, owned or
    // not, and a longer name such as "computers" is no clash.
    bool blocked;
  } cases[] = {{"Computer", "", false, true},  {"COMPUTER", "", true, true}, {"computer", "", false, true},
               {"computer", "", true, false},  {"", "computer", true, true}, {"", "Computer", false, true},
               {"computers", "", false, false}, {"mac", "", false, false}};
  for (const auto& c : cases) {
    edit([&](config::Config& settings) {
      // Each case starts from the defaults. Otherwise the mode turned on by the fourth case would
      // still be on when the fifth checks that it is off.
      settings = config::Config::defaults();
      if (*c.vault) {
        config::VaultDef vault;
        vault.id = c.vault;
        vault.name = c.vault;
        settings.vault.push_back(vault);
      }
      if (*c.retired) settings.retired_vaults = {c.retired};
      settings.reading.owns_vault = c.owns;
    });
    auto turned = configure(drive(), true, {}, {});
    if (c.blocked) {
      ASSERT_FALSE(turned) << c.vault << c.retired;
      EXPECT_EQ(turned.error().message(), std::string("invalid settings: ") + std::string(kNameClash));
      EXPECT_FALSE(drive().config()->reading.whole_computer);
    } else {
      // The message is evaluated only when the expectation fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(turned) << c.vault << ": " << turned.error().message();
    }
  }
}

TEST_F(SwitchingTest, TheHomeFoldersAreTheUserDirsThatExistInOrder) {
  const fs::path config_home = home_ / "config";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before the variable changes, and put back at the end so that other tests find it as it
  // was.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  for (const char* name : {"Desktop", "Dokumente", "Pictures", "Music.real"}) fs::create_directories(home_ / name);
  fs::create_directory_symlink(home_ / "Music.real", home_ / "Music");
  write_file(config_home / "user-dirs.dirs",
             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
             "XDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  // Desktop and documents come from the file. The download entry names the home itself and the
  // videos folder does not exist, so both are left out. Pictures and music are not in the file and
  // fall back to their usual names. The music folder is a link to a directory: it counts, and it
  // is listed under the link's path, not the target's.
  EXPECT_EQ(default_folders(home_), (std::vector<fs::path>{home_ / "Desktop", home_ / "Dokumente", home_ / "Pictures",
                                                           home_ / "Music"}));
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pemrik_core::computer::testing
