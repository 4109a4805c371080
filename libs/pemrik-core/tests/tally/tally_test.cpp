/*
 * Runs whole counts over a drive of sample files and compares them with what grep, sed, awk and
 * uniq find in the same folders, so that the expected numbers don't rest on the code under test.
 * Smaller tests first check the pieces without a drive: the words for groupings and units, the
 * keys, the amounts and the printed report. The drive tests fill in a TallyOptions, pass it
 * through the fixture's run, and look at the groups, totals and notes of the TallyResult. The
 * later ones write their own files to pin down limits, the choice of text, line matching and
 * refusals. The shell comparisons need a POSIX system with those tools.
 */
#include "pemrik_core/render/tally.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/tally/amounts.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "drive_fixture.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace pemrik_core::tally {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::DriveTest;

// The text must parse, as the result is dereferenced without a check.
VPath path(std::string_view text) { return *vpath::parse(text); }

// Grouping words are matched without regard to case or outer spaces, and some have synonyms, such
// as "Speaker" for the sender. A refused word is quoted back in the message, and a blank one gets
// a message of its own.
TEST(TallyWords, GroupingsAndUnits) {
  EXPECT_EQ(GroupBy::parse("From ")->field, "from");
  EXPECT_EQ(GroupBy::parse("FROM")->kind, GroupBy::Kind::Field);
  EXPECT_EQ(GroupBy::parse("day_of_week")->kind, GroupBy::Kind::Weekday);
  EXPECT_EQ(GroupBy::parse("Speaker")->kind, GroupBy::Kind::Sender);
  EXPECT_EQ(GroupBy::parse("to:").error().message(), "invalid search pattern: can't group by \"to:\"");
  EXPECT_EQ(GroupBy::parse(" ").error().message(),
            "invalid search pattern: say what to group by, e.g. \"from\" or \"month\"");
  EXPECT_EQ(parse_unit("Emails"), Unit::Files);
  EXPECT_EQ(parse_unit("messages"), Unit::Lines);
  EXPECT_EQ(parse_unit("rows").error().message(),
            "invalid search pattern: count is \"files\" or \"lines\", not \"rows\"");
}

// The key is the lower-cased address when there is one and the lower-cased name otherwise, while
// the label keeps the writer's spelling. A sender must be in bold: plain "Ana:" gives none, nor
// does a bold text that itself ends in a colon, such as "Total:".
TEST(TallyKeys, SendersAndAddresses) {
  EXPECT_EQ(normalize(" Me <ME@Example.com> "), (GroupKey{"me@example.com", "Me <ME@Example.com>"}));
  EXPECT_EQ(normalize("Ana"), (GroupKey{"ana", "Ana"}));
  EXPECT_EQ(sender_of("- 09:15 · **Ana**: hi"), "Ana");
  EXPECT_EQ(sender_of("**Ben** · 2024-05-03"), "Ben");
  EXPECT_EQ(sender_of("- **Total:**: x"), std::nullopt);
  EXPECT_EQ(sender_of("- 09:15 · Ana: hi"), std::nullopt);
  // The hour in the key has two digits, so that keys in byte order are also in clock order.
  EXPECT_EQ(date_key(GroupBy::Kind::Hour, search::LocalTime{std::chrono::hours{9}}),
            (GroupKey{"09", "09:00\u201309:59"}));
  // Zero hours is the start of 1 January 1970, a Thursday. Its key is 3, so the days are numbered
  // from Monday as 0, unlike the C encoding, which starts at Sunday.
  EXPECT_EQ(date_key(GroupBy::Kind::Weekday, search::LocalTime{std::chrono::hours{0}}), (GroupKey{"3", "Thursday"}));
}

