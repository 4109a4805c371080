// The model list at the catalogue address comes from a server the user named: reading any
// body must not crash, and a list that reads must write back to the same records.
#include "pemrik_ask/catalog.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto models = pemrik_ask::catalog::parse_models(body);
  if (!models) return 0;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& model : *models) list.push_back(pemrik_ask::catalog::to_json(model));
  const auto again = pemrik_ask::catalog::parse_models(list.dump());
  if (!again || *again != *models) std::abort();
  (void)pemrik_ask::catalog::valid_models(*models);
  return 0;
}
