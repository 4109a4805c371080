/*
 * Decodes a Brotli stream held in memory and succeeds only when the output has exactly the size
 * the asset's table entry gives. The outer loop feeds input, the inner one drains output through a
 * fixed buffer until the decoder asks for more input or stops.
 */
#include "pemrik_desktop/window/decompress.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pemrik_desktop::window {

namespace {
constexpr std::size_t kPiece = 4096;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected("The window ran out of memory while reading " + std::string(asset.path) + ".");
  std::string out;
  out.reserve(asset.size);
  std::array<uint8_t, kPiece> buffer;
  std::size_t offset = 0;
  for (;;) {
    // Each round hands the decoder at most one piece of the stream.
    std::size_t available_in = std::min(kPiece, asset.compressed_size - offset);
    // A stream of 10000 bytes goes in as pieces of 4096, 4096 and 1808.
    const uint8_t* next_in = asset.compressed + offset;
    BrotliDecoderResult result;
    do {
      std::size_t available_out = buffer.size();
      uint8_t* next_out = buffer.data();
      result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                             nullptr);
      const std::size_t produced = buffer.size() - available_out;
      // Checked before the append, so the text never grows past the size reserved for it.
      if (out.size() + produced > asset.size)
        return std::unexpected("The embedded file " + std::string(asset.path) + " is larger than its table says.");
      out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // The decoder moved next_in past what it consumed, so the next round starts there.
    offset = static_cast<std::size_t>(next_in - asset.compressed);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    // Reaching the end of the input without success means the stream was cut short.
    if (result == BROTLI_DECODER_RESULT_ERROR || offset >= asset.compressed_size)
      return std::unexpected("The embedded file " + std::string(asset.path) + " is damaged.");
  }
  if (out.size() != asset.size)
    return std::unexpected("The embedded file " + std::string(asset.path) + " is shorter than its table says.");
  return out;
}

}  // namespace pemrik_desktop::window
