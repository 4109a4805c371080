// TDLib's message objects are read member by member: any JSON, however shaped, maps to a
// record or to nothing and never throws.
#include "pemrik_sync/telegram/messages.hpp"
#include "pemrik_sync/telegram/text.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlohmann::json;
  const json message = json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size,
                                   nullptr, false);
  if (message.is_discarded()) return 0;
  const pemrik_sync::telegram::client::SenderName names = [](const json& sender) -> std::optional<std::string> {
    return sender.dump();
  };
  if (auto record = pemrik_sync::telegram::client::incoming(message, names, "chat")) {
    (void)pemrik_sync::telegram::text::render(*record, {});
  }
  return 0;
}
