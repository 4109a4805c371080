// A Splitwise group export comes from outside: any text, under any file name, must give a
// group (or none) and its lines without failing. The first line of the input is the name.
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/splitwise.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace splitwise = pemrik_core::ingest::splitwise;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newline = text.find('\n');
  const auto name = text.substr(0, newline);
  text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  const auto group = splitwise::read_group(pemrik_core::filing::doc::csv_rows(text), name);
  if (!group) return 0;
  if (group->name.empty()) std::abort();
  for (const auto& expense : group->expenses) {
    if (!std::isfinite(expense.cost)) std::abort();
    (void)splitwise::line(expense);
  }
  return 0;
}
