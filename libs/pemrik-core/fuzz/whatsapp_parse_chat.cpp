// A WhatsApp chat file comes from outside: any text must parse into messages (or none), and
// its lines must read as notes or names, without failing.
#include "pemrik_core/ingest/whatsapp_export.hpp"
#include "pemrik_core/ingest/whatsapp_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::whatsapp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& message : parse_chat(text)) {
    (void)is_attachment(message.text);
    (void)is_omitted(message.text);
  }
  (void)split_author(text);
  (void)chat_from_file_name(text);
  (void)chat_key(text);
  return 0;
}
