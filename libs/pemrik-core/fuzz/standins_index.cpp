// The stand-in index is a file in the drive that other processes and restores write: reading
// any content must refuse it or give an index that writes and reads back the same.
#include "pemrik_core/standins.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::standins;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto index = index_from_json(text);
  if (!index) return 0;
  auto again = index_from_json(to_json(*index));
  if (!again || *again != *index) std::abort();
  return 0;
}
