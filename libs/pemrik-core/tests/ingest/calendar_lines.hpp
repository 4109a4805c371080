// The content lines of a calendar text written in a test, one per text line; a line that
// does not read is left out.
#pragma once

#include "pemrik_core/ingest/read/calendar.hpp"

#include <string_view>
#include <vector>

namespace pemrik_core::testing {

inline std::vector<ingest::calendar::Line> calendar_lines(std::string_view text) {
  std::vector<ingest::calendar::Line> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto line = ingest::calendar::parse_line(text.substr(start, end - start))) out.push_back(*line);
    start = end + 1;
  }
  return out;
}

}  // namespace pemrik_core::testing
