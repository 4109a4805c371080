// Reddit's saved and voted items are listed by their permalinks: any permalink must give a
// line that starts a list item.
#include "pemrik_core/ingest/reddit.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto line = pemrik_core::ingest::reddit::permalink_line({{"permalink", text}});
  if (line && !line->starts_with("- ")) std::abort();
  return 0;
}
