// Calendar and contact files come from anywhere: any bytes must unfold, decode to valid UTF-8
// and parse line by line into names of letters, digits and dashes, with values that unescape
// and split without losing a piece.
#include "pemrik_core/ingest/read/calendar.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::calendar;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto unfolded = unfold(bytes);
  if (unfolded.size() > bytes.size()) std::abort();
  const auto text = decode(unfolded);
  if (!pemrik_core::unicode::is_valid_utf8(text)) std::abort();
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto row = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (row.ends_with('\r')) row.remove_suffix(1);
    if (const auto line = parse_line(row)) {
      if (line->name.empty() || line->name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos)
        std::abort();
      if (line->value.size() > row.size()) std::abort();
      const auto pieces = split_unescaped(line->value, ';');
      if (pieces.empty() || unescape(line->value).size() > line->value.size()) std::abort();
      (void)line->param_values("TYPE");
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
