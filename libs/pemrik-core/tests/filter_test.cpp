/*
 * Checks how filter turns loosely written search conditions into typed ones: header names are
 * folded to lower case, day texts become calendar days, and a text that is no real day comes back
 * as an error instead of a value.
 */
#include "pemrik_core/tools/filter.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pemrik_core::tools {
namespace {

using namespace std::chrono;

TEST(SharedFilter, ReadsHeadersAndDays) {
  // Names that differ only in case stay two separate pairs. Spaces around a day are dropped, and
  // an empty day sets no bound.
  auto made = filter(HeaderMap{{"From", "a"}, {"from", "b"}, {"ÉTIQUETTE", "x"}}, " 2026-05-12 ", "");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->headers, (std::vector<std::pair<std::string, std::string>>{{"from", "a"}, {"from", "b"}, {"étiquette", "x"}}));
  EXPECT_EQ(made->after, year_month_day(year(2026), month(5), day(12)));
  EXPECT_FALSE(made->before.has_value());
}

TEST(SharedFilter, RefusesDaysThatDoNotRead) {
  for (const char* text : {"12/05/2026", "2026-13-01", "2026-02-30", "2026-05-12x", "yesterday"}) {
    auto made = filter(std::nullopt, text, std::nullopt);
    ASSERT_FALSE(made.has_value()) << text;
    EXPECT_EQ(made.error().message(), fmt::format("invalid search pattern: dates look like 2026-05-12, not \"{}\"", text));
  }
  // With two unreadable days, the error quotes the first.
  auto both = filter(std::nullopt, "bad", "worse");
  EXPECT_EQ(both.error().message(), "invalid search pattern: dates look like 2026-05-12, not \"bad\"");
}

}  // namespace
}  // namespace pemrik_core::tools
