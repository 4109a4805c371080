// Folder names and search words come from the drive tools' callers. Reading a folder name's
// id, year and month and quoting search words never crash; an id read back is letters and
// digits only, and quoted words hold no quote but their own.
#include "pemrik_sync/live/google/place.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::google;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto id = live_id(text)) {
    if (id->empty() || id->size() > 64) std::abort();
    for (const char c : *id) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) std::abort();
    }
  }
  const auto half = text.size() / 2;
  if (const auto month = parse_month(text.substr(0, half), text.substr(half))) {
    if (month->second < 1 || month->second > 12 || !month_end(month->first, month->second)) std::abort();
  }
  (void)whole_number(text);
  pemrik_core::live::Terms terms;
  terms.form = text.size() % 2 == 0 ? pemrik_core::live::Terms::Form::All : pemrik_core::live::Terms::Form::Any;
  terms.words = {std::string(text.substr(0, half)), std::string(text.substr(half))};
  const std::string quoted = gmail_terms(terms);
  std::size_t quotes = 0;
  for (const char c : quoted) quotes += c == '"' ? 1 : 0;
  if (quotes != 4) std::abort();
  return 0;
}
