// Photos handed in by AI apps arrive as base64 text: decoding must refuse anything but strict
// standard base64 with a sentence, and what it accepts must encode back to the same text.
#include "pemrik_core/faces/input.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = pemrik_core::faces::decode_image(text);
  if (!bytes) return 0;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes->size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>((*bytes)[i]) << 16;
    if (i + 1 < bytes->size()) group |= static_cast<unsigned char>((*bytes)[i + 1]) << 8;
    if (i + 2 < bytes->size()) group |= static_cast<unsigned char>((*bytes)[i + 2]);
    encoded += kAlphabet[(group >> 18) & 63];
    encoded += kAlphabet[(group >> 12) & 63];
    encoded += i + 1 < bytes->size() ? kAlphabet[(group >> 6) & 63] : '=';
    encoded += i + 2 < bytes->size() ? kAlphabet[group & 63] : '=';
  }
  if (encoded != text) std::abort();
  return 0;
}
