// The picture rules that photo indexing, previews, face indexing and the whole-computer scan
// share: which files are photos, which pictures are too small to index, and the one decoder
// that turns a photo file into an upright picture for the models and the previews.
#pragma once

#include "pemrik_embed/picture.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::photos {

using Picture = pemrik_embed::Picture;

// A shorter side under this is too small to index or to look for faces in.
inline constexpr std::uint32_t kMinSide = 256;
// The largest picture decoded, and the most memory its pixels may take.
inline constexpr std::uint32_t kMaxSide = 20000;
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;
// The longer side of the rendition drawn for HEIF, AVIF and camera RAW files.
inline constexpr std::uint32_t kConvertedSide = 1024;
// Photo files larger than this are never read.
inline constexpr std::uint64_t kMaxPhotoFile = 104'857'600;

// By the extension of the last name, ignoring ASCII case: jpg, jpeg, png, gif, bmp, tif,
// tiff, webp, heic, heif, avif and the camera RAW kinds.
bool is_photo(std::string_view name);
bool is_photo(const std::filesystem::path& file);
// HEIF, AVIF and camera RAW files, which are drawn by the recognition layer, not decoded here.
bool is_converted(std::string_view name);

// True when the picture's header gives a shorter side under 256; false when it cannot be read.
bool too_small(const std::filesystem::path& file);
// True when `load_picture` cannot decode bytes that start so: no kind it decodes begins this
// way. Bytes of a converted kind (HEIF, RAW) are never told apart here.
bool no_picture_starts(std::string_view name, std::string_view head);

using Decoded = std::expected<Picture, std::string>;

// The sides a caller scales a picture of these upright sides to. Given one, the decoder may
// deliver the picture already scaled down, as long as it stays at least that large on both
// sides (a JPEG decodes at a half, a quarter or an eighth of its size); what the caller then
// makes of it is the same.
using Needs = std::function<std::array<std::uint32_t, 2>(std::uint32_t width, std::uint32_t height)>;

// The picture of a photo file, upright, 8-bit; an error sentence when it does not decode or
// is larger than the limits.
Decoded load_picture(const std::filesystem::path& file, const Needs& needs = {});
// The same for a picture's bytes (its kind told by its content).
Decoded decode_picture(std::string_view bytes, const Needs& needs = {});

// A picture decoded when first asked for, then kept: one decode shared by the preview and the
// vector of a photo, and none when neither needs it.
class LazyPicture {
public:
  explicit LazyPicture(std::filesystem::path file, Needs needs = {}) : file_(std::move(file)), needs_(std::move(needs)) {}
  const Decoded& get() {
    if (!decoded_) decoded_ = load_picture(file_, needs_);
    return *decoded_;
  }

private:
  std::filesystem::path file_;
  Needs needs_;
  std::optional<Decoded> decoded_;
};

}  // namespace pemrik_core::photos
