// Netflix's durations come from outside: any text gives a duration or none, never a crash or
// an overflow, and a duration always ends in a unit.
#include "pemrik_core/ingest/netflix.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto shown = pemrik_core::ingest::netflix::duration_text(text))
    if (!shown->ends_with(" min") && !shown->ends_with(" s")) std::abort();
  return 0;
}
