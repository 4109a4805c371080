// The GitHub and Spotify sync states are read strictly from files anyone may have edited:
// any text gives the state or the reader's reason, and a state that reads is written back
// to a text that reads as the same state.
#include "pemrik_sync/github/state.hpp"
#include "pemrik_sync/spotify/state.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto github = pemrik_sync::github::read_state(text)) {
    auto again = pemrik_sync::github::read_state(pemrik_sync::github::write_state(*github));
    if (!again || !(*again == *github)) std::abort();
  }
  if (auto spotify = pemrik_sync::spotify::read_state(text)) {
    auto again = pemrik_sync::spotify::read_state(pemrik_sync::spotify::write_state(*spotify));
    if (!again || !(*again == *spotify)) std::abort();
  }
  return 0;
}
