/*
 * Checks how the items of an import source are kept on disk: a state file with the folded result
 * and a journal with a line for each item recorded since. Loading reads the state file and applies
 * the journal over it; recording appends to the journal; saving merges this state's changes with
 * what is on disk, writes the state file and removes the journal. The cases cover damaged input,
 * the exact text written, saves beside other writers and a closed drive. Items are plain data that
 * callers may also edit directly before a save.
 */
#include "pemrik_core/state.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::state {
namespace {

namespace fs = std::filesystem;
using testing::DriveTest;

class StateTest : public DriveTest {
protected:
  fs::path file() const { return state_file(root(), "chatgpt"); }
  fs::path journal() const { return journal_file(root(), "chatgpt"); }
  // Reads afresh from disk on each call, so it shows what a new run would see. A failed load is
  // reported and becomes an empty state, which lets the test go on to its own checks.
  SourceState load() {
    auto loaded = SourceState::load(drive(), "chatgpt");
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? *loaded : SourceState{};
  }
};

TEST_F(StateTest, ANeverImportedSourceIsEmpty) { EXPECT_TRUE(load().items.empty()); }

// The journal is read line by line and a line that is not a two-element array is passed over
// without losing its neighbours. "a" gets version 2 from the journal, "b" stays as the state file
// has it, and the second "f" replaces the first, whose carriage return does no harm. "c", "d", "e"
// and the unfinished "g" leave no trace.
TEST_F(StateTest, JournalLinesApplyOverTheStateFileUpToACutOffLine) {
  testing::write_file(file(), R"({"items": {"a": {"path": "/v/a.md", "version": "1"}, "b": {"path": "/v/b.md"}}})");
  testing::write_file(journal(),
                      "[\"a\",{\"path\":\"/v/a.md\",\"version\":\"2\"}]\n"
                      "{\"c\":{\"path\":\"/v/c.md\"}}\n"           // an object, not an array
                      "[\"d\"]\n"                                   // one element
                      "[\"e\",{\"path\":\"/v/e.md\"},3]\n"          // three elements
                      "[\"f\",{\"path\":\"/v/f1.md\"}]\r\n"
                      "[\"f\",{\"path\":\"/v/f2.md\"}]\n"
                      "[\"g\",{\"path\":\"/v/g.md\",\"vers");     // cut off mid-line
  const auto items = load().items;
  EXPECT_EQ(items, (std::map<std::string, ItemState>{{"a", {"/v/a.md", "2"}},
                                                     {"b", {"/v/b.md", std::nullopt}},
                                                     {"f", {"/v/f2.md", std::nullopt}}}));
}

TEST_F(StateTest, DamagedFilesFailAndBadJournalsAreIgnored) {
  // The byte 0xFF cannot occur in UTF-8.
  testing::write_file(journal(), "[\"a\",{\"path\":\"/\xff\"}]\n");
  EXPECT_TRUE(load().items.empty());  // a journal that is not UTF-8 is ignored whole

  struct Case { std::string text; std::string starts; };
  // Errors name the source, and the item where one is at fault. In the second case column 15 is
  // the "e" of "extra", the first character after the closed object and a space. In the fifth, the
  // stray "x" is reported although item "a" is wrong too, so broken JSON comes before a wrong
  // item. A repeated "items" or "path" key is an error.
  for (const auto& c : std::vector<Case>{
           {R"({"items": {"a": {"version": "1"}}})", "sync state for chatgpt: item \"a\": missing field \"path\""},
           {R"({"items": {}} extra)", "sync state for chatgpt: parse error at line 1, column 15"},
           {R"({"items": {}, "items": {}})", "sync state for chatgpt: duplicate key \"items\""},
           {R"({"items": {"a": {"path": "/a", "path": "/b"}}})", "sync state for chatgpt: duplicate key \"path\""},
           {R"({"items": {"a": 1}} x)", "sync state for chatgpt: parse error at line 1"},
           {R"({"items": []})", "sync state for chatgpt: \"items\" is not an object"},
           {R"([{"items": {}}])", "sync state for chatgpt: expected an object with \"items\""},
           {R"({"items": {"b": {"path": "/b"}, "a": {"path": ["/a"]}}})",
            "sync state for chatgpt: item \"a\": \"path\" is not a string"},
           {R"({"items": {"a": {"path": "/a", "version": 2}}})",
            "sync state for chatgpt: item \"a\": \"version\" is not a string"}}) {
    testing::write_file(file(), c.text);
    auto loaded = SourceState::load(drive(), "chatgpt");
    ASSERT_FALSE(loaded) << c.text;
    // Only the start is compared, which leaves the rest of the parser's wording free.
    EXPECT_TRUE(loaded.error().message().starts_with(c.starts)) << loaded.error().message();
  }
  // The same bad byte that a journal survives is an error in the state file, since ignoring that
  // file would make imported items look new.
  testing::write_file(file(), "{\"items\": {\"a\": {\"path\": \"/\xff\"}}}");
  EXPECT_TRUE(SourceState::load(drive(), "chatgpt").error().is<error::Io>());
  // Repeated item ids are allowed, unlike repeated field names, and the last one wins.
  testing::write_file(file(), R"({"items": {"k": {"path": "/1"}, "k": {"path": "/2"}}, "other": 1})");
  EXPECT_EQ(load().items.at("k").path, "/2");
  // A later item replaces an earlier damaged one; unknown fields, nested or not, are passed over.
  testing::write_file(file(), R"({"items": {"k": 5, "k": {"path": "/2", "version": null, "x": {"y": [1, {}]}}}})");
  EXPECT_EQ(load().items, (std::map<std::string, ItemState>{{"k", {"/2", std::nullopt}}}));
  // An object without "items" is an empty state, while an array around a valid object was refused
  // above.
  testing::write_file(file(), "{}");
  EXPECT_TRUE(load().items.empty());
}

TEST_F(StateTest, SaveFoldsTheJournalIntoTheStateFile) {
  auto state = load();
  ASSERT_TRUE(state.record(drive(), "chatgpt", "zeta", {"/v/z.md", "7"}));
  ASSERT_TRUE(state.record(drive(), "chatgpt", "alpha", {"/v/a.md", std::nullopt}));
  // The journal keeps the order of recording, zeta before alpha, and leaves out a missing version
  // instead of writing null.
  EXPECT_EQ(testing::read_file(journal()),
            "[\"zeta\",{\"path\":\"/v/z.md\",\"version\":\"7\"}]\n[\"alpha\",{\"path\":\"/v/a.md\"}]\n");
  EXPECT_EQ(load().items, state.items);  // a run cut short here keeps both items

  ASSERT_TRUE(state.save(drive(), "chatgpt"));
  EXPECT_FALSE(fs::exists(journal()));
  // The state file is sorted by id and indented by two spaces, with no newline at the end.
  EXPECT_EQ(testing::read_file(file()),
            "{\n  \"items\": {\n    \"alpha\": {\n      \"path\": \"/v/a.md\"\n    },\n"
            "    \"zeta\": {\n      \"path\": \"/v/z.md\",\n      \"version\": \"7\"\n    }\n  }\n}");

  state.items.erase("zeta");  // direct removals are saved too
  // "zeta" is still in the file at this point, so the save has to tell an item removed here from
  // one that another process added.
  ASSERT_TRUE(state.save(drive(), "chatgpt"));
  EXPECT_EQ(load().items.size(), 1u);
}

TEST_F(StateTest, ASaveThatChangesNothingLeavesTheFileAlone) {
  auto state = load();
  ASSERT_TRUE(state.record(drive(), "chatgpt", "a", {"/v/a.md", "1"}));
  ASSERT_TRUE(state.save(drive(), "chatgpt"));
  // An old time serves as a marker: if the save rewrote the file, even with the same bytes, the
  // time would jump to the present.
  const struct timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), old, 0), 0);
  auto again = load();
  ASSERT_TRUE(again.save(drive(), "chatgpt"));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
  // A journal left by an interrupted run is folded in even when the items read the same.
  ASSERT_TRUE(again.record(drive(), "chatgpt", "a", {"/v/a.md", "1"}));
  ASSERT_TRUE(again.save(drive(), "chatgpt"));
  EXPECT_FALSE(fs::exists(journal()));
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_NE(info.st_mtim.tv_sec, 1'600'000'000);
}

