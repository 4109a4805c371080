// The image-and-text embedding model of photo search, run on this computer through ONNX
// Runtime: a picture and a search text each become a vector of 256 values in one space, so
// that a photo and a description of it lie close together. The photo model slot of the core
// owns the one loaded copy; photo indexing embeds pictures, photo search embeds texts.
#pragma once

#include "pemrik_embed/picture.hpp"
#include "pemrik_embed/result.hpp"
#include "pemrik_embed/vectors.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pemrik_embed {

// Values a vector keeps.
inline constexpr std::size_t kVectorSize = 256;
// The most token ids a text keeps; the last kept one becomes the end token.
inline constexpr std::size_t kMaxTokens = 256;
inline constexpr std::int64_t kEndToken = 1;
// The image part sees at most this many 16 × 16 patches.
inline constexpr std::size_t kMaxPatches = 630;
inline constexpr std::uint32_t kPatchSide = 16;
inline constexpr std::size_t kPatchValues = kPatchSide * kPatchSide * 3;
// Image features come in rows of this many values.
inline constexpr std::size_t kFeatureWidth = 512;
// What a search text is prefixed with before it is encoded.
inline constexpr std::string_view kQueryPrefix = "task: search result | query: ";

struct InputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const InputSize&) const = default;
};
// The size the image part sees a picture at: sides that are multiples of 48, an area of at
// most 630 patches, the picture's shape kept as far as that allows.
InputSize input_size(std::uint32_t width, std::uint32_t height);

// The image part's inputs: "pixel_values" [1, 630, 768] and "pixel_position_ids" [1, 630, 2].
struct Patches {
  std::vector<float> pixel_values;
  std::vector<std::int64_t> positions;
};
// The patches of an RGB picture whose sides are multiples of 16, row by row, each patch's
// pixels row by row as red, green, blue over 255, its position as (column, row); positions
// after the last patch stay 0 and -1.
Patches pack_patches(const Picture& picture);

class Tokenizer;
// The ids a search text is embedded with: the prefixed text's ids, at most 256 of them, the
// last kept one made the end token when the text was cut.
Result<std::vector<std::int64_t>> query_ids(const Tokenizer& tokenizer, std::string_view text);

class Embedder {
public:
  // Loads the text part and the tokenizer from a complete photo model folder; the image part
  // waits for the first picture.
  static Result<Embedder> load(const std::filesystem::path& folder);

  Embedder(Embedder&&) noexcept;
  Embedder& operator=(Embedder&&) noexcept;
  ~Embedder();

  // The vector of a search text.
  Result<Vector> query(std::string_view text) const;
  // The vector of a decoded picture; loads the image part on first use.
  Result<Vector> image(const Picture& picture);
  // The image part's output for a picture: the features, rows of 512 values one after another.
  Result<std::vector<float>> image_features(const Picture& picture);
  // The text part's vector for token ids and image features (rows × 512 values).
  Result<Vector> embed(std::span<const std::int64_t> ids, std::size_t rows, std::span<const float> features) const;

private:
  struct Parts;
  explicit Embedder(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace pemrik_embed
