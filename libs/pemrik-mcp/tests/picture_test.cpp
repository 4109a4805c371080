/*
 * Turns files on disk into pictures fit to send and checks the three possible outcomes: nothing
 * for a file that isn't a picture, a picture with its type and bytes, or a failure with a reason.
 * The fixture writes its inputs with libvips into a temporary folder that belongs to one test.
 * Results are decoded again, so the sizes are those of the bytes that go out.
 */
#include "pemrik_mcp/picture.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fstream>
#include <unistd.h>

namespace pemrik_mcp::picture {
namespace {

namespace fs = std::filesystem;

// Pictures made by libvips itself into a temporary folder.
class PictureTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this string itself, which is why it is a changeable string and
    // names the folder afterwards.
    std::string pattern = (fs::temp_directory_path() / "pemrik-picture-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ASSERT_EQ(VIPS_INIT("pemrik-test"), 0);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A noisy picture (so it does not compress to nothing) saved under the name.
  fs::path make(const std::string& name, int width, int height, int bands = 3, int orientation = 1) {
    VipsImage* noise = nullptr;
    EXPECT_EQ(vips_gaussnoise(&noise, width, height, "mean", 128.0, "sigma", 40.0, nullptr), 0);
    VipsImage* joined = nullptr;
    // Repeats one noise image as each band, so bands may be 1 to 4; a fourth band serves as
    // transparency.
    VipsImage* copies[4] = {noise, noise, noise, noise};
    EXPECT_EQ(vips_bandjoin(copies, &joined, bands, nullptr), 0);
    VipsImage* image = nullptr;
    EXPECT_EQ(vips_cast(joined, &image, VIPS_FORMAT_UCHAR, nullptr), 0);
    // Sets only the tag and leaves the pixels as they are, so the turning is left to the code
    // under test.
    if (orientation != 1) vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
    const fs::path file = folder_ / name;
    EXPECT_EQ(vips_image_write_to_file(image, file.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
    g_object_unref(joined);
    g_object_unref(noise);
    return file;
  }
  static std::string bytes_of(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }
  static std::pair<int, int> size_of(const Picture& picture) {
    // The empty option string lets libvips recognise the format from the bytes. They must be a
    // readable picture, since the image is used without a check.
    VipsImage* image = vips_image_new_from_buffer(picture.bytes.data(), picture.bytes.size(), "", nullptr);
    std::pair<int, int> size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    return size;
  }

  fs::path folder_;
};

TEST_F(PictureTest, FilesThatAreNoPicturesGiveNothing) {
  // The name ".png" counts as a hidden file without an extension, so it is no more a picture than
  // "notes".
  for (const char* name : {"notes", ".png", "report.pdf"}) {
    std::ofstream(folder_ / name) << "text";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(picture(folder_ / name))) << name;
  }
}

TEST_F(PictureTest, SmallPicturesGoOutByteForByte) {
  // The capital extension is recognised too, and 1200 × 900 needs no scaling, so the bytes stay
  // untouched.
  const auto jpeg = make("Photo.JPG", 1200, 900);
  auto outcome = picture(jpeg);
  ASSERT_TRUE(std::holds_alternative<Picture>(outcome));
  EXPECT_EQ(std::get<Picture>(outcome).mime_type, "image/jpeg");
  EXPECT_EQ(std::get<Picture>(outcome).bytes, bytes_of(jpeg));
}

TEST_F(PictureTest, PicturesAreTurnedUprightScaledAndReencoded) {
  struct Case { std::string name; int width, height, bands, orientation; std::string mime; int out_width, out_height; };
  // Orientation 6 means a quarter turn, so 600 × 400 comes out as 400 × 600. The long side is
  // limited to 1568: 4000 becomes 1568 and 3000 becomes 3000 × 1568 / 4000 = 1176, while a side of
  // exactly 1568 stays. The TIFF with a fourth band becomes PNG, which can keep transparency where
  // JPEG can't.
  const Case cases[] = {
      {"turned.jpg", 600, 400, 3, 6, "image/jpeg", 400, 600},
      {"big.jpg", 4000, 3000, 3, 1, "image/jpeg", 1568, 1176},
      {"exact.jpg", 1568, 300, 3, 1, "image/jpeg", 1568, 300},
      {"scan.tif", 300, 200, 3, 1, "image/jpeg", 300, 200},
      {"clear.tif", 300, 200, 4, 1, "image/png", 300, 200},
  };
  for (const auto& c : cases) {
    auto outcome = picture(make(c.name, c.width, c.height, c.bands, c.orientation));
    ASSERT_TRUE(std::holds_alternative<Picture>(outcome)) << c.name;
    const auto& made = std::get<Picture>(outcome);
    EXPECT_EQ(made.mime_type, c.mime) << c.name;
    EXPECT_EQ(size_of(made), std::pair(c.out_width, c.out_height)) << c.name;
    EXPECT_LE(made.bytes.size(), 1'000'000u) << c.name;
  }
}

TEST_F(PictureTest, PicturesThatCannotBeShownSayWhy) {
  // JPEG bytes under a PNG name: the mismatch gives a failure, not a picture with the wrong type.
  fs::copy_file(make("real.jpg", 100, 100), folder_ / "x.png");
  auto wrong = picture(folder_ / "x.png");
  ASSERT_TRUE(std::holds_alternative<Failure>(wrong));
  EXPECT_TRUE(std::get<Failure>(wrong).message.starts_with("the picture couldn't be read: ")) << std::get<Failure>(wrong).message;

  { std::ofstream(folder_ / "huge.tif").seekp(60'000'000) << 'x'; }
  // Writing one byte after the seek makes a file of 60,000,001 bytes. It isn't a real TIFF either,
  // but the answer speaks of its size.
  auto huge = picture(folder_ / "huge.tif");
  ASSERT_TRUE(std::holds_alternative<Failure>(huge));
  EXPECT_EQ(std::get<Failure>(huge).message, "the picture is too large to show");
}

}  // namespace
}  // namespace pemrik_mcp::picture
