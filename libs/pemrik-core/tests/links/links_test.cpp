// The rules a link passes before it is saved, free link names, finding a link by name, and
// the browsers found on this computer.
#include "browser_fixture.hpp"
#include "drive_fixture.hpp"

#include "pemrik_core/links/install.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/links/mounts.hpp"
#include "pemrik_core/live/mounts.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace pemrik_core::links {
namespace {

namespace fs = std::filesystem;
using config::Link;
using config::LinkKind;

class LinkRules : public pemrik_core::testing::DriveTest {
protected:
  // HOME is pointed into the test's own folder and XDG_CONFIG_HOME is cleared, so "~" and the
  // browser lookups don't see the profiles of whoever runs the tests. The environment belongs to
  // the whole process, so clearing it here also undoes what an earlier test has set.
  void SetUp() override {
    DriveTest::SetUp();
    home_ = folder_.path() / "home";
    fs::create_directories(home_ / "Documents");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Puts in place the hook through which live::mounts and live::live_path see the links; the
    // last test depends on it.
    install();
  }
  static Link folder_link(std::string name, std::string path) {
    return Link{LinkKind::Folder, "persona", std::move(name), std::move(path), std::nullopt};
  }
  // The browser is optional so that a link without one can be tested. An empty path stands for the
  // browser's default profile.
  static Link browser_link(std::string name, std::optional<std::string> browser, std::string path = "") {
    return Link{LinkKind::Browser, "persona", std::move(name), std::move(path), std::move(browser)};
  }
  // These folders lie beside the drive, neither in it nor around it, so the rules about the drive
  // don't get in the way. They are created at once because a linked folder has to exist.
  fs::path outside(const std::string& name) {
    const fs::path at = folder_.path() / "outside" / name;
    fs::create_directories(at);
    return at;
  }
  fs::path home_;
};

TEST_F(LinkRules, EveryRefusalHasItsSentence) {
  const fs::path linked = outside("linked");
  fs::create_directories(linked / "inner");
  const fs::path holder = outside("holder");
  fs::create_directories(holder / "deep");
  pemrik_core::testing::write_file(folder_.path() / "outside/file.txt", "x");
  fs::create_symlink(linked, folder_.path() / "outside/alias");
  fs::create_directories(folder_.path() / "outside/.PEMRIK/sub");
  // One saved link is a folder with a child, the other the child of a folder. Together they allow
  // a new link to be the same as, inside or around a saved one.
  edit([&](config::Config& settings) {
    settings.link.push_back(folder_link("Docs", linked.string()));
    settings.link.push_back(folder_link("Deep", (holder / "deep").string()));
  });
  // Each case is checked against this one const copy and none is saved, so the cases can't
  // influence each other.
  const auto settings = *drive().config();
  const std::string out = (folder_.path() / "outside").string();

  struct Case {
    const char* what;
    Link link;
    std::string sentence;
  };
  // Names and paths are trimmed before they are judged: a no-break space counts as blank, and the
  // path of two spaces leaves nothing between "settings:" and "isn't". " Chrome " is accepted as a
  // browser and fails only for want of a profile. Vault names must match exactly, while mount
  // names clash in any case, as DOCS does with Docs. Folders are compared by where they really
  // lead, so the alias is recognised as the linked folder.
  const std::vector<Case> cases = {
      {"unknown vault", Link{LinkKind::Folder, "Persona", "x", out, std::nullopt}, "unknown vault \"Persona\""},
      {"blank name", folder_link(" \u00a0 ", out), "invalid settings: give the link a name"},
      {"no browser", browser_link("x", std::nullopt), "invalid settings: the browser is one of chrome, chromium, brave, edge, firefox"},
      {"other browser", browser_link("x", "Opera"), "invalid settings: the browser is one of chrome, chromium, brave, edge, firefox"},
      {"not offered here", browser_link("x", "safari"), "invalid settings: the browser is one of chrome, chromium, brave, edge, firefox"},
      {"no default profile", browser_link("x", "firefox"), "invalid settings: Firefox isn't installed on this computer"},
      {"default profile missing", browser_link("x", " Chrome "), "invalid settings: Chrome isn't installed on this computer"},
      {"profile path missing", browser_link("x", "edge", " /no/profile "), "invalid settings: there's no Edge profile at /no/profile"},
      {"empty folder path", folder_link("x", "  "), "invalid settings:  isn't a folder on this computer"},
      {"missing folder", folder_link("x", out + "/missing"), "invalid settings: " + out + "/missing isn't a folder on this computer"},
      {"a file", folder_link("x", out + "/file.txt"), "invalid settings: " + out + "/file.txt isn't a folder on this computer"},
      {"the drive", folder_link("x", root().string()), "invalid settings: that folder is inside your Pemrik drive"},
      {"inside the drive", folder_link("x", (root() / "persona").string()), "invalid settings: that folder is inside your Pemrik drive"},
      {"own folder in another case", folder_link("x", out + "/.PEMRIK/sub"),
       "invalid settings: that's a Pemrik drive's own folder, with its settings and sign-ins"},
      {"holds the drive", folder_link("x", folder_.path().string()),
       "invalid settings: your Pemrik drive is inside that folder: link a folder within it"},
      {"same folder", folder_link("Again", linked.string()), "invalid settings: that folder is linked already, at /persona/local/Docs"},
      {"a link to it", folder_link("Again", out + "/alias"), "invalid settings: that folder is linked already, at /persona/local/Docs"},
      {"inside a linked one", folder_link("Again", (linked / "inner").string()),
       "invalid settings: that folder is inside one linked already, at /persona/local/Docs"},
      {"holds a linked one", folder_link("Again", holder.string()),
       "invalid settings: that folder holds one linked already, at /persona/local/Deep"},
      {"mount taken in another case", folder_link("DOCS", outside("other").string()),
       "invalid settings: /persona/local/DOCS is linked already"},
  };
  for (const auto& c : cases) {
    auto result = checked(drive(), settings, c.link);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.sentence) << c.what;
  }
  // A name that cannot be a drive name passes every other check and fails as a drive path.
  auto hidden = checked(drive(), settings, folder_link(".hidden", outside("fresh").string()));
  ASSERT_FALSE(hidden);
  EXPECT_TRUE(hidden.error().is<error::InvalidPath>()) << hidden.error().message();
}

