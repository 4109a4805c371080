/*
 * Checks the reading of dates and times from exported text: free-form times in many languages,
 * numeric dates whose column order has to be worked out, and texts with a fixed pattern. Most
 * tests are tables of a text and the expected UTC instant or day, where an empty expectation means
 * the text must be refused. Tests that read times without a zone depend on the process-wide TZ
 * setting, so they set it first and restore it on leaving.
 */
#include "pemrik_core/ingest/read/dates.hpp"

#include "pemrik_core/ingest/ingest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pemrik_core::ingest::dates {
namespace {

using namespace std::chrono;

// Sets the local time zone for one test and puts the earlier one back.
class LocalZone {
public:
  explicit LocalZone(const char* zone) {
    // The old value is copied before setenv, because the pointer from getenv need not survive a
    // change to the environment.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An unset TZ is not the same as an empty one, so a variable that was absent is removed again.
  // tzset makes the C library take up the change.
  ~LocalZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::optional<std::string> old_;
};

// Builds a UTC instant without any use of the local zone, so expected values do not shift with the
// zone under test.
sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Without an instant the text must be refused. The flag decides what IST means: Irish time, one
// hour ahead of UTC, or Indian time, five and a half hours ahead.
struct Case {
  std::string text;
  std::optional<sys_seconds> instant;
  bool ist_is_irish = false;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto got = activity_time_in(c.text, c.ist_is_irish);
    if (c.instant) {
      // ASSERT leaves this function at the first text that cannot be read, so the missing value is
      // never dereferenced; the cases after it are then not run.
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.instant) << c.text << " gave " << got->time_since_epoch().count();
    } else {
      // The message is built only when the check fails, which is when a value exists to print.
      EXPECT_FALSE(got) << c.text << " gave " << got->time_since_epoch().count();
    }
  }
}

TEST(ActivityTime, ReadsManyLanguagesWithZones) {
  LocalZone zone("UTC");
  // The zone helps to order numeric dates: 1/5/2024 is 5 January with EST but 1 May with CET, and
  // 13/5/2024 is 13 May even with EST, since there is no month 13. Without a zone the day comes
  // first. 3:04:05 PM at UTC+05:30 is 15:04:05 less 5:30, so 09:34:05. An unknown zone word such
  // as XYZT does not stop the reading; the time is then local.
  check({
      // English
      {"Jan 5, 2024, 3:04:05 PM EST", at(2024, 1, 5, 20, 4, 5)},
      {"Jan 5, 2024, 3:04:05 PM CET", at(2024, 1, 5, 14, 4, 5)},
      {"Jan 5, 2024, 3:04:05 PM GMT-05:00", at(2024, 1, 5, 20, 4, 5)},
      {"Jan\u00a05,\u202f2024, 3:04:05\u202fPM (UTC+0530)", at(2024, 1, 5, 9, 34, 5)},
      {"1/5/2024 10:00 EST", at(2024, 1, 5, 15, 0, 0)},
      {"1/5/2024 10:00 CET", at(2024, 5, 1, 9, 0, 0)},
      {"13/5/2024 10:00 EST", at(2024, 5, 13, 15, 0, 0)},
      {"Tuesday, 5 March 2024 at 10:00", at(2024, 3, 5, 10, 0, 0)},
      {"12:30 am 5/1/2024", at(2024, 1, 5, 0, 30, 0)},
      {"12:30 pm 5/1/2024", at(2024, 1, 5, 12, 30, 0)},
      {"5 Jan 2024 10:00 XYZT", at(2024, 1, 5, 10, 0, 0)},
      {"5 Jun 2024, 10:00:00 IST", at(2024, 6, 5, 9, 0, 0), true},
      {"5 Jun 2024, 10:00:00 IST", at(2024, 6, 5, 4, 30, 0), false},
      {"[GMT+08] 2024-01-05 10:00", at(2024, 1, 5, 2, 0, 0)},
      // French, German, Spanish
      {"5 janv. 2024, 15:04:05 CET", at(2024, 1, 5, 14, 4, 5)},
      {"mardi 5 mars 2024 \u00e0 10:00", at(2024, 3, 5, 10, 0, 0)},
      {"5. Januar 2024 um 15:04:05 MEZ", at(2024, 1, 5, 14, 4, 5)},
      {"05.01.24, 15:04", at(2024, 1, 5, 15, 4, 0)},
      {"5.1.24 10.30", at(2024, 1, 5, 10, 30, 0)},
      {"5 de enero de 2024, 15:04:05 CET", at(2024, 1, 5, 14, 4, 5)},
      {"5 ene 2024 3:04 p. m.", at(2024, 1, 5, 15, 4, 0)},
      // Russian, Finnish, Turkish, Polish
      {"5 \u044f\u043d\u0432\u0430\u0440\u044f 2024 \u0433., 15:04:05 MSK", at(2024, 1, 5, 12, 4, 5)},
      {"tammikuuta 5, 2024 klo 10.00", at(2024, 1, 5, 10, 0, 0)},
      {"5. helmikuuta 2024 klo 10.00", at(2024, 2, 5, 10, 0, 0)},
      {"5 \u015eubat 2024 15:04:05 TRT", at(2024, 2, 5, 12, 4, 5)},
      {"5 stycznia 2024 o 15:04", at(2024, 1, 5, 15, 4, 0)},
      {"5 lutego 2024 r. 15:04", at(2024, 2, 5, 15, 4, 0)},
      // Chinese, Japanese, Korean
      {"2024\u5e741\u67085\u65e5 \u4e0b\u53483:04:05 GMT+08:00", at(2024, 1, 5, 7, 4, 5)},
      {"2024\u5e741\u67085\u65e5(\u91d1) \u5348\u5f8c3:04", at(2024, 1, 5, 15, 4, 0)},
      {"2024\u5e741\u67085\u65e5 \u5348\u524d12:10", at(2024, 1, 5, 0, 10, 0)},
      {"2024\ub144 1\uc6d4 5\uc77c \uc624\ud6c4 3:04:05", at(2024, 1, 5, 15, 4, 5)},
  });
}

