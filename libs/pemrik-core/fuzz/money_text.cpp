// Amounts, times and tables come from the statements of payment services as they are;
// reading any text must give an answer or nothing, never a crash.
#include "pemrik_core/ingest/read/money.hpp"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::money;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto amount = parse_amount(text)) {
    if (!std::isfinite(amount->first)) std::abort();
    Txn txn{.amount = amount->first, .currency = amount->second.value_or("")};
    (void)txn.line();
    (void)txn.key();
  }
  (void)time_with_zone(text);
  (void)never_happened(text);
  for (const auto& record : table(text, {"date"})) (void)field(record, {"date", "amount"});
  return 0;
}
