/*
 * Exercises walk_linked on a real folder that a fake LiveSource presents as a mount at
 * /work/local/Code. The source can be walked in two ways: walk_all hands over the whole tree at
 * once, or it returns nullopt and the items have to come from list, stat and local_folder. Public
 * fields on the source switch disk paths and failures on and off between walks. Each test turns
 * the returned items into sorted text lines and compares them whole, together with the warnings
 * left in the caller's vector.
 */
#include "pemrik_core/walk/walk_linked.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pemrik_core::walk {
namespace {

using testing::TempFolder;
using testing::write_file;

// Takes the value out without a check, so pass only texts that parse as drive paths.
VPath at(std::string_view text) { return *vpath::parse(text); }

// A linked folder on this computer: `walks` sources walk themselves; the others only list, and
// give a path on this computer only for the folders in `local`.
class FolderSource : public live::LiveSource {
public:
  FolderSource(std::filesystem::path root, bool walks) : root_(std::move(root)), walks_(walks) {}
  // Compared whole with live::joined of the asked path: "src/deep" gives that folder a disk path,
  // but neither src nor anything below src/deep.
  std::vector<std::string> local{""};
  std::vector<std::string> unlistable;
  // Makes stat fail for the root alone; list and local_folder go on answering.
  bool root_unreachable = false;

  std::string name() const override { return "folder"; }
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override {
    if (std::find(unlistable.begin(), unlistable.end(), live::joined(folder)) != unlistable.end())
      return fail(error::Live{"permission denied"});
    // directory_iterator gives names in no fixed order; the map keyed by name makes a listing come
    // out in name order.
    std::map<std::string, live::LiveEntry> sorted;
    for (const auto& item : std::filesystem::directory_iterator(real(folder))) {
      const std::string name = item.path().filename().string();
      // A folder carries no size and no time; a file has its real size but a fixed time.
      sorted[name] = item.is_directory() ? live::LiveEntry{name, false, {}, {}}
                                         : live::LiveEntry::file(name, item.file_size(), "2024-01-01T00:00:00Z");
    }
    std::vector<live::LiveEntry> out;
    for (auto& [name, entry] : sorted) out.push_back(entry);
    return out;
  }
  Result<live::LiveDoc> read(const live::Names&) const override { return live::LiveDoc{}; }
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override { return std::vector<live::LiveHit>{}; }
  Result<live::LiveEntry> stat(const live::Names& path) const override {
    if (path.empty() && root_unreachable) return fail(error::Live{"the folder is gone"});
    return LiveSource::stat(path);
  }
  // A folder without a path here can still be listed, which is how a walk passes through src to
  // reach src/deep.
  std::optional<std::filesystem::path> local_folder(const live::Names& path) const override {
    if (std::find(local.begin(), local.end(), live::joined(path)) == local.end()) return std::nullopt;
    return real(path);
  }
  std::optional<std::vector<std::string>> walk_all(const live::WalkVisitor& visit, bool) const override {
    if (!walks_) return std::nullopt;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
      live::Names names;
      // One name per path part: src/deep/c.txt below the root becomes {"src", "deep", "c.txt"}.
      for (const auto& part : std::filesystem::relative(item.path(), root_)) names.push_back(part.string());
      // The visitor is told no size and no time, so walk_linked has to find those of the items
      // itself.
      visit(names, item.path(), item.is_directory());
    }
    return std::vector<std::string>{"/work/local/Code/locked: not readable"};
  }

private:
  std::filesystem::path real(const live::Names& names) const {
    std::filesystem::path out = root_;
    for (const auto& name : names) out /= name;
    return out;
  }
  std::filesystem::path root_;
  bool walks_;
};

class WalkLinkedTest : public ::testing::Test {
protected:
  void SetUp() override {
    write_file(folder_.path() / "a.txt", "aaa");
    write_file(folder_.path() / "src/b.txt", "bb");
    write_file(folder_.path() / "src/deep/c.txt", "c");
  }
  static std::vector<std::string> shown(const std::vector<LinkedItem>& items) {
    std::vector<std::string> out;
    // A folder that came with a size gets " sized" added, which no expected line has, so the
    // comparison fails. A file without a size shows as 0, which none of the files here has.
    for (const auto& item : items)
      out.push_back(item.path.str() + (item.entry.is_file ? " file " + std::to_string(item.entry.size.value_or(0)) : " folder") +
                    (item.entry.size && !item.entry.is_file ? " sized" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }
  TempFolder folder_;
};

TEST_F(WalkLinkedTest, ASourceThatWalksByItselfGivesFoldersAndFilesWithSizesOnlyForFiles) {
  const live::Mount mount{at("/work/local/Code"), std::make_shared<FolderSource>(folder_.path(), true)};
  std::vector<std::string> warnings;
  auto items = walk_linked(mount, warnings);
  ASSERT_TRUE(items) << items.error().message();
  // The mount's own folder is not among the items here, while the walk by listing in the next test
  // does give it.
  EXPECT_EQ(shown(*items), (std::vector<std::string>{"/work/local/Code/a.txt file 3", "/work/local/Code/src folder",
                                                     "/work/local/Code/src/b.txt file 2",
                                                     "/work/local/Code/src/deep folder",
                                                     "/work/local/Code/src/deep/c.txt file 1"}));
  for (const auto& item : *items) {
    EXPECT_TRUE(item.entry.modified.has_value());
    EXPECT_EQ(item.entry.name, item.path.name());
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"/work/local/Code/locked: not readable"}));
}

TEST_F(WalkLinkedTest, AListingOnlySourceGivesFilesOnlyOfFoldersWithAPathOnThisMac) {
  // The test keeps its own pointer to the source, so the fields changed below take effect in the
  // mount that already holds it.
  auto source = std::make_shared<FolderSource>(folder_.path(), false);
  source->local = {"", "src/deep"};
  const live::Mount mount{at("/work/local/Code"), source};
  std::vector<std::string> warnings;
  auto items = walk_linked(mount, warnings);
  ASSERT_TRUE(items) << items.error().message();
  // src has no path on this computer: its sub-folder is walked, its own file is not listed.
  EXPECT_EQ(shown(*items), (std::vector<std::string>{"/work/local/Code folder", "/work/local/Code/a.txt file 3",
                                                     "/work/local/Code/src/deep folder",
                                                     "/work/local/Code/src/deep/c.txt file 1"}));
  EXPECT_TRUE(warnings.empty());

  // A folder below the root that cannot be listed only adds a warning; the root fails the walk.
  source->unlistable = {"src"};
  items = walk_linked(mount, warnings);
  ASSERT_TRUE(items);
  // src/deep is gone too, although it has a disk path: listing src was the way to reach it.
  EXPECT_EQ(shown(*items), (std::vector<std::string>{"/work/local/Code folder", "/work/local/Code/a.txt file 3"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{"/work/local/Code/src: permission denied"}));
  source->unlistable = {""};
  EXPECT_FALSE(walk_linked(mount, warnings));
  // With listing working again, stat is the one call that fails, so the message checked below must
  // be the one from stat.
  source->unlistable.clear();
  source->root_unreachable = true;
  auto gone = walk_linked(mount, warnings);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "the folder is gone");
}

}  // namespace
}  // namespace pemrik_core::walk
