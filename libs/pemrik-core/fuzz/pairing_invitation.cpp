// A pairing invitation is read back from the drive's bucket, where anyone with access to the
// bucket could have put anything: reading it must refuse what is not an invitation.
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/pairing.hpp"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {
pemrik_core::cloud_store::StandIn& bucket() {
  static std::optional<pemrik_core::cloud_store::StandIn> store = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto made = pemrik_core::cloud_store::StandIn::create(pattern);
    if (!made) std::abort();
    return std::optional(std::move(*made));
  }();
  return *store;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view drive_id = "0123456789abcdef0123456789abcdef";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto name = pemrik_core::pairing::name(drive_id);
  if (!name || !bucket().put(*name, text)) std::abort();
  // Far in the past: the invitation is only read, never opened with a derived key.
  (void)pemrik_core::pairing::expire(bucket(), drive_id, std::numeric_limits<std::int64_t>::min() + 1);
  return 0;
}
