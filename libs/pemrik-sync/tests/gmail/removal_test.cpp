/*
 * Pins the rules that decide which filed copies may be removed: the day read from a path, the
 * start of the recent window, the question put to Gmail about a copy, and the query used for
 * clearing. The tests compare exact results and need no server.
 */
#include "pemrik_sync/gmail/removal.hpp"

#include "pemrik_sync/services.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::gmail {
namespace {

using namespace std::chrono;

TEST(GmailFiledDay, TheLastThreePiecesOfAPathNameTheDay) {
  struct Case {
    std::string_view path;
    std::optional<year_month_day> day;
  };
  // The day needs two characters: `07` and `+7` both give the 7th, a lone `7` gives nothing. Days
  // outside the calendar and a year too large for its type give no day either.
  const Case cases[] = {
      {"/personal/gmail/ann/2024/05/07 Lunch — Bob", 2024y / May / 7d},
      {"2024/05/+7 Lunch", 2024y / May / 7d},
      {"2024/+5/07", 2024y / May / 7d},
      {"-12/01/01", year(-12) / January / 1d},
      {"/personal/gmail/ann/2024/02/30 Nope", std::nullopt},
      {"2024/13/01 x", std::nullopt},
      {"2024/05/7", std::nullopt},
      {"2024/05/x7 y", std::nullopt},
      {"2024/5a/07", std::nullopt},
      {"05/07 x", std::nullopt},
      {"07 x", std::nullopt},
      {"", std::nullopt},
      {"99999999999/01/01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(filed_day_of(c.path), c.day) << c.path;
}

TEST(GmailWindow, ZeroDaysLieAfterEveryDayAndOneDayIsYesterday) {
  EXPECT_GT(services::window_start(0), year_month_day(9999y / December / 31d));
  const auto today = floor<days>(system_clock::now());  // the tests run with TZ=UTC
  EXPECT_EQ(sys_days(services::window_start(1)), today - days(1));
}

TEST(GmailChecks, KnownPathsAskByIdAndOtherCopiesByASafeMessageId) {
  const std::map<std::string, std::string> ids = {{"/p/known", "g1"}};
  struct Case {
    std::string_view key;
    std::string_view path;
    std::optional<Check> check;
  };
  // The path is looked up first, so /p/known asks by g1 although its key would do. Otherwise the
  // key must stand in angle brackets, which are taken off.
  const Case cases[] = {
      {"<a@b>", "/p/known", Check{Check::Id{"g1"}}},
      {"<a@b>", "/p/other", Check{Check::MessageId{"a@b"}}},
      {"<>", "/p/other", Check{Check::MessageId{""}}},
      {"a@b", "/p/other", std::nullopt},
      {"<", "/p/other", std::nullopt},
      // A search would read these as several terms or operators.
      {"<x OR from:bank>", "/p/other", std::nullopt},
      {"<a\"b>", "/p/other", std::nullopt},
      {"<a(b)>", "/p/other", std::nullopt},
      {"<a\tb>", "/p/other", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_for(c.key, c.path, ids), c.check) << c.key;
}

TEST(GmailChecks, NoChecksAskNothing) {
  google::Google nowhere;  // no address: a request would fail
  auto seen = in_gmail(nowhere, "http://127.0.0.1:9/gmail/v1/users/me", {});
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_TRUE(seen->held.empty());
  EXPECT_TRUE(seen->not_found.empty());
}

TEST(GmailChecks, ClearingListsFromTwoDaysBeforeTheOldestFiledDay) {
  // The undated path is ignored, and two days before 10 March is 8 March.
  EXPECT_EQ(clearing_query({"/p/2024/05/01 b", "/p/2024/03/10 a", "/p/undated"}), "-in:drafts after:2024/03/08");
  // The step back crosses a month: in the leap year 2024 it ends on 28 February.
  EXPECT_EQ(clearing_query({"/p/2024/03/01 a"}), "-in:drafts after:2024/02/28");
  // With no dated path there is no bound to give, so the whole mailbox is listed.
  EXPECT_EQ(clearing_query({"/p/undated"}), "-in:drafts");
}

}  // namespace
}  // namespace pemrik_sync::gmail
