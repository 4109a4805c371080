// Firefox's profiles.ini comes from the user's home folder: any text must name one profile
// folder or none.
#include "pemrik_core/links/links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::links::firefox_default_profile(text, "/home/me/.mozilla/firefox");
  return 0;
}
