/*
 * Draws picture files with Pillow, then checks the photo code on them in layers: names by
 * extension, sizes and decoding on files in a temporary folder, scaling on pixels given in place,
 * and last the previews kept for photos of a drive. The decoding and drive tests share one set of
 * pictures, so a size or name changed in the script changes expected values in several tests. On a
 * drive, a preview has to be made before it can be looked up.
 */
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/photos/previews.hpp"

#include "pemrik_core/access.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

// Pictures of every decoded kind, written by Pillow into a folder.
void make_pictures(const fs::path& folder) {
  const std::string script = R"(
import sys
from PIL import Image
d = sys.argv[1]
Image.new("RGB", (300, 200), (10, 20, 30)).save(d + "/wide.jpg")
Image.new("RGB", (256, 4000), (10, 20, 30)).save(d + "/tall.png")
Image.new("RGB", (300, 200), (200, 100, 50)).save(d + "/small.bmp")
Image.new("RGB", (320, 260), (200, 100, 50)).save(d + "/big.bmp")
Image.new("RGBA", (300, 300), (0, 0, 255, 128)).save(d + "/alpha.png")
Image.new("L", (300, 300), 77).save(d + "/grey.png")
Image.new("I;16", (300, 300), 40000).save(d + "/deep.png")
Image.new("P", (300, 280), 3).save(d + "/paletted.gif")
Image.new("RGB", (300, 280), (1, 2, 3)).save(d + "/page.tif")
Image.new("RGB", (300, 280), (1, 2, 3)).save(d + "/photo.webp")
Image.new("RGB", (20001, 1), (1, 2, 3)).save(d + "/huge.png")
Image.new("RGB", (100, 50), (9, 9, 9)).save(d + "/small.png")
Image.new("RGB", (1, 5000), (9, 9, 9)).save(d + "/strip.png")
im = Image.new("RGB", (400, 300), (250, 0, 0))
exif = im.getexif(); exif[0x0112] = 6
im.save(d + "/turned.jpg", exif=exif)
open(d + "/text.jpg", "w").write("not a picture")
)";
  // The shell takes the script between single quotes, so the Python above may hold double quotes
  // only, and the folder's path no single quote.
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + folder.string() + "'";
  // A fatal failure here leaves only this function. From SetUp it also keeps the test body from
  // running; a test that calls this function directly goes on without its pictures.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(PhotoFiles, AreKnownByTheirExtension) {
  for (const char* name : {"IMG.JPG", "img.Jpeg", "a.png", "a.gif", "a.bmp", "a.tif", "a.tiff", "a.webp", "a.HEIC", "a.heif",
                           "a.avif", "a.dng", "a.cr2", "a.cr3", "a.nef", "a.arw", "a.raf", "a.orf", "a.rw2"})
    EXPECT_TRUE(is_photo(std::string_view(name))) << name;
  // Only what follows the last dot counts, and a name must stand before it: ".jpg" and "photo."
  // each lack one half, and "photo.jpg.txt" is a text. A byte that is no UTF-8 is no match either.
  for (const char* name : {".jpg", "photo.", "photo.jpg.txt", "jpg", "photo.j\xffg", "photo.svg"})
    EXPECT_FALSE(is_photo(std::string_view(name))) << name;
  EXPECT_TRUE(is_converted("a.HEIC"));
  EXPECT_FALSE(is_converted("a.jpg"));
}

class Pictures : public ::testing::Test {
protected:
  void SetUp() override { make_pictures(folder_.path()); }
  fs::path at(const char* name) const { return folder_.path() / name; }
  testing::TempFolder folder_;
};

// The shorter sides are 200 for wide.jpg and small.bmp, 256 for tall.png and 260 for big.bmp, so
// the least accepted side lies above 200 and no higher than 256.
TEST_F(Pictures, TooSmallGoesByTheHeadersShorterSide) {
  EXPECT_TRUE(too_small(at("wide.jpg")));
  EXPECT_FALSE(too_small(at("tall.png")));
  EXPECT_TRUE(too_small(at("small.bmp")));
  EXPECT_FALSE(too_small(at("big.bmp")));
  EXPECT_FALSE(too_small(at("text.jpg")));  // an unreadable header is not too small
  EXPECT_FALSE(too_small(at("missing.jpg")));
}

