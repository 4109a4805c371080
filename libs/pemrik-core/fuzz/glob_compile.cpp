// Globs come from AI apps: compiling any pattern must refuse it or give a matcher that answers
// for any name. The first line of the input is the pattern, the rest the name.
#include "pemrik_core/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  auto glob = pemrik_core::glob::compile(pattern);
  if (!glob) {
    (void)glob.error().message();
    return 0;
  }
  (void)glob->matches(name);
  (void)glob->matches(pattern);
  return 0;
}
