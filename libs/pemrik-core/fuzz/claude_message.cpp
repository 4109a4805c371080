// Claude's exported messages come from outside: any message object must give a text, and
// any flat text a cleaned one, without failing.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/chats/claude_message.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)chats::claude::clean_flat_text(text);
  if (auto value = pemrik_core::filing::json_stream::parse(text)) {
    chats::claude::Artifacts artifacts;
    (void)chats::claude::message_text(*value, false, artifacts);
    (void)chats::claude::message_text(*value, true, artifacts);
  }
  return 0;
}
