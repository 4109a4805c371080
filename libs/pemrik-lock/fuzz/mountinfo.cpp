// The kernel's mount table, as the drive lock reads it, may hold any path a user mounted:
// every line gives a mount or is passed over, and undoing the escapes never grows a field.
#include "pemrik_lock/mountinfo.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& mount : pemrik_lock::mountinfo::parse(text)) {
    if (mount.mount_point.size() > size || mount.source.size() > size || mount.type.empty()) std::abort();
  }
  if (pemrik_lock::mountinfo::unescape(text).size() > size) std::abort();
  return 0;
}
