// Live services hand over documents whose date text and header fields come from outside:
// testing them against a date span and header conditions must never crash, and a document
// without a readable date never passes a span.
#include "pemrik_core/search/live_grep.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the date text; each later line a field: its name, a tab, its JSON text.
  pemrik_core::live::LiveDoc document;
  const auto first = text.find('\n');
  document.modified = std::string(text.substr(0, first));
  for (std::size_t at = first; at != std::string_view::npos && at < text.size();) {
    const auto end = text.find('\n', at + 1);
    const auto line = text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    const auto tab = line.find('\t');
    if (tab != std::string_view::npos) document.fields[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    at = end;
  }
  pemrik_core::walk::FileFilter filter;
  filter.after = std::chrono::year{1900} / 1 / 1;
  filter.headers = {{"from", "a"}, {"tags", ""}};
  const bool dated = pemrik_core::search::live_ok(pemrik_core::walk::FileFilter{{}, filter.after, {}}, document);
  if (dated && document.modified->size() < 10) std::abort();
  (void)pemrik_core::search::live_ok(filter, document);
  return 0;
}
