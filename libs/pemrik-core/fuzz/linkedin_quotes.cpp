// LinkedIn's comments files are repaired before they are read as CSV: any bytes must repair
// (the repair only turns a backslash before a quote into a second quote, so the length
// stays) and then read.
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/linkedin.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto repaired = pemrik_core::ingest::linkedin::repair_quotes(text);
  if (repaired.size() != text.size()) std::abort();
  (void)pemrik_core::filing::doc::csv_records(repaired, "date");
  return 0;
}