TEST_F(LinkRules, AFolderHoldingTheDriveMayBeLinkedInTheWholeComputerMode) {
  // The same folder is refused in the test above because it holds the drive; this setting lifts
  // that rule.
  edit([](config::Config& settings) { settings.reading.whole_computer = true; });
  auto result = checked(drive(), *drive().config(), folder_link("Home", folder_.path().string()));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->path, fs::canonical(folder_.path()).string());
}

TEST_F(LinkRules, AddLinkStoresTheNormalisedLink) {
  fs::create_symlink(home_ / "Documents", home_ / "Docs alias");
  // The spaces around the path are dropped, "~" becomes the home folder and the alias is followed,
  // so the path stored is that of Documents. The space inside "Docs alias" has to survive the
  // trimming.
  auto folder = drive().add_link(folder_link("  Papers ", "  ~/Docs alias "));
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(*folder, folder_link("Papers", fs::canonical(home_ / "Documents").string()));

  const fs::path profile = outside("profile");
  // The profile folder is found in spite of the leading space, so trimming serves only the check
  // here, unlike for a folder link, whose stored path is the resolved one.
  auto browser = drive().add_link(browser_link("Work", "Chrome", " " + profile.string()));
  ASSERT_TRUE(browser) << browser.error().message();
  EXPECT_EQ(browser->browser, "chrome");
  EXPECT_EQ(browser->path, " " + profile.string());  // kept as typed
  EXPECT_EQ(drive().config()->link, (std::vector<Link>{*folder, *browser}));

  // The same mount path again is refused, and nothing more is stored.
  EXPECT_FALSE(drive().add_link(browser_link("work", "chrome", profile.string())));
  // "work" and "Work" differ only in case and would share the mount path /persona/chrome/work, so
  // the list keeps its two links.
  EXPECT_EQ(drive().config()->link.size(), 2u);
  // The name is matched in any case, and the browser link stays as it was.
  ASSERT_TRUE(drive().remove_link("persona", "papers", false));
  EXPECT_EQ(drive().config()->link, (std::vector<Link>{*browser}));
}

TEST_F(LinkRules, FreeNamesSkipTakenLinksAndDriveEntries) {
  // Written straight into the settings, since add_link would refuse it: this home has no Chrome
  // profile.
  edit([](config::Config& settings) { settings.link.push_back(browser_link("this computer", "chrome")); });
  // The name is trimmed before it is compared, and the first number tried is 2.
  EXPECT_EQ(free_name(drive(), "persona", "chrome", "  this computer "), "this computer (2)");
  // No link has this name, but an ordinary folder of the drive already stands where the link would
  // be mounted, which takes the name just the same.
  fs::create_directories(root() / "persona/local/Projects");
  EXPECT_EQ(free_name(drive(), "persona", "local", "Projects"), "Projects (2)");
}

