// X's archive files are scripts around JSON: any text must read as a value or be refused,
// and long posts read from it must be found, or not, for any post text.
#include "pemrik_core/ingest/twitter.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  pemrik_core::ingest::twitter::NoteTweets notes;
  if (auto value = pemrik_core::ingest::twitter::script_json(text); value && value->is_array())
    for (const auto& element : *value) notes.add(element);
  for (const auto& [second, ids] : notes.by_second) (void)notes.find(text, second);
  (void)notes.find(text, 0);
  return 0;
}
