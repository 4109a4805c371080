// The keychain's Telegram item may hold anything: reading it gives the session or Expired,
// and a session read back writes the same text again.
#include "pemrik_sync/telegram/session.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::telegram::client;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto session = read_saved(text);
  if (!session) {
    if (!session.error().is<pemrik_sync::error::Expired>()) std::abort();
    return 0;
  }
  if (session->folder.size() != 32 || session->key.size() != 32) std::abort();
  auto again = read_saved(saved_text(*session));
  if (!again || again->folder != session->folder || again->key != session->key) std::abort();
  return 0;
}
