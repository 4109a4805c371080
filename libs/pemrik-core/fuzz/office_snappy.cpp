// Snappy chunks of IWA members from a drive: decompression must stay inside its budget and
// refuse every malformed block.
#include "pemrik_core/extract/iwork_archive.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint64_t budget = 1 << 20;
  auto out = pemrik_core::extract::iwork::decompress(std::string_view(reinterpret_cast<const char*>(data), size), budget);
  if (out && out->size() + budget != (1 << 20)) std::abort();
  return 0;
}
