// Spotify's playlist entries and the library document an import or the user left behind
// are outside our hands: an entry converts or is passed over, and a section found is part
// of the text it was found in.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/spotify/session.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::spotify;
  const std::string_view text_in(reinterpret_cast<const char*>(data), size);
  if (const auto found = section(text_in, "Saved episodes"); found && text_in.find(*found) == std::string_view::npos) {
    std::abort();
  }
  (void)retry_after(text_in);
  const auto parsed = pemrik_sync::answer::parse(text_in);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  if (const auto item = export_item(value); item && !item->is_object()) std::abort();
  if (value.is_array()) {
    for (const auto& entry : value) (void)export_item(entry);
  }
  return 0;
}
