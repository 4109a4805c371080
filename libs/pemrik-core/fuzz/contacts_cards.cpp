// Contact files come from anywhere: any bytes must cut into cards whose texts stay valid UTF-8
// and whose documents render, however the quoted-printable, nesting and labels are broken.
#include "pemrik_core/ingest/contacts.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::contacts;
  if (size > 1 << 16) return 0;
  for (const auto& contact : cards(std::string(reinterpret_cast<const char*>(data), size))) {
    const auto name = contact.display_name();
    if (name.empty() || !pemrik_core::unicode::is_valid_utf8(name)) std::abort();
    for (const auto& [value, label] : contact.emails)
      if (value.empty() || !pemrik_core::unicode::is_valid_utf8(value + label)) std::abort();
    if (contact_doc(contact, name).render().empty()) std::abort();
  }
  return 0;
}
