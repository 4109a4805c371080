// Counting reads chat lines, addresses and amounts from any text: the first line is a sum
// expression, the rest lines to read. Nothing may crash and amounts are never negative.
#include "pemrik_core/tally/amounts.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/tally/tally.hpp"

#include <cstdlib>

using namespace pemrik_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  if (nl == std::string_view::npos) return 0;
  const std::string_view text = input.substr(nl + 1);
  if (auto sum = tally::Expression::compile(input.substr(0, nl), true, true)) {
    if (auto amount = tally::last_amount(*sum, text); amount && !(*amount >= 0)) std::abort();
  }
  if (auto amount = tally::parse_amount(text); amount && !(*amount >= 0)) std::abort();
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    (void)tally::sender_of(line);
    (void)tally::normalize(line);
    (void)tally::GroupBy::parse(line);
    start = end + 1;
  }
  return 0;
}
