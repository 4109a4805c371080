// Album files sit in vaults where any program may have written them: reading one must give
// an album or the unreadable sentence, never crash, and every item path must be a drive path.
#include "pemrik_core/albums.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto album = pemrik_core::albums::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!album) return 0;
  for (const auto& item : album->items)
    if (!pemrik_core::vpath::parse(item.path.str())) std::abort();
  return 0;
}
