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
    ASSERT_TRUE(decoded.has_value()) << form << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, bytes) << form;
  }
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGk"), "hi");
  EXPECT_EQ(decode_base64("data:aGk"), "hi");  // no comma: only the head goes
  EXPECT_EQ(decode_base64(""), "");
}

TEST(Base64Content, PicturesAreEncodedWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string_view("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
  for (auto [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes);
  }
}

TEST(Base64Content, BrokenTextIsRefusedWithItsFault) {
  const std::string_view broken[] = {"aG*k", "aGkhx", "aGl="};  // bad character, impossible length, stray bits
  for (auto text : broken) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_TRUE(decoded.error().message().starts_with("the base64 content couldn't be read (")) << decoded.error().message();
    EXPECT_TRUE(decoded.error().message().ends_with("); nothing was saved")) << decoded.error().message();
  }
  EXPECT_EQ(decode_base64("aG*k").error().message(),
            "the base64 content couldn't be read (a character that isn't base64 at position 2); nothing was saved");
}

}  // namespace
}  // namespace pemrik_mcp::files

namespace pemrik_mcp::files {
namespace {

TEST(AttachmentLinks, OnlyPublicAddressesArePublic) {
  struct Case { std::string_view address; bool is_public; };
  const Case cases[] = {
      {"8.8.8.8", true},           {"100.63.255.255", true},  {"100.128.0.0", true},      {"2606:4700::1111", true},
      {"0.0.0.0", false},          {"10.1.2.3", false},       {"100.64.0.0", false},      {"127.0.0.1", false},
      {"169.254.1.1", false},      {"172.16.0.1", false},     {"192.0.2.1", false},       {"192.168.1.20", false},
      {"198.18.0.1", false},       {"198.51.100.7", false},   {"203.0.113.9", false},     {"224.0.0.1", false},
      {"255.255.255.255", false},  {"::", false},             {"::1", false},             {"fc00::1", false},
      {"fe80::1", false},          {"ff02::1", false},        {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},
      {"::10.0.0.1", false},       {"::8.8.8.8", false},      // IPv4-compatible: never
      {"64:ff9b::7f00:1", false},  {"64:ff9b::808:808", true},  // NAT64 judged by its IPv4
      {"2002:7f00:1::", false},    {"2002:808:808::", true},    // 6to4 likewise
      {"2001:db8::1", false},      {"3fff::1", false},        {"2001:0::1", false},       {"fec0::1", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(public_ip(c.address), c.is_public) << c.address;
}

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
  EXPECT_EQ(download("no link at all").error().message(), "the attached file's link isn't a web address");
}

}  // namespace
}  // namespace pemrik_mcp::files
