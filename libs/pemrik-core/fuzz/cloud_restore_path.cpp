// Paths in a copy or an export are written by another computer or a hostile archive: any
// text either refuses with a sentence or becomes a real path inside the root.
#include "pemrik_core/cloud_store/links.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::cloud_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path root = "/nonexistent-fuzz-root";
  auto real = restore_path(root, text);
  if (!real) {
    (void)real.error().message();
    return 0;
  }
  // Inside the root, with no name that could climb out of it.
  auto inside = real->lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") std::abort();
  for (const auto& part : inside)
    if (part == "." || part == ".." || part.empty()) std::abort();
  return 0;
}
