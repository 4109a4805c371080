/*
 * Checks the two steps before any file is counted: turning options into a plan, and choosing the
 * files that the plan applies to. The plan cases compare the unit, the matcher and the flags
 * derived from the options, or the start of the error when a pattern cannot be used. The file
 * cases build a small folder, ask for its tree with different globs and collect the names found,
 * then try a folder inside a live mount and one that does not exist.
 */
#include "pemrik_core/tally/filter.hpp"

#include "pemrik_core/files.hpp"
#include "drive_fixture.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pemrik_core::tally {
namespace {

VPath path(std::string_view text) { return *vpath::parse(text); }

// The unit follows the grouping, then the request; a pattern ignores case unless it holds a
// capital; only a plain count of matching lines takes the search's line matcher; grouping by
// match needs a pattern, and expressions and globs must compile.
TEST(TallyFilter, PlansTheCount) {
  using K = GroupBy::Kind;
  struct Case {
    std::string what;
    // The request as a caller would fill it in; the fields after it are what the plan should make
    // of it.
    TallyOptions options;
    Unit unit;
    bool lines_matcher, dated, literal;
    std::string error;
  };
  // Starts from default options and applies one change, so a case shows just the settings that
  // matter to it.
  const auto with = [](auto change) {
    TallyOptions options;
    change(options);
    return options;
  };
  // Grouping by sender overrides a request for files, because a sender belongs to a line. Adding a
  // month or a span to "lines of a word" takes the search's matcher away and makes the plan dated,
  // since the date of a line is then needed. An empty pattern gives neither a matcher nor a
  // literal, and a regular expression is not literal.
  const std::vector<Case> cases = {
      {"files by default", {}, Unit::Files, false, false, false, ""},
      {"sender counts lines", with([](auto& o) { o.by = GroupBy{K::Sender, {}}; o.count = Unit::Files; }), Unit::Lines,
       false, false, false, ""},
      {"lines of a word", with([](auto& o) { o.pattern = "flight"; o.count = Unit::Lines; }), Unit::Lines, true, false,
       true, ""},
      {"lines of a word by month",
       with([](auto& o) { o.pattern = "flight"; o.count = Unit::Lines; o.by = GroupBy{K::Month, {}}; }), Unit::Lines,
       false, true, true, ""},
      {"lines of a word in a span",
       with([](auto& o) { o.pattern = "flight"; o.count = Unit::Lines; o.filter.after = std::chrono::year{2024} / 1 / 1; }),
       Unit::Lines, false, true, true, ""},
      {"entries are dated", with([](auto& o) { o.by = GroupBy{K::Entry, {}}; }), Unit::Lines, false, true, false, ""},
      {"an expression", with([](auto& o) { o.pattern = "fl.ght"; o.regex = true; }), Unit::Files, false, false, false, ""},
      {"an empty pattern is none", with([](auto& o) { o.pattern = ""; o.count = Unit::Lines; }), Unit::Lines, false,
       false, false, ""},
      {"match without a pattern", with([](auto& o) { o.by = GroupBy{K::Match, {}}; }), Unit::Lines, false, false, false,
       "invalid search pattern: grouping by match needs a pattern with a group to capture, e.g. \"\u2014 ([^\u00B7(]+)\" "
       "for artists"},
      {"a bad expression", with([](auto& o) { o.pattern = "(a"; o.regex = true; }), Unit::Files, false, false, false,
       "invalid search pattern:"},
      {"a bad sum", with([](auto& o) { o.sum = "([0-9]"; }), Unit::Files, false, false, false, "invalid search pattern:"},
      {"a bad glob", with([](auto& o) { o.glob = "a[b"; }), Unit::Files, false, false, false, "invalid search pattern:"},
  };
  for (const auto& c : cases) {
    const auto plan = plan_of(c.options);
    // For a case with an error the expected unit and flags are placeholders and are not compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(plan) << c.what;
      // The text after the prefix can come from the expression or glob compiler, so just the start
      // is fixed.
      EXPECT_TRUE(plan.error().message().starts_with(c.error)) << c.what << ": " << plan.error().message();
      continue;
    }
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().message();
    EXPECT_EQ(plan->unit, c.unit) << c.what;
    EXPECT_EQ(plan->lines_matcher.has_value(), c.lines_matcher) << c.what;
    // Expected to be the exact opposite of having the line matcher, in every case that yields a
    // plan.
    EXPECT_EQ(plan->listed_metadata, !c.lines_matcher) << c.what;
    EXPECT_EQ(plan->dated, c.dated) << c.what;
    EXPECT_EQ(plan->literal, c.literal) << c.what;
  }
  // Smart case: a capital in the pattern keeps its case.
  TallyOptions paris;
  paris.pattern = "Paris";
  EXPECT_FALSE(plan_of(paris)->pattern->find("in paris"));
  paris.pattern = "paris";
  EXPECT_TRUE(plan_of(paris)->pattern->find("in PARIS"));
  // An explicit request for case beats the smart rule: "paris" has no capital, yet it no longer
  // finds "PARIS".
  paris.case_sensitive = true;
  EXPECT_FALSE(plan_of(paris)->pattern->find("in PARIS"));
}

