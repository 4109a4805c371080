#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::unicode {
namespace {

TEST(Unicode, InvalidUtf8IsReplacedNotLost) {
  EXPECT_EQ(valid_utf8("ok \xc3\x28 end"), "ok \uFFFD( end");
  EXPECT_EQ(valid_utf8("fine \u00e9"), "fine \u00e9");
  EXPECT_EQ(valid_utf8("cut\xf0\x9f\x98" "A"), "cut\uFFFDA");
  EXPECT_TRUE(is_valid_utf8("fine \u00e9"));
  EXPECT_FALSE(is_valid_utf8("cut\xf0\x9f\x98"));
}

TEST(Unicode, AsciiCaseStepsFoldOnlyAToZ) {
  EXPECT_EQ(ascii_lower("Content-TYPE: ÄÖ é"), "content-type: ÄÖ é");
  EXPECT_TRUE(ascii_iequal("Message.MD", "message.md"));
  EXPECT_FALSE(ascii_iequal("É", "é"));  // UTF-8 bytes compare as they are
  EXPECT_FALSE(ascii_iequal("abc", "abcd"));
  EXPECT_TRUE(ascii_istarts_with("Chrome://settings", "chrome://"));
  EXPECT_FALSE(ascii_istarts_with("chrom", "chrome://"));
  EXPECT_TRUE(ascii_iends_with("BOOK.OPF", ".opf"));
  EXPECT_FALSE(ascii_iends_with("f", ".opf"));
}

}  // namespace
}  // namespace pemrik_core::unicode
