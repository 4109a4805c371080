// The link commands through pemrik-cmd: only picked folders are linked, names are made free
// ("Projects (2)", "this computer (2)"), the same folder twice is refused, links are listed
// with their targets and removed by their drive path in any letter case.
#include "connections_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;

// Both source folders end in "Projects", so linking the second has to deal with a taken name. They
// are handed to the program as picked when it starts, and the tests then link them by exactly
// those paths.
class Links : public ConnectionsTest {
protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    for (const auto& folder : {first(), second()}) fs::create_directories(folder);
    // These two profile folders are what installed_browsers finds, so its answer is Chrome and
    // Chromium and no others.
    fs::create_directories(home() / ".config/google-chrome/Default");
    fs::create_directories(home() / ".config/chromium/Default");
  }
  std::vector<std::string> arguments() const override {
    auto args = CmdTest::arguments();
    for (const auto& folder : {first(), second()}) args.insert(args.end(), {"--pick", folder.string()});
    return args;
  }
  fs::path first() const { return temp_.path() / "a" / "Projects"; }
  fs::path second() const { return temp_.path() / "b" / "Projects"; }
  // The path goes into the JSON unescaped, so it must hold no quotes or backslashes. A trailing
  // slash is passed on as given, which the refusal test relies on.
  std::string link_folder(const fs::path& folder) {
    return cmd().call("link_folder", R"({"source":")" + folder.string() + R"(","vault":"personal"})");
  }
};

TEST_F(Links, OnlyAPickedFolderIsLinked) {
  const auto unpicked = temp_.path() / "c";
  fs::create_directories(unpicked);
  EXPECT_EQ(link_folder(unpicked), R"({"error":"Choose the folder with the Folder… button."})");
  // Not even the picked one written another way.
  EXPECT_EQ(link_folder(first().string() + "/"), R"({"error":"Choose the folder with the Folder… button."})");
  EXPECT_EQ(cmd().call("links"), R"({"ok":[]})");
  // A refusal leaves no trace: no link, no activity entry and no event.
  EXPECT_TRUE(activity().empty());
  EXPECT_TRUE(cmd().others().empty());
}

TEST_F(Links, NamesAreMadeFreeAndTheSameFolderIsRefused) {
  EXPECT_EQ(link_folder(first()), R"({"ok":"/personal/local/Projects"})");
  // The j delimiter is needed because the text contains )" after the 2, which would end a plain
  // raw string early.
  EXPECT_EQ(link_folder(second()), R"j({"ok":"/personal/local/Projects (2)"})j");
  // Folders are compared by where they are on disk, not by name. A third free name could be made,
  // but the folder is already linked, so the answer names the existing link.
  EXPECT_EQ(link_folder(first()),
            R"({"error":"invalid settings: that folder is linked already, at /personal/local/Projects"})");
  EXPECT_EQ(cmd().call("installed_browsers"), R"({"ok":[["chrome","Chrome"],["chromium","Chromium"]]})");
  EXPECT_EQ(cmd().call("link_browser", R"({"browser":"chrome","vault":"personal"})"), R"({"ok":"/personal/chrome/this computer"})");
  // A browser, unlike a folder, may be linked twice in the same vault; the second link just gets
  // the next free name.
  EXPECT_EQ(cmd().call("link_browser", R"({"browser":"chrome","vault":"personal"})"),
            R"j({"ok":"/personal/chrome/this computer (2)"})j");
  EXPECT_EQ(cmd().call("link_browser", R"({"browser":"safari","vault":"personal"})"),
            R"({"error":"invalid settings: the browser is one of chrome, chromium, brave, edge, firefox"})");
  // Links are listed in the order they were made, and the refused calls added none. Both browser
  // links share the target "Chrome" and differ only in their path.
  EXPECT_EQ(cmd().call("links"),
            R"({"ok":[{"path":"/personal/local/Projects","kind":"folder","target":")" + first().string() +
                R"j("},{"path":"/personal/local/Projects (2)","kind":"folder","target":")j" + second().string() +
                R"("},{"path":"/personal/chrome/this computer","kind":"browser","target":"Chrome"},)"
                R"j({"path":"/personal/chrome/this computer (2)","kind":"browser","target":"Chrome"}]})j");
  EXPECT_EQ(activity(), (std::vector<std::string>{"connect Connected Projects", "connect Connected Projects (2)",
                                                  "connect Connected this computer", "connect Connected this computer (2)"}));
}

TEST_F(Links, UnlinkTakesALinksDrivePathInAnyCase) {
  ASSERT_EQ(link_folder(first()), R"({"ok":"/personal/local/Projects"})");
  ASSERT_EQ(cmd().call("link_browser", R"({"browser":"chrome","vault":"personal"})"), R"({"ok":"/personal/chrome/this computer"})");
  // One path stops above the link and the other goes below it. Neither is taken for the link
  // itself, even though the second begins with its path.
  for (const char* path : {"/personal/local", "/personal/local/projects/more"})
    EXPECT_EQ(cmd().call("unlink", std::string(R"({"path":")") + path + R"("})"), R"({"error":"that isn't a link"})") << path;
  EXPECT_EQ(cmd().call("unlink", R"({"path":"/personal/local/projects"})"), R"({"ok":null})");
  EXPECT_EQ(cmd().call("unlink", R"({"path":"/personal/chrome/This Computer"})"), R"({"ok":null})");
  // The path still has the form of a link, so the error differs from the one above: it says no
  // such link is left, quoting the name as typed.
  EXPECT_EQ(cmd().call("unlink", R"({"path":"/personal/local/projects"})"),
            R"({"error":"not found: no link called \"projects\" in personal"})");
  EXPECT_EQ(cmd().call("links"), R"({"ok":[]})");
  // The folder itself stays.
  EXPECT_TRUE(fs::is_directory(first()));
  // The entry keeps the letter case that was typed, not the link's own. It is still the last one
  // although another unlink followed, because that one failed and recorded nothing.
  EXPECT_EQ(activity().back(), "disconnect Disconnected /personal/chrome/This Computer");
}

}  // namespace
}  // namespace pemrik_desktop::testing
