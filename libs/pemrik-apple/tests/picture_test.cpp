/*
 * Checks the JPEG conversion by decoding its output again with libvips and looking at size and
 * pixels. The shared helpers turn the returned bytes into a plain RGB buffer, and the tests
 * compare dimensions and sample a few points to tell which way up the picture is. Failures are
 * compared by their exact message.
 */
#include "pemrik_apple/recognition.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

namespace {

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Rows are packed without padding, three bytes a pixel: at(50, 5) in a picture 100 wide starts
  // at byte (5 * 100 + 50) * 3 = 1650. There is no bounds check, so rgb must be filled first.
  const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// Unreadable bytes give a width and height of 0 and an empty rgb. libvips reads from the caller's
// string without copying it, so the string has to outlive the image, which is released before
// returning.
Decoded decode(const std::string& jpeg) {
  Decoded out;
  VipsImage* image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  if (!image) return out;
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  out.width = vips_image_get_width(image);
  out.height = vips_image_get_height(image);
  // With another band count the size is still reported but rgb stays empty, because at() assumes
  // three bytes a pixel.
  if (vips_image_get_bands(image) == 3 && memory) {
    auto* first = static_cast<std::uint8_t*>(memory);
    out.rgb.assign(first, first + size);
  }
  g_free(memory);
  g_object_unref(image);
  return out;
}

bool reddish(const std::uint8_t* pixel) { return pixel[0] > 180 && pixel[2] < 90; }

}  // namespace

TEST(Jpeg, PortraitPhotoComesOutUprightWithinTheSize) {
  // Upright, both are 200 wide and 300 high with a red band at the top; the JPEG is stored
  // 300 by 200 with EXIF orientation 6.
  for (const char* fixture : {"portrait.jpg", "upright.heic"}) {
    // The longer side, 300, is brought down to 150, so 200 by 300 becomes 100 by 150. Ignoring the
    // orientation would give 150 by 100 instead.
    auto jpeg = pemrik_apple::mac::jpeg(fixtures::path(fixture), 150);
    ASSERT_TRUE(jpeg) << fixture << ": " << jpeg.error().message();
    ASSERT_EQ(jpeg->substr(0, 3), std::string("\xFF\xD8\xFF")) << fixture;
    auto image = decode(*jpeg);
    ASSERT_FALSE(image.rgb.empty()) << fixture;
    EXPECT_EQ(image.width, 100) << fixture;
    EXPECT_EQ(image.height, 150) << fixture;
    // Row 5 of the half-size picture lies in the red band at the top and row 140 is near the
    // bottom, so a picture turned upside down fails one of the two checks.
    EXPECT_TRUE(reddish(image.at(50, 5))) << fixture;
    EXPECT_FALSE(reddish(image.at(50, 140))) << fixture;
  }
}

TEST(Jpeg, LargestSizeAboveThePictureLeavesItsSizeAndIsCapped) {
  // 300 equals the longer side, and 2^40 doesn't fit in 32 bits: cut to that width it would become
  // 0.
  for (std::uint64_t max_pixel : {std::uint64_t{300}, std::uint64_t{1} << 40}) {
    auto jpeg = pemrik_apple::mac::jpeg(fixtures::path("portrait.jpg"), max_pixel);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    auto image = decode(*jpeg);
    EXPECT_EQ(image.width, 200) << max_pixel;
    EXPECT_EQ(image.height, 300) << max_pixel;
  }
}

TEST(Jpeg, FilesThatGiveNoPictureAreMessages) {
  struct Case {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {"", "not a file"},
      {fixtures::path("no-such-photo.jpg"), "couldn't open the picture"},
      {fixtures::path("damaged.pdf"), "couldn't open the picture"},
      {fixtures::path("make-fixtures.sh"), "couldn't open the picture"},
  };
  for (const auto& c : cases) {
    auto jpeg = pemrik_apple::mac::jpeg(c.path, 100);
    ASSERT_FALSE(jpeg) << c.path;
    EXPECT_EQ(jpeg.error().message(), c.message) << c.path;
  }
}
