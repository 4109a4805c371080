// Tokenizer descriptions come with a downloaded model: reading any text must refuse it or
// give a tokenizer that encodes any text. The input's first line is the text to encode, the
// rest the description.
#include "pemrik_embed/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view text = input.substr(0, cut);
  const std::string_view description = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  auto tokenizer = pemrik_embed::Tokenizer::read(description);
  if (!tokenizer) return 0;
  (void)tokenizer->encode(text, true);
  (void)tokenizer->encode(description.substr(0, 256), false);
  return 0;
}
