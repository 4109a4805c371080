// A Wise statement or transfer history comes from outside: any text must be sorted and give
// transactions (or none) without failing.
#include "pemrik_core/ingest/wise.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& txn : pemrik_core::ingest::wise::read(text).transactions) {
    if (!std::isfinite(txn.amount)) std::abort();
    (void)txn.line();
    (void)txn.key();
  }
  return 0;
}
