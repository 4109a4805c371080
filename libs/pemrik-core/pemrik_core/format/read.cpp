#include "pemrik_core/format/read.hpp"

#include <fmt/format.h>

namespace pemrik_core::format {

std::string cat(const walk::CatResult& result, bool numbered) {
  std::string out;
  if (result.lines.empty()) {
    out = fmt::format("{} has no text at line {}.\n", result.path.str(), result.start_line);
  } else {
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
      if (numbered) out += fmt::format("{:>5}  ", result.start_line + i);
      out += result.lines[i];
      out += '\n';
    }
  }
  if (result.truncated) {
    const std::uint64_t first = result.start_line + result.lines.size();
    out += fmt::format("\u2026 lines {}\u2013{} of {} not shown; read on with offset {}.\n", first,
                       result.total_lines, result.total_lines, first);
  }
  return out;
}

}  // namespace pemrik_core::format