// A save compares three versions: the items as this state last loaded or saved them, its items
// now, and what is on disk. Where this state changed nothing, the disk wins, so "a" keeps version
// 2, "b" stays deleted and "c" is kept. Its own addition "d" goes in, and "e", changed on both
// sides, takes this state's version 4.
TEST_F(StateTest, ASaveKeepsWhatAnotherProcessChangedInItemsItLeftAlone) {
  auto mine = load();
  ASSERT_TRUE(mine.record(drive(), "chatgpt", "a", {"/v/a.md", "1"}));
  ASSERT_TRUE(mine.record(drive(), "chatgpt", "b", {"/v/b.md", "1"}));
  ASSERT_TRUE(mine.record(drive(), "chatgpt", "e", {"/v/e.md", "1"}));
  ASSERT_TRUE(mine.save(drive(), "chatgpt"));
  // A second state in the same process plays the other process; it starts from the items just
  // saved and shares nothing with the first but the files.
  auto theirs = load();
  theirs.items["a"] = {"/v/a.md", "2"};
  theirs.items.erase("b");
  theirs.items["c"] = {"/v/c.md", std::nullopt};
  theirs.items["e"] = {"/v/e.md", "3"};
  ASSERT_TRUE(theirs.save(drive(), "chatgpt"));
  mine.items["d"] = {"/v/d.md", std::nullopt};
  mine.items["e"] = {"/v/e.md", "4"};  // changed here too: this state's form wins
  ASSERT_TRUE(mine.save(drive(), "chatgpt"));
  EXPECT_EQ(load().items, (std::map<std::string, ItemState>{{"a", {"/v/a.md", "2"}},
                                                            {"c", {"/v/c.md", std::nullopt}},
                                                            {"d", {"/v/d.md", std::nullopt}},
                                                            {"e", {"/v/e.md", "4"}}}));
}

