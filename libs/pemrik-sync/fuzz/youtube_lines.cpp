// An item of the YouTube Data API may hold anything: each line maker gives one line or none,
// and every line is a Markdown list item on one line.
#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/gyoutube/lines.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gyoutube;
  const auto item = pemrik_sync::gmail::parse_reply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!item) return 0;
  std::vector<std::string> lines;
  for (auto line : {liked_line(*item), subscription_line(*item), playlist_line(*item)}) {
    if (!line) continue;
    if (!line->starts_with("- ") || line->find('\n') != std::string::npos) std::abort();
    lines.push_back(std::move(*line));
  }
  sort_subscriptions(lines);
  return 0;
}