TEST_F(LinkRules, PositionFindsOneLinkOrAsksWhichBrowser) {
  config::Config settings;
  // The positions expected below are indexes into this list, so its order matters. Three links are
  // called "Work": two of browsers and one of a folder.
  settings.link = {browser_link("Work", "chrome"), browser_link("Work", "firefox"), folder_link("Work", "/x"),
                   browser_link("Caf\u00e9", "edge")};
  // The last argument picks the kind: true looks at browser links only, so the folder called
  // "Work" doesn't count towards the two matches. Rather than take the first, the search asks for
  // the browser, quoting the name trimmed.
  auto both = position(settings, "persona", " work ", true);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(),
            "invalid settings: more than one browser has a link called \"work\": say which, as chrome/work");
  EXPECT_EQ(position(settings, "persona", "FIREFOX/Work", true), 1u);
  // The spaces around the browser's part are ignored as well.
  EXPECT_EQ(position(settings, "persona", " chrome /WORK", true), 0u);
  EXPECT_EQ(position(settings, "persona", "Work", false), 2u);
  EXPECT_EQ(position(settings, "persona", "CAFE\u0301", true), 3u);  // case and normal form
  auto missing = position(settings, "persona", "brave/ Work", true);
  ASSERT_FALSE(missing);
  // Here the sentence repeats the request as it was given, with the space after the slash.
  EXPECT_EQ(missing.error().message(), "not found: no link called \"brave/ Work\" in persona");
  // The vault must be spelled exactly, though link names may be in any case.
  EXPECT_FALSE(position(settings, "Persona", "Work", false));
}

TEST_F(LinkRules, PathHelpers) {
  EXPECT_EQ(expand(" ~ "), home_);
  EXPECT_EQ(expand("~/a b"), home_ / "a b");
  // A backslash after "~" works as a separator too, on each platform.
  EXPECT_EQ(expand("~\\x"), home_ / "x");
  // "~" is expanded only when it stands alone or before a separator, so another user's home is
  // left as typed.
  EXPECT_EQ(expand("~other/x"), fs::path("~other/x"));
  // A whole part of the path has to be ".pemrik" in any case; without the dot it is an ordinary
  // folder.
  EXPECT_TRUE(in_pemrik_folder("/a/.Pemrik/b"));
  EXPECT_FALSE(in_pemrik_folder("/a/pemrik/b"));
  const auto id = FileId::of(home_);
  ASSERT_TRUE(id);
  // The id is that of the home folder: a folder below it is within, the one above it is not.
  EXPECT_TRUE(within(home_ / "Documents", *id));
  EXPECT_FALSE(within(folder_.path(), *id));
}

TEST_F(LinkRules, InstalledBrowsersAreThoseWithAProfileHere) {
  EXPECT_TRUE(installed_browsers().empty());
  // An empty Default folder in the right place is enough for a browser to count as installed.
  fs::create_directories(home_ / ".config/chromium/Default");
  fs::create_directories(home_ / ".config/BraveSoftware/Brave-Browser/Default");
  const auto found = installed_browsers();
  ASSERT_EQ(found.size(), 2u);
  // Chromium comes before Brave, the order in which the refusal sentences name them, whatever
  // order the folders were made in.
  EXPECT_EQ(found[0], (Browser{"chromium", "Chromium", home_ / ".config/chromium/Default"}));
  EXPECT_EQ(found[1].id, "brave");
  fs::create_directories(folder_.path() / "xdg/google-chrome/Default");
  ::setenv("XDG_CONFIG_HOME", (folder_.path() / "xdg").c_str(), 1);
  // XDG_CONFIG_HOME takes the place of ~/.config in the lookup.
  EXPECT_EQ(default_profile("chrome"), folder_.path() / "xdg/google-chrome/Default");
  for (const char* gone : {"safari", "arc"}) EXPECT_EQ(default_profile(gone), std::nullopt) << gone;
  // An unknown id gets a general word instead of an error.
  EXPECT_EQ(browser_name("opera"), "Browser");
}

