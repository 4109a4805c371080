// What Notion's and Slack's search tools answer: any JSON gives pages and messages whose ids,
// time stamps and names are well formed, and any text gives messages from its addresses.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/mcp/notion.hpp"
#include "pemrik_sync/live/mcp/slack.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::mcp;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& message : slack::found_in_text(bytes))
    if (!slack::is_channel_id(message.channel) || !slack::is_timestamp(message.ts)) std::abort();
  const auto parsed = pemrik_sync::answer::parse(bytes);
  if (!parsed) return 0;
  const nlohmann::json& answer = *parsed;
  for (const auto& page : notion::found_pages(answer)) {
    if (page.id.size() != 32 || notion::page_id_of(notion::file_name(page)) != page.id) std::abort();
  }
  std::vector<slack::Found> found;
  slack::walk(answer, found);
  for (const auto& message : found) {
    if (!slack::is_channel_id(message.channel) || !slack::is_timestamp(message.ts)) std::abort();
    if (slack::ts_of(slack::thread_file(message.ts)) != message.ts) std::abort();
  }
  (void)slack::find_messages(answer);
  (void)notion::person(answer);
  return 0;
}
