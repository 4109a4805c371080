// The state files of month ledgers, day logs and conversation threads are read back on every
// import; any bytes must either be refused or read as entries that write and read back the same.
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto month = ledger::parse_month(text)) {
    auto again = ledger::parse_month(ledger::month_json(*month));
    if (!again || ledger::month_json(*again) != ledger::month_json(*month)) std::abort();
    (void)ledger::month_body(*month);
  }
  if (auto year = day_logs::parse_year(text)) {
    auto again = day_logs::parse_year(day_logs::year_json(*year));
    if (!again || day_logs::year_json(*again) != day_logs::year_json(*year)) std::abort();
  }
  if (auto messages = threads::parse_messages(text)) {
    auto again = threads::parse_messages(threads::messages_json(*messages));
    if (!again || threads::messages_json(*again) != threads::messages_json(*messages)) std::abort();
  }
  (void)ledger::month_title(text);
  return 0;
}