TEST(ActivityTime, TimesWrittenWithZAreUtc) {
  // With a local zone of UTC a reader that ignored the Z would pass as well. Fractions are cut
  // off, since the result counts whole seconds.
  LocalZone zone("Europe/Helsinki");
  check({
      {"2024-01-05T10:00:00Z", at(2024, 1, 5, 10, 0, 0)},
      {"2024-01-05T10:00:00.123Z", at(2024, 1, 5, 10, 0, 0)},
      {"2024-01-05T10:00:00.123456789Z", at(2024, 1, 5, 10, 0, 0)},
      {"2024-01-05 10:00:00Z", at(2024, 1, 5, 10, 0, 0)},
      {"2024-01-05T10:00Z", at(2024, 1, 5, 10, 0, 0)},
      // Without the Z the same wall-clock time is local (UTC+2 in winter).
      {"2024-01-05 10:00:00", at(2024, 1, 5, 8, 0, 0)},
      {"2024-01-05T10:00:00Zulu", std::nullopt},
  });
}

TEST(ActivityTime, RefusesAnythingMore) {
  LocalZone zone("UTC");
  // Every part of the text must be understood; a single word, number or byte that fits nowhere
  // refuses the whole text rather than giving a doubtful time.
  check({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"no digits here", std::nullopt},
      {"5 March 2024", std::nullopt},                      // no time
      {"5 March 2024 at 10:00 in Paris", std::nullopt},    // words that are no fillers
      {"March 2024 10:00", std::nullopt},                  // one number only
      {"5 March April 2024 10:00", std::nullopt},          // two months
      {"5 Jan 2024 10:00 GMT+15", std::nullopt},           // offset above 14 hours
      {"GMT+03:60 5 Jan 2024 10:00", std::nullopt},
      {"5/1/2024 13:00 pm", std::nullopt},
      {"5/1/2024 24:00", std::nullopt},
      {"5/1/2024 10:60", std::nullopt},
      {"31/02/2024 10:00", std::nullopt},
      {"2024\u5e742\u670830\u65e5 10:00", std::nullopt},
      {"5 jan 2024 10:00 uhr", std::nullopt},
      {"5 Jan 2024 \u0661\u0660:00", std::nullopt},        // Arabic-Indic digits are not read
      {"bad\xff 5 Jan 2024 10:00", std::nullopt},
      {"\x01pm 5 Jan 2024 10:00", std::nullopt},
  });
  // 81 characters are too many even when they would read; 80 are not.
  std::string weekdays;
  // Sixteen times four characters and the sixteen of the date make exactly 80. Below, fifteen
  // weekdays, the five characters of "tues " and the date make 81.
  for (int i = 0; i < 16; ++i) weekdays += "mon ";
  EXPECT_TRUE(activity_time_in(weekdays + "5 Jan 2024 10:00", false));
  EXPECT_FALSE(activity_time_in(weekdays.substr(4) + "tues 5 Jan 2024 10:00", false));
}

