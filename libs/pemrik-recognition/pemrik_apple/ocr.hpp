// Text recognition with Tesseract: reads the lines of text in a picture (a photo or a scan
// the user keeps in the drive, or a PDF page rendered by the PDF worker) for text
// extraction, one line of the answer per line found.
#pragma once

#include "pemrik_apple/recognition.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace pemrik_apple::ocr {

// 8-bit pixels, one (grey), three (RGB) or four (RGBA) channels, rows `stride` bytes apart.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 1;
  std::size_t stride = 0;
  std::span<const std::uint8_t> pixels;
  std::uint32_t dots_per_inch = 0;  // 0 when unknown
};

// The recognised lines in reading order, joined by line feeds; empty when there are none.
Result<std::string> recognize(const Raster& raster);

}  // namespace pemrik_apple::ocr
