// A metadata answer comes from Gmail or whatever answers at its address. It places without
// crashing, and a placed message's folder name holds at most 120 bytes, ends with its id and
// gives that id back.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/google/place.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::google;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = pemrik_sync::answer::parse(text);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  // The id the listing gave, when the answer holds one as text (the listing's ids are text).
  const bool has_id = value.is_object() && value.contains("id") && value["id"].is_string();
  const std::string id = has_id ? value["id"].get<std::string>() : "18e0a1b2c3d4e5f6";
  const auto placed = place_metadata(value, id);
  if (!placed) return 0;
  if (!placed->name.ends_with(" #" + id)) std::abort();
  if (id.size() <= 118 && placed->name.size() > 120) std::abort();
  if (!placed->day.ok()) std::abort();
  return 0;
}
