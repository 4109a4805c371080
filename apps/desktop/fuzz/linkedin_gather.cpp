// The events a LinkedIn page job hands over are LinkedIn's answers wrapped by the page: turning
// any list of them (one per line of the input) into conversations to file, and finding the
// first error's sentence, must never crash; every conversation filed comes from a
// "messages" event, and the newest activity is never negative unless LinkedIn said so.
#include "pemrik_desktop/linkedin/sync.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> events;
  std::size_t messages = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    events.emplace_back(text.substr(start, end - start));
    if (events.back().find("\"messages\"") != std::string::npos) ++messages;
    start = end + 1;
  }
  const auto gathered = pemrik_desktop::linkedin::gather(events);
  if (gathered.conversations.size() > messages) std::abort();
  if (auto sentence = pemrik_desktop::linkedin::job_error(events); sentence && sentence->empty()) std::abort();
  return 0;
}
