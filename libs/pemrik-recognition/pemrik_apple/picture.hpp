// Pictures of the drive decoded with libvips (with libheif for HEIC and AVIF, and LibRaw
// for camera RAW): upright grey pixels for text recognition, and the small upright JPEG
// renderings that the photo index, the desktop, the Ask window and the MCP server show.
#pragma once

#include "pemrik_apple/ocr.hpp"
#include "pemrik_apple/recognition.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pemrik_apple::picture {

// Pictures with more pixels than this are refused rather than decoded.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// Text recognition sees at most this many pixels on the longer side.
inline constexpr std::uint32_t kRecognitionSide = 4096;

// Starts libvips once for the process, with the loaders that reach other files, run outside
// programs or parse PDFs blocked: every caller that decodes pictures from the drive calls it
// first (the photo index does too). "couldn't load a library: …" when libvips can't be loaded.
Result<void> start_vips();

struct Grey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  ocr::Raster raster() const { return {width, height, 1, width, pixels, 0}; }
};

// False when no loader left open (JPEG, PNG, GIF, WebP, TIFF, HEIF) could take bytes that
// start so: each of them tells its kind by its first twelve bytes. Asking the loaders
// themselves costs about half a millisecond for bytes none of them takes.
bool may_open(std::span<const std::uint8_t> head);

// The picture upright (EXIF orientation applied), transparency on white, 8-bit grey.
Result<Grey> decode_for_recognition(std::span<const std::uint8_t> bytes);

// Rows of 8-bit red, green and blue pixels (width × height × 3 bytes) as PNG bytes; libvips
// must have been started.
Result<std::string> png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

}  // namespace pemrik_apple::picture