TEST_F(StateTest, SourceNamesBecomeSafeFileNames) {
  // A slash left in the name would show up here as an extra folder, before the check on the name
  // itself.
  EXPECT_EQ(state_file(root(), "gmail:me/inbox").parent_path(), root() / ".pemrik/state");
  const std::string name = state_file(root(), "gmail:me/inbox").filename().string();
  EXPECT_EQ(name.find_first_of(":/"), std::string::npos) << name;
  // A source name of 400 characters has to be shortened: at most 150 for the name and 5 for the
  // ending.
  EXPECT_LE(state_file(root(), std::string(400, 'x')).filename().string().size(), 150u + 5u);
  EXPECT_EQ(journal_file(root(), "a").filename(), "a.journal");
}

TEST_F(StateTest, AClosedDriveRecordsAndSavesNothing) {
  auto state = load();
  // Without its config file the drive counts as closed.
  fs::remove(drive().config_file());
  EXPECT_TRUE(state.record(drive(), "chatgpt", "a", {"/a", std::nullopt}).error().is<error::Closed>());
  // The refused record must not stay in memory either, or the state would hold an item that no
  // file has.
  EXPECT_TRUE(state.items.empty());
  EXPECT_TRUE(state.save(drive(), "chatgpt").error().is<error::Closed>());
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(StateTest, TwoProcessesRecordingAndSavingOneSourceLoseNothing) {
  ASSERT_TRUE(testing::in_processes(2, [&](int child) {
    // Both children may load before the other has written, so neither can count on having the
    // other's items in memory.
    auto state = SourceState::load(drive(), "chatgpt");
    if (!state) return false;
    for (int i = 0; i < 200; ++i) {
      // The child number in the id keeps the two sets apart, so 2 × 200 records must end as 400
      // items; a smaller count means something was overwritten.
      if (!state->record(drive(), "chatgpt", fmt::format("{}-{}", child, i), {fmt::format("/v/{}", i), std::nullopt}))
        return false;
      // Saves fall at i = 49, 99, 149 and 199. Each one removes a journal that may hold the other
      // child's lines, so those must be folded in first.
      if (i % 50 == 49 && !state->save(drive(), "chatgpt")) return false;
    }
    return state->save(drive(), "chatgpt").has_value();
  }));
  EXPECT_EQ(load().items.size(), 400u);
}

// Runs of records through a held journal, saves in the middle of a run (which release it),
// and another process doing the same: every item is kept, and the lock is free afterwards.
TEST_F(StateTest, RecordsThroughAHeldJournalLoseNothingBesideAnotherProcess) {
  ASSERT_TRUE(testing::in_processes(2, [&](int child) {
    auto state = SourceState::load(drive(), "chatgpt");
    if (!state) return false;
    for (int i = 0; i < 200; ++i) {
      // The journal is taken at i = 0, 10, 20 and so on, and let go after ten records, which gives
      // the other process its turns.
      if (i % 10 == 0 && !state->hold_journal(drive(), "chatgpt")) return false;
      if (!state->record(drive(), "chatgpt", fmt::format("{}-{}", child, i), {fmt::format("/v/{}", i), std::nullopt}))
        return false;
      if (i % 10 == 9) state->release_journal();
      // Saves come at i = 45, 95, 145 and 195, in the middle of a run of ten. Records 46 to 49
      // then go through a journal that is no longer held, and the release at 49 has nothing left
      // to release; both must work.
      if (i % 50 == 45 && !state->save(drive(), "chatgpt")) return false;
    }
    return state->save(drive(), "chatgpt").has_value();
  }));
  EXPECT_EQ(load().items.size(), 400u);
  EXPECT_FALSE(fs::exists(journal()));
  auto state = load();
  // Succeeds only if the children left the lock free.
  ASSERT_TRUE(state.hold_journal(drive(), "chatgpt"));
  ASSERT_TRUE(state.record(drive(), "chatgpt", "last", {"/v/last", std::nullopt}));
  EXPECT_TRUE(load().items.contains("last"));  // on disk while the journal is still held
  // Saved without a release first: the save copes with a journal its own state still holds.
  EXPECT_TRUE(state.save(drive(), "chatgpt"));
  EXPECT_EQ(load().items.size(), 401u);
}

}  // namespace
}  // namespace pemrik_core::state
