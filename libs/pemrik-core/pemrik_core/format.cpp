/*
 * Writes numbers as text: sizes in steps of 1000, counts with comma groups, and amounts with two
 * decimals, whose whole part goes through count.
 */
#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <cmath>

namespace pemrik_core::format {
std::string bytes(std::uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n) / 1000.0;
  std::size_t unit = 0;
  // Stops at the last unit, so 5,000,000,000,000,000 bytes read "5000 TB".
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  // fmt rounds the exact binary value, ties to even.
  if (value < 100.0) return fmt::format("{:.1f} {}", value, kUnits[unit]);
  return fmt::format("{:.0f} {}", value, kUnits[unit]);
}

std::string count(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one before the 2 and one
    // before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string amount(double value) {
  const double magnitude = std::fabs(value);
  double whole = std::floor(magnitude);
  double cents = std::round((magnitude - whole) * 100.0);  // halves away from zero
  // Rounding can reach a full unit: 1.999 gives 100 cents, carried over to make 2.00.
  if (cents >= 100.0) {
    cents = 0;
    whole += 1;
  }
  std::string out = value < 0 ? "-" : "";
  out += count(static_cast<std::uint64_t>(whole));
  out += fmt::format(".{:02}", static_cast<int>(cents));
  return out;
}

}  // namespace pemrik_core::format
