/*
 * Pins the exact text that sizes, counts and amounts are shown as, mostly at the values where
 * rounding or a change of unit could go either way.
 */
#include "pemrik_core/format.hpp"

#include <gtest/gtest.h>

#include <charconv>

namespace pemrik_core::format {
namespace {

TEST(Format, NumberForms) {
  // The unit and the decimals are chosen before rounding: 999999 stays in KB and gives 1000 KB,
  // and 99950 is 99.95, still below 100, so it keeps a decimal and gives 100.0 KB.
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0 B"},         {999, "999 B"},       {1000, "1.0 KB"},  {1500, "1.5 KB"},  {123456, "123 KB"},
      {999999, "1000 KB"}, {1000000, "1.0 MB"}, {10'000'000'000'000'000, "10000 TB"}, {99950, "100.0 KB"},
      {1250, "1.2 KB"},   {100500, "100 KB"},   {1350, "1.4 KB"},  {250'000'000'000, "250 GB"}};
  for (const auto& [n, text] : sizes) EXPECT_EQ(bytes(n), text) << n;
  // Kilobytes come out as the double n / 1000 written to the tenth (ties to even) would be.
  for (std::uint64_t n = 1000; n < 200'000; ++n) {
    const double value = static_cast<double>(n) / 1000.0;
    char text[40];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, value < 100.0 ? 1 : 0).ptr;
    ASSERT_EQ(bytes(n), std::string(text, end) + " KB") << n;
  }
  EXPECT_EQ(count(0), "0");
  EXPECT_EQ(count(7), "7");
  EXPECT_EQ(count(1000), "1,000");
  EXPECT_EQ(count(1234567), "1,234,567");
  // A small negative amount keeps its minus sign even when it rounds to zero, but negative zero
  // shows none.
  const std::vector<std::pair<double, std::string>> amounts = {
      {2.5, "2.50"}, {1234.567, "1,234.57"}, {0.996, "1.00"}, {-3.2, "-3.20"}, {-0.004, "-0.00"}, {-0.0, "0.00"}};
  for (const auto& [x, text] : amounts) EXPECT_EQ(amount(x), text) << x;
}

}  // namespace
}  // namespace pemrik_core::format