using TallyFiles = pemrik_core::testing::DriveTest;

// The names of the files of a tree, folder by folder.
std::vector<std::string> names_in(const walk::CandidateTree& tree) {
  std::vector<std::string> names;
  std::vector<walk::CandidateTree::Entry> folders;
  if (tree.top) folders.push_back(*tree.top);
  while (!folders.empty()) {
    const auto folder = folders.back();
    folders.pop_back();
    for (auto& entry : tree.read(folder)) {
      // An entry may come without a name of its own; the last part of its item's path is used
      // then.
      if (entry.folder) folders.push_back(entry);
      else names.push_back(entry.name.empty() ? std::string(entry.item.path.name()) : entry.name);
    }
  }
  // The stack reads the folder added last first, so the order of the walk says nothing; sorting
  // makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The files counted are those below the folder that pass the glob (case ignored); a folder
// only inside a live mount counts none without an error, one that is nowhere is not found.
TEST_F(TallyFiles, CountedFilesPassTheGlob) {
  for (const char* name : {"a.md", "b.TXT", "sub/c.md"}) {
    const auto file = root() / "notes" / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "- a line\n";
  }
  // "*.md" also finds c.md in the folder below, and "*.txt" finds b.TXT. A glob that nothing
  // passes still yields a tree, one with no files in it, and not an error.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {"a.md", "b.TXT", "c.md"}}, {"*.md", {"a.md", "c.md"}}, {"*.txt", {"b.TXT"}}, {"*.pdf", {}}};
  files::HeldRoot held(drive().root());
  for (const auto& [glob, names] : cases) {
    TallyOptions options;
    options.path = path("/notes");
    options.glob = glob;
    const auto plan = plan_of(options);
    ASSERT_TRUE(plan);
    const auto tree = counted_files(drive(), Access::owner(), options, *plan);
    ASSERT_TRUE(tree && *tree) << glob.value_or("no glob");
    EXPECT_TRUE((*tree)->in_place_by_name);
    EXPECT_EQ(names_in(**tree), names) << glob.value_or("no glob");
  }
  // The mount has to exist before the path below it is asked for, and the guard keeps it until the
  // test ends.
  pemrik_core::testing::LiveMountGuard mount(path("/notes/live"));
  TallyOptions inside;
  inside.path = path("/notes/live/inbox");
  const auto none = counted_files(drive(), Access::owner(), inside, *plan_of(inside));
  // Two levels are told apart: the call succeeds, but the tree inside is absent because the folder
  // has no files on disk to count.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  inside.path = path("/nowhere");
  // With no folder and no mount behind the path, the same call fails and names the path.
  EXPECT_EQ(counted_files(drive(), Access::owner(), inside, *plan_of(inside)).error().message(), "not found: /nowhere");
}

}  // namespace
}  // namespace pemrik_core::tally
