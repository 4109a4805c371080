// What the LinkedIn window's page answers is LinkedIn's page's text: decoding it as the page's
// state, a batch of job events, the download page's state or a saved window state must never
// crash, and a state that decodes writes back to text that decodes to the same state.
#include "pemrik_desktop/linkedin/records.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_desktop::linkedin::decode_page(text);
  (void)pemrik_desktop::linkedin::decode_archive_page(text);
  (void)pemrik_desktop::linkedin::decode_bool(text);
  if (auto taken = pemrik_desktop::linkedin::decode_taken(text); taken && *taken) {
    for (const auto& event : (*taken)->events)
      if (event.empty()) std::abort();
  }
  if (auto state = pemrik_desktop::linkedin::decode_state(text)) {
    auto again = pemrik_desktop::linkedin::decode_state(pemrik_desktop::linkedin::to_json(*state));
    if (!again || !(*again == *state)) std::abort();
  }
  return 0;
}