// With one kind of separator, the digits after it decide: "12,50" has two and reads as 12.5, while
// "1,234" has three and reads as 1234. With both kinds, the later one marks the decimals. Leading
// signs are dropped, but a dash between digits makes the text no amount.
TEST(TallyAmounts, ReadsBothConventions) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1,234.56", 1234.56}, {"1.234,56", 1234.56}, {"1 234,56 €", 1234.56}, {"EUR 1234.56", 1234.56},
      {"12,50", 12.5},       {"1,234", 1234},       {"1,5", 15},            {"1,234,567", 1234567},
      {".50", 50},           {"5.", 5},             {"-12.50", 12.5},       {"--12.50", 12.5},
      {"12-50", std::nullopt}, {"1.2.3", std::nullopt}, {"$", std::nullopt}, {"N/A", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_amount(text), want) << text;

  auto total = Expression::compile("Total:? \\$([0-9.,]+)", true, true);
  ASSERT_TRUE(total);
  EXPECT_EQ(last_amount(*total, "Subtotal $10.00\nTax $1.20\nTotal: $11.20"), 11.2);
  // The second "Total: $" has no digits after it and so doesn't match, which leaves the earlier
  // 5.00 as the last amount.
  EXPECT_EQ(last_amount(*total, "Total: $5.00 then Total: $"), 5.0);
  // Without a capture group the whole match is read as the amount.
  auto bare = Expression::compile("\\d+\\.\\d\\d", true, true);
  EXPECT_EQ(last_amount(*bare, "paid 3.50 then 4.25"), 4.25);
}

// Each result is filled in by hand, so the wording and the column widths are checked apart from
// any counting.
TEST(TallyReport, TotalsTableAndNotes) {
  TallyResult plain;
  plain.folder = path("/personal/notes");
  plain.counted = 1;
  plain.files_looked_at = 1;
  EXPECT_EQ(render::tally(plain), "1 file counted in /personal/notes (1 file looked at).\n");

  TallyResult senders;
  senders.folder = path("/personal/chats");
  senders.by = "sender";
  senders.unit = Unit::Lines;
  senders.counted = 1242;
  senders.files_looked_at = 12;
  senders.distinct = 3;
  // The members are amount, label, example and count. Counts are aligned to the widest one with
  // its comma, "1,200", and a group without an example ends at its label.
  senders.groups = {{std::nullopt, "Ana", path("/personal/chats/a.md"), 1200},
                    {std::nullopt, "Ben", path("/personal/chats/b.md"), 35},
                    {std::nullopt, "Cleo", std::nullopt, 7}};
  EXPECT_EQ(render::tally(senders),
            "1,242 lines counted in /personal/chats (12 files looked at), by sender: 3 different.\n"
            "1,200  Ana  — e.g. /personal/chats/a.md\n"
            "   35  Ben  — e.g. /personal/chats/b.md\n"
            "    7  Cleo\n");

  TallyResult months;
  months.folder = path("/personal");
  months.by = "month";
  months.by_date = true;
  months.counted = 40;
  months.files_looked_at = 40;
  months.distinct = 40;
  months.total = 1234.5;
  // The first group has an example, yet the report prints none, because groups by date leave it
  // out. The second has no amount, so its column is filled with spaces to keep the labels aligned.
  // With 40 different months and two listed, 38 are reported as not shown.
  months.groups = {{1234.5, "2024-01", path("/x.md"), 2}, {std::nullopt, "2024-02", std::nullopt, 1}};
  months.without_key = 1;
  months.not_in_full = {path("/work/gmail"), path("/work/slack")};
  EXPECT_EQ(render::tally(months),
            "40 files counted in /personal (40 files looked at), adding up to 1,234.50, by month: 40 different.\n"
            "2  1,234.50  2024-01\n"
            "1            2024-02\n"
            "… 38 earlier not shown (they're in the total); narrow the dates to see them.\n"
            "1 file had no month.\n"
            "Not counted in full, as they're read live or have documents not read yet: /work/gmail, /work/slack. "
            "Search them with grep.\n");

  // A grouping is asked for but there are no groups, so the sentence says that none had one
  // instead of giving a number of different values.
  TallyResult none = plain;
  none.by = "from";
  EXPECT_EQ(render::tally(none), "1 file counted in /personal/notes (1 file looked at), but none had a from.\n");
}

// Runs a shell command in a folder and gives what it printed.
std::string shell(const fs::path& folder, const std::string& command) {
  // The folder stands in single quotes, so its path may hold spaces but not a single quote.
  // Commands can then use paths relative to it.
  const std::string line = fmt::format("cd '{}' && {}", folder.string(), command);
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// "count label" lines, as `uniq -c` prints them.
std::map<std::string, std::uint64_t> uniq_counts(const std::string& printed) {
  // Reading the number skips the padding in front of it, and std::ws the space after it. The rest
  // of the line is the label, so labels with spaces stay whole.
  std::map<std::string, std::uint64_t> out;
  std::istringstream in(printed);
  std::uint64_t n;
  std::string label;
  while (in >> n && std::getline(in >> std::ws, label)) out[label] = n;
  return out;
}

// A map forgets the order of the groups, so tests that care about order look at result.groups as
// well.
std::map<std::string, std::uint64_t> group_counts(const TallyResult& result) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& g : result.groups) out[g.label] = g.count;
  return out;
}