TEST_F(Pictures, EveryKindDecodesUprightIntoEightBits) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t bands;
  };
  // turned.jpg is stored 400 by 300 with orientation 6, a quarter turn, so it comes out 300 by
  // 400. Palette indexes become three colour bands, while grey stays one band and alpha is kept as
  // a fourth.
  const Case cases[] = {{"turned.jpg", 300, 400, 3}, {"alpha.png", 300, 300, 4}, {"grey.png", 300, 300, 1},
                        {"deep.png", 300, 300, 1},   {"paletted.gif", 300, 280, 3}, {"page.tif", 300, 280, 3},
                        {"photo.webp", 300, 280, 3}, {"big.bmp", 320, 260, 3}};
  for (const auto& c : cases) {
    auto picture = load_picture(at(c.name));
    ASSERT_TRUE(picture) << c.name << ": " << picture.error();
    EXPECT_EQ(picture->width, c.width) << c.name;
    EXPECT_EQ(picture->height, c.height) << c.name;
    EXPECT_EQ(picture->bands, c.bands) << c.name;
    // Rows are packed without padding: turned.jpg gives 300 * 400 * 3 = 360000 bytes.
    EXPECT_EQ(picture->pixels.size(), std::size_t{c.width} * c.height * c.bands) << c.name;
  }
  // Sixteen bits go to eight by dividing by 257, which takes 65535 to 255. Here 40000 gives 155,
  // where keeping just the high byte would give 156.
  EXPECT_EQ(load_picture(at("deep.png"))->pixels[0], 40000 / 257);
  // HEIC is drawn by the recognition layer, upright already.
  auto heic = load_picture(fs::path(PEMRIK_TEST_DATA) / "photos/phone.heic");
  ASSERT_TRUE(heic) << heic.error();
  EXPECT_EQ(heic->width, 64u);
}

TEST_F(Pictures, WhatDoesNotDecodeIsASentence) {
  // The picture is 20001 by 1, far fewer pixels than others that decode, so it is the length of a
  // side that is refused.
  EXPECT_EQ(load_picture(at("huge.png")).error(), "the picture is too large to decode");
  EXPECT_EQ(load_picture(at("text.jpg")).error(), "it isn't a picture this computer can open");
  EXPECT_EQ(load_picture(at("missing.jpg")).error(), "No such file or directory (os error 2)");
}

TEST_F(Pictures, PreviewsFitFiveHundredTwelveSquareAndDropAlpha) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  // The longer side becomes 512, upwards too: 100 by 50 grows to 512 by 256. For 1 by 5000 the
  // width would come to about 0.1 and is held at one pixel.
  for (const auto& c : {Case{"small.png", 512, 256}, Case{"strip.png", 1, 512}, Case{"alpha.png", 512, 512}}) {
    auto jpeg = preview_jpeg(*load_picture(at(c.name)));
    ASSERT_TRUE(jpeg) << c.name;
    EXPECT_LE(jpeg->size(), kMaxPreviewBytes);
    // The JPEG is decoded again so that the size and bands checked are those really written, not
    // those asked for.
    auto preview = decode_picture(*jpeg);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->width, c.width) << c.name;
    EXPECT_EQ(preview->height, c.height) << c.name;
    EXPECT_EQ(preview->bands, 3) << c.name;
  }
}

