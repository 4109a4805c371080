#include "pemrik_core/search/line_dating.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_core::search {
namespace {

using namespace std::chrono;

Day ymd(int y, unsigned m, unsigned d) { return Day{year{y}, month{m}, day{d}}; }
LocalTime at(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  return local_days(ymd(y, m, d)) + hours(h) + minutes(min);
}

TEST(LineDating, TimedEntriesUnderADayHeading) {
  LineDater dater({"chats", "ana.md"}, nullptr, std::nullopt);
  EXPECT_TRUE(dater.heading("## Monday 4 March 2024"));
  const auto timed = dater.when("- 09:15 · **Ana**: hi");
  EXPECT_EQ(timed.at, at(2024, 3, 4, 9, 15));
  EXPECT_TRUE(timed.timed);
  for (const char* line : {"- 25:10 · x", "- just text", "- 9:75 · late"}) {
    const auto when = dater.when(line);
    EXPECT_EQ(when.at, at(2024, 3, 4)) << line;
    EXPECT_FALSE(when.timed) << line;
  }
  EXPECT_EQ(dater.when("- 7:05 · one digit").at, at(2024, 3, 4, 7, 5));
}

TEST(LineDating, YearFromHeadersPathOrBase) {
  const std::map<std::string, nlohmann::json> year_header{{"year", 2024}};
  LineDater from_header({"a.md"}, &year_header, std::nullopt);
  EXPECT_TRUE(from_header.heading("## monday 4 MARCH"));
  EXPECT_EQ(from_header.current(), ymd(2024, 3, 4));

  // A folder named 2025: tries 2025, 2024, 2026 for a Monday 4 March and takes 2024.
  LineDater from_folder({"log", "2025", "week.md"}, nullptr, std::nullopt);
  EXPECT_TRUE(from_folder.heading("## Monday 4 March"));
  EXPECT_EQ(from_folder.current(), ymd(2024, 3, 4));

  struct Case { std::vector<std::string> names; std::map<std::string, nlohmann::json> headers;
                std::optional<LocalTime> base; std::optional<int> year; };
  const std::vector<Case> cases = {
      {{"2019-07-01 notes.md"}, {}, std::nullopt, 2019},
      {{"a.md"}, {{"year", "2021"}}, std::nullopt, 2021},
      {{"a.md"}, {{"year", 2021.0}, {"month", "2022-03"}}, std::nullopt, 2022},
      {{"2023", "a.md"}, {{"year", 1850}}, std::nullopt, std::nullopt},
      {{"2023", "a.md"}, {{"year", 1850}}, at(2020, 5, 1), 2020},
      {{"x", "a.md"}, {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    LineDater dater(c.names, &c.headers, c.base);
    EXPECT_EQ(dater.has_year(), c.year.has_value()) << c.names.back();
    if (c.year) {
      EXPECT_EQ(dater.year(), *c.year) << c.names.back();
    }
  }
}

TEST(LineDating, WeekdayPicksTheNeighbouringYear) {
  const std::map<std::string, nlohmann::json> y2021{{"year", 2021}}, y2022{{"year", 2022}};
  LineDater a({"a.md"}, &y2021, std::nullopt), b({"a.md"}, &y2022, std::nullopt);
  EXPECT_TRUE(a.heading("## Friday 1 January"));
  EXPECT_EQ(a.current(), ymd(2021, 1, 1));
  EXPECT_TRUE(b.heading("## Friday 1 January"));
  EXPECT_EQ(b.current(), ymd(2021, 1, 1));
}

TEST(LineDating, HeadingsThatAreNotDatesAndImpossibleDays) {
  LineDater dater({"a.md"}, nullptr, at(2020, 1, 2, 3, 4));
  ASSERT_TRUE(dater.heading("## Monday 4 March 2024"));
  for (const char* line : {"## Monday, 4 March 2024", "### Monday 4 March 2024", "##Monday 4 March 2024",
                           "## Monday 4", "## Someday 4 March 2024"}) {
    EXPECT_FALSE(dater.heading(line)) << line;
    EXPECT_EQ(dater.current(), ymd(2024, 3, 4)) << line;
  }
  EXPECT_FALSE(dater.heading("## Tuesday 31 April 2024"));
  EXPECT_FALSE(dater.current());
  EXPECT_EQ(dater.when("- 10:00 · later").at, at(2020, 1, 2, 3, 4));  // back to the base
}

// How each word of a heading is read: separators, signs, numbers too big for their field,
// years the calendar cannot hold, impossible days and the neighbouring years' weekdays. A line
// that is no heading leaves the day as it was; one naming no real day clears it.
TEST(LineDating, HeadingWordsReadExactly) {
  const std::map<std::string, nlohmann::json> y2024{{"year", 2024}};
  enum Outcome { kKept, kCleared, kDay };
  struct Case {
    std::string line;
    Outcome outcome;
    Day day{};
  };
  const std::vector<Case> cases = {
      {"## Monday 4 March 2024", kDay, ymd(2024, 3, 4)},
      {"## Monday\t4\vMarch\f2024\r", kDay, ymd(2024, 3, 4)},
      {"##  Monday  04   March 2024 and more", kDay, ymd(2024, 3, 4)},
      {"## MONDAY 4 mArCh", kDay, ymd(2024, 3, 4)},
      {"## Monday +4 March +2024", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March 2024,", kDay, ymd(2024, 3, 4)},  // no year: the file's
      {"## Monday 4 March 0x7E8", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March +", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March 2147483648", kDay, ymd(2024, 3, 4)},  // past 32 bits: no year
      {"## Monday 4 March 12345678901", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March 2147483647", kCleared},  // a year no calendar holds
      {"## Monday 4 March -2147483648", kCleared},
      {"## Monday 4 March 99999", kCleared},
      {"## Thursday 29 February 2024", kDay, ymd(2024, 2, 29)},
      {"## Friday 29 February 2023", kCleared},
      {"## Tuesday 4 March 2024", kDay, ymd(2025, 3, 4)},  // the next year's Tuesday
      {"## Saturday 4 March 2024", kDay, ymd(2023, 3, 4)},
      {"## Wednesday 4 March 2024", kDay, ymd(2024, 3, 4)},  // no year's: the named one
      {"## Monday 0 March 2024", kCleared},
      {"## Monday 32 March 2024", kCleared},
      {"## Monday 4294967295 March 2024", kCleared},
      {"## Monday 4294967296 March 2024", kKept},  // past an unsigned day
      {"## Monday ++4 March 2024", kKept},
      {"## Monday -4 March 2024", kKept},
      {"## Monday 4x March 2024", kKept},
      {"## Monday 4", kKept},
      {"## Mon 4 March 2024", kKept},
      {"## Monday 4 Marchx 2024", kKept},
      {"## Monday 4 Mar\u00E7h 2024", kKept},
      {"## ", kKept},
  };
  for (const auto& c : cases) {
    LineDater dater({"a.md"}, &y2024, std::nullopt);
    ASSERT_TRUE(dater.heading("## Friday 1 January 2021"));
    EXPECT_EQ(dater.heading(c.line), c.outcome == kDay) << c.line;
    const std::optional<Day> want = c.outcome == kKept  ? std::optional<Day>(ymd(2021, 1, 1))
                                    : c.outcome == kDay ? std::optional<Day>(c.day)
                                                        : std::nullopt;
    EXPECT_EQ(dater.current(), want) << c.line;
  }
  // Without a year from the file, a heading must name one.
  LineDater yearless({"a.md"}, nullptr, std::nullopt);
  EXPECT_FALSE(yearless.heading("## Monday 4 March 2024x"));
  EXPECT_FALSE(yearless.current());
  EXPECT_TRUE(yearless.heading("## Monday 4 March -0001"));
  EXPECT_TRUE(yearless.current());
}

TEST(LineDating, DaysOfTheLinesOfAText) {
  EXPECT_FALSE(line_days(*vpath::parse("/a.md"), "no headings\nat all\n"));
  const auto days = line_days(*vpath::parse("/a.md"), "intro\r\nmore\n## Monday 4 March 2024\n- a\r\n- b\n");
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 5u);
  EXPECT_FALSE((*days)[0]);
  EXPECT_FALSE((*days)[1]);
  EXPECT_EQ((*days)[2], ymd(2024, 3, 4));
  EXPECT_EQ((*days)[4], ymd(2024, 3, 4));
  // The header block gives the year of headings that leave it out.
  const auto dated = line_days(*vpath::parse("/a.md"), "---\nyear: 2024\n---\n## Monday 4 March\n- x\n");
  ASSERT_TRUE(dated);
  EXPECT_EQ((*dated)[4], ymd(2024, 3, 4));
}

}  // namespace
}  // namespace pemrik_core::search
