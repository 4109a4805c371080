/*
 * Checks how Gmail messages are sorted into years, months and days, how they are named, and how a
 * name leads back to the message id. The first tests cover the pure text steps: parsing year and
 * month names, building search queries and reading an id from a name. The later ones build a
 * metadata reply with the metadata helper, pass it to place_metadata and compare the name, day and
 * details that come back. No network is used, and the tests share no state.
 */
#include "pemrik_sync/live/google/place.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::google {
namespace {

using namespace std::chrono;
using pemrik_core::live::Terms;

TEST(GmailPlace, YearAndMonthNames) {
  EXPECT_EQ(parse_year("2024"), 2024);
  // "+202" and " 202" are four characters long, so a length check alone would let them through.
  // 1969 and 2101 have the right form and are refused for their range.
  for (const char* bad : {"24", "02024", "abcd", "1969", "2101", "+202", " 202"}) EXPECT_FALSE(parse_year(bad)) << bad;
  EXPECT_EQ(parse_month("2024", "01"), (std::pair<std::int32_t, std::uint32_t>{2024, 1}));
  EXPECT_EQ(parse_month("2024", "12"), (std::pair<std::int32_t, std::uint32_t>{2024, 12}));
  for (const char* bad : {"1", "13", "00", "-1", "1a"}) EXPECT_FALSE(parse_month("2024", bad)) << bad;
  EXPECT_FALSE(parse_month("24", "01"));
}

TEST(GmailPlace, WindowsAndIds) {
  // Both bounds are midnight UTC in epoch seconds, and the end is the first day after the window:
  // 1711929600 is 1 April, so all of 31 March is covered.
  EXPECT_EQ(between(2024y / March / 1d, 2024y / April / 1d), "-in:drafts after:1709251200 before:1711929600");
  // The end of a month is the first day of the next one, so December has to roll over into the
  // following year.
  EXPECT_EQ(month_end(2024, 12), 2025y / January / 1d);
  EXPECT_EQ(month_end(2024, 2), 2024y / March / 1d);
  struct Case {
    std::string name;
    std::optional<std::string> id;
  };
  // The id is what follows the last " #", so "05 a #b #c9" gives c9. The space before the # is
  // required, 64 characters is the longest id accepted, and an empty id or one with a hyphen gives
  // none.
  const Case cases[] = {
      {"05 Report #18e0a1", "18e0a1"},
      {"05 a #b #c9", "c9"},
      {"05 Report #18e-0a1", std::nullopt},
      {"05 Report #" + std::string(64, 'a'), std::string(64, 'a')},
      {"05 Report #" + std::string(65, 'a'), std::nullopt},
      {"05 Report#abc", std::nullopt},
      {"05 Report #", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(live_id(c.name), c.id) << c.name;
}

TEST(GmailPlace, SearchWordsAreQuoted) {
  EXPECT_EQ(gmail_terms(Terms{Terms::Form::All, {"a", "b c"}}), "\"a\" \"b c\"");
  EXPECT_EQ(gmail_terms(Terms{Terms::Form::Any, {"a", "b c"}}), "{\"a\" \"b c\"}");
  // A quote inside a word would end the quoted phrase early, so each one becomes a space, which
  // leaves two spaces before hi and one after it.
  EXPECT_EQ(gmail_terms(Terms{Terms::Form::All, {"say \"hi\""}}), "\"say  hi \"");
}

// Gmail sends internalDate as a string of milliseconds since the epoch, hence the factor of 1000
// and the text result.
std::string millis(sys_seconds at) { return std::to_string(at.time_since_epoch().count() * 1000); }

nlohmann::json metadata(std::vector<std::pair<std::string, std::string>> headers, std::optional<sys_seconds> internal,
                        std::vector<std::string> labels = {"INBOX"}) {
  // The reply's own id is "x" while the tests pass another one to place_metadata, which shows that
  // the placed id comes from the argument.
  nlohmann::json reply{{"id", "x"}, {"labelIds", labels}, {"sizeEstimate", 2048}, {"payload", {{"headers", {}}}}};
  for (const auto& [name, value] : headers) reply["payload"]["headers"].push_back({{"name", name}, {"value", value}});
  if (internal) reply["internalDate"] = millis(*internal);
  return reply;
}

TEST(GmailPlace, DayAndNameComeFromTheHeaderUnlessGmailsDayIsFarOff) {
  const auto headers = [](std::string date) {
    std::vector<std::pair<std::string, std::string>> out = {{"From", "Bob Sender <bob@example.com>"},
                                                            {"Subject", "Plans"}};
    if (!date.empty()) out.emplace_back("Date", date);
    return out;
  };
  struct Case {
    std::string date;
    std::optional<sys_seconds> internal;
    std::optional<std::string> name;
    year_month_day day;
  };
  // In the first row the two times are 40 minutes apart, so the header's 31 January stands
  // although Gmail's time is already in February. In the second they are more than three days
  // apart and Gmail's day wins. With one date missing the other is used, and with neither there is
  // no placement.
  const Case cases[] = {
      {"Wed, 31 Jan 2024 23:30:00 +0000", sys_days(2024y / February / 1d) + 10min, "31 Plans \u2013 Bob Sender #abc",
       2024y / January / 31d},
      {"Sun, 28 Jan 2024 10:00:00 +0000", sys_days(2024y / February / 1d) + 10min, "01 Plans \u2013 Bob Sender #abc",
       2024y / February / 1d},
      {"", sys_days(2024y / February / 3d) + 10h, "03 Plans \u2013 Bob Sender #abc", 2024y / February / 3d},
      {"Sun, 28 Jan 2024 10:00:00 +0000", std::nullopt, "28 Plans \u2013 Bob Sender #abc", 2024y / January / 28d},
      {"", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto placed = place_metadata(metadata(headers(c.date), c.internal), "abc");
    ASSERT_EQ(placed.has_value(), c.name.has_value()) << c.date;
    if (!placed) continue;
    EXPECT_EQ(placed->name, *c.name);
    EXPECT_EQ(placed->day, c.day);
    EXPECT_EQ(placed->meta.size, 2048u);
    EXPECT_EQ(placed->meta.id, "abc");
  }
  // Without a Date header the date shown is Gmail's, in UTC.
  const auto undated = place_metadata(metadata(headers(""), sys_days(2024y / February / 3d) + 10h), "abc");
  EXPECT_EQ(undated->meta.date, "2024-02-03T10:00:00Z");
  // The headers hold no Message-ID, so the message id falls back to a hash.
  EXPECT_TRUE(undated->message_id.starts_with("hash:"));
  EXPECT_FALSE(undated->fingerprint);  // a fingerprint needs the header's date
  const auto dated = place_metadata(metadata(headers("Sun, 28 Jan 2024 10:00:00 +0000"), std::nullopt), "abc");
  EXPECT_TRUE(dated->fingerprint);
  EXPECT_TRUE(dated->meta.date && dated->meta.date->starts_with("2024-01-28T10:00:00"));
}

TEST(GmailPlace, NamesStayWithin120BytesAndSpamTrashAndDraftsAreNotPlaced) {
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"From", "bob@example.com"}, {"Subject", std::string(200, 'x')}, {"Date", "Sun, 28 Jan 2024 10:00:00 +0000"}};
  const std::string id = "0123456789abcdef";
  const auto placed = place_metadata(metadata(headers, std::nullopt), id);
  ASSERT_TRUE(placed);
  EXPECT_LE(placed->name.size(), 120u);
  // The id takes 16 bytes and " #" two more, so 120 - 18 leaves at most 102 bytes for the day,
  // subject and sender. The long subject is cut, never the id, because live_id needs it whole.
  EXPECT_LE(placed->name.find(" #"), 102u);
  EXPECT_TRUE(placed->name.ends_with(" #" + id));
  for (const char* label : {"SPAM", "TRASH", "DRAFT"})
    EXPECT_FALSE(place_metadata(metadata(headers, std::nullopt, {label}), id)) << label;
  // A line break inside a value can't start a header of its own.
  auto folded = headers;
  // The subject comes before the real Date header, so a line break kept as it is would put the
  // 2001 date first and move the message to another day.
  folded[1].second = "Hi\r\nDate: Mon, 1 Jan 2001 00:00:00 +0000";
  EXPECT_EQ(place_metadata(metadata(folded, std::nullopt), id)->day, 2024y / January / 28d);
}

}  // namespace
}  // namespace pemrik_sync::live::google
