// A cloud copy's manifest comes from a bucket, written by any computer of the drive: reading
// any plain text as a manifest (version 3 with its change log included) must refuse it with a
// sentence or give records that write and read back the same.
#include "pemrik_core/cloud_store/manifest.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::cloud_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = manifest_from_json(text);
  if (!manifest) {
    (void)manifest.error().message();
    return 0;
  }
  auto again = manifest_from_json(to_json(*manifest));
  if (!again || *again != *manifest) std::abort();
  (void)check_manifest(*manifest);
  return 0;
}
