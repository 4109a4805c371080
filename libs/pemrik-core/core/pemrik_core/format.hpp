// The number forms that tool answers, import reports and messages share: sizes, counts and
// amounts as AI apps and the user read them. The renderers of tool results are in render/.
#pragma once

#include <cstdint>
#include <string>

namespace pemrik_core::format {

// Decimal units: "999 B", "1.5 KB", "250 GB", at most "TB".
std::string bytes(std::uint64_t count);
// The same written into `out`, which has room for kBytesRoom bytes; returns its length.
inline constexpr std::size_t kBytesRoom = 48;
std::size_t write_bytes(std::uint64_t count, char* out);
// "1,234,567".
std::string count(std::uint64_t n);
// "1,234.50", "-0.00".
std::string amount(double value);

}  // namespace pemrik_core::format
