// A service's model listing is whatever the service sends: reading any JSON must not crash,
// and every model read has a valid id, appears once and no context window of 0.
#include "pemrik_ask/catalog.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto listing = nlohmann::json::parse(data, data + size, nullptr, false);
  if (listing.is_discarded()) return 0;
  std::set<std::string> ids;
  for (const auto& model : pemrik_ask::catalog::parse_service_models(listing)) {
    if (!pemrik_ask::catalog::valid_model_id(model.id) || !ids.insert(model.id).second ||
        model.context_window == 0u)
      std::abort();
  }
  return 0;
}
