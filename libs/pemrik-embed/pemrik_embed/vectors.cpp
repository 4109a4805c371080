/*
 * Scales float vectors to unit length, packs them into signed bytes and back, and multiplies them;
 * unpacking scales again because rounding to bytes shifts the length.
 */
#include "pemrik_embed/vectors.hpp"

#include <algorithm>
#include <cmath>

namespace pemrik_embed {

Vector normalized(std::span<const float> values) {
  float sum = 0.0f;
  for (float v : values) sum += v * v;
  Vector out(values.begin(), values.end());
  if (sum != 0.0f) {
    const float length = std::sqrt(sum);
    for (float& v : out) v /= length;
  }
  return out;
}

std::string to_bytes(std::span<const float> values) {
  std::string out;
  out.reserve(values.size());
  for (float v : values) {
    // Not-a-number is caught first because clamp lets it through and converting it to an integer
    // is undefined. 0.5 gives 63.5, stored as 64; -1 gives -127, so -128 never appears.
    const float stored = std::isnan(v) ? 0.0f : std::round(std::clamp(v, -1.0f, 1.0f) * 127.0f);
    out += static_cast<char>(static_cast<std::int8_t>(stored));
  }
  return out;
}

Vector from_bytes(std::span<const std::uint8_t> bytes) {
  Vector values;
  values.reserve(bytes.size());
  for (std::uint8_t b : bytes) values.push_back(static_cast<float>(static_cast<std::int8_t>(b)) / 127.0f);
  return normalized(values);
}

float dot(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace pemrik_embed
