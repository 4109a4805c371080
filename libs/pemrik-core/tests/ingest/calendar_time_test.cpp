/*
 * Checks the time side of the calendar reader: zone offsets, event starts, durations and repeat
 * rules put into words. Observance::read turns the lines of one zone block into a change of
 * offset, a Zone picks the latest change at or before a local time, and when() uses such zones to
 * turn a DTSTART into a day or an instant. The small parsers these build on are tested on their
 * own, mostly with input they must refuse. Where the machine's own zone could alter a result, a
 * ScopedZone pins it.
 */
#include "pemrik_core/ingest/calendar_time.hpp"

#include "pemrik_core/calendar.hpp"

#include "calendar_lines.hpp"
#include "fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_core::ingest::calendar {
namespace {

using namespace std::chrono;
using testing::ScopedZone;

std::vector<Line> lines_of(std::string_view text) { return testing::calendar_lines(text); }

// Uses EXPECT because gtest's ASSERT macros return from the function without a value, which does
// not compile here. After a failure the test goes on with an empty Observance.
Observance observance(std::string_view text) {
  auto read = Observance::read(lines_of(text));
  EXPECT_TRUE(read) << text;
  return read.value_or(Observance{});
}

LocalTime local(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
  return local_days{year_month_day{year{y}, month{m}, day{d}}} + hours{hh} + minutes{mm};
}

// Each DTSTART gives both the first date of a rule and the clock time of its change: 03:00 in
// October and 02:00 in March.
Zone berlin() {
  Zone zone;
  zone.observances = {
      observance("DTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"),
      observance("DTSTART:19700329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU")};
  return zone;
}

TEST(Zones, OffsetsFollowTheYearlyRulesOfTheYearAndTheOneBefore) {
  const auto zone = berlin();
  EXPECT_EQ(zone.offset_at(local(2024, 7, 1, 12)), 7200);
  EXPECT_EQ(zone.offset_at(local(2024, 1, 15, 12)), 3600);  // from October of the year before
  // The last Sunday of March 2024 is the 31st. A change counts from its exact minute on the local
  // clock: 01:59 still has +0100 (3600) and 02:00 has +0200 (7200).
  EXPECT_EQ(zone.offset_at(local(2024, 3, 31, 1, 59)), 3600);
  EXPECT_EQ(zone.offset_at(local(2024, 3, 31, 2)), 7200);
  EXPECT_EQ(zone.offset_at(local(2024, 10, 27, 3)), 3600);
  EXPECT_EQ(zone.offset_at(local(1960, 1, 1)), 3600);  // before every start: the earliest start's "from"
  EXPECT_EQ(zone.offset_at(local(2024, 7, 1, 12)), 7200);  // asked again, from the kept year
}

TEST(Zones, RuleDatesByOrdinalByMonthDayAndUntil) {
  // Sets up two changes: a single one to +0000 on 1 January 2024 and the yearly rule under test to
  // +0100 at 02:00. The first hides the rule's date of the year before, so in 2024 the offset is 0
  // until the rule's own date arrives.
  const auto second_sunday = [](std::string_view rule) {
    Zone zone;
    zone.observances = {observance("DTSTART:20240101T000000\nTZOFFSETTO:+0000"),
                        observance(fmt::format("DTSTART:19700101T020000\nTZOFFSETTO:+0100\nRRULE:{}", rule))};
    return zone;
  };
  // Both rules mean the same day. In the second, BYDAY and BYMONTHDAY must both match, and the
  // only Sunday from the 8th to the 14th is the second one.
  for (const auto rule : {"FREQ=YEARLY;BYMONTH=3;BYDAY=2SU", "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14"}) {
    const auto zone = second_sunday(rule);
    EXPECT_EQ(zone.offset_at(local(2024, 3, 10, 1)), 0) << rule;  // 10 March 2024 is the second Sunday
    EXPECT_EQ(zone.offset_at(local(2024, 3, 10, 2)), 3600) << rule;
  }
  // A negative month day counts from the end, so -1 in April is the 30th.
  const auto last_day = second_sunday("FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=-1");
  EXPECT_EQ(last_day.offset_at(local(2024, 4, 30, 1)), 0);
  EXPECT_EQ(last_day.offset_at(local(2024, 4, 30, 3)), 3600);
  // April has no 31st, so the rule gives no date that year and the +0000 from January still holds
  // on 1 May.
  const auto no_31st = second_sunday("FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=31");
  EXPECT_EQ(no_31st.offset_at(local(2024, 5, 1)), 0);

  Zone ended;
  ended.observances = {
      observance("DTSTART:19700101T000000\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20101031T010000Z"),
      observance("DTSTART:19700101T000000\nTZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU")};
  // December 2009 lies after that year's October change and before UNTIL, so +0100 holds.
  EXPECT_EQ(ended.offset_at(local(2009, 12, 1)), 3600);
  EXPECT_EQ(ended.offset_at(local(2012, 12, 1)), 7200);  // no autumn change after UNTIL

  // Both rules end with 1984's dates (each UNTIL falls just before 1985's): in January 1986 the
  // October 1984 change still holds, though it is older than the year before.
  Zone stopped;
  stopped.observances = {
      observance("DTSTART:19830306T040000\nTZOFFSETTO:+1000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=1SU;UNTIL=19850302T170000Z"),
      observance("DTSTART:19711031T020000\nTZOFFSETTO:+1100\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=19851026T160000Z"),
      observance("DTSTART:19860316T040000\nTZOFFSETTO:+1000")};
  EXPECT_EQ(stopped.offset_at(local(1986, 1, 15)), 39600);
  // The third observance has no rule and changes once, on 16 March 1986 at 04:00. An hour later
  // +1000 (36000) is in force.
  EXPECT_EQ(stopped.offset_at(local(1986, 3, 16, 5)), 36000);
}

TEST(Zones, ObservancesNeedATimedStartAndAnOffset) {
  // The first text lacks TZOFFSETTO and the second has a start without a time of day. Either one
  // makes the whole observance unreadable.
  EXPECT_FALSE(Observance::read(lines_of("DTSTART:19700101T000000\nTZOFFSETFROM:+0100")));
  EXPECT_FALSE(Observance::read(lines_of("DTSTART:19700101\nTZOFFSETTO:+0100")));
  // A missing TZOFFSETFROM takes the value of TZOFFSETTO, here 3600. Of the three RDATE values
  // only the one with a time is kept; the bare date and the "x" are dropped without failing the
  // rest.
  const auto read = observance("DTSTART:19700101T000000Z\nTZOFFSETTO:+0100\nRDATE:19800101T000000,19900101,x");
  EXPECT_EQ(read.offset_from, 3600);
  EXPECT_EQ(read.rdates, std::vector<LocalTime>{local(1980, 1, 1)});
}

TEST(Zones, SmallParsers) {
  // Five hours and thirty minutes are 18000 + 1800 = 19800 seconds. The colon and outer spaces are
  // optional, and a third pair of digits counts seconds.
  EXPECT_EQ(offset_seconds("+0530"), 19800);
  EXPECT_EQ(offset_seconds(" +05:30 "), 19800);
  EXPECT_EQ(offset_seconds("-0500"), -18000);
  EXPECT_EQ(offset_seconds("+010101"), 3661);
  EXPECT_EQ(offset_seconds("+5"), std::nullopt);
  EXPECT_EQ(offset_seconds("-2359"), -86340);
  // Hours stop at 23, minutes and seconds at 59, so "+2400", "+0160" and "+000060" are refused
  // rather than carried over.
  for (const auto* not_an_offset : {"RT:99700329T020000", "+2400", "+0160", "+000060"})
    EXPECT_EQ(offset_seconds(not_an_offset), std::nullopt) << not_an_offset;
  EXPECT_EQ(offset_seconds(""), std::nullopt);

  using Read = std::optional<std::pair<int, weekday>>;
  // Ordinal 0 means no number was given, that is, every such weekday. Negative ordinals count from
  // the end of the month.
  EXPECT_EQ(ordinal_weekday("MO"), (Read{{0, Monday}}));
  EXPECT_EQ(ordinal_weekday("-1SU"), (Read{{-1, Sunday}}));
  EXPECT_EQ(ordinal_weekday("+2TU"), (Read{{2, Tuesday}}));
  EXPECT_EQ(ordinal_weekday("++2TU"), (Read{{2, Tuesday}}));
  // The weekday must be in capitals here. Rules still match in either case, because rule_parts
  // upper-cases names and values first.
  for (const auto bad : {"1mo", "1XX", "1", "x2TU"}) EXPECT_EQ(ordinal_weekday(bad), std::nullopt) << bad;

  EXPECT_EQ(rule_parts("freq=yearly; bymonth = 3 ;junk"), (RuleParts{{"FREQ", "YEARLY"}, {"BYMONTH", "3"}}));
  // A yearly rule needs FREQ=YEARLY, a BYMONTH that is a number, and a day given by BYDAY or
  // BYMONTHDAY. These three each miss one of them.
  EXPECT_FALSE(YearlyRule::read(rule_parts("FREQ=YEARLY;BYMONTH=3")));
  EXPECT_FALSE(YearlyRule::read(rule_parts("FREQ=MONTHLY;BYMONTH=3;BYDAY=SU")));
  EXPECT_FALSE(YearlyRule::read(rule_parts("FREQ=YEARLY;BYMONTH=+;BYDAY=SU")));
}

TEST(EventTimes, DaysInstantsAndZones) {
  const ScopedZone zone{"Europe/Berlin"};
  // The file's own zones are looked up by TZID. "Custom" sits at +0300 with no yearly rule, so
  // 09:00 there is 06:00 UTC.
  const Zones zones{{"Custom", [] {
                       Zone z;
                       z.observances = {observance("DTSTART:19700101T000000\nTZOFFSETTO:+0300")};
                       return z;
                     }()}};
  const auto at = [](int y, unsigned m, unsigned d, int hh, int mm = 0) {
    return EventTime{sys_days{year_month_day{year{y}, month{m}, day{d}}} + hours{hh} + minutes{mm}};
  };
  // An EventTime holds either a calendar day or an instant. A start without a clock time stays a
  // day, so no zone can shift it to the day before.
  const EventTime may_first{year_month_day{2024y, May, 1d}};
  struct Case {
    const char* line;
    std::optional<EventTime> expected;
  };
  // A "Z" or a name for UTC is taken as it stands, then the file's zones are tried, and whatever
  // is left uses the local clock, Berlin here. On 27 October 02:30 happens twice and the first, at
  // +0200, gives 00:30 UTC. On 31 March 02:30 does not exist and is read with the +0100 before the
  // jump, which gives 01:30 UTC.
  const Case cases[] = {
      {"DTSTART;VALUE=DATE:20240501", may_first},
      {"DTSTART:20240501", may_first},
      {"DTSTART;VALUE=date:2024050", std::nullopt},
      {"DTSTART:20240231", std::nullopt},
      {"DTSTART:20240501T090000Z", at(2024, 5, 1, 9)},
      {"DTSTART:20240501T0900Z", at(2024, 5, 1, 9)},
      {"DTSTART;TZID=Custom:20240501T090000", at(2024, 5, 1, 6)},
      {"DTSTART;TZID=\"Custom\":20240501T090000", at(2024, 5, 1, 6)},
      {"DTSTART;TZID=Etc/UTC:20240501T090000", at(2024, 5, 1, 9)},
      {"DTSTART;TZID=Coordinated Universal Time:20240501T090000", at(2024, 5, 1, 9)},
      {"DTSTART;TZID=Europe/Paris:20240501T090000", at(2024, 5, 1, 7)},  // not in the file: local clock
      {"DTSTART:20240501T090000", at(2024, 5, 1, 7)},
      {"DTSTART:20241027T023000", at(2024, 10, 27, 0, 30)},  // repeated hour: the earlier instant
      {"DTSTART:20240331T023000", at(2024, 3, 31, 1, 30)},   // skipped hour: the offset before it
      {"DTSTART:garbage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(when(*parse_line(c.line), zones), c.expected) << c.line;
}

TEST(EventTimes, Durations) {
  // P1DT2H is 86400 + 7200 = 93600. M counts minutes even without the T, and a bare PT is zero.
  // Negative lengths, years, a unit without a number and a number too large to hold give nothing.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"PT1H30M", 5400}, {"P1W", 604800}, {"P1DT2H", 93600}, {"P1M", 60},        {"PT", 0},
      {"+P1D", 86400},   {"-PT1H", {}},   {"P1Y", {}},       {"PTH", {}},        {"P99999999999999999999D", {}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(duration_seconds(value), expected) << value;
}

TEST(EventTimes, RepeatRulesInWords) {
  const ScopedZone zone{"UTC0"};
  // An INTERVAL of 0 or 1 is not mentioned. A frequency without wording, or text that is no rule,
  // is shown raw in brackets so nothing is lost. In the last case 6MO loses its number because no
  // month has a sixth Monday, 1XX is dropped, and -2SA becomes the second to last Saturday.
  const std::pair<const char*, const char*> cases[] = {
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "repeats every 2 weeks on Monday, Wednesday and Friday"},
      {"FREQ=MONTHLY;BYDAY=-1FR", "repeats monthly on the last Friday"},
      {"FREQ=MONTHLY;BYDAY=2TU,4TU", "repeats monthly on the second Tuesday and the fourth Tuesday"},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=6", "repeats monthly on day 1, 15, 6 times"},
      {"FREQ=DAILY;UNTIL=20241231", "repeats daily until 31 December 2024"},
      {"FREQ=YEARLY;INTERVAL=1;UNTIL=20241231T235959Z", "repeats yearly until 31 December 2024"},
      {"FREQ=WEEKLY;INTERVAL=0", "repeats weekly"},
      {"FREQ=HOURLY;INTERVAL=2", "repeats (FREQ=HOURLY;INTERVAL=2)"},
      {"just words", "repeats (just words)"},
      {"FREQ=WEEKLY;BYDAY=6MO,1XX,-2SA", "repeats weekly on Monday and the second to last Saturday"},
  };
  for (const auto& [rule, words] : cases) EXPECT_EQ(rule_in_words(rule), words) << rule;
}

}  // namespace
}  // namespace pemrik_core::ingest::calendar
