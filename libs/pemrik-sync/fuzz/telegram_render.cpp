// A message's text and spans come from Telegram as they are: rendering any text with any
// spans (offsets and lengths past the text included) gives valid UTF-8 and never fails.
#include "pemrik_sync/telegram/text.hpp"

#include "pemrik_core/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::telegram::text;
  // Leading triples of bytes are spans (style, offset, length); the rest is the text.
  std::size_t spans = size > 0 ? data[0] % 8 : 0;
  std::size_t at = 1;
  std::vector<Entity> entities;
  for (std::size_t i = 0; i < spans && at + 3 <= size; ++i, at += 3) {
    Style style = style::Bold{};
    switch (data[at] % 7) {
      case 1: style = style::Italic{}; break;
      case 2: style = style::Strike{}; break;
      case 3: style = style::Code{}; break;
      case 4: style = style::Pre{"c"}; break;
      case 5: style = style::Link{"https://e.org/(x)"}; break;
      case 6: style = style::Quote{}; break;
      default: break;
    }
    entities.push_back(Entity{style, data[at + 1], data[at + 2]});
  }
  at = std::min(at, size);
  const std::string text = pemrik_core::unicode::valid_utf8(
      std::string_view(reinterpret_cast<const char*>(data) + at, size - at));
  Incoming message;
  message.id = 1;
  message.sender = text;
  message.text = text;
  message.entities = entities;
  message.forwarded = text;
  message.reply_to = 1;
  message.media = media::Poll{text, {text}};
  const Quotes quotes{{1, quote(text, text)}};
  const auto rendered = render(message, quotes);
  if (!pemrik_core::unicode::is_valid_utf8(rendered.text) || !pemrik_core::unicode::is_valid_utf8(rendered.who)) std::abort();
  if (!pemrik_core::unicode::is_valid_utf8(markdown(text, entities))) std::abort();
  return 0;
}
