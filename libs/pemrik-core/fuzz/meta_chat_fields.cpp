// Conversation files are read straight from their text where that is sure; any text that
// reading takes must be valid JSON and give exactly the fields its JSON value gives.
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/ingest/meta.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto straight = pemrik_core::ingest::facebook::chat_fields_of_text(bytes);
  if (!straight) return 0;
  const auto text = pemrik_core::filing::archive::Archive::as_text(bytes);
  auto value = pemrik_core::filing::archive::Archive::as_json("fuzz.json", text);
  if (!value) std::abort();
  if (*straight != pemrik_core::ingest::facebook::chat_fields_of_value(*value)) std::abort();
  return 0;
}
