// A person as the People API sends it may hold anything: its document is made without
// failing, and a document marked removed is never marked twice.
#include "pemrik_sync/gcontacts/documents.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gcontacts;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto person = pemrik_sync::gmail::parse_reply(text)) {
    if (const auto doc = contact_doc(*person)) {
      if (doc->title.empty()) std::abort();
      const auto marked = marked_removed(doc->render(), "2025-03-08");
      if (!marked || marked_removed(*marked, "2025-03-09")) std::abort();
    }
  }
  if (const auto marked = marked_removed(text, "2025-03-08")) {
    if (marked_removed(*marked, "2025-03-08")) std::abort();
  }
  return 0;
}