TEST_F(LinkRules, FirefoxIsFoundThroughTheProfilesIniFirefoxWrote) {
  // The profiles' folder as Debian's firefox-esr made it: in the settings folder for a new
  // user, in ~/.mozilla/firefox when that folder is there.
  const fs::path made = testing::firefox_made() / "firefox";
  // The profile folder's name is read from the fixture's own record, so the fixture can be made
  // anew without changing this test.
  const std::string profile = nlohmann::json::parse(pemrik_core::testing::read_file(made.parent_path() / "visits.json"))["profile"];
  // fs::copy creates the folder it copies into but not that folder's parents, so they are made
  // first.
  fs::create_directories(home_ / ".config/mozilla");
  fs::copy(made, home_ / ".config/mozilla/firefox", fs::copy_options::recursive);
  EXPECT_EQ(default_profile("firefox"), home_ / ".config/mozilla/firefox" / profile);
  const auto found = installed_browsers();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Browser{"firefox", "Firefox", home_ / ".config/mozilla/firefox" / profile}));
  fs::create_directories(home_ / ".mozilla");
  fs::copy(made, home_ / ".mozilla/firefox", fs::copy_options::recursive);
  // The copy in the settings folder is still there, so this shows which of the two places wins.
  EXPECT_EQ(default_profile("firefox"), home_ / ".mozilla/firefox" / profile);

  // What an installed Firefox last used wins, then the default mark, then the first profile.
  const fs::path base = "/b";
  // In the first case the Install section names a.one, which beats the Default=1 of Profile0.
  // Without that section the mark decides, and IsRelative=0 keeps /abs/b as it is. The third has
  // neither, so its only profile is taken: spaces around "=" and carriage returns are ignored, and
  // a path without IsRelative is joined to the base. Text with no profile section gives nothing.
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
      {"[Profile1]\nName=a\nIsRelative=1\nPath=a.one\n\n[Profile0]\nName=b\nIsRelative=0\nPath=/abs/b\nDefault=1\n"
       "[Install4F96D1932A9F858E]\nDefault=a.one\nLocked=1\n",
       base / "a.one"},
      {"[Profile1]\nPath=a.one\n[Profile0]\nIsRelative=0\nPath=/abs/b\nDefault=1\n", fs::path("/abs/b")},
      {"[General]\nVersion=2\n[Profile0]\r\nPath = c.two\r\n", base / "c.two"},
      {"[General]\nStartWithLastProfile=1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ini, wanted] : cases) EXPECT_EQ(firefox_default_profile(ini, base), wanted) << ini;

  // A Firefox profile's link is named by the profile; the other browsers read one profile each.
  EXPECT_EQ(browser_link_name("firefox", home_ / ".mozilla/firefox" / profile), profile.substr(profile.find('.') + 1));
  // The name is what follows the dot in the folder's name, "one" for "a.one"; a folder without a
  // dot gives its whole name.
  EXPECT_EQ(browser_link_name("firefox", base / "a.one"), "one");
  EXPECT_EQ(browser_link_name("firefox", fs::path("/abs/b")), "b");
  EXPECT_EQ(browser_link_name("firefox", std::nullopt), "this computer");
  EXPECT_EQ(browser_link_name("chrome", home_ / ".config/google-chrome/Default"), "this computer");
}

TEST_F(LinkRules, SavedLinksBecomeMountsInTheirOrder) {
  const fs::path kept = outside("kept");
  fs::create_symlink(kept, folder_.path() / "outside/via-link");
  fs::create_directories(home_ / ".config/google-chrome/Default");
  // The links go into the settings without passing the checks of add_link, so mounts has to apply
  // its own.
  edit([&](config::Config& settings) {
    settings.link = {folder_link("Kept", kept.string()),
                     folder_link("Through a link", (folder_.path() / "outside/via-link").string()),
                     folder_link("Inside", (root() / "persona").string()),
                     folder_link("Own", outside(".pemrik").string()),
                     browser_link("This computer", "chrome")};
  });
  std::vector<std::string> at;
  for (const auto& mount : mounts(drive(), *drive().config())) at.push_back(mount.at.str());
  // Three of the five are left out: one path leads through a symbolic link, one lies inside the
  // drive and one is a folder called .pemrik. The other two keep their order.
  EXPECT_EQ(at, (std::vector<std::string>{"/persona/local/Kept", "/persona/chrome/This computer"}));
  // The drive's own mounts come from the installed hook.
  EXPECT_EQ(live::mounts(drive()).size(), 2u);
  pemrik_core::testing::write_file(kept / "a.txt", "in place");
  // Both the mount's name and the file's name are asked for in another case, and the path comes
  // back as they are really spelled.
  auto inside = live::live_path(drive(), *vpath::parse("/persona/local/kept/A.TXT"));
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->path.str(), "/persona/local/Kept/a.txt");
}

}  // namespace
}  // namespace pemrik_core::links
