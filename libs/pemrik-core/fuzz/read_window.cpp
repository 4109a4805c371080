// Files read for AI apps hold any bytes: the first two bytes pick the first line and the
// line count, the rest is decoded and cut into a window. The window must keep its bounds
// (line count, characters a line, bytes in all) and render without failing.
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/format/read.hpp"
#include "pemrik_core/tools/cat.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint64_t offset = data[0] % 8, limit = data[1] % 8;
  const std::string text =
      pemrik_core::extract::decode_text(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  auto result = pemrik_core::tools::window(text, offset, limit);
  if (result.lines.size() > (limit == 0 ? 400 : limit)) std::abort();
  std::uint64_t bytes = 0;
  for (const auto& line : result.lines) {
    if (line.find('\n') != std::string::npos || line.size() > 2000 * 4 + 3) std::abort();
    bytes += line.size();
  }
  if (result.lines.size() > 1 && bytes > 120000) std::abort();
  if (result.start_line - 1 + result.lines.size() > result.total_lines && !result.lines.empty()) std::abort();
  (void)pemrik_core::format::cat(result, true);
  return 0;
}