TEST(Thumbnails, EachSourcePixelCountsIntoOneTargetPixel) {
  Picture picture{4, 2, 1, {0, 100, 200, 255, 10, 10, 10, 10}};
  const Picture half = thumbnail(picture, 2, 1);
  // The second sum is 475, and 475 / 4 = 118.75 gives 119, so means are rounded, not cut. The one
  // grey band is written out as three equal ones.
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{30, 30, 30, 119, 119, 119}));  // (0+100+10+10)/4, (200+255+10+10)/4
  const Picture doubled = thumbnail(Picture{1, 1, 3, {1, 2, 3}}, 2, 2);
  EXPECT_EQ(doubled.pixels, (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

class Previews : public testing::DriveTest {};

TEST_F(Previews, ARenamedPhotoKeepsItsPreviewAndAppsSeeOnlyWhatTheyMayRead) {
  make_pictures(root() / "persona");
  const VPath photo = *vpath::parse("/persona/alpha.png");
  // True tells that a preview was made by this call; the second call finds it there and gives
  // false, which is no error.
  EXPECT_TRUE(*make_preview(drive(), photo));
  EXPECT_FALSE(*make_preview(drive(), photo));
  // The file is renamed on disk, not through the drive, so a preview kept under the photo's path
  // would be lost here.
  fs::rename(root() / "persona/alpha.png", root() / "persona/renamed.png");
  auto found = preview(drive(), Access::owner(), *vpath::parse("/persona/renamed.png"));
  ASSERT_TRUE(found && *found);
  EXPECT_LE((*found)->size(), kMaxPreviewBytes);
  // A photo whose preview was not made yet gives an empty value, while a photo that isn't there
  // gives an error.
  EXPECT_EQ(preview(drive(), Access::owner(), *vpath::parse("/persona/grey.png")).value(), std::nullopt);
  EXPECT_EQ(make_preview(drive(), *vpath::parse("/persona/gone.png")).error().message(), "not found: /persona/gone.png");
  // Not a photo, not decodable, or larger than 100 MiB: nothing, and no error.
  testing::write_file(root() / "persona/notes.txt", "x");
  EXPECT_FALSE(*make_preview(drive(), *vpath::parse("/persona/notes.txt")));
  EXPECT_FALSE(*make_preview(drive(), *vpath::parse("/persona/text.jpg")));
  // Growing the file keeps its picture bytes and adds zeros after them; it is now one byte past
  // the limit.
  fs::resize_file(root() / "persona/big.bmp", kMaxPhotoFile + 1);
  EXPECT_FALSE(*make_preview(drive(), *vpath::parse("/persona/big.bmp")));

  edit([](config::Config& settings) {
    config::ClientDef app;
    app.id = "nosy";
    app.name = "Nosy";
    app.allow = {"/elsewhere"};
    settings.client.push_back(app);
  });
  auto settings = drive().config();
  // Access is taken from the settings read after the edit, as the client is not in earlier ones.
  const Access nosy = *Access::for_client(*settings, "nosy");
  // The owner got this very preview above. The app gets the same words as for a missing file, so
  // the answer doesn't tell it that the photo exists.
  EXPECT_EQ(preview(drive(), nosy, *vpath::parse("/persona/renamed.png")).error().message(), "not found: /persona/renamed.png");
}

// The path as listed is read directly; another spelling is resolved as before; a link at the
// path, or on the way to it, is never followed.
TEST_F(Previews, APhotoIsFoundByItsListedSpellingOrAnyOtherButNeverThroughALink) {
  make_pictures(root() / "persona");
  const VPath photo = *vpath::parse("/persona/alpha.png");
  ASSERT_TRUE(*make_preview(drive(), photo));
  const auto listed = preview(drive(), Access::owner(), photo);
  ASSERT_TRUE(listed && *listed);
  const auto other = preview(drive(), Access::owner(), *vpath::parse("/PERSONA/Alpha.PNG"));
  ASSERT_TRUE(other && *other);
  EXPECT_EQ(**other, **listed);

  // Both links lead to alpha.png, whose preview exists, so "not found" can only come from the
  // link: one stands for a folder on the way, the other for the photo itself.
  fs::create_directory_symlink(root() / "persona", root() / "through");
  fs::create_symlink(root() / "persona/alpha.png", root() / "persona/link.png");
  for (const char* text : {"/through/alpha.png", "/persona/link.png"})
    EXPECT_EQ(preview(drive(), Access::owner(), *vpath::parse(text)).error().message(), std::string("not found: ") + text);
}

}  // namespace
}  // namespace pemrik_core::photos
