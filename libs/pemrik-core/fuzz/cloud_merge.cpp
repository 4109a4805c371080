// Two computers' manifests come from a bucket and are merged by every reader: whatever two
// hostile manifests hold, a merge that the store reader would let through refuses with a
// sentence or gives a drive whose every path is one a copy may restore, and merging the
// result with itself changes nothing.
#include "pemrik_core/cloud_store/changes.hpp"
#include "pemrik_core/cloud_store/links.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::cloud_store;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  auto first = manifest_from_json(input.substr(0, split));
  auto second = manifest_from_json(input.substr(split + 1));
  if (!first || !second || !check_manifest(*first) || !check_manifest(*second)) return 0;
  auto merged = merge(*first, *second);
  if (!merged) {
    (void)merged.error().message();
    return 0;
  }
  for (const auto& file : merged->files)
    if (!check_copy_path(file.path)) std::abort();
  for (const auto& [path, changes] : merged->changes)
    if (!check_copy_path(path)) std::abort();
  auto again = merge(*merged, *merged);
  if (!again || again->files != merged->files) std::abort();
  return 0;
}
