// Search box queries are typed by the user and find's live times come from services: reading
// any text must not crash, terms are unique and non-empty, and each stem is a prefix of its term.
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/tools/search_box.hpp"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace tools = pemrik_core::tools;
  const auto terms = tools::terms(text);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].empty() || std::find(terms.begin() + static_cast<std::ptrdiff_t>(i) + 1, terms.end(), terms[i]) != terms.end())
      std::abort();
    if (!terms[i].starts_with(pemrik_core::recall::plural_stem(terms[i]))) std::abort();
  }
  (void)tools::escape(text);
  (void)tools::rfc3339_seconds(text);
  return 0;
}
