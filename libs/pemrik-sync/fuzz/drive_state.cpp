// A Drive state file may hold anything after a crash or a hand edit, and a listing page
// anything Drive sends: reading gives the record or a reason, a record that reads is written
// back and read the same, the quick reading agrees with the full one, and a file resource that
// reads keeps its three required members.
#include "pemrik_sync/gdrive/placement.hpp"
#include "pemrik_sync/gdrive/state.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gdrive;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto full = from_text_full(text);
  auto state = from_text(text);
  if (static_cast<bool>(full) != static_cast<bool>(state)) std::abort();
  if (full && !(*full == *state)) std::abort();
  if (!full && full.error().message() != state.error().message()) std::abort();
  if (state) {
    const auto again = from_text(to_text(*state));
    if (!again || !(*again == *state)) std::abort();
    for (const auto& [id, info] : state->files) {
      const auto place = file_place(*state, info.parent, info.name);
      if (place.empty() || place.size() > 67) std::abort();
    }
  }
  if (const auto value = pemrik_sync::gmail::parse_reply(text)) {
    if (const auto file = read_drive_file(*value)) {
      if (saved_name(file->name, fetch_kind(file->mimeType)).size() < file->name.size()) std::abort();
    }
  }
  (void)size_number(text);
  return 0;
}
