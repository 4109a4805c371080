// ChatGPT's exported messages and the citation markers inside answers come from outside:
// any node must give a piece or nothing, and any text a cleaned text, without failing.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/chats/chatgpt.hpp"
#include "pemrik_core/ingest/chats/chatgpt_message.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)chats::chatgpt::clean_citations(text, false);
  (void)chats::chatgpt::clean_citations(text, true);
  (void)chats::chatgpt::search_queries(text, nullptr);
  if (auto value = pemrik_core::filing::json_stream::parse(text)) {
    (void)chats::chatgpt::read_message(*value);
    (void)chats::chatgpt::read_message(nlohmann::json{{"message", *value}});
    (void)chats::chatgpt::read_conversation(*value);
  }
  return 0;
}