TEST(ActivityTime, LocalTimeAcrossClockChanges) {
  LocalZone zone("Europe/Berlin");
  // Berlin is one hour ahead in winter and two in summer. On 27 October 2024 the time 02:30 occurs
  // first in summer time, which is 00:30 UTC, and again an hour later. On 31 March it does not
  // occur, so there is no instant to give.
  check({
      {"5 Jan 2024 10:00", at(2024, 1, 5, 9, 0, 0)},
      {"5 Jul 2024 10:00", at(2024, 7, 5, 8, 0, 0)},
      {"31 March 2024 02:30", std::nullopt},               // clocks jumped over it
      {"27 October 2024 02:30", at(2024, 10, 27, 0, 30, 0)},  // twice: the earlier
      {"27 October 2024 03:30", at(2024, 10, 27, 2, 30, 0)},
  });
}

// Only GMT as the last word counts, with trailing spaces allowed; GMT followed by an offset names
// another zone.
TEST(PlainGmt, MarksExportsThatWriteIrishTime) {
  EXPECT_TRUE(plain_gmt("5 Jun 2024, 10:00:00 GMT"));
  EXPECT_TRUE(plain_gmt("5 Jun 2024, 10:00 GMT  "));
  EXPECT_FALSE(plain_gmt("5 Jun 2024, 10:00:00 GMT+01:00"));
  EXPECT_FALSE(plain_gmt("5 Jun 2024, 10:00:00 IST"));
}

// Texts are tried in turn until one has a leading year or a number above 12 that settles the
// order; later ones cannot overrule it. 13.14.21 settles nothing, as neither number can be a
// month. If none tells, slashes with two-digit years mean month first and with four-digit years
// day first. Without any usable date the day comes first.
TEST(NumericDates, ColumnOrderIsDecidedByTheFirstTellingText) {
  struct OrderCase { std::vector<std::string> texts; DateOrder order; };
  const std::vector<OrderCase> cases = {
      {{"03/04/21", "05/06/21"}, DateOrder::MonthFirst},
      {{"03/04/2021", "05/06/2021"}, DateOrder::DayFirst},
      {{"03.04.21", "25.04.21"}, DateOrder::DayFirst},
      {{"03/04/21", "04/25/21", "25/04/21"}, DateOrder::MonthFirst},
      {{"not a date", "2021-04-03"}, DateOrder::YearFirst},
      {{" 2021/4/3"}, DateOrder::YearFirst},
      {{"3.4.21", "13.14.21", "4/25/2021"}, DateOrder::MonthFirst},
      {{}, DateOrder::DayFirst},
      {{"", "x", "1/2"}, DateOrder::DayFirst},
  };
  for (const auto& c : cases) EXPECT_EQ(date_order(c.texts), c.order) << testing::PrintToString(c.texts);
  // The same function also has to accept a list of string views.
  const std::vector<std::string_view> views = {"12/13/20"};
  EXPECT_EQ(date_order(views), DateOrder::MonthFirst);
}

