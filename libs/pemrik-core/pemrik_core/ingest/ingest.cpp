#include "pemrik_core/ingest/ingest.hpp"

#include <fmt/format.h>

namespace pemrik_core::ingest {

std::array<std::string, 3> date_parts(std::chrono::year_month_day date) {
  return {fmt::format("{:04}", static_cast<int>(date.year())),
          fmt::format("{:02}", static_cast<unsigned>(date.month())),
          fmt::format("{:02}", static_cast<unsigned>(date.day()))};
}

}  // namespace pemrik_core::ingest
