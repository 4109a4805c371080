#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pemrik_core::format {
std::size_t write_bytes(std::uint64_t n, char* text) {
  // Written with to_chars, not a format string: a listing writes one for each of its files.
  // Both round the exact binary value, ties to even, so the texts are the same.
  constexpr std::size_t kRoom = kBytesRoom - 3;  // the unit after it
  char* end = text;
  const char* unit_name = "B";
  if (n < 1000) {
    end = std::to_chars(text, text + kRoom, n).ptr;
  } else if (n < 100'000 && n % 100 != 50) {
    // Kilobytes to one decimal, in whole numbers: the exact quotient is at least 1/1000 away
    // from a halfway point (none is exactly on one), so it rounds as its double does.
    const std::uint64_t tenths = n / 100 + (n % 100 > 50 ? 1 : 0);
    end = std::to_chars(text, text + kRoom, tenths / 10).ptr;
    *end++ = '.';
    *end++ = static_cast<char>('0' + tenths % 10);
    unit_name = "KB";
  } else {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(n) / 1000.0;
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
      value /= 1000.0;
      ++unit;
    }
    end = std::to_chars(text, text + kRoom, value, std::chars_format::fixed, value < 100.0 ? 1 : 0).ptr;
    unit_name = kUnits[unit];
  }
  *end++ = ' ';
  for (const char* unit = unit_name; *unit; ++unit) *end++ = *unit;
  return static_cast<std::size_t>(end - text);
}

std::string bytes(std::uint64_t n) {
  char text[kBytesRoom];
  return std::string(text, write_bytes(n, text));
}

std::string count(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string amount(double value) {
  const double magnitude = std::fabs(value);
  double whole = std::floor(magnitude);
  double cents = std::round((magnitude - whole) * 100.0);  // halves away from zero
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
