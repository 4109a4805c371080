/*
 * Renders a read result as text: its lines, numbered if asked, or a sentence when there are none,
 * then a notice when the result was truncated. Line numbers and the offset to continue from both
 * count from start_line.
 */
#include "pemrik_core/format/read.hpp"

#include <fmt/format.h>

#include <charconv>

namespace pemrik_core::format {

std::string cat(const walk::CatResult& result, bool numbered) {
  std::string out;
  if (result.lines.empty()) {
    out = fmt::format("{} has no text at line {}.\n", result.path.str(), result.start_line);
  } else {
    // Each line after its number, right-aligned in a field of five, and two spaces.
    std::size_t size = 0;
    // Only an estimate for reserve: numbers of six digits or more take more than these 7, and the
    // string then grows.
    for (const auto& line : result.lines) size += line.size() + 1 + (numbered ? 7 : 0);
    out.reserve(size + (result.truncated ? 96 : 0));
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
      if (numbered) {
        char digits[24];
        const char* written = std::to_chars(digits, digits + sizeof digits, result.start_line + i).ptr;
        const auto count = static_cast<std::size_t>(written - digits);
        if (count < 5) out.append(5 - count, ' ');
        out.append(digits, count).append("  ");
      }
      out += result.lines[i];
      out += '\n';
    }
  }
  if (result.truncated) {
    // Starting at 11 with ten lines shown, this is 21.
    const std::uint64_t first = result.start_line + result.lines.size();
    out += fmt::format("\u2026 lines {}\u2013{} of {} not shown; read on with offset {}.\n", first,
                       result.total_lines, result.total_lines, first);
  }
  return out;
}

}  // namespace pemrik_core::format
