// A cloud copy's manifest comes from a bucket: reading any plain text as a manifest must
// refuse it with a sentence or give records that write and read back the same.
#include "pemrik_core/location/manifest.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::location;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = manifest_from_json(text);
  if (!manifest) {
    (void)manifest.error().message();
    return 0;
  }
  auto again = manifest_from_json(to_json(*manifest));
  if (!again || again->files != manifest->files || again->version != manifest->version) std::abort();
  return 0;
}
