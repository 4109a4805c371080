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

}  // namespace
}  // namespace pemrik_core::unicode
