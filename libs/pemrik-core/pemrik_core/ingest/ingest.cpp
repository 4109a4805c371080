#include "pemrik_core/ingest/ingest.hpp"

#include <fmt/format.h>

namespace pemrik_core::ingest {

std::array<std::string, 3> date_parts(std::chrono::year_month_day date) {
  return {fmt::format("{:04}", static_cast<int>(date.year())),
          fmt::format("{:02}", static_cast<unsigned>(date.month())),
          fmt::format("{:02}", static_cast<unsigned>(date.day()))};
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t from) {
  std::uint64_t hash = from;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string fnv1a_hex(std::string_view bytes) { return fmt::format("{:016x}", fnv1a(bytes)); }

}  // namespace pemrik_core::ingest
