/*
 * Runs one small log through the counting of a single file, once for each way of counting. Each
 * case starts from default options for the folder, changes a few, and goes through the plan, the
 * tree of files to count and the count of the one file in it. The items found are turned into
 * short strings so that amounts and labels can be compared at a glance.
 */
#include "pemrik_core/tally/count.hpp"

#include "pemrik_core/files.hpp"
#include "drive_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pemrik_core::tally {
namespace {

VPath path(std::string_view text) { return *vpath::parse(text); }

using TallyCount = pemrik_core::testing::DriveTest;

// One file counted as the plan says: whole, or line by line (entries, lines matching the
// pattern, a sender's lines), each item with its amount and the labels of its keys.
TEST_F(TallyCount, CountsOneFileAsPlanned) {
  using K = GroupBy::Kind;
  // Three lines are entries with a dash and a sender, two of them with a time, and one is plain
  // text. "flight" is in three lines if case is ignored: the first entry, the plain line and the
  // last entry.
  const std::string log =
      "---\nfrom: Ana <ana@x.org>\n---\n## Monday 4 March 2024\n- 09:15 \u00B7 **Ana**: flight 12.50 EUR\n"
      "- 09:20 \u00B7 **Ben**: tea\nplain flight line\n## Tuesday 5 March 2024\n- **Ana**: the Flight back 3.00 EUR\n";
  struct Case {
    std::string what;
    std::function<void(TallyOptions&)> change;
    std::vector<std::string> items;  // "{amount} {labels}" each
    // Filled when the search's line matcher does the counting; the items then stay empty.
    std::uint64_t lines;
  };
  // The group captures the number without the currency. Amounts are shown by value, so 12.50
  // appears as 12.5 and 3.00 as 3.
  const auto sum = [](TallyOptions& o) { o.sum = "([0-9]+\\.[0-9]{2}) EUR"; };
  // A whole file takes its last amount, 3, while grouping by sender gives each entry its own and
  // Ben none. By day, the plain line counts too and gets its date from the heading above it. The
  // span from 5 March includes that day, leaving one entry. The entry without a time shows no
  // hour.
  const std::vector<Case> cases = {
      {"the file", [](auto&) {}, {"- "}, 0},
      {"the file holding a word", [](auto& o) { o.pattern = "flight"; }, {"- "}, 0},
      {"not holding one", [](auto& o) { o.pattern = "train"; }, {}, 0},
      {"its last amount, by header", [&](auto& o) { sum(o); o.by = GroupBy{K::Field, "from"}; }, {"3 Ana <ana@x.org>"}, 0},
      {"its entries", [](auto& o) { o.count = Unit::Lines; }, {"- ", "- ", "- "}, 0},
      {"lines of a word, as the search finds them", [](auto& o) { o.count = Unit::Lines; o.pattern = "flight"; }, {}, 3},
      {"lines of a word by day",
       [](auto& o) { o.count = Unit::Lines; o.pattern = "flight"; o.by = GroupBy{K::Day, {}}; },
       {"- 2024-03-04", "- 2024-03-04", "- 2024-03-05"},
       0},
      {"senders", [](auto& o) { o.by = GroupBy{K::Sender, {}}; }, {"- Ana", "- Ben", "- Ana"}, 0},
      {"senders' amounts", [&](auto& o) { sum(o); o.by = GroupBy{K::Sender, {}}; }, {"12.5 Ana", "- Ben", "3 Ana"}, 0},
      {"hours of timed entries", [](auto& o) { o.count = Unit::Lines; o.by = GroupBy{K::Hour, {}}; },
       {"- 09:00\u201309:59", "- 09:00\u201309:59", "- "}, 0},
      {"captures", [](auto& o) { o.by = GroupBy{K::Match, {}}; o.pattern = "\\*\\*(\\w+)\\*\\*"; o.regex = true; },
       {"- Ana", "- Ben", "- Ana"}, 0},
      {"entries in a span", [](auto& o) { o.count = Unit::Lines; o.filter.after = std::chrono::year{2024} / 3 / 5; },
       {"- "}, 0},
  };
  const auto file = root() / "logs" / "2024-03.md";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << log;
  // This is 9 March 2024, 10:00 UTC, a day that no heading names, so a date taken from the file's
  // time would show up as a wrong label.
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'709'978'400}}));
  files::HeldRoot held(drive().root());
  for (const auto& c : cases) {
    TallyOptions options;
    options.path = path("/logs");
    c.change(options);
    const auto plan = plan_of(options);
    ASSERT_TRUE(plan) << c.what;
    auto tree = counted_files(drive(), Access::owner(), options, *plan);
    // Three things are checked in turn: the call succeeded, there is a tree, and the tree has a
    // top folder to read.
    ASSERT_TRUE(tree && *tree && (*tree)->top) << c.what;
    auto entries = (*tree)->read(*(*tree)->top);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    const FileTally counted = count_file(drive(), *plan, options, 1, entries[0]);
    // Holds also for the case that finds nothing, so a file without a match still counts as looked
    // at.
    EXPECT_TRUE(counted.looked) << c.what;
    std::vector<std::string> items;
    for (const auto& item : counted.items) {
      std::string shown = item.amount ? fmt::format("{}", *item.amount) : "-";
      for (const auto& key : item.keys) shown += " " + key.label;
      // An item without keys ends in a space, which is why the expected strings read "- " and not
      // "-".
      if (item.keys.empty()) shown += " ";
      items.push_back(shown);
    }
    EXPECT_EQ(items, c.items) << c.what;
    EXPECT_EQ(counted.lines, c.lines) << c.what;
  }
}

}  // namespace
}  // namespace pemrik_core::tally
