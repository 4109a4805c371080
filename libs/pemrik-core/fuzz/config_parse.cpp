// Settings files are edited by hand: reading any text must refuse it with a sentence or give
// settings that write out and read back to the same value, byte for byte on the second save.
#include "pemrik_core/config/config.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = pemrik_core::config::Config::parse(text);
  if (!config) {
    (void)config.error().message();
    return 0;
  }
  auto written = config->to_toml();
  if (!written) std::abort();
  auto again = pemrik_core::config::Config::parse(*written);
  if (!again || *again != *config) std::abort();
  auto second = again->to_toml();
  if (!second || *second != *written) std::abort();
  return 0;
}
