// Files read for AI apps hold any bytes: the first two bytes pick the first line and the
// line count, the rest is decoded and cut into a window. The window must keep its bounds
// (line count, characters a line, bytes in all) and render without failing.
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/render/read.hpp"
#include "pemrik_core/tools/cat.hpp"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint64_t offset = data[0] % 8, limit = data[1] % 8;
  const std::string text =
      pemrik_core::extract::decode_text(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  auto result = pemrik_core::tools::window(text, offset, limit);
  const std::vector<std::string> lines = result.lines();
  if (lines.size() > (limit == 0 ? 400 : limit)) std::abort();
  std::uint64_t bytes = 0;
  // The numbered text is each line after its number, right-aligned in five, and two spaces.
  std::string numbered;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.find('\n') != std::string::npos || line.size() > 2000 * 4 + 3) std::abort();
    bytes += line.size();
    const std::string number = std::to_string(result.start_line + i);
    numbered += std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + "  " + line + "\n";
  }
  if (lines.size() > 1 && bytes > 120000) std::abort();
  if (result.start_line - 1 + lines.size() > result.total_lines && !lines.empty()) std::abort();
  const std::string shown = pemrik_core::render::cat(result, true);
  if (!lines.empty() && !shown.starts_with(numbered)) std::abort();
  return 0;
}
