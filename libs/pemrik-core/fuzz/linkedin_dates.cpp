// Dates of exports are read with fixed patterns: any text must read or be refused, and what
// reads must be a real moment.
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/read/dates.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::ingest::linkedin::parse_utc(text);
  for (const std::string_view pattern : {"%a %b %d %H:%M:%S %z %Y", "%I:%M %p %e %B %y", "%Y/%m/%d %H:%M:%S %%"})
    if (const auto read = pemrik_core::ingest::dates::read_fixed(text, pattern)) (void)read->utc();
  if (const auto day = pemrik_core::ingest::dates::read_fixed_day(text, "%d-%b-%y"); day && !day->ok()) std::abort();
  (void)pemrik_core::ingest::dates::rfc3339(text);
  return 0;
}