// The given order is binding: 5/13/2024 with the day first is refused, not turned round. Two-digit
// years belong to this century, so 99 is 2099, while 100 stays the year 100. 4294967296 is one
// more than 32 bits can hold and must not wrap to zero.
TEST(NumericDates, DaysInTheColumnOrder) {
  struct DayCase { std::string text; DateOrder order; std::optional<year_month_day> day; };
  const std::vector<DayCase> cases = {
      {"31/02/2024", DateOrder::DayFirst, std::nullopt},
      {"29/02/2024", DateOrder::DayFirst, 2024y / February / 29},
      {"29/02/2023", DateOrder::DayFirst, std::nullopt},
      {"7-8-24", DateOrder::MonthFirst, 2024y / July / 8},
      {"7-8-24", DateOrder::DayFirst, 2024y / August / 7},
      {"2024. 01. 05.", DateOrder::YearFirst, 2024y / January / 5},
      {"+5/+1/2024", DateOrder::DayFirst, 2024y / January / 5},
      {"5/13/2024", DateOrder::DayFirst, std::nullopt},
      {"0/1/2024", DateOrder::DayFirst, std::nullopt},
      {"5/1/99", DateOrder::DayFirst, 2099y / January / 5},
      {"5/1/100", DateOrder::DayFirst, 100y / January / 5},
      {"5/1/4294967296", DateOrder::DayFirst, std::nullopt},
      {"5/1/2024/1", DateOrder::DayFirst, std::nullopt},
      {"5 1 2024", DateOrder::DayFirst, std::nullopt},
      {"5/-1/2024", DateOrder::DayFirst, 2024y / January / 5},  // the dash splits too; empty pieces go
  };
  for (const auto& c : cases) EXPECT_EQ(parse_day(c.text, c.order), c.day) << c.text;
  // Spaces around the separators are ignored but do not separate by themselves. One plus sign
  // before a number is accepted, two are not.
  EXPECT_EQ(date_parts("  12 / 3 . 2024 "), (std::array<std::uint32_t, 3>{12, 3, 2024}));
  EXPECT_FALSE(date_parts("1/2/++3"));
}

TEST(SmallReaders, ZonesAndMonths) {
  struct ZoneCase { std::string text; std::optional<std::int32_t> offset; };
  // Offsets are seconds east of UTC, so NPT at 5:45 is 20700 and NDT at minus 2:30 is -9000. Case
  // does not matter, and an unknown name gives nothing rather than zero, which would mean UTC.
  for (const auto& c : std::vector<ZoneCase>{{"cest", 7200}, {"CEST", 7200}, {"Z", 0}, {"ndt", -9000},
                                             {"NPT", 20700}, {"ACWST", std::nullopt}, {"", std::nullopt},
                                             {"XYZ", std::nullopt}})
    EXPECT_EQ(zone_offset(c.text), c.offset) << c.text;

  struct MonthCase { std::string word; std::optional<unsigned> month; };
  // The word must already be in lower case and match as a whole: "Janvier", "ma" and "decembers"
  // are refused. Finnish months are known with and without the ending "ta", but "kuuta" alone
  // names no month.
  for (const auto& c : std::vector<MonthCase>{
           {"janvier", 1}, {"Janvier", std::nullopt}, {"kes\u00e4kuuta", 6}, {"tammikuu", 1}, {"joulukuu", 12},
           {"\u015fubat", 2}, {"\u0434\u0435\u043a\u0430\u0431\u0440\u044f", 12}, {"pa\u017a", 10},
           {"sierpnia", 8}, {"m\u00e4rz", 3}, {"ao\u00fbt", 8}, {"ma", std::nullopt}, {"kuuta", std::nullopt},
           {"decembers", std::nullopt}})
    EXPECT_EQ(month_number(c.word), c.month) << c.word;
}

}  // namespace
}  // namespace pemrik_core::ingest::dates

