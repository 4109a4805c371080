// Takeout's My Activity pages are HTML from outside: any page must give its prompts and a
// count of unreadable cells without failing.
#include "pemrik_core/ingest/chats/gemini.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::ingest::chats::gemini::prompts_from_html(text, "Gemini Apps");
  (void)pemrik_core::ingest::chats::gemini::prompt_of(text, true);
  (void)pemrik_core::ingest::chats::gemini::parse_month(text);
  return 0;
}
