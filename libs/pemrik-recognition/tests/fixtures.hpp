// Reading the committed fixtures of tests/data (made by tests/data/make-fixtures.sh), and
// the pictures the library writes.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fixtures {

inline std::filesystem::path path(const char* name) {
  return std::filesystem::path(PEMRIK_TEST_DATA) / name;
}

inline std::vector<std::uint8_t> bytes(const char* name) {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG or PNG decoded by libvips into rows of red, green and blue; no pixels when it isn't
// a three-band picture.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

inline Decoded decode(const std::string& picture) {
  Decoded out;
  VipsImage* image = vips_image_new_from_buffer(picture.data(), picture.size(), "", nullptr);
  if (!image) return out;
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  out.width = vips_image_get_width(image);
  out.height = vips_image_get_height(image);
  if (vips_image_get_bands(image) == 3 && memory) {
    auto* first = static_cast<std::uint8_t*>(memory);
    out.rgb.assign(first, first + size);
  }
  g_free(memory);
  g_object_unref(image);
  return out;
}

inline bool reddish(const std::uint8_t* pixel) { return pixel[0] > 180 && pixel[2] < 90; }

}  // namespace fixtures
