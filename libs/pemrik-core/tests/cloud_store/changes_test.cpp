// Change logs of several computers merge into one drive with conflict copies.
#include "pemrik_core/cloud_store/changes.hpp"

#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pemrik_core::cloud_store {
namespace {

using Clock = std::map<std::string, std::uint64_t>;

// Size and hash come from the content, so two calls with the same content give equal hashes. The
// time is in seconds, unlike that of change().
SavedFile file(std::string path, std::string content, std::int64_t modified = 100) {
  return SavedFile{std::move(path), content.size(), modified, hash::sha256_hex(content), false, {}, false};
}

// The time is in nanoseconds, and an empty saved stands for a removal. The clock says which
// changes this one knew of.
Change change(Clock clock, std::int64_t at, std::string device, std::optional<SavedFile> saved) {
  return Change{std::move(clock), at, std::move(device), std::move(saved)};
}

// The file list starts empty and render_changes fills it from the log. EXPECT_TRUE is used since
// an ASSERT macro cannot stand in a function that returns a value.
Manifest with(ChangeLog log, std::string synced = "2026-01-01T00:00:00+00:00") {
  Manifest manifest{3, std::move(synced), {}, std::move(log)};
  EXPECT_TRUE(render_changes(manifest));
  return manifest;
}

std::vector<std::string> paths_of(const Manifest& manifest) {
  std::vector<std::string> out;
  for (const auto& f : manifest.files) out.push_back(f.path + (f.directory ? "/" : ""));
  return out;
}

// The reference points into the manifest, which must outlive it. A missing path records a failure
// and returns an empty entry, so the caller's next check still has something to read.
const SavedFile& at_path(const Manifest& manifest, std::string_view path) {
  for (const auto& f : manifest.files)
    if (f.path == path) return f;
  static const SavedFile none;
  ADD_FAILURE() << "no file at " << path;
  return none;
}

TEST(VersionVectors, AChangeDominatesWhatItKnew) {
  struct Case {
    Clock a, b;
    bool a_over_b, b_over_a;
  };
  // A clock dominates when none of its counters is below the other's, with a missing counter taken
  // as 0. Thus {A:1, B:2} covers {A:1}, equal clocks cover each other, and {A:1} and {B:1} cover
  // neither way, which makes them concurrent.
  const std::vector<Case> cases = {
      {{{"A", 1}}, {}, true, false},
      {{}, {}, true, true},
      {{{"A", 1}, {"B", 2}}, {{"A", 1}}, true, false},
      {{{"A", 1}}, {{"B", 1}}, false, false},
      {{{"A", 2}}, {{"A", 2}}, true, true},
      {{{"A", 2}, {"B", 0}}, {{"A", 2}}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dominates(change(c.a, 0, "x", {}), change(c.b, 0, "x", {})), c.a_over_b);
    EXPECT_EQ(dominates(change(c.b, 0, "x", {}), change(c.a, 0, "x", {})), c.b_over_a);
  }
}

TEST(SeededChanges, AnOlderManifestGetsOneChangePerFile) {
  // The second time is the largest int64. Turning it into nanoseconds would overflow, so the
  // result is expected to stay at that maximum.
  Manifest old{2, "s", {file("personal/a.md", "a", 7), file("personal/b.md", "b", std::numeric_limits<std::int64_t>::max())}, {}};
  seed_changes(old);
  EXPECT_EQ(old.version, 3u);
  ASSERT_EQ(old.changes.size(), 2u);
  const Change& a = old.changes.at("personal/a.md").at(0);
  // 7 seconds become 7'000'000'000 nanoseconds. The clock is empty, so a change with a counter
  // above zero replaces the seeded one.
  EXPECT_EQ(a, change({}, 7'000'000'000, "another computer", old.files[0]));
  EXPECT_EQ(old.changes.at("personal/b.md").at(0).at, std::numeric_limits<std::int64_t>::max());
  Manifest again = old;
  seed_changes(again);
  EXPECT_EQ(again, old);
}

TEST(ConflictNames, CopiesSitBesideTheFileOrInTheStateFolder) {
  struct Case {
    std::string path, device, suffix, expected;
  };
  // The conflict text goes before the last extension only, so a.tar.gz gives "a.tar (conflict from
  // M).gz", and a suffix follows the bracket. Copies of .pemrik/config.toml and of the index file
  // go to .pemrik/state, while a chat keeps its copy beside it. In device names "/" and ":" become
  // spaces, and 60 characters are cut to 48.
  const std::vector<Case> cases = {
      {"notes/plan.md", "Mac Studio", "", "notes/plan (conflict from Mac Studio).md"},
      {".pemrik/config.toml", "Mac Studio", "", ".pemrik/state/config (conflict from Mac Studio).toml"},
      {".pemrik/index/photos.sqlite", "Mac Studio", "", ".pemrik/state/photos (conflict from Mac Studio).sqlite"},
      {".pemrik/chats/c.json", "M", "", ".pemrik/chats/c (conflict from M).json"},
      {"notes/README", "M", " 0123456789ab", "notes/README (conflict from M) 0123456789ab"},
      {"notes/a.tar.gz", "M", "", "notes/a.tar (conflict from M).gz"},
      {"notes/x.md", "A/B:C", "", "notes/x (conflict from A B C).md"},
      {"notes/x.md", std::string(60, 'd'), "", "notes/x (conflict from " + std::string(48, 'd') + ").md"},
  };
  for (const auto& c : cases) {
    auto name = conflict_path(c.path, c.device, c.suffix);
    ASSERT_TRUE(name) << c.path << ": " << name.error().message();
    EXPECT_EQ(*name, c.expected);
  }
  EXPECT_FALSE(conflict_path("notes/../x", "M", ""));
}

// Two computers change one path without knowing of each other.
TEST(Merge, ConcurrentChangesKeepTheLatestAndCopyTheRest) {
  const std::string path = "personal/plan.md";
  struct Case {
    std::string name;
    std::optional<std::string> first;  // content, none for a removal
    std::int64_t first_at;
    std::optional<std::string> second;
    std::int64_t second_at;
    std::vector<std::string> paths;
    std::string at_path;  // content left at the path, if any
  };
  const std::string copy_of_first = "personal/plan (conflict from Mac A).md";
  const std::string copy_of_second = "personal/plan (conflict from Mac B).md";
  // The paths are in sorted order: the copy precedes plan.md because a space sorts before a dot. A
  // removal can win the path but leaves no copy when it loses, and when nothing is left even the
  // folder entry goes.
  const std::vector<Case> cases = {
      {"later edit wins", "one", 1, "two", 2, {"personal/", copy_of_first, path}, "two"},
      {"earlier edit loses", "one", 3, "two", 2, {"personal/", copy_of_second, path}, "one"},
      {"same content, no copy", "same", 1, "same", 2, {"personal/", path}, "same"},
      {"removal after edit", "one", 1, std::nullopt, 2, {"personal/", copy_of_first}, ""},
      {"edit after removal", std::nullopt, 1, "two", 2, {"personal/", path}, "two"},
      {"two removals", std::nullopt, 1, std::nullopt, 2, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = [&](const std::optional<std::string>& content) {
      return content ? std::optional<SavedFile>(file(path, *content)) : std::nullopt;
    };
    // Neither {A:1} nor {B:1} covers the other, so the times decide. The merged manifest takes the
    // later of the two synced stamps.
    Manifest a = with({{path, {change({{"A", 1}}, c.first_at, "Mac A", saved(c.first))}}}, "2026-01-01T00:00:01+00:00");
    Manifest b = with({{path, {change({{"B", 1}}, c.second_at, "Mac B", saved(c.second))}}}, "2026-01-01T00:00:02+00:00");
    auto merged = merge(a, b);
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(paths_of(*merged), c.paths);
    EXPECT_EQ(merged->synced, "2026-01-01T00:00:02+00:00");
    if (!c.at_path.empty()) {
      EXPECT_EQ(at_path(*merged, path).hash, hash::sha256_hex(c.at_path));
    }
    // Either order, and merging the result with itself, gives the same drive.
    auto other_way = merge(b, a);
    ASSERT_TRUE(other_way);
    EXPECT_EQ(paths_of(*other_way), c.paths);
    // Syncs repeat, so merging a result with itself must add neither changes nor copies.
    auto twice = merge(*merged, *merged);
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, *merged);
  }
}

TEST(Merge, AChangeThatKnewAnotherReplacesIt) {
  const std::string path = "personal/a.md";
  Manifest old = with({{path, {change({{"A", 1}}, 5, "Mac A", file(path, "old"))}}});
  // The newer change carries the earlier time, 1 against 5, and still wins, because its clock
  // {A:1, B:1} covers {A:1}. Times count only between concurrent changes.
  Manifest newer = with({{path, {change({{"A", 1}, {"B", 1}}, 1, "Mac B", file(path, "new"))}}});
  for (auto merged : {merge(old, newer), merge(newer, old)}) {
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->changes.at(path).size(), 1u);
    EXPECT_EQ(merged->changes.at(path)[0].device, "Mac B");
    EXPECT_EQ(paths_of(*merged), (std::vector<std::string>{"personal/", path}));
  }
}

TEST(Merge, TwoCopiesThatNeedOneNameGetADigestSuffix) {
  const std::string path = "personal/a.md";
  // The change at time 3 keeps the path, leaving two copies that both ask for "a (conflict from
  // Mac).md".
  Manifest merged = with({{path,
                           {change({{"A", 1}}, 1, "Mac", file(path, "one")), change({{"B", 1}}, 2, "Mac", file(path, "two")),
                            change({{"C", 1}}, 3, "Other", file(path, "three"))}}});
  std::vector<std::string> copies;
  for (const auto& f : merged.files)
    if (f.path.find("conflict") != std::string::npos) copies.push_back(f.path);
  ASSERT_EQ(copies.size(), 2u);
  // The copy with the digest sorts first, since after the bracket a space comes before a dot.
  EXPECT_EQ(copies[1], "personal/a (conflict from Mac).md");
  EXPECT_TRUE(copies[0].starts_with("personal/a (conflict from Mac) ")) << copies[0];
  EXPECT_EQ(copies[0].size(), std::string("personal/a (conflict from Mac) 0123456789ab.md").size());
  EXPECT_EQ(at_path(merged, path).hash, hash::sha256_hex("three"));
  auto again = merge(merged, merged);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, merged);
}

TEST(Merge, AppendedRecordsAreCombinedNeverCopied) {
  for (const std::string path : {".pemrik/removed.json", ".pemrik/activity.jsonl"}) {
    Manifest a = with({{path, {change({{"A", 1}}, 1, "Mac A", file(path, "a"))}}});
    Manifest b = with({{path, {change({{"B", 1}}, 2, "Mac B", file(path, "b"))}}});
    auto merged = merge(a, b);
    ASSERT_TRUE(merged);
    EXPECT_EQ(paths_of(*merged), std::vector<std::string>{path});
    // One entry is listed, yet both versions stay in the log, so that their contents can be
    // combined.
    EXPECT_EQ(record_versions(*merged, merged->files[0]).size(), 2u);
  }
  // The settings file is no such record: its earlier version becomes a conflict copy, as an
  // ordinary file's would, but in the state folder.
  Manifest three = with({{".pemrik/config.toml", {change({{"A", 1}}, 1, "A", file(".pemrik/config.toml", "a")),
                                                    change({{"B", 1}}, 2, "B", file(".pemrik/config.toml", "b"))}}});
  EXPECT_EQ(paths_of(three),
            (std::vector<std::string>{".pemrik/config.toml", ".pemrik/state/config (conflict from A).toml"}));
}

TEST(Merge, FoldersAboveEveryFileAreRendered) {
  Manifest merged = with({{"work/a/b/c.md", {change({{"A", 1}}, 1, "A", file("work/a/b/c.md", "c", 42))}}});
  EXPECT_EQ(paths_of(merged), (std::vector<std::string>{"work/", "work/a/", "work/a/b/", "work/a/b/c.md"}));
  EXPECT_EQ(merged.files[0].modified, 42);
  EXPECT_EQ(merged.files[0].hash, hash::sha256_hex(""));
}

TEST(Merge, AWholeCopyUploadIsSeededAsAnotherComputer) {
  // This version 2 manifest has no change log, so merge has to seed it before a.md can take part
  // beside the logged b.md.
  Manifest pushed{2, "2025", {file("personal/a.md", "a")}, {}};
  Manifest synced = with({{"personal/b.md", {change({{"B", 1}}, 1, "Mac B", file("personal/b.md", "b"))}}}, "2026");
  auto merged = merge(pushed, synced);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->version, 3u);
  EXPECT_EQ(paths_of(*merged), (std::vector<std::string>{"personal/", "personal/a.md", "personal/b.md"}));
  EXPECT_EQ(merged->changes.at("personal/a.md")[0].device, "another computer");
}

}  // namespace
}  // namespace pemrik_core::cloud_store
