// Drives with photo search switched on over the stand-in photo model: plain-colour JPEGs
// written with libvips, details added with exiftool, the model cache pointed at the
// stand-in models.
#pragma once

#include "server_fixture.hpp"

#include "pemrik_embed/model_files.hpp"

#include "pemrik_embed_testing/stand_in_models.hpp"

#include <vips/vips.h>

#include <array>
#include <cstdlib>
#include <random>

namespace pemrik_mcp::fixture {

// The settings of `ServerTest` with photo search on.
inline std::string photo_settings(std::string_view switch_value = "on") {
  return std::string(kSettings) + "\n[features]\nphoto_search = \"" + std::string(switch_value) + "\"\n";
}

// A JPEG of one colour, or of random noise in blocks of 8 × 8 pixels (noise that survives
// being scaled down to a preview), written with libvips.
inline void write_jpeg(const fs::path& file, int width, int height, std::array<std::uint8_t, 3> colour, bool noise = false) {
  if (VIPS_INIT("pemrik-tests") != 0) FAIL() << "libvips didn't start";
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
  std::mt19937 random(42);
  std::vector<std::uint8_t> blocks(std::size_t(width / 8 + 1) * (height / 8 + 1) * 3);
  for (auto& value : blocks) value = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::size_t pixel = i / 3, x = pixel % width, y = pixel / width;
    pixels[i] = noise ? blocks[((y / 8) * (width / 8 + 1) + x / 8) * 3 + i % 3] : colour[i % 3];
  }
  VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  fs::create_directories(file.parent_path());
  ASSERT_EQ(vips_jpegsave(image, file.c_str(), "Q", 90, nullptr), 0) << vips_error_buffer();
  g_object_unref(image);
}

// Runs exiftool with the given arguments on a file.
inline void exiftool(const fs::path& file, const std::string& arguments) {
  const std::string command = "exiftool -q -overwrite_original " + arguments + " '" + file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A `ServerTest` drive with photo search on and the stand-in colour model in place.
class PhotoTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
    pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed"));
    write_settings(photo_settings());
  }
  pemrik_core::Drive drive() const { return *pemrik_core::Drive::open(root_); }
};

}  // namespace pemrik_mcp::fixture
