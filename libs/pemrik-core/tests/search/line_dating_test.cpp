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
