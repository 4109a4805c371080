// Recovery keys are typed by the user and sealed blobs come back from a bucket: reading any
// text as a key must refuse it or give a key that reads back the same, and opening any blob
// must refuse it without touching memory it does not own.
#include "pemrik_core/cloud_store/keys.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::cloud_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = parse_recovery_key(text)) {
    auto again = parse_recovery_key(recovery_key(*key));
    if (!again || *again != *key) std::abort();
  }
  Key key;
  key.bytes.fill(7);
  if (auto plain = open(key, std::string(64, 'a'), text); plain && plain->size() + kSealOverhead != size) std::abort();
  return 0;
}
