// Search patterns come from AI apps: turning any pattern into words must give words of at
// least two letters or digits each, or nothing.
#include "pemrik_core/live/terms.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool regex : {false, true}) {
    auto terms = pemrik_core::live::terms_for(text, regex);
    if (terms && terms->words.empty()) std::abort();
  }
  return 0;
}
