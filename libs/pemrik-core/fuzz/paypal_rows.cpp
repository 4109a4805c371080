// A PayPal download comes from outside: any bytes, in any encoding, must decode and give
// records (or none) without failing.
#include "pemrik_core/ingest/paypal.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& record : pemrik_core::ingest::paypal::rows_in(bytes)) (void)record.size();
  return 0;
}
