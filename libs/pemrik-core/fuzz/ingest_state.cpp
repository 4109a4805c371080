// The state files of month ledgers, day logs and conversation threads are read back on every
// import; any bytes must either be refused or read as entries that write and read back the same.
#include "pemrik_core/ingest/facebook.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/whatsapp.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto month = ledger::parse_month(text)) {
    auto again = ledger::parse_month(ledger::month_json(*month));
    if (!again || ledger::month_json(*again) != ledger::month_json(*month)) std::abort();
    (void)ledger::month_body(*month);
  }
  if (auto year = whatsapp::parse_year(text)) {
    auto again = whatsapp::parse_year(whatsapp::year_json(*year));
    if (!again || whatsapp::year_json(*again) != whatsapp::year_json(*year)) std::abort();
  }
  if (auto messages = facebook::parse_messages(text)) {
    auto again = facebook::parse_messages(facebook::messages_json(*messages));
    if (!again || facebook::messages_json(*again) != facebook::messages_json(*messages)) std::abort();
  }
  (void)ledger::month_title(text);
  return 0;
}
