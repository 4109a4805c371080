/*
 * Checks how text is read from pictures, both from encoded bytes through picture_text and from raw
 * pixels through recognize. The expected text is compared whole, so one misread letter fails a
 * test. Bytes that can't be opened must come back as an error with a fixed sentence, while a
 * picture without words is a success with empty text.
 */
#include "pemrik_apple/ocr.hpp"
#include "pemrik_apple/picture.hpp"
#include "pemrik_apple/recognition.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <random>

TEST(PictureText, FindsTheWordsOfARenderedLine) {
  auto text = pemrik_apple::mac::picture_text(fixtures::bytes("line.png"));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Quarterly invoice from Lisbon");
}

TEST(PictureText, RecognisedLinesAreJoinedByLineFeeds) {
  auto text = pemrik_apple::mac::picture_text(fixtures::bytes("two-lines.png"));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "Morning tide tables\nEvening ferry times");
}

TEST(PictureText, BlankPictureHasNoText) {
  std::vector<std::uint8_t> white(640 * 480, 255);
  // One byte per pixel in rows of 640 bytes, so the buffer holds 640 × 480 = 307,200 bytes.
  auto text = pemrik_apple::ocr::recognize({640, 480, 1, 640, white, 0});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "");
}

TEST(PictureText, BytesThatAreNoPictureAreAMessage) {
  for (const char* fixture : {"damaged.pdf", "speech.mp3"}) {
    auto text = pemrik_apple::mac::picture_text(fixtures::bytes(fixture));
    ASSERT_FALSE(text) << fixture;
    EXPECT_EQ(text.error().message(),
              "text recognition couldn't read it: it isn't a picture this computer can open");
  }
  EXPECT_FALSE(pemrik_apple::mac::picture_text({}));
}

// The kinds the open loaders read still reach them past the cheap look at the first bytes;
// bytes of no such kind are refused as the loaders refuse them.
TEST(PictureText, TheFirstBytesDecideOnlyForBytesNoLoaderTakes) {
  ASSERT_TRUE(pemrik_apple::picture::start_vips());
  VipsImage* grey = nullptr;
  ASSERT_EQ(vips_black(&grey, 64, 48, nullptr), 0);
  for (const char* suffix : {".jpg", ".png", ".gif", ".webp", ".tif", ".avif"}) {
    void* buffer = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(vips_image_write_to_buffer(grey, suffix, &buffer, &size, nullptr), 0) << suffix;
    // Copied, so the buffer libvips allocated can be freed before the checks.
    const std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    EXPECT_TRUE(pemrik_apple::picture::may_open(bytes)) << suffix;
    // Only success is checked, since a plain black picture has no words to compare.
    EXPECT_TRUE(pemrik_apple::mac::picture_text(bytes)) << suffix;
  }
  g_object_unref(grey);
  std::mt19937 random(3);
  std::vector<std::uint8_t> noise(4096);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  // A fixed first byte keeps the noise from starting with the signature of a format above; the
  // fixed seed repeats the same bytes on every run.
  noise[0] = 'x';
  EXPECT_FALSE(pemrik_apple::picture::may_open(noise));
  EXPECT_EQ(vips_image_new_from_buffer(noise.data(), noise.size(), "", nullptr), nullptr);
  // The failed open leaves its reason in libvips's error buffer, where later messages would be
  // appended to it.
  vips_error_clear();
  EXPECT_EQ(pemrik_apple::mac::picture_text(noise).error().message(),
            "text recognition couldn't read it: it isn't a picture this computer can open");
}
