// Decoded pictures as the models receive them, and the two resizes the models need: bicubic
// (Catmull-Rom) for the embedding model, bilinear for the face detector. The core's picture
// decoder makes these from photo files; the models only read them.
#pragma once

#include "pemrik_embed/result.hpp"

#include <cstdint>
#include <vector>

namespace pemrik_embed {

// 8-bit samples, rows from the top, pixels from the left, the bands of a pixel together:
// 1 grey, 2 grey and alpha, 3 red, green and blue, 4 with alpha.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bands = 3;
  std::vector<std::uint8_t> pixels;

  bool operator==(const Picture&) const = default;
};

// The picture as 8-bit red, green and blue, alpha dropped; fails on a picture with a zero
// side or whose pixels do not fill it.
Result<Picture> rgb(const Picture& picture);

enum class Filter { CatmullRom, Bilinear };
// An RGB picture resized to exactly width × height.
Result<Picture> resized(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter);

}  // namespace pemrik_embed
