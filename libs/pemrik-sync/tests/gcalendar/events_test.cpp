/*
 * Turns hand-built Calendar events into ledger lines and checks the rules around them: the key an
 * event is filed under, which starts are refused, how folders are named and how long a sync token
 * lasts. The line tests go through one helper that reads the start, the end and the title and
 * hands them to event_line. Tests that read times share a fixture that fixes the process's time
 * zone; the folder and token tests work on plain values and pass in any time they need.
 */
#include "pemrik_sync/gcalendar/events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

namespace pemrik_sync::gcalendar {
namespace {

using nlohmann::json;

// The lines are read on a UTC clock, as the sync tests run them.
class CalendarLines : public ::testing::Test {
protected:
  // The expected hours and dates hold only in UTC. TZ belongs to the whole process, so the old
  // value is copied into a string first: setenv may invalidate the pointer getenv returned. tzset
  // makes the C library take up the change.
  void SetUp() override {
    const char* was = std::getenv("TZ");
    if (was) old_ = was;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // A TZ that wasn't set is removed again, not set to an empty text, because the two can mean
  // different zones.
  void TearDown() override {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> old_;
};

// The event must have a start that when() can read, since its value is used right after the check.
// A missing end is passed on as no value.
std::string line_of(const json& event) {
  const auto start = when(event["start"]);
  EXPECT_TRUE(start) << event;
  const auto end = event.contains("end") ? when(event["end"]) : std::nullopt;
  return event_line(event, title(event), *start, end);
}

TEST_F(CalendarLines, TimeParts) {
  // A null end leaves the member out of the event altogether.
  const auto timed = [](const char* from, json to) {
    json e = {{"summary", "M"}, {"start", {{"dateTime", from}}}};
    if (!to.is_null()) e["end"] = to;
    return line_of(e);
  };
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", {{"dateTime", "2025-03-10T11:30:00Z"}}), "**M** · until 11:30");
  // An end on another day is written with its weekday and date, not just the hour.
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", {{"dateTime", "2025-03-11T09:30:00Z"}}), "**M** · until Tue 11 Mar 09:30");
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", nullptr), "**M**");
  // An end that isn't after the start adds nothing to the line, and neither does a whole-day end
  // on a timed start.
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", {{"dateTime", "2025-03-10T10:00:00Z"}}), "**M**");
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", {{"dateTime", "2025-03-10T09:00:00Z"}}), "**M**");
  EXPECT_EQ(timed("2025-03-10T10:00:00Z", {{"date", "2025-03-11"}}), "**M**");
  const auto day = [](const char* from, const char* to) {
    return line_of({{"summary", "C"}, {"start", {{"date", from}}}, {"end", {{"date", to}}}});
  };
  EXPECT_EQ(day("2025-03-05", "2025-03-06"), "**C** · all day");
  // The end date of a whole-day event is exclusive: 5 to 8 March covers the 5th, 6th and 7th, so
  // the line says Friday the 7th.
  EXPECT_EQ(day("2025-03-05", "2025-03-08"), "**C** · all day, until Fri 7 Mar");
  EXPECT_EQ(day("2025-03-05", "2025-03-05"), "**C** · all day");
  EXPECT_EQ(day("2024-12-30", "2025-01-01"), "**C** · all day, until Tue 31 Dec");
}

TEST_F(CalendarLines, TitlesAnswersPlacesGuestsAndDescriptions) {
  EXPECT_EQ(title({{"summary", "  Two \n   words  "}}), "Two words");
  EXPECT_EQ(title({{"summary", "**Launch**"}}), "Launch");
  EXPECT_EQ(title({{"visibility", "private"}}), "Busy");
  EXPECT_EQ(title({{"summary", 3}}), "(no title)");

  json guests = json::array({{{"email", "me@example.com"}, {"self", true}, {"responseStatus", "tentative"}},
                             {{"displayName", "Room 4"}, {"resource", true}}});
  // Eleven named guests are listed as eight names "and 3 more". The room, the account's own entry
  // and the guest with neither name nor address aren't counted; the own entry gives "you said
  // maybe" instead.
  for (int i = 1; i <= 11; ++i) guests.push_back({{"displayName", "Guest " + std::to_string(i)}});
  guests.push_back({{"responseStatus", "accepted"}});  // neither name nor address
  const json event = {{"summary", "Design review"},
                      {"start", {{"dateTime", "2025-03-10T14:00:00Z"}}},
                      {"end", {{"dateTime", "2025-03-10T15:30:00Z"}}},
                      {"status", "tentative"},
                      {"location", " Room   4 "},
                      {"attendees", guests},
                      {"description", "<p>Agenda: budget</p>"}};
  EXPECT_EQ(line_of(event),
            "**Design review** · until 15:30 · tentative · you said maybe · Room 4 · with Guest 1, Guest 2, Guest 3, "
            "Guest 4, Guest 5, Guest 6, Guest 7, Guest 8 and 3 more — Agenda: budget");

  json declined = {{"summary", "X"}, {"start", {{"date", "2025-03-05"}}},
                   {"attendees", {{{"self", true}, {"responseStatus", "declined"}}}}, {"description", "   "}};
  EXPECT_EQ(line_of(declined), "**X** · all day · you declined");
  // The description is cut to 300 characters and an ellipsis is added. The blank one above adds no
  // dash at all.
  declined["description"] = std::string(400, 'a');
  EXPECT_EQ(line_of(declined), "**X** · all day · you declined — " + std::string(300, 'a') + "…");
}

// The instances of a series share one iCalUID, so the original start in epoch seconds is added:
// 09:00 UTC on 5 March 2025 is 1741165200. Without an original start the event's own id is added,
// and a recurringEventId that is present but null still counts as recurring.
TEST_F(CalendarLines, KeysOfSingleAndRecurringEvents) {
  EXPECT_EQ(history_key({{"iCalUID", "abc"}}, "e1"), "abc");
  EXPECT_EQ(history_key({{"iCalUID", ""}}, "e1"), "e1");
  EXPECT_EQ(history_key({{"iCalUID", "abc"}, {"recurringEventId", "r"},
                         {"originalStartTime", {{"dateTime", "2025-03-05T09:00:00Z"}}}},
                        "e1"),
            "abc|1741165200");
  EXPECT_EQ(history_key({{"iCalUID", "abc"}, {"recurringEventId", nullptr}}, "e1_2025"), "abc|e1_2025");
}

TEST_F(CalendarLines, StartsThatDoNotRead) {
  // A date without a time isn't a dateTime, dates need two-digit months and must exist, and a bad
  // dateTime isn't rescued by a good date beside it.
  for (const auto& bad :
       {json(nullptr), json{{"dateTime", "2025-03-05"}}, json{{"date", "2025-3-5"}}, json{{"date", "2025-02-30"}},
        json{{"dateTime", 5}, {"date", 5}}, json{{"dateTime", "nonsense"}, {"date", "2025-03-05"}}}) {
    EXPECT_FALSE(when(bad)) << bad;
  }
  const auto day = when({{"date", "2025-03-05"}});
  ASSERT_TRUE(day && day->whole_day);
  EXPECT_EQ(day->local()->time_since_epoch().count(), 1741132800);
}

TEST(CalendarFolders, NamesStayAndDifferIgnoringCase) {
  std::map<std::string, CalState> calendars;
  // folder_for records its choice under the calendar's id, so calendar "a" keeps its folder after
  // a rename. "family" gets (3) because both "Family" and "Family (2)" are taken when case is
  // ignored.
  EXPECT_EQ(folder_for(calendars, {"a", "Family"}), "Family");
  EXPECT_EQ(folder_for(calendars, {"b", "Family"}), "Family (2)");
  EXPECT_EQ(folder_for(calendars, {"c", "family"}), "family (3)");
  EXPECT_EQ(folder_for(calendars, {"a", "Renamed"}), "Family");
  EXPECT_EQ(calendars.at("b").listed_at, 0);
}

TEST(CalendarFolders, AStoredTokenLastsUnderThirtyDays) {
  CalState cal;
  cal.listed_at = 1'000'000'000;
  EXPECT_FALSE(token_usable(cal, cal.listed_at + 10));  // no token
  cal.sync_token = "t";
  // Thirty days are 2,592,000 s, and the limit itself is already too late.
  EXPECT_TRUE(token_usable(cal, cal.listed_at + 2'591'999));
  EXPECT_FALSE(token_usable(cal, cal.listed_at + 2'592'000));
}

}  // namespace
}  // namespace pemrik_sync::gcalendar
