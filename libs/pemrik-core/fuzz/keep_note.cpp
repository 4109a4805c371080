// Keep note files come from anywhere: any JSON must read into a note with a title or none,
// and any text must give a short first-words title or none.
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  if (size > 1 << 16) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto title = ingest::keep::first_words(unicode::valid_utf8(text)))
    if (title->empty() || unicode::code_points(*title).size() > 60) std::abort();
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  if (const auto note = ingest::keep::note_from_json(value, "n.json"))
    if (note->title.empty() || note->key.empty()) std::abort();
  return 0;
}
