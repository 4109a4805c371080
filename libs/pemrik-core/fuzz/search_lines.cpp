// Patterns come from AI apps and texts from anywhere: the first line of the input is a
// pattern (regular expression when it starts with "r", plain text otherwise), the rest the
// text searched with two lines of context. Compiling may refuse; searching must never
// crash, and lines come in increasing order with no line feed inside.
#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/search/pattern.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  if (nl == std::string_view::npos || nl == 0) return 0;
  const bool regex = input[0] == 'r';
  const std::string_view pattern = input.substr(1, nl - 1);
  const std::string_view text = input.substr(nl + 1);
  (void)pemrik_core::search::translate_pattern(pattern);
  (void)pemrik_core::search::has_uppercase_literal(pattern, regex);
  auto matcher = pemrik_core::search::line_matcher(pattern, regex, std::nullopt);
  if (!matcher) return 0;
  std::uint64_t last = 0;
  (void)pemrik_core::search::search_text(*matcher, text, 2, [&](const pemrik_core::search::FoundLine& line) {
    if (line.number <= last) std::abort();
    last = line.number;
    if (line.bytes.find('\n') != std::string_view::npos) std::abort();
    return true;
  });
  return 0;
}
