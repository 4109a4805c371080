// Copy paths become real paths only through `restore_path`.
#include "pemrik_core/cloud_store/links.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pemrik_core::cloud_store {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::TempFolder;

// The table pairs a path from a copy with the exact message it must be refused with. An accepted
// path must come back as the root joined with the very same text.
TEST(RestorePath, CopyPathsAreCheckedBeforeTheyBecomeRealPaths) {
  TempFolder folder;
  const fs::path root = folder.path();
  struct Case {
    std::string path;
    std::string refusal;  // empty: accepted
  };
  // Taken from the path parser itself, so this row proves that `restore_path` passes the parser's
  // own message on instead of wording one.
  const std::string dot_name = vpath::parse("personal/./a").error().message();
  // Near misses sit beside accepted names. Under `.pemrik/state`, `anything` passes but `sub/x`
  // and `x.lock` do not, and `text-versions` passes while `text-version` is refused. A doubled
  // slash gets a different message in the private folder than in a vault.
  const std::vector<Case> cases = {
      {"personal/notes/a.md", ""},
      {"personal/Cafe\xCC\x81.md", ""},  // kept in the form it was written
      {".pemrik/text/personal/a.md.txt", ""},
      {".pemrik/state/anything", ""},
      {".pemrik/state/text-versions", ""},
      {".pemrik/chats/c.json", ""},
      {".pemrik/previews/p.jpg", ""},
      {".pemrik/index/photos.sqlite", ""},
      {".pemrik/index/faces.sqlite", ""},
      {".pemrik/config.toml", ""},
      {".pemrik/removed.json", ""},
      {".pemrik/activity.jsonl", ""},
      {".pemrik/modes.json", ""},
      {"personal//a.md", std::string(kInvalidCopyPath)},
      {"/personal/a.md", std::string(kInvalidCopyPath)},
      {"personal/a.md/", std::string(kInvalidCopyPath)},
      {"", std::string(kInvalidCopyPath)},
      {"/", std::string(kInvalidCopyPath)},
      {"personal/./a", dot_name},
      {"../x", vpath::parse("../x").error().message()},
      {".pemrik", vpath::parse(".pemrik").error().message()},
      {".pemrik//config.toml", std::string(kInvalidPrivatePath)},
      {".pemrik/cloud.json", std::string(kUnsupportedPrivate)},
      {".pemrik/device.json", std::string(kUnsupportedPrivate)},
      {".pemrik/evicted.json", std::string(kUnsupportedPrivate)},
      {".pemrik/state/sub/x", std::string(kUnsupportedPrivate)},
      {".pemrik/state/x.lock", std::string(kUnsupportedPrivate)},
      {".pemrik/state/text-version", std::string(kUnsupportedPrivate)},
      {".pemrik/text/a.md", std::string(kUnsupportedPrivate)},
      {".pemrik/text.txt", std::string(kUnsupportedPrivate)},
      {".pemrik/index/other.sqlite", std::string(kUnsupportedPrivate)},
      {".pemrik/", std::string(kUnsupportedPrivate)},
  };
  for (const auto& c : cases) {
    auto real = restore_path(root, c.path);
    if (c.refusal.empty()) {
      // An assertion that stops the test, because the next check dereferences the result. The
      // streamed `real.error()` is evaluated only on failure.
      ASSERT_TRUE(real) << c.path << ": " << real.error().message();
      // Paths compare by their text, so composing the separate accent in the `Cafe` row into one
      // letter would fail here.
      EXPECT_EQ(*real, root / c.path) << c.path;
    } else {
      ASSERT_FALSE(real) << c.path;
      EXPECT_EQ(real.error().message(), c.refusal) << c.path;
    }
  }
}

TEST(RestorePath, ALinkOnTheWayIsRefused) {
  TempFolder folder;
  fs::create_directories(folder.path() / "elsewhere");
  fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "personal");
  // The link leads to a folder within the same root and is still refused: being a link is enough,
  // wherever it points.
  EXPECT_EQ(restore_path(folder.path(), "personal/a.md").error().message(), kThroughLinks);
  // Neither `work` nor `work/new` exists yet, and that is accepted, since a restore may have to
  // make them.
  EXPECT_TRUE(restore_path(folder.path(), "work/new/a.md"));
}

// A file read for a copy is opened from the root: a folder or the file itself swapped for a
// link is refused rather than read, whatever the link points at.
TEST(OpenInside, ReadsOnlyFilesReachedWithoutLinks) {
  TempFolder folder;
  const fs::path root = folder.path() / "drive";
  fs::create_directories(root / "personal");
  fs::create_directories(folder.path() / "outside");
  testing::write_file(root / "personal" / "a.md", "mine");
  testing::write_file(folder.path() / "outside" / "a.md", "LEAK");
  fs::create_directory_symlink(folder.path() / "outside", root / "linked");
  fs::create_symlink(folder.path() / "outside" / "a.md", root / "personal" / "b.md");

  auto mine = open_inside(root, root / "personal" / "a.md");
  ASSERT_TRUE(mine);
  char buffer[8] = {};
  // The buffer is larger than the file, so a count of 4 means the read ended with the file's four
  // bytes.
  EXPECT_EQ(::read(mine->get(), buffer, sizeof buffer), 4);
  // One path has a link as a folder on the way, the other ends in a link. Both must give the same
  // refusal.
  for (const fs::path& through : {root / "linked" / "a.md", root / "personal" / "b.md"})
    EXPECT_EQ(open_inside(root, through).error().message(), kThroughLinks) << through;
  // A missing file fails as well, but its message is not fixed here.
  EXPECT_FALSE(open_inside(root, root / "personal" / "gone.md"));
}

}  // namespace
}  // namespace pemrik_core::cloud_store
