/*
 * Turns a window of lines into text: a sentence when it holds none, else the lines bare or
 * numbered from `start_line`. A truncated window ends with a note giving the offset to read on
 * from, even when no line was shown.
 */
#include "pemrik_core/render/read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pemrik_core::render {

std::string cat(const walk::CatResult& result, bool numbered) {
  std::string out;
  const std::size_t count = result.line_count();
  if (count == 0) {
    out = fmt::format("{} has no text at line {}.\n", result.path.str(), result.start_line);
  } else if (!numbered) {
    out.reserve(result.shown_bytes() + count + (result.truncated ? 96 : 0));
    for (std::size_t i = 0; i < count; ++i) out.append(result.line(i)).push_back('\n');
  } else {
    // Each line after its number, right-aligned in a field of five, and two spaces: the
    // whole size is known first, so the text is written in one go.
    const auto width = [](std::uint64_t number) {
      // Must agree with `field` below, as the sizes summed here decide the room written into: 42
      // takes five columns, 123456 takes six and is not cut.
      std::size_t digits = 1;
      for (; number >= 10; number /= 10) ++digits;
      return std::max<std::size_t>(digits, 5);
    };
    const std::uint64_t first = result.start_line;
    // Three more bytes a line: two spaces and the line feed.
    std::size_t size = result.shown_bytes() + count * 3;
    for (std::size_t i = 0; i < count; ++i) size += width(first + i);
    out.reserve(size + (result.truncated ? 96 : 0));
    out.resize_and_overwrite(size, [&](char* at, std::size_t) {
      for (std::size_t i = 0; i < count; ++i) {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, first + i).ptr;
        const auto written = static_cast<std::size_t>(end - digits);
        const std::size_t field = std::max<std::size_t>(written, 5);
        std::memset(at, ' ', field - written);
        std::memcpy(at + field - written, digits, written);
        at[field] = ' ';
        at[field + 1] = ' ';
        at += field + 2;
        const std::string_view line = result.line(i);
        std::memcpy(at, line.data(), line.size());
        at += line.size();
        *at++ = '\n';
      }
      return size;
    });
  }
  if (result.truncated) {
    const std::uint64_t first = result.start_line + count;
    out += fmt::format("\u2026 lines {}\u2013{} of {} not shown; read on with offset {}.\n", first,
                       result.total_lines, result.total_lines, first);
  }
  return out;
}

}  // namespace pemrik_core::render
