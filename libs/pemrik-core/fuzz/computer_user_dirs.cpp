// The user-dirs file is written by other programs and by hand: any text must read into
// entries without a fault, each an absolute path or none.
#include "pemrik_core/computer/user_dirs.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, path] : pemrik_core::computer::user_dirs(text, "/home/fuzz"))
    if (key.empty() || (path && !path->is_absolute())) std::abort();
  return 0;
}
