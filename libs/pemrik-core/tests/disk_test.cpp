/*
 * Checks how drive paths are matched to real files, how folder listings are kept and renewed, and
 * how a walk goes through a folder. The tests work on a real temporary drive and change it
 * directly through the file system, so the code under test learns of a change only by looking at
 * the disk again. Throughout, symbolic links are neither resolved nor entered, even when one
 * replaces a folder that was already looked at.
 */
#include "pemrik_core/disk.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace pemrik_core::disk {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

// Dereferences the parse result unchecked, so pass only literals that are valid drive paths.
VPath path(std::string_view text) { return *vpath::parse(text); }

// The same answers whether the call holds the drive's folder (where a path spelled as on
// disk is opened in one step) or not.
TEST_F(DriveTest, ResolveFindsTheSpellingOnDisk) {
  testing::write_file(root() / "personal/notes.md", "x");
  testing::write_file(root() / "personal/deep/er/note.md", "x");
  // Two names that differ only in case need a case-sensitive file system. The exact spelling wins;
  // a third one such as NOTES.md may give either file.
  testing::write_file(root() / "both/Notes.md", "x");
  testing::write_file(root() / "both/notes.md", "x");
  // One link in each position: as the vault, as a folder in the middle and as the file at the end.
  // All point inside the drive and are refused all the same.
  fs::create_symlink(root() / "personal", root() / "linkvault");
  fs::create_symlink(root() / "personal/deep", root() / "personal/linkdeep");
  fs::create_symlink(root() / "personal/notes.md", root() / "personal/deep/link.md");
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "root held" : "root not held");
    std::optional<files::HeldRoot> holding;
    // The optional keeps the folder held until this round of the loop ends.
    if (held) holding.emplace(root());
    EXPECT_EQ(resolve(drive().disk(), path("/Personal/Notes.MD")), path("/personal/notes.md"));
    EXPECT_EQ(resolve(drive().disk(), path("/personal/Deep/er/NOTE.md")), path("/personal/deep/er/note.md"));
    EXPECT_EQ(resolve(drive().disk(), path("/personal/deep/er/note.md")), path("/personal/deep/er/note.md"));
    EXPECT_EQ(resolve(drive().disk(), path("/both/notes.md")), path("/both/notes.md"));
    const auto either = resolve(drive().disk(), path("/both/NOTES.md"));
    ASSERT_TRUE(either);
    EXPECT_TRUE(*either == path("/both/notes.md") || *either == path("/both/Notes.md"));
    EXPECT_EQ(resolve(drive().disk(), path("/linkvault/notes.md")), std::nullopt);
    EXPECT_EQ(resolve(drive().disk(), path("/personal/linkdeep/er/note.md")), std::nullopt);
    EXPECT_EQ(resolve(drive().disk(), path("/personal/deep/link.md")), std::nullopt);
    EXPECT_EQ(resolve(drive().disk(), path("/personal/notes.md/x")), std::nullopt);
    EXPECT_EQ(resolve(drive().disk(), path("/personal/missing.md")), std::nullopt);
    // The empty path stands for the root and resolves to itself, not to nothing.
    EXPECT_EQ(resolve(drive().disk(), VPath{}), VPath{});
    const auto found = resolve_with_metadata(drive().disk(), path("/personal/deep/er/note.md"));
    ASSERT_TRUE(found && found->metadata);
    EXPECT_TRUE(found->metadata->is_file());
    EXPECT_EQ(found->metadata->size, 1u);
  }
  // The name is asked for with e and a combining accent (U+0301), while the folder is made with
  // the single letter U+00E9. The lookup matches across both forms and across case, and returns
  // the spelling on disk. The earlier miss must not be remembered.
  EXPECT_EQ(resolve(drive().disk(), path("/Cafe\u0301")), std::nullopt);
  fs::create_directories(root() / "Caf\u00e9");
  EXPECT_EQ(resolve(drive().disk(), path("/cafe\u0301")), path("/Caf\u00e9"));
}

