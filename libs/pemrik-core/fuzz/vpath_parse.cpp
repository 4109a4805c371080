// Drive paths come from AI apps: parsing any text must either refuse it or give a path
// whose text form parses back to the same path.
#include "pemrik_core/vpath.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = pemrik_core::vpath::parse(text);
  if (!path) {
    (void)path.error().message();
    return 0;
  }
  auto again = pemrik_core::vpath::parse(path->str());
  if (!again || *again != *path) std::abort();
  (void)pemrik_core::vpath::fold(path->str());
  return 0;
}
