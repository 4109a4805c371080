// Task lists come from exports anyone can edit: any JSON list, parents that loop or point
// nowhere included, must give a document that counts no more tasks than the list holds.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/google_tasks.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const auto value = pemrik_core::filing::json_stream::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto document = google_tasks::list_doc(*value, "List");
  std::size_t items = 0;
  if (value->is_object() && value->contains("items") && (*value)["items"].is_array()) items = (*value)["items"].size();
  std::size_t counted = 0;
  for (const auto& [key, count] : document.front)
    if (key == "to_do" || key == "done") counted += count.get<std::size_t>();
  if (counted > items) std::abort();
  (void)document.render();
  return 0;
}
