// A Telegram export's messages come from outside: any JSON value must give a text (service
// notice or message, with its media note) or nothing, and any media path its pieces or none.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/telegram_text.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)telegram::relative_entry(text);
  auto value = pemrik_core::filing::json_stream::parse(text);
  if (!value) return 0;
  const telegram::CopyMedia copy = [](const telegram::MediaRef& media) -> pemrik_core::Result<telegram::MediaPart> {
    return telegram::MediaPart{telegram::not_in_export(media.label), true};
  };
  telegram::Quotes quotes;
  for (bool service : {false, true}) {
    if (auto shown = telegram::message_text(*value, service, quotes, copy)) telegram::remember_quote(quotes, 1, "x", shown->text);
  }
  (void)telegram::rich_text(*value);
  (void)telegram::all_text(*value);
  return 0;
}
