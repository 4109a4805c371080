/*
 * Checks the macOS text recognition calls on fixture pictures and on one picture built in memory.
 * Each successful result is asserted before it is dereferenced, so a failure prints the library's
 * message instead of reading a missing text.
 */
#include "pemrik_apple/ocr.hpp"
#include "pemrik_apple/recognition.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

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
  // One byte per pixel, 640 * 480 = 307200 of them, all at 255. Finding no text counts as success
  // with an empty string, not as an error.
  std::vector<std::uint8_t> white(640 * 480, 255);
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
  // Empty input must fail too; only the failure is checked here, not its wording.
  EXPECT_FALSE(pemrik_apple::mac::picture_text({}));
}
