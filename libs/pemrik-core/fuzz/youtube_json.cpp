// JSON histories come from outside: any value must give activities with a link each and a
// title without the verb of its language, and taking the verb out of any text leaves a part
// of it, trimmed.
#include "pemrik_core/ingest/youtube.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cut = youtube::without_verb(text);
  if (text.find(cut) == std::string_view::npos) std::abort();
  (void)youtube::clean_title(text);
  (void)youtube::says_ads(text);
  (void)youtube::history_by_name(text);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto read = youtube::activities_from_json(value);
  for (const auto& activity : read.activities)
    if (activity.address.empty()) std::abort();
  if (value.is_array() && read.activities.size() + read.skipped.undated + read.skipped.unlinked > value.size())
    std::abort();
  return 0;
}
