#include "pemrik_mcp/files.hpp"

#include <gtest/gtest.h>

namespace pemrik_mcp::files {
namespace {

TEST(Base64Content, TheFormsAppsSendDecodeToTheSameBytes) {
  const std::string bytes = "\xff\xfe hello, base64 world \x01";  // "//4g..." in the standard alphabet
  const std::string_view forms[] = {
      "//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB",
      "//4gaGVsbG8sIGJh\nc2U2NCB3b3Js\r\nZCAB\n",
      "  __4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB  ",
      "data:application/octet-stream;base64,//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB",
      "//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB\u00a0\u3000",
  };
  for (auto form : forms) {
    auto decoded = decode_base64(form);
    ASSERT_TRUE(decoded.has_value()) << form << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << form;
  }
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGk"), "hi");
  EXPECT_EQ(decode_base64("data:aGk"), "hi");  // no comma: only the head goes
  EXPECT_EQ(decode_base64(""), "");
}

TEST(Base64Content, BrokenTextIsRefusedWithItsFault) {
  const std::string_view broken[] = {"aG*k", "aGkhx", "aGl="};  // bad character, impossible length, stray bits
  for (auto text : broken) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_TRUE(decoded.error().starts_with("the base64 content couldn't be read (")) << decoded.error();
    EXPECT_TRUE(decoded.error().ends_with("); nothing was saved")) << decoded.error();
  }
  EXPECT_EQ(decode_base64("aG*k").error(),
            "the base64 content couldn't be read (a character that isn't base64 at position 2); nothing was saved");
}

}  // namespace
}  // namespace pemrik_mcp::files
