// The Calendar copy end to end through sync-driver: two calendars of one name, timed, whole-day
// and recurring events, one too far ahead, then a cancellation, a move to another month and a
// refused sync token.
#include "pemrik_sync/gcalendar.hpp"

#include "google_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <map>
#include <vector>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kGoogleAccount;
using testing::read_file;

json timed(std::string id, std::string summary, std::string from, std::string to) {
  return {{"id", id}, {"summary", summary}, {"start", {{"dateTime", from}}}, {"end", {{"dateTime", to}}}};
}
// Both instances share the iCalUID and the series id, so only the original start tells their keys
// apart. They start and end at the same moment.
json instance(std::string id, std::string at) {
  json e = timed(id, "Standup", at, at);
  e["iCalUID"] = "weekly@example.com";
  e["recurringEventId"] = "weekly";
  e["originalStartTime"] = {{"dateTime", at}};
  return e;
}
// Counts from the real clock, so that an event stays as far ahead as meant whenever the test runs.
// The time is formatted in UTC to match the literal Z.
std::string days_ahead(int days) {
  const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::days(days);
  const std::time_t t = at.time_since_epoch().count();
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  // The text takes 20 characters and its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

class CalendarSync : public testing::GoogleSyncTest {
protected:
  CalendarSync() : GoogleSyncTest({"calendar"}) {}

  // Every month document of each calendar folder, joined.
  std::map<std::string, std::string> ledgers() {
    std::map<std::string, std::string> out;
    const auto top = part_folder("calendar");
    // Iterating over a folder that doesn't exist would throw, so no copy yet gives an empty map.
    if (!fs::exists(top)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      // The key is the name of the folder holding the document. Directory order isn't specified,
      // so the joined text is good for searching but not for checking the order of months.
      if (entry.path().extension() == ".md") out[entry.path().parent_path().filename()] += read_file(entry.path());
    }
    return out;
  }
  gcalendar::CalendarState state() {
    auto loaded = gcalendar::load_calendar_state(drive(), gcalendar::state_key("personal", kGoogleAccount));
    EXPECT_TRUE(loaded) << loaded.error().message();
    // A failed load is reported and replaced by an empty state, so a test that goes on finds no
    // calendars instead of reading a value that isn't there.
    return loaded.value_or(gcalendar::CalendarState{});
  }
};

TEST_F(CalendarSync, LedgersFollowCancellationsMovesAndARefusedToken) {
  json far = timed("far", "Far away", days_ahead(401), days_ahead(401));
  json working = timed("wl", "Office", "2025-03-11T08:00:00Z", "2025-03-11T17:00:00Z");
  // This event lies in the same month as the others, so its type alone is what keeps it out of the
  // ledger.
  working["eventType"] = "workingLocation";
  start_fake({{"calendar",
               {{"page_size", 2},
                {"calendars", {{{"id", "fam1@group.calendar.google.com"}, {"summary", "Family"}},
                               {{"id", "fam2@group.calendar.google.com"}, {"summary", "Family"}}}},
                {"events",
                 {{"fam1@group.calendar.google.com",
                   {timed("e1", "Dentist", "2025-03-10T10:00:00Z", "2025-03-10T11:30:00Z"),
                    {{"id", "e2"}, {"summary", "Conference"}, {"start", {{"date", "2025-03-05"}}},
                     {"end", {{"date", "2025-03-08"}}}},
                    instance("w1", "2025-03-03T09:00:00Z"), instance("w2", "2025-03-17T09:00:00Z"), far, working}},
                  {"fam2@group.calendar.google.com",
                   {timed("x1", "Picnic", "2025-04-01T12:00:00Z", "2025-04-01T15:00:00Z")}}}}}}});
  const auto first = run_part("calendar");
  EXPECT_TRUE(first["ok"]) << first;
  // Family gives four, Dentist, Conference and two Standups, and Picnic is the fifth. The event
  // 401 days ahead and the working location aren't counted.
  EXPECT_EQ(first["added"], 5);
  auto books = ledgers();
  ASSERT_TRUE(books.contains("Family") && books.contains("Family (2)")) << json(books).dump();
  // This refers into books, so it must not be relied on once books is filled again after the
  // second run.
  const auto& family = books["Family"];
  EXPECT_NE(family.find("**Dentist** · until 11:30"), std::string::npos) << family;
  EXPECT_NE(family.find("**Conference** · all day, until Fri 7 Mar"), std::string::npos) << family;
  EXPECT_EQ(family.find("Far away"), std::string::npos);
  EXPECT_EQ(family.find("Office"), std::string::npos);
  EXPECT_NE(books["Family (2)"].find("**Picnic**"), std::string::npos);
  // The state is kept in a variable because events refers into it; taken straight from state() the
  // reference would dangle.
  auto saved = state();
  const auto& events = saved.calendars.at("fam1@group.calendar.google.com").events;
  EXPECT_EQ(events.size(), 4u);
  // 1740992400 is 09:00 UTC on 3 March 2025, the original start of w1.
  EXPECT_EQ(events.at("w1").key, "weekly@example.com|1740992400");
  EXPECT_NE(events.at("w1").key, events.at("w2").key);
  EXPECT_TRUE(events.at("e2").day);
  EXPECT_TRUE(saved.calendars.at("fam1@group.calendar.google.com").sync_token);

  // Changes what the running fake serves: one Standup is cancelled and Dentist moves from March to
  // April, which puts it in another month's document.
  control({{"calendar",
            {{"cancel", {{"fam1@group.calendar.google.com", {"w2"}}}},
             {"change", {{"fam1@group.calendar.google.com",
                          {{"e1", {{"start", {{"dateTime", "2025-04-02T10:00:00Z"}}},
                                   {"end", {{"dateTime", "2025-04-02T11:00:00Z"}}}}}}}}}}}});
  const auto second = run_part("calendar");
  // The two updates are the cancellation and the move. Nothing is counted as unchanged, because a
  // listing with a sync token brings only what changed.
  EXPECT_EQ(second["updated"], 2) << second;
  EXPECT_EQ(second["unchanged"], 0);
  books = ledgers();
  EXPECT_NE(books["Family"].find("~~**Standup**~~ · cancelled"), std::string::npos) << books["Family"];
  // The moved event is only in its new month.
  const auto first_at = books["Family"].find("Dentist");
  ASSERT_NE(first_at, std::string::npos);
  // The ledger text joins all months, so a second "Dentist" anywhere would mean the March entry
  // was left behind.
  EXPECT_EQ(books["Family"].find("Dentist", first_at + 1), std::string::npos) << books["Family"];
  EXPECT_NE(books["Family"].find("**Dentist** · until 11:00"), std::string::npos);
  // The cancelled Standup stays in the ledger, struck through, but is dropped from the state.
  EXPECT_FALSE(state().calendars.at("fam1@group.calendar.google.com").events.contains("w2"));

  // Google refuses the tokens: both calendars are listed in full, nothing new to file.
  control({{"calendar_floor", "now"}});
  const auto third = run_part("calendar");
  EXPECT_TRUE(third["ok"]) << third;
  EXPECT_EQ(third["added"], 0);
  EXPECT_EQ(third["updated"], 0);
  // Five events were filed and one was cancelled, which leaves Dentist, Conference, one Standup
  // and Picnic. The full listing finds each of them as already filed.
  EXPECT_EQ(third["unchanged"], 4);
}

// A sync token is used until 30 days after the full listing that brought it, by the run's
// own clock: 2,591,999 s later it still is, 2,592,000 s later the calendar is listed in full.
TEST_F(CalendarSync, ASyncTokenLastsThirtyDaysFromTheFullListing) {
  start_fake({{"calendar",
               {{"calendars", {{{"id", "home@group.calendar.google.com"}, {"summary", "Home"}}}},
                {"events",
                 {{"home@group.calendar.google.com",
                   {timed("e1", "Dentist", days_ahead(3), days_ahead(3))}}}}}}});
  // Read once and then passed to each run with --now, so the edges are exact to the second however
  // long the test takes.
  const std::int64_t listed =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  // Whether each events listing of a run at the time went with a sync token.
  const auto tokens_at = [&](std::int64_t at) {
    // The log is emptied first, so it holds the requests of this run alone.
    control({{"clear_log", true}});
    const auto run = run_part("calendar", fmt::format("--now {}", at));
    EXPECT_TRUE(run["ok"]) << run;
    std::vector<bool> out;
    for (const auto& entry : fake_log()) {
      // Each events listing adds one entry, so comparing with a vector of one also checks that
      // there was exactly one listing.
      if (entry["path"].get<std::string>().ends_with("/events")) out.push_back(entry["query"].contains("syncToken"));
    }
    return out;
  };
  EXPECT_EQ(tokens_at(listed), std::vector<bool>{false});
  EXPECT_EQ(tokens_at(listed + 2'591'999), std::vector<bool>{true});
  // A run that used the token leaves listed_at alone. If it moved the time, regular syncing would
  // keep putting off the full listing.
  EXPECT_EQ(state().calendars.at("home@group.calendar.google.com").listed_at, listed);
  EXPECT_EQ(tokens_at(listed + 2'592'000), std::vector<bool>{false});
  // The full listing starts a new period of thirty days at its own time.
  EXPECT_EQ(state().calendars.at("home@group.calendar.google.com").listed_at, listed + 2'592'000);
}

}  // namespace
}  // namespace pemrik_sync
