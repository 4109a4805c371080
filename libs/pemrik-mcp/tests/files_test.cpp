/*
 * Covers the two ways an attachment's content arrives: as base64 text, read by decode_base64, and
 * as a link, screened by looks_public before download goes to the network. Faults come back as
 * error values whose messages are compared word for word, so rewording one breaks these tests.
 */
#include "pemrik_mcp/files.hpp"

#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>

namespace pemrik_mcp::files {
namespace {

TEST(Base64Content, TheFormsAppsSendDecodeToTheSameBytes) {
  // These are 24 bytes, which encode to 32 characters without padding. The leading "//" becomes
  // "__" in the URL-safe alphabet, so both alphabets get tested.
  const std::string bytes = "\xff\xfe hello, base64 world \x01";  // "//4g..." in the standard alphabet
  // In order: plain, wrapped over lines, URL-safe with blanks around it, a data URL, and trailing
  // Unicode spaces that an ASCII-only trim would miss.
  const std::string_view forms[] = {
      "//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB",
      "//4gaGVsbG8sIGJh\nc2U2NCB3b3Js\r\nZCAB\n",
      "  __4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB  ",
      "data:application/octet-stream;base64,//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB",
      "//4gaGVsbG8sIGJhc2U2NCB3b3JsZCAB\u00a0\u3000",
  };
  for (auto form : forms) {
    auto decoded = decode_base64(form);
    ASSERT_TRUE(decoded.has_value()) << form << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, bytes) << form;
  }
  EXPECT_EQ(decode_base64("aGk="), "hi");
  // Padding may be left off.
  EXPECT_EQ(decode_base64("aGk"), "hi");
  EXPECT_EQ(decode_base64("data:aGk"), "hi");  // no comma: only the head goes
  EXPECT_EQ(decode_base64(""), "");
}

TEST(Base64Content, PicturesAreEncodedWithPadding) {
  // The last case gives its length because it holds a zero byte, where a view made from the bare
  // literal would stop.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string_view("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
  for (auto [bytes, text] : cases) {
    EXPECT_EQ(pemrik_core::hash::base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes);
  }
}

TEST(Base64Content, BrokenTextIsRefusedWithItsFault) {
  // Five characters leave one over, and its 6 bits can't fill a byte. In "aGl=" three characters
  // carry 18 bits for two bytes, so the last two must be zero, but "l" is 37, binary 100101, and
  // leaves 01.
  const std::string_view broken[] = {"aG*k", "aGkhx", "aGl="};  // bad character, impossible length, stray bits
  for (auto text : broken) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_TRUE(decoded.error().message().starts_with("the base64 content couldn't be read (")) << decoded.error().message();
    EXPECT_TRUE(decoded.error().message().ends_with("); nothing was saved")) << decoded.error().message();
  }
  // Positions count from zero, so the star in "aG*k" is at 2.
  EXPECT_EQ(decode_base64("aG*k").error().message(),
            "the base64 content couldn't be read (a character that isn't base64 at position 2); nothing was saved");
}

}  // namespace
}  // namespace pemrik_mcp::files

namespace pemrik_mcp::files {
namespace {

// The verdict comes from the link's text alone. It needs https and a host name with a dot that
// isn't a local one; loopback and private addresses fail, also when an IPv4 address is wrapped in
// IPv6. Blanks around the link and a port are fine.
TEST(AttachmentLinks, LinksThatAreNotPublicHttpsAreRefusedWithoutALookUp) {
  struct Case { std::string_view link; bool fetched; };
  const Case cases[] = {
      {"https://files.example.com/a.pdf", true}, {"  https://files.example.com:8443/a  ", true},
      {"http://files.example.com/a.pdf", false}, {"ftp://files.example.com/a.pdf", false},
      {"https://localhost/a", false},            {"https://printer.local/a", false},
      {"https://app.localhost/a", false},        {"https://intranet/a", false},
      {"https://127.0.0.1/a", false},            {"https://[::1]/a", false},
      {"https://10.1.2.3/a", false},             {"https://[::ffff:10.0.0.1]/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_public(c.link), c.fetched) << c.link;
  for (auto link : {"http://files.example.com/a", "https://127.0.0.1:8443/a", "https://[::1]/a", "https://intranet/a"})
    EXPECT_EQ(download(link).error().message(), "the attached file's link must be a public https:// address") << link;
  // Text that doesn't parse as an address gets its own message, apart from the one for links that
  // parse but aren't public.
  EXPECT_EQ(download("no link at all").error().message(), "the attached file's link isn't a web address");
}

}  // namespace
}  // namespace pemrik_mcp::files
