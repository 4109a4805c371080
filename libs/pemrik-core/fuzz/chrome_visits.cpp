// History files come from any export: every element of "Browser History" must give a filed
// visit with a key of its minute and address, a browser page or a skipped visit, never more.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/chrome.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const auto value = pemrik_core::filing::json_stream::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto* visits = value->is_object() && value->contains("Browser History") ? &(*value)["Browser History"] : &*value;
  if (!visits->is_array()) return 0;
  for (const auto& element : *visits) {
    std::optional<chrome::Visit> visit;
    const auto outcome = chrome::visit_of(element, visit);
    if (visit.has_value() != (outcome == chrome::Outcome::Filed)) std::abort();
    if (visit && (visit->key.find('|') == std::string::npos || visit->line.empty())) std::abort();
  }
  (void)chrome::host_of(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
