// The vectors photo search compares: unit length 32-bit floats, and the one-byte-per-value
// form in which the photo index stores them. The embedding model and the face models make
// them; photo indexing stores them; photo and face search score them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pemrik_embed {

using Vector = std::vector<float>;

// The values divided by their length (the square root of the sum of squares, summed in
// order in 32-bit floats); all-zero input comes back unchanged.
Vector normalized(std::span<const float> values);
// One signed byte per value: clamped to -1..1, times 127, rounded half away from zero;
// not-a-number as 0.
std::string to_bytes(std::span<const float> values);
// Each byte as a signed value over 127, then normalised.
Vector from_bytes(std::span<const std::uint8_t> bytes);

// The dot product over as many values as the shorter has, summed in order in 32-bit floats.
float dot(std::span<const float> a, std::span<const float> b);

}  // namespace pemrik_embed