// Gives each test a fresh copy of the sample "personal" folder with known file times. Tests may
// add files of their own afterwards; those carry the time of writing unless the test sets another.
class TallyDrive : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // Runs after the base set-up because the copy goes below root(), and replaces any file already
    // there under the same name.
    fs::copy(fs::path(PEMRIK_TEST_DATA) / "recall" / "personal", root() / "personal",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Modification times one minute apart in path order, so that the newest example of a
    // group is known.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root() / "personal"))
      if (entry.is_regular_file()) files.push_back(entry.path());
    // The directory iterator gives files in no fixed order, so they are sorted before the times
    // are handed out.
    std::sort(files.begin(), files.end());
    // Starting a day back keeps the times in the past, as the sample would need over 1,400 files
    // for the added minutes to reach the present.
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& file : files) fs::last_write_time(file, when += std::chrono::minutes(1));
  }
  // For counts that should succeed; tests of refusals call tally directly. A failure is recorded
  // with EXPECT, since ASSERT can't be used in a function that returns a value, and an empty
  // result is handed back so that the test can go on.
  TallyResult run(TallyOptions options) {
    auto result = tally(drive(), Access::owner(), options);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : TallyResult{};
  }
};

TEST_F(TallyDrive, SendersMatchSortUniq) {
  TallyOptions options;
  options.path = path("/personal/whatsapp");
  options.by = *GroupBy::parse("sender");
  options.count = Unit::Files;  // a sender grouping counts lines whatever is asked
  const auto result = run(options);
  EXPECT_EQ(result.unit, Unit::Lines);
  // grep cuts each entry off after the bold name and sed keeps what is between the asterisks, so
  // "- 09:15 · **Ana**: hi" becomes "Ana".
  const auto outside = shell(root() / "personal/whatsapp",
                             "grep -rhoE '^- [0-9:]+ · \\*\\*[^*]+\\*\\*' . | sed 's/.*\\*\\*\\(.*\\)\\*\\*/\\1/' | sort | "
                             "uniq -c");
  EXPECT_EQ(group_counts(result), uniq_counts(outside));
  // Entries are counted here whether or not they name a sender, as the total covers those without
  // a key too.
  EXPECT_EQ(result.counted, std::stoull(shell(root() / "personal/whatsapp", "grep -rh '^- ' . | grep -c ''")));
  EXPECT_EQ(result.files_counted, 3u);
  EXPECT_EQ(result.groups.front().label, "Ana");
  // The example is the full drive path down to the log itself: personal, whatsapp, me, the person
  // and the file.
  EXPECT_EQ(result.groups.front().example->names().size(), 5u);
}

TEST_F(TallyDrive, MonthsOfEntriesMatchGrepPerMonthFile) {
  TallyOptions options;
  options.path = path("/personal/whatsapp");
  // The plural "months" and the unit word "entries" are taken as month and lines, as the report
  // below shows.
  options.by = *GroupBy::parse("months");
  options.count = *parse_unit("entries");
  const auto result = run(options);
  // The logs are month files, so `grep -c` per file name gives the entries of each month.
  const auto outside = shell(root() / "personal/whatsapp",
                             "for f in $(find . -name '*.md'); do echo \"$(grep -c '^- ' $f) $(basename $f .md)\"; done | "
                             "awk '{n[$2]+=$1} END {for (m in n) print n[m], m}'");
  // Two of the three logs are for the same month, and awk adds up files of the same name, so both
  // sides end with two months.
  EXPECT_EQ(group_counts(result), uniq_counts(outside));
  ASSERT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(result.groups[0].label, "2024-03");  // oldest first
  EXPECT_TRUE(result.by_date);
  EXPECT_EQ(render::tally(result),
            "11 lines counted in /personal/whatsapp (3 files looked at), by month: 2 different.\n"
            "5  2024-03\n"
            "6  2024-04\n");
}

