// The account of a mail import is read from the start of an outside mailbox: any bytes must
// give a lower-case address or none, within the pattern's limits.
#include "pemrik_core/ingest/mail.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool sent : {false, true}) {
    const auto found = pemrik_core::ingest::mail::account_in(bytes, sent);
    if (!found) continue;
    if (found->find('@') == std::string::npos) std::abort();
    for (char c : *found)
      if (c >= 'A' && c <= 'Z') std::abort();
  }
  return 0;
}
