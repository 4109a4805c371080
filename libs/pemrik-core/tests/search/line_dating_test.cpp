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
      // Near the usual "## Monday 4 March 2024": names of nine letters, a month that ends the
      // line, years that are not four digits after one space, bytes that fold onto others.
      {"## Wednesday 4 September 2024", kDay, ymd(2024, 9, 4)},
      {"## Wednesdax 4 September 2024", kKept},
      {"## Wednesday 4 Septembex 2024", kKept},
      {"## Wednesday 4 Septembe", kKept},
      {"## Saturday 4 May", kDay, ymd(2024, 5, 4)},
      {"## Saturday 4 Ma", kKept},
      {"## Monday 10 March 2024", kDay, ymd(2025, 3, 10)},
      {"## Monday 4 March\t2024", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March 2024\tand more", kDay, ymd(2024, 3, 4)},
      {"## Monday 4 March 02024", kDay, ymd(2024, 3, 4)},
      {"## Thursday 4 March 202", kDay, ymd(202, 3, 4)},
      {"## Monday 4 March 2O24", kDay, ymd(2024, 3, 4)},  // a letter O: the file's year
      {"## \tMonday 4 March 2024", kDay, ymd(2024, 3, 4)},
      {"## \ronday 4 March 2024", kKept},
      {std::string("## Monday\0 4 March 2024", 23), kKept},
  };
  for (const auto& c : cases) {
    LineDater dater({"a.md"}, &y2024, std::nullopt);
    ASSERT_TRUE(dater.heading("## Friday 1 January 2021"));
    EXPECT_EQ(dater.names_day(c.line), c.outcome == kDay) << c.line;
    EXPECT_EQ(dater.current(), ymd(2021, 1, 1)) << c.line;  // told, not kept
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

// A heading read the plain way, word by word with the calendar's own dates: nothing when the
// line is no heading, else the day it names (none for a day no calendar holds).
std::optional<std::optional<Day>> plain_heading(std::string_view line, std::optional<std::int32_t> file_year) {
  if (!line.starts_with("## ")) return std::nullopt;
  std::vector<std::string> words;
  std::string word;
  for (const char c : line.substr(3)) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.size() < 3) return std::nullopt;
  const auto lower = [](std::string w) {
    for (auto& c : w)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return w;
  };
  const std::vector<std::string> weekdays = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::vector<std::string> months = {"january", "february", "march",     "april",   "may",      "june",
                                           "july",    "august",   "september", "october", "november", "december"};
  const auto weekday_at = std::find(weekdays.begin(), weekdays.end(), lower(words[0]));
  const auto month_at = std::find(months.begin(), months.end(), lower(words[2]));
  // A number: a sign where allowed, then at least one digit, and no more than the type holds.
  const auto number = [](std::string_view w, bool minus, long long most) -> std::optional<long long> {
    if (!w.empty() && (w[0] == '+' || (minus && w[0] == '-'))) w.remove_prefix(1);
    if (w.empty() || w.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long long value = 0;
    for (const char c : w)
      if ((value = value * 10 + (c - '0')) > most) return std::nullopt;
    return value;
  };
  const auto day = number(words[1], false, 4294967295LL);
  if (weekday_at == weekdays.end() || month_at == months.end() || !day) return std::nullopt;
  std::optional<long long> y;
  if (words.size() >= 4)
    if (auto named = number(words[3], true, 2147483648LL)) {
      y = words[3][0] == '-' ? -*named : *named;
      if (*y > 2147483647LL) y.reset();
    }
  if (!y) y = file_year;
  if (!y) return std::nullopt;
  const weekday wanted{static_cast<unsigned>((weekday_at - weekdays.begin() + 1) % 7)};
  const month m{static_cast<unsigned>(month_at - months.begin() + 1)};
  const auto day_in = [&](long long candidate) -> std::optional<Day> {
    if (candidate < -32767 || candidate > 32767 || *day > 31) return std::nullopt;
    const Day d{year{static_cast<int>(candidate)}, m, std::chrono::day{static_cast<unsigned>(*day)}};
    return d.ok() ? std::optional<Day>(d) : std::nullopt;
  };
  for (const long long candidate : {*y, *y - 1, *y + 1})
    if (const auto d = day_in(candidate); d && weekday(sys_days(*d)) == wanted) return d;
  // No year's weekday: the named year's day.
  return std::optional<std::optional<Day>>(day_in(*y));
}

// Every weekday, day from 0 to 32 and month (and words that are none of them) against years
// at the calendar's ends, around leap years and past 32 bits, with and without the file's
// year (at its bounds too), in any case and with more words or text after: the dater reads
// each line as the plain reading does.
TEST(LineDating, HeadingsReadAsThePlainReading) {
  const std::vector<std::string> weekdays = {"Monday", "tuesday", "WEDNESDAY", "Thursday", "friDay",
                                             "Saturday", "Sunday", "Mon", "Mondays", "Sunday,"};
  std::vector<std::string> days;
  for (int d = 0; d <= 32; ++d) days.push_back(std::to_string(d));
  for (const char* d : {"+4", "04", "+", "-4", "4x", "4294967295", "4294967296", "99999999999999"}) days.push_back(d);
  const std::vector<std::string> months = {"January", "february", "MARCH", "April",    "May",     "June",    "July",
                                           "August",  "September", "October", "November", "december", "Marc", "Mayy"};
  const std::vector<std::string> years = {"",       "2024",   "2023",        "2025",        "2000",  "1900",  "2100",
                                          "1600",   "0",      "-1",          "+0400",       "-400",  "-32768", "-32767",
                                          "-32766", "32766",  "32767",       "32768",       "32769", "2147483647",
                                          "-2147483648",      "2147483648",  "-2147483649", "2024,", "x"};
  const std::vector<std::string> tails = {"", " and more", "\t2025", "\r"};
  const std::map<std::string, nlohmann::json> y1900{{"year", 1900}}, y2024{{"year", 2024}}, y2200{{"year", 2200}};
  struct File {
    const std::map<std::string, nlohmann::json>* headers;
    std::optional<std::int32_t> year;
  };
  const std::vector<File> files = {{nullptr, std::nullopt}, {&y1900, 1900}, {&y2024, 2024}, {&y2200, 2200}};
  std::size_t headings = 0, cleared = 0;
  for (const auto& file : files) {
    LineDater dater({"a.md"}, file.headers, std::nullopt);
    ASSERT_EQ(dater.has_year(), file.year.has_value());
    const Day before = ymd(2021, 1, 1);
    for (const auto& w : weekdays)
      for (const auto& d : days)
        for (const auto& m : months)
          for (const auto& y : years)
            for (const auto& tail : y.empty() ? tails : std::vector<std::string>{tails[0], tails[1]}) {
              const std::string line = "## " + w + " " + d + " " + m + (y.empty() ? "" : " " + y) + tail;
              ASSERT_TRUE(dater.heading("## Friday 1 January 2021"));
              const auto plain = plain_heading(line, file.year);
              ASSERT_EQ(dater.names_day(line), plain && *plain) << line;
              ASSERT_EQ(dater.heading(line), plain && *plain) << line;
              ASSERT_EQ(dater.current(), plain ? *plain : std::optional<Day>(before)) << line;
              headings += plain && *plain;
              cleared += plain && !*plain;
            }
  }
  // The table reaches each outcome many times over.
  EXPECT_GT(headings, 10000u);
  EXPECT_GT(cleared, 10000u);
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