TEST_F(TallyDrive, SummedAmountsPerSenderMatchAwk) {
  TallyOptions options;
  options.path = path("/personal/whatsapp");
  options.by = *GroupBy::parse("sender");
  // The pattern chooses which lines are counted, and the sum expression then reads the amount from
  // those lines. The sum is a regular expression even though regex isn't set here.
  options.pattern = "Total:";
  options.sum = "Total:? \\$([0-9.,]+)";
  const auto result = run(options);
  const auto outside = shell(root() / "personal/whatsapp",
                             "grep -rh 'Total:' . | sed -E 's/.*\\*\\*(.*)\\*\\*.*\\$([0-9.]+).*/\\1 \\2/' | "
                             "awk '{s[$1]+=$2; t+=$2} END {for (k in s) printf \"%.2f %s\\n\", s[k], k; printf \"%.2f total\\n\", t}'");
  // awk prints the grand total as one more row named "total", so it lands in the same map as the
  // senders. Names are read as single words.
  std::map<std::string, double> want;
  std::istringstream in(outside);
  double amount;
  std::string who;
  while (in >> amount >> who) want[who] = amount;
  ASSERT_TRUE(result.total);
  EXPECT_DOUBLE_EQ(*result.total, want["total"]);
  // Dereferencing the amount relies on each group having one, which holds because every line
  // chosen here carries a dollar figure.
  for (const auto& g : result.groups) EXPECT_DOUBLE_EQ(*g.amount, want[g.label]) << g.label;
  EXPECT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(result.groups[0].label, "Ben");  // 129.99 over Ana's 76.70
  EXPECT_EQ(render::tally(result),
            "4 lines counted in /personal/whatsapp (3 files looked at), adding up to 206.69, by sender: 2 different.\n"
            "2  129.99  Ben  — e.g. /personal/whatsapp/me/Ben/2024-04.md\n"
            "2   76.70  Ana  — e.g. /personal/whatsapp/me/Ana/2024-04.md\n");
}

TEST_F(TallyDrive, MailByHeaderFoldersAndFiles) {
  TallyOptions options;
  options.path = path("/personal/gmail");
  options.by = *GroupBy::parse("from");
  const auto from = run(options);
  EXPECT_EQ(from.unit, Unit::Files);
  // The display name with the address and the bare address fall together.
  EXPECT_EQ(group_counts(from), (std::map<std::string, std::uint64_t>{{"Hotel Avenida <bookings@avenida.pt>", 2},
                                                                      {"Me <ME@example.com>", 1}}));
  EXPECT_EQ(from.files_looked_at,
            std::stoull(shell(root() / "personal/gmail", "find . -name message.md | grep -c ''")));

  // The options are reused with a wider path and a header filter. The label is the folder directly
  // below the counted one, so the two booking mails fall under "gmail".
  options.by = *GroupBy::parse("account");
  options.path = path("/personal");
  options.filter.headers = {{"subject", "booking"}};
  const auto folders = run(options);
  EXPECT_EQ(group_counts(folders), (std::map<std::string, std::uint64_t>{{"gmail", 2}}));

  TallyOptions match;
  match.path = path("/personal/whatsapp");
  match.by = *GroupBy::parse("match");
  // Without a pattern there is nothing to take a key from, so the count is refused instead of
  // giving no groups.
  EXPECT_TRUE(tally(drive(), Access::owner(), match).error().message().starts_with(
      "invalid search pattern: grouping by match needs a pattern"));
  // The capture group becomes the key, not the whole match: "at ten" is grouped as "ten". The
  // labels keep their capitals.
  match.pattern = "at (\\w+)";
  match.regex = true;
  EXPECT_EQ(group_counts(run(match)), (std::map<std::string, std::uint64_t>{{"ten", 1}, {"Ramiro", 1}}));
  // An expression that doesn't compile comes back as an error from tally, not as an exception.
  match.pattern = "(";
  EXPECT_FALSE(tally(drive(), Access::owner(), match));

  TallyOptions hours;
  hours.path = path("/personal/whatsapp/me/Ben");
  hours.by = *GroupBy::parse("hour");
  hours.count = Unit::Lines;
  const auto by_hour = run(hours);
  EXPECT_EQ(group_counts(by_hour), (std::map<std::string, std::uint64_t>{{"12:00\u201312:59", 3}}));
}

