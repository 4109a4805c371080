// Pinterest's export pages are scanned for pin and board addresses: any page must scan, and
// every board found must be free of "/pin/".
#include "pemrik_core/ingest/pinterest.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> pins, boards;
  pemrik_core::ingest::pinterest::scan_page(text, pins, boards);
  for (const auto& board : boards)
    if (board.find("/pin/") != std::string::npos) std::abort();
  (void)pemrik_core::ingest::pinterest::section_name(text);
  return 0;
}
