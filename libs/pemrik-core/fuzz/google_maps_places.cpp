// Maps exports come from anywhere: any JSON must read into places with a title, any text into
// a saved list or none, and every place must render into a document.
#include "pemrik_core/ingest/google_maps.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::google_maps;
  if (size > 1 << 16) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Place> places;
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    const auto* features = &value;
    if (value.is_object() && value.contains("features")) features = &value["features"];
    (void)kind_by_content(*features);
    if (features->is_array())
      for (const auto& feature : *features)
        if (auto place = place_from_feature(feature)) places.push_back(std::move(*place));
    if (auto place = place_from_feature(value)) places.push_back(std::move(*place));
  }
  if (auto list = places_from_csv(text)) places.insert(places.end(), list->begin(), list->end());
  for (const auto& place : places)
    if (place.title.empty() || (place.rating && *place.rating > 5)) std::abort();
  if (places_doc("t", "l", dedupe(places), "saved").render().empty()) std::abort();
  (void)kind_by_name(text);
  return 0;
}