TEST_F(TallyDrive, LimitsKeepTheNewestDatesAndTheLargestGroups) {
  // 30 month logs; sender "S{n}" writes n + 1 entries in month n.
  for (int m = 0; m < 30; ++m) {
    // Month 0 is 2022-01 and month 29 is 2024-06, as 2022 + 29 / 12 is 2024 and 29 % 12 + 1 is 6.
    const int year = 2022 + m / 12, month = m % 12 + 1;
    static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    // The weekday is worked out so that each heading names a true date. c_encoding counts from
    // Sunday as 0, which is why kDays starts there.
    const std::chrono::weekday day{std::chrono::sys_days{std::chrono::year{year} / month / 1}};
    std::string text = fmt::format("## {} 1 {} {}\n", kDays[day.c_encoding()], kMonths[month - 1], year);
    for (int k = 0; k <= m; ++k) text += fmt::format("- 10:00 · **S{:02}**: hi\n", m);
    text += "  - indented\n-no space\n";
    pemrik_core::testing::write_file(root() / fmt::format("personal/logs/{}-{:02}.md", year, month), text);
  }
  TallyOptions options;
  options.path = path("/personal/logs");
  options.count = Unit::Lines;
  options.by = *GroupBy::parse("month");
  auto months = run(options);
  EXPECT_EQ(months.distinct, 30u);
  // No limit has been set yet, so the default of 25 applies. It drops the five oldest months,
  // 2022-01 to 2022-05, while distinct and counted still cover all 30.
  ASSERT_EQ(months.groups.size(), 25u);
  EXPECT_EQ(months.groups.front().label, "2022-06");
  EXPECT_EQ(months.groups.back().label, "2024-06");
  EXPECT_EQ(months.counted, 465u);  // 1 + 2 + ... + 30; indented and unspaced lines are not entries

  options.by = *GroupBy::parse("sender");
  // A limit of 0 is raised to 1, which leaves the largest group: S29 with its 30 entries.
  options.limit = 0;
  auto one = run(options);
  ASSERT_EQ(one.groups.size(), 1u);
  EXPECT_EQ(one.groups[0].label, "S29");
  options.limit = 1000;
  EXPECT_EQ(run(options).groups.size(), 30u);
}

