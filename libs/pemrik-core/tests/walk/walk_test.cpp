/*
 * Checks which entries a drive walk yields for the owner and for an app, and two helpers beside
 * it: the text of a local time and the MIME type of a file. The walk tests write files under the
 * drive's root, walk a folder with one kind of Access and compare the drive paths, order included.
 * An app's rights come from allow and deny lists that the fixture builds. The time test changes
 * the time zone of the whole process and puts it back at its end.
 */
#include "pemrik_core/walk/walk.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace pemrik_core::walk {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

VPath path(std::string_view text) { return *vpath::parse(text); }

class WalkTest : public DriveTest {
protected:
  // Keeps the paths in the order the walk gave them, unsorted, so that a comparison also checks
  // the order.
  std::vector<std::string> walked(const Access& access, std::string_view folder) {
    std::vector<std::string> out;
    for (const auto& item : walk(drive(), access, path(folder))) out.push_back(item.path.str());
    return out;
  }
  Access app(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    access::AppRights rights{"scout", "Scout", {}, {}};
    for (auto& text : allow) rights.allow.push_back(path(text));
    for (auto& text : deny) rights.deny.push_back(path(text));
    return Access::of_app(rights);
  }
};

TEST_F(WalkTest, SkipsHiddenNamesLinksAndNamesThatAreNoDrivePaths) {
  testing::write_file(root() / "work/.DS_Store", "x");
  testing::write_file(root() / "work/.cache/a", "x");
  testing::write_file(root() / "work/notes.md", "x");
  // inside.md has a valid name of its own but goes missing with its folder, whose name cannot be
  // part of a drive path.
  testing::write_file(root() / "work/odd:name/inside.md", "x");
  testing::write_file(root() / "outside/secret.md", "x");
  // Both links point at things that exist, so they are left out for being links, not for being
  // broken.
  fs::create_symlink(root() / "outside", root() / "work/linked");
  fs::create_symlink(root() / "work/notes.md", root() / "work/link.md");
  EXPECT_EQ(walked(Access::owner(), "/work"), std::vector<std::string>{"/work/notes.md"});
  for (const auto& name : walked(Access::owner(), "/")) EXPECT_FALSE(name.starts_with("/.pemrik")) << name;
}

TEST_F(WalkTest, GoesDepthFirstInByteOrder) {
  testing::write_file(root() / "v/b/1.md", "x");
  testing::write_file(root() / "v/B/2.md", "x");
  testing::write_file(root() / "v/a", "x");
  // 'B' is 0x42, 'a' 0x61 and 'b' 0x62, so B comes before a, and a before b. A folder stands right
  // before its contents, and the walked folder itself is not listed. The disk must tell b from B,
  // or the two would be one folder.
  EXPECT_EQ(walked(Access::owner(), "/v"), (std::vector<std::string>{"/v/B", "/v/B/2.md", "/v/a", "/v/b", "/v/b/1.md"}));
}

TEST_F(WalkTest, ShowsAnAppOnlyItsAllowedPlacesAndPrunesDeniedSpellings) {
  testing::write_file(root() / "work/projects/plan.md", "x");
  testing::write_file(root() / "work/projects/Private/a.md", "x");
  testing::write_file(root() / "work/projects/private/b.md", "x");
  testing::write_file(root() / "work/other/c.md", "x");
  testing::write_file(root() / "home/d.md", "x");
  // /work is shown because it leads to the allowed folder, but its other child is not. The denied
  // spelling PRIVATE exists nowhere on disk and still hides both Private and private.
  EXPECT_EQ(walked(app({"/work/projects"}, {"/work/projects/PRIVATE"}), "/"),
            (std::vector<std::string>{"/work", "/work/projects", "/work/projects/plan.md"}));
}

TEST_F(WalkTest, ExcludedFoldersAreHiddenFromAppsButNotFromTheOwner) {
  testing::write_file(root() / "work/secret/a.md", "x");
  testing::write_file(root() / "work/b.md", "x");
  // The app below may see all of /work, so the mode is the one thing that can hide the folder from
  // it.
  ASSERT_TRUE(tools::set_mode(drive(), "/work/secret", modes::Mode::Excluded));
  EXPECT_EQ(walked(app({"/work"}), "/work"), std::vector<std::string>{"/work/b.md"});
  EXPECT_EQ(walked(Access::owner(), "/work"),
            (std::vector<std::string>{"/work/b.md", "/work/secret", "/work/secret/a.md"}));
}

// Listing rows and details give modification times in local time with a numeric offset.
TEST(LocalTimeText, WholeSecondsInLocalTimeWithTheOffset) {
  const char* before = std::getenv("TZ");
  // Copied into a string because the setenv calls below may change or free the text that getenv
  // pointed to.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  };
  // 1'778'587'200 is 12:00:00 UTC on 2026-05-12: Kolkata adds 5:30 and gives 17:30, St. John's
  // takes off 2:30 in summer and gives 09:30. In winter it takes off 3:30, so midnight UTC on 1
  // January falls on the evening before, in the old year. The last two rows step over the end of
  // year 9999, where the year grows to five digits.
  for (const auto& c : {Case{"UTC", 0, "1970-01-01T00:00:00+00:00"},
                        Case{"UTC", 1'778'587'199, "2026-05-12T11:59:59+00:00"},
                        Case{"Asia/Kolkata", 1'778'587'200, "2026-05-12T17:30:00+05:30"},
                        Case{"America/St_Johns", 1'778'587'200, "2026-05-12T09:30:00-02:30"},
                        Case{"America/St_Johns", 1'767'225'600, "2025-12-31T20:30:00-03:30"},
                        Case{"UTC", 253'402'300'799, "9999-12-31T23:59:59+00:00"},
                        Case{"UTC", 253'402'300'800, "10000-01-01T00:00:00+00:00"}}) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(calendar::local_time_text(c.seconds), c.text) << c.zone << " " << c.seconds;
  }
  // Later tests in this process would otherwise run in the last zone of the table. A variable that
  // was not set is removed again, as no saved text stands for that state.
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(WalkTest, MimeTypesByExtensionThenByContent) {
  testing::write_file(root() / "notes.unknown", "plain words");
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end.
  testing::write_file(root() / "blob.unknown", std::string("\0\1\2", 3));
  testing::write_file(root() / ".bashrc", "export A=1");
  // No such file is written, so the type comes from the extension alone, whatever its case.
  EXPECT_EQ(mime_type(root() / "Report.PDF"), "application/pdf");
  EXPECT_EQ(mime_type(root() / "notes.unknown"), "text/plain");
  EXPECT_EQ(mime_type(root() / "blob.unknown"), "application/octet-stream");
  // The leading dot starts the name, not an extension, so the content decides.
  EXPECT_EQ(mime_type(root() / ".bashrc"), "text/plain");
}

}  // namespace
}  // namespace pemrik_core::walk
