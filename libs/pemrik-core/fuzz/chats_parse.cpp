// Conversation files are read from the drive's chats folder, where a failed save, another
// program or a damaged disk may have left anything: reading must not crash, and a file that
// reads must write back to a form that reads to the same conversation and the same bytes.
#include "pemrik_core/ask_chats.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto chat = pemrik_core::chats::parse(text);
  if (!chat) return 0;
  const std::string written = pemrik_core::chats::to_json(*chat);
  const auto again = pemrik_core::chats::parse(written);
  if (!again || *again != *chat || pemrik_core::chats::to_json(*again) != written) std::abort();
  for (const auto& message : chat->messages) {
    auto thread = chat->branch(message.id);
    if (thread.empty() || thread.size() > chat->messages.size() + 1) std::abort();
    auto moved = *chat;
    if (!moved.show(message.id)) std::abort();
  }
  return 0;
}
