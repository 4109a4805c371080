// Album files sit in vaults where any program may have written them: reading one must give
// an album or the unreadable sentence, never crash, every item path must be a drive path, and
// an album read back from its own bytes must be the same album.
#include "pemrik_core/album_file.hpp"
#include "pemrik_core/albums/edit.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto album = pemrik_core::album_file::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!album) return 0;
  for (const auto& item : album->items)
    if (!pemrik_core::vpath::parse(item.path.str())) std::abort();
  auto written = pemrik_core::albums::bytes(*album);
  if (!written) return 0;  // text that is not UTF-8 can't be written back
  auto again = pemrik_core::album_file::parse(*written);
  if (!again || !(*again == *album)) std::abort();
  return 0;
}
