// The stored ChatGPT sign-in is read back from the secret store, where another program or an
// older version may have left any text: every input is a record or none, and a record read
// is written and read back unchanged.
#include "pemrik_sync/chatgpt/credentials.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = pemrik_sync::chatgpt::read_credentials(text);
  if (!record) return 0;
  const auto again = pemrik_sync::chatgpt::read_credentials(pemrik_sync::chatgpt::to_json(*record));
  if (!again) std::abort();
  // Text that isn't UTF-8 is written with U+FFFD in its place; the shape stays.
  if (again->scopes.size() != record->scopes.size() || again->expires_at != record->expires_at ||
      again->email.has_value() != record->email.has_value())
    std::abort();
  return 0;
}
