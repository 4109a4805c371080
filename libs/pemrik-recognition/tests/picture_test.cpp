/*
 * Checks the conversion of picture files to JPEG by decoding the result again and looking at its
 * size and a few pixels. Files that give no picture must return an error with a fixed sentence.
 */
#include "pemrik_apple/recognition.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using fixtures::decode;
using fixtures::reddish;

}  // namespace

TEST(Jpeg, PortraitPhotoComesOutUprightWithinTheSize) {
  // Upright, both are 200 wide and 300 high with a red band at the top; the JPEG is stored
  // 300 by 200 with EXIF orientation 6.
  for (const char* fixture : {"portrait.jpg", "upright.heic"}) {
    // The limit applies to the longer side: 200 by 300 is halved to 100 by 150. A result left
    // lying on its side would be 150 by 100.
    auto jpeg = pemrik_apple::mac::jpeg(fixtures::path(fixture), 150);
    ASSERT_TRUE(jpeg) << fixture << ": " << jpeg.error().message();
    ASSERT_EQ(jpeg->substr(0, 3), std::string("\xFF\xD8\xFF")) << fixture;
    auto image = decode(*jpeg);
    // Stops here when there are no pixels, because at() below indexes the buffer without a check.
    ASSERT_FALSE(image.rgb.empty()) << fixture;
    EXPECT_EQ(image.width, 100) << fixture;
    EXPECT_EQ(image.height, 150) << fixture;
    EXPECT_TRUE(reddish(image.at(50, 5))) << fixture;
    EXPECT_FALSE(reddish(image.at(50, 140))) << fixture;
  }
}

TEST(Jpeg, LargestSizeAboveThePictureLeavesItsSizeAndIsCapped) {
  // 300 is exactly the longer side, so nothing shrinks; 2^40 doesn't fit in 32 bits and would
  // become 0 if it were cut to them.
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