namespace pemrik_core::ingest::dates {
namespace {

// An empty offset means the pattern has no zone, which differs from an offset of zero read from
// "+0000". The helper for instants from the first half is still visible, because unnamed
// namespaces of one source file are the same namespace.
struct Fixed {
  std::string text, pattern;
  std::optional<std::chrono::sys_seconds> utc;
  std::optional<std::chrono::seconds> offset = std::nullopt;
};

TEST(FixedPatterns, ReadTheWholeTextInEnglishWhateverTheLocale) {
  using namespace std::chrono;
  // The UTC time is the written time less its offset: 14:05:09 at -01:30 gives 15:35:09. Without
  // %z it is the written time itself. Names match in any case, short or long, and a missing time
  // of day means midnight. For %y, 23 is 2023 but 69 is 1969. "100%" matches its pattern and is
  // still refused, because it contains no date.
  const Fixed cases[] = {
      {"Wed Mar 06 14:05:09 +0000 2024", "%a %b %d %H:%M:%S %z %Y", at(2024, 3, 6, 14, 5, 9), seconds{0}},
      {"Wed Mar 06 14:05:09 -0130 2024", "%a %b %d %H:%M:%S %z %Y", at(2024, 3, 6, 15, 35, 9), seconds{-5400}},
      {"wed MARCH 6 14:05:09 +01:00 2024", "%a %b %d %H:%M:%S %z %Y", at(2024, 3, 6, 13, 5, 9), seconds{3600}},
      {"2024-1-5 3:04", "%Y-%m-%d %H:%M", at(2024, 1, 5, 3, 4, 0)},
      {"2024-01-05  09:30:12", "%Y-%m-%d %H:%M:%S", at(2024, 1, 5, 9, 30, 12)},
      {"01/15/23", "%m/%d/%y", at(2023, 1, 15, 0, 0, 0)},
      {"01/15/69", "%m/%d/%y", at(1969, 1, 15, 0, 0, 0)},
      {"12:30 AM 1 Feb 2024", "%I:%M %p %d %b %Y", at(2024, 2, 1, 0, 30, 0)},
      {"12:30 pm 1 Feb 2024", "%I:%M %p %d %b %Y", at(2024, 2, 1, 12, 30, 0)},
      {"100%", "100%%", std::nullopt},
      // The whole text, a real date, fields in range, four-digit years for %Y.
      {"2024-01-05 09:30 trailing", "%Y-%m-%d %H:%M", std::nullopt},
      {"2024-02-30", "%Y-%m-%d", std::nullopt},
      {"2024-01-05 24:00", "%Y-%m-%d %H:%M", std::nullopt},
      {"01/15/23", "%m/%d/%Y", std::nullopt},
      {"Wed Foo 06 14:05:09 +0000 2024", "%a %b %d %H:%M:%S %z %Y", std::nullopt},
      {"Wed Mar 06 14:05:09 0000 2024", "%a %b %d %H:%M:%S %z %Y", std::nullopt},
      {"13:00 PM 1 Feb 2024", "%I:%M %p %d %b %Y", std::nullopt},
      {"", "%Y", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_fixed(c.text, c.pattern);
    // Refused texts end here, so the checks below can rely on a value.
    if (!c.utc) {
      EXPECT_FALSE(read) << c.text;
      continue;
    }
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->utc(), *c.utc) << c.text;
    // The offset is compared separately, since equal UTC times could hide a lost offset.
    EXPECT_EQ(read->offset, c.offset) << c.text;
  }
  // The day reader takes the same patterns but returns a calendar day, so no zone is involved.
  EXPECT_EQ(read_fixed_day("15 Jan 2023", "%d %b %Y"), year{2023} / January / day{15});
  EXPECT_EQ(read_fixed_day("Jan 5, 2023", "%b %d, %Y"), year{2023} / January / day{5});
  EXPECT_EQ(read_fixed_day("5-Jan-23", "%d-%b-%y"), year{2023} / January / day{5});
  EXPECT_FALSE(read_fixed_day("sometime", "%d %b %Y"));
}

TEST(FixedPatterns, Rfc3339TimesCarryTheirOffsetAndFraction) {
  using namespace std::chrono;
  // The expected values are widened to nanoseconds because the result keeps the fraction; 14:34:56
  // at +02:00 is 12:34:56 UTC. A space may replace the T and the z may be lower case.
  EXPECT_EQ(rfc3339("2025-01-05T12:00:00.250Z"), sys_time<nanoseconds>(at(2025, 1, 5, 12, 0, 0)) + milliseconds{250});
  EXPECT_EQ(rfc3339("2023-05-01T14:34:56+02:00"), sys_time<nanoseconds>(at(2023, 5, 1, 12, 34, 56)));
  EXPECT_EQ(rfc3339("2023-05-01 12:34:56z"), sys_time<nanoseconds>(at(2023, 5, 1, 12, 34, 56)));
  // An offset is required and needs its colon, leading spaces are not skipped, and a day alone is
  // no time.
  for (const char* bad : {"2023-05-01T12:34:56", "2023-05-01T12:34:56+0200", " 2023-05-01T12:34:56Z", "2023-05-01"})
    EXPECT_FALSE(rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace pemrik_core::ingest::dates