TEST_F(TallyDrive, EachFileIsCountedByItsOneText) {
  // A log dated by its front matter, a note whose kept text is current, and one whose kept
  // text is older than the note (rewritten by hand since).
  using pemrik_core::testing::write_file;
  // The heading gives no year, so the month can be known only with the year from the front matter.
  write_file(root() / "personal/notes/log.md",
             "---\nyear: 2021\n---\n## Monday 1 March\n- 10:00 flight out\n- 11:00 nothing\n- 12:00 flight back\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  write_file(root() / "personal/notes/kept.md", "- no word here\n");
  // Set after the note is written, since writing would bring its time back to now. The kept text
  // written next is therefore newer than the note and is the one counted.
  fs::last_write_time(root() / "personal/notes/kept.md", old);
  write_file(drive().text_path(path("/personal/notes/kept.md")), "- flight in the kept text\n");
  write_file(drive().text_path(path("/personal/notes/stale.md")), "- flight only in the old text\n");
  // Here it is the kept text that is two hours old and the note that is new, so the note's own
  // lines are counted.
  fs::last_write_time(drive().text_path(path("/personal/notes/stale.md")), old);
  write_file(root() / "personal/notes/stale.md", "- rewritten\n- another flight\n- and a flight\n");

  TallyOptions options;
  options.path = path("/personal/notes");
  options.pattern = "flight";
  options.count = Unit::Lines;
  const auto lines = run(options);
  // Two lines come from log.md, one from the kept text of kept.md and two from stale.md itself.
  // Counting both texts of a note would give more.
  EXPECT_EQ(lines.counted, 5u);
  EXPECT_EQ(lines.files_counted, 3u);

  // The path may also name a single file.
  options.path = path("/personal/notes/log.md");
  options.by = *GroupBy::parse("month");
  EXPECT_EQ(group_counts(run(options)), (std::map<std::string, std::uint64_t>{{"2021-03", 2}}));
}

// Counting lines counts the lines of a file's text after its front matter that hold the
// pattern, day headings left out, whatever the file's encoding and line ends.
TEST_F(TallyDrive, CountedLinesAreTheBodyLinesThatMatch) {
  using pemrik_core::testing::write_file;
  // The word also stands in the front matter and in a day heading, neither of which may count. One
  // line ends in a carriage return and the last has no line end at all.
  write_file(root() / "personal/counts/a.md",
             "---\ntitle: Flight\n---\nflight one\n## Monday 4 March 2024 flight\nnothing here\nFlight two\r\nthe last flight");
  write_file(root() / "personal/counts/b.txt", "caf\xE9 flight\nflight \xE9t\xE9\n");  // Windows-1252
  write_file(root() / "personal/counts/c.md", "go\r\ntwo\r\nno\n");
  const auto count = [&](std::string pattern, bool regex) {
    TallyOptions options;
    options.path = path("/personal/counts");
    options.pattern = std::move(pattern);
    options.regex = regex;
    options.count = Unit::Lines;
    const auto result = run(options);
    return std::pair{result.counted, result.files_counted};
  };
  // A pattern in small letters matches capitals too: three lines of a.md, "Flight two" among them,
  // and both lines of b.txt make five. With a capital in the pattern, as in the last check, just
  // that one line is left.
  EXPECT_EQ(count("flight", false), (std::pair<std::uint64_t, std::uint64_t>{5, 2}));
  EXPECT_EQ(count("^flight", true), (std::pair<std::uint64_t, std::uint64_t>{3, 2}));
  // The pattern is UTF-8 while the file holds single-byte letters, so this matches only if the
  // file's text is converted first.
  EXPECT_EQ(count("\u00E9t\u00E9", false), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
  // The three lines of c.md and "Flight two" in a.md end in "o", with or without a carriage return
  // after it.
  EXPECT_EQ(count("o$", true), (std::pair<std::uint64_t, std::uint64_t>{4, 2}));  // before a carriage return too
  EXPECT_EQ(count("Flight", false), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));  // case matters
}

// A day heading without its year is one by the year of the file's time, which the count
// asks of the file only when such a line matches.
TEST_F(TallyDrive, AMatchingHeadingWithoutAYearIsLeftOut) {
  pemrik_core::testing::write_file(root() / "personal/undated/spring.md", "## Monday 4 March flight\nflight one\n");
  TallyOptions options;
  options.path = path("/personal/undated");
  options.pattern = "flight";
  options.count = Unit::Lines;
  // The heading holds the word as well, so 2 here would mean that it was counted as an ordinary
  // line.
  EXPECT_EQ(run(options).counted, 1u);
}

// A run of 5,000 letters can be split into "a" and "aa" in a vast number of ways, and the closing
// "b" makes each of them fail at the end. The whole count must then be an error, not a number that
// silently leaves the file out.
TEST_F(TallyDrive, PatternNeedingTooMuchWorkIsRefused) {
  pemrik_core::testing::write_file(root() / "personal/notes/aaa.txt", std::string(5000, 'a') + "b\n");
  TallyOptions options;
  options.path = path("/personal/notes");
  options.pattern = "(a|aa)+$";
  options.regex = true;
  const auto result = tally(drive(), Access::owner(), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid search pattern: " + std::string(search::kTooCostly));
}

TEST_F(TallyDrive, FolderInsideALiveMountCountsNothing) {
  // The guard has to stay in scope for both counts, as the mount is there only while it lives.
  pemrik_core::testing::LiveMountGuard mount(path("/personal/mail-live"));
  TallyOptions options;
  options.path = path("/personal/mail-live/inbox");
  const auto inside = run(options);
  EXPECT_EQ(inside.counted, 0u);
  // The note names the mount itself, not the folder inside it that was asked for. Counting from a
  // folder above the mount gives the same note.
  EXPECT_EQ(inside.not_in_full, (std::vector<VPath>{path("/personal/mail-live")}));
  options.path = path("/personal");
  EXPECT_EQ(run(options).not_in_full, (std::vector<VPath>{path("/personal/mail-live")}));
}

// A folder that isn't there is an error, so that a mistyped path can't be taken for a count of
// zero.
TEST_F(TallyDrive, MissingFolderIsNotFound) {
  TallyOptions options;
  options.path = path("/personal/none");
  EXPECT_EQ(tally(drive(), Access::owner(), options).error().message(), "not found: /personal/none");
}

}  // namespace
}  // namespace pemrik_core::tally