TEST_F(DriveTest, KeptFolderListingsShowEveryChangeOfTheirEntries) {
  const fs::path folder = root() / "personal/kept";
  testing::write_file(folder / "a.md", "a");
  // Takes fresh metadata on each call, as a caller would, and sorts because a listing has no
  // promised order. The folder must exist, since the metadata is dereferenced unchecked.
  const auto names = [&] {
    std::vector<std::string> out;
    const auto entries = folder_entries(folder, *Metadata::of(folder));
    if (!entries) return out;
    for (const auto& entry : *entries) out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  using Names = std::vector<std::string>;
  // Only the listing of a folder left alone a while is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto first = folder_entries(folder, *Metadata::of(folder));
  // The same address means that the kept listing was returned and not an equal new one. Holding
  // first keeps that memory in use, so a new listing could not land on it by chance.
  EXPECT_EQ(folder_entries(folder, *Metadata::of(folder)).get(), first.get());
  EXPECT_EQ(resolve(drive().disk(), path("/personal/kept/A.md")), path("/personal/kept/a.md"));
  testing::write_file(folder / "b.md", "b");
  EXPECT_EQ(names(), (Names{"a.md", "b.md"}));
  EXPECT_EQ(resolve(drive().disk(), path("/personal/kept/B.md")), path("/personal/kept/b.md"));
  // A rename leaves the number of entries at two, so a count alone would not reveal this change.
  fs::rename(folder / "a.md", folder / "c.md");
  EXPECT_EQ(names(), (Names{"b.md", "c.md"}));
  EXPECT_EQ(resolve(drive().disk(), path("/personal/kept/a.md")), std::nullopt);
  fs::remove(folder / "b.md");
  EXPECT_EQ(names(), (Names{"c.md"}));
  // Another folder put in place of it under the same name.
  fs::rename(folder, root() / "personal/old");
  // Makes a new folder at the old path; c.md now lives only under personal/old and must not be
  // found here.
  testing::write_file(folder / "x.md", "x");
  EXPECT_EQ(names(), (Names{"x.md"}));
  EXPECT_EQ(resolve(drive().disk(), path("/personal/kept/c.md")), std::nullopt);
  fs::remove_all(folder);
  EXPECT_EQ(resolve(drive().disk(), path("/personal/kept/x.md")), std::nullopt);
}

TEST_F(DriveTest, PlainWalkSkipsWhatIsNoDriveItemAndCanLeaveAFolderOut) {
  testing::write_file(root() / "v/.hidden", "x");
  testing::write_file(root() / "v/a/1.md", "x");
  testing::write_file(root() / "v/b/2.md", "x");
  testing::write_file(root() / "v/c.md", "x");
  fs::create_symlink(root() / "v/a", root() / "v/link");
  Walk walk(drive().disk(), path("/v"));
  std::vector<std::string> seen;
  while (auto item = walk.next()) {
    seen.push_back(item->path.str() + " " + std::to_string(walk.depth()));
    // Has to come before the following next(), which would otherwise go into the folder and return
    // 1.md.
    if (item->path.name() == "a") walk.skip_folder();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/v/a 1", "/v/b 1", "/v/b/2.md 2", "/v/c.md 1"}));
}

// A folder swapped for a link (to outside the drive) after the walk or the resolution saw
// it is not entered: what is listed and looked at is the folder that was checked.
TEST_F(DriveTest, FoldersSwappedForLinksAreNotFollowed) {
  // Lies beside the drive's root and not below it, so the test removes it itself at the end.
  const fs::path outside = root().parent_path() / (root().filename().string() + "-outside");
  testing::write_file(outside / "secret.md", "x");
  testing::write_file(root() / "v/a/1.md", "x");
  testing::write_file(root() / "v/b/2.md", "x");
  const auto swap = [&](const fs::path& folder) {
    // The real folder moves to a hidden name, which the walk skips, so its files cannot turn up
    // from there.
    fs::rename(folder, root() / "v/.moved");
    fs::create_symlink(outside, folder);
  };
  Walk walk(drive().disk(), path("/v"));
  std::vector<std::string> seen;
  while (auto item = walk.next()) {
    seen.push_back(item->path.str());
    // Swaps the folder after the walk has returned it and before the walk goes into it. Neither
    // secret.md nor 1.md may appear, and the walk still carries on with b.
    if (item->path.name() == "a") swap(item->real);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/v/a", "/v/b", "/v/b/2.md"}));

  // Taken before the swap, so folder_entries can tell that the path no longer leads to the folder
  // that was checked.
  const auto seen_folder = Metadata::of(root() / "v/b");
  ASSERT_TRUE(seen_folder);
  fs::rename(root() / "v/b", root() / "v/.moved-b");
  fs::create_symlink(outside, root() / "v/b");
  EXPECT_EQ(folder_entries(root() / "v/b", *seen_folder), nullptr);
  EXPECT_EQ(resolve(drive().disk(), path("/v/b/secret.md")), std::nullopt);
  EXPECT_FALSE(metadata(drive().disk(), root() / "v/b/secret.md"));
  EXPECT_FALSE(read_start(drive().disk(), root() / "v/b/secret.md", 10));
  {
    // Repeats the checks with the root held, where an exactly spelled path is opened in one step
    // and a link in the middle must be refused there too.
    files::HeldRoot held(root());
    EXPECT_EQ(resolve(drive().disk(), path("/v/b/secret.md")), std::nullopt);
    EXPECT_FALSE(read_start(drive().disk(), root() / "v/b/secret.md", 10));
  }
  fs::remove_all(outside);
}

}  // namespace
}  // namespace pemrik_core::disk
