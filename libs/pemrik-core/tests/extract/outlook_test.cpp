/*
 * Checks the reader of Outlook messages. message takes the bytes of a compound file and a set of
 * callbacks, through which it classifies, decodes and reads attachments and HTML; readers supplies
 * simple ones whose output shows which was called. utf16 and times encode property streams for
 * messages built in memory. The result is a header block, the body, then the attachments.
 */
#include "pemrik_core/extract/outlook.hpp"

#include "compound_file_builder.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::legacy {
namespace {

using office_testing::compound_of;

// Stand-ins for the extraction entry: kinds by extension, a PDF reader that names itself.
MessageReaders readers() {
  // The callbacks are given by position, so their order must follow the fields of MessageReaders.
  // The numbers here are kinds, with 21 for a name that isn't known.
  return {[](std::string_view name) -> std::uint8_t {
            if (name.ends_with(".pdf")) return 0;
            if (name.ends_with(".msg")) return 11;
            if (name.ends_with(".txt")) return 19;
            if (name.ends_with(".raw")) return 22;
            return 21;
          },
          [](std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; },
          [](std::string_view bytes) { return std::string(bytes); },
          [](std::string_view bytes, std::uint8_t kind) -> Text {
            if (kind == 0) return "pdf text of " + std::string(bytes);
            // Any kind but 0 fails, which stands for an attachment that can't be read.
            return std::unexpected(std::string("unreadable"));
          },
          [](std::string_view html) { return "html: " + std::string(html); }};
}

std::string utf16(std::u16string_view text) {
  std::string out;
  // Writes each unit with its low byte first.
  for (char16_t c : text) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
  return out;
}

std::string times(std::uint32_t tag, std::uint64_t ticks) {
  // A 32-byte header is followed by one 16-byte entry: the tag at its start and the time eight
  // bytes in, low half first.
  std::string stream(48, '\0');
  office_testing::put32(stream, 32, tag);
  office_testing::put32(stream, 40, static_cast<std::uint32_t>(ticks));
  office_testing::put32(stream, 44, static_cast<std::uint32_t>(ticks >> 32));
  return stream;
}

TEST(OutlookMessage, HeaderBodyAndAttachments) {
  auto text = message(office_testing::fixture("hello.msg"), readers());
  ASSERT_TRUE(text) << text.error();
  // Line ends inside the body stay as they were stored.
  EXPECT_EQ(*text,
            "From: Alice Example <alice@example.com>\nTo: Bob\nDate: 2024-03-01T09:30:00+00:00\nSubject: Hi\n\n"
            "Hello Bob,\r\nsee the notes attached.\r\n\n\n[attachment: notes .txt]\nAttached plain notes.\n\n"
            "[attachment: photo.raw]");
}

TEST(OutlookMessage, SenderDeliveryTimeAndHtmlBody) {
  // 2024-03-01T09:30:00Z as a FILETIME.
  const std::uint64_t ticks = (1709285400ULL + 11644473600ULL) * 10000000ULL;
  // Sender name and address are the same, so the name is written once without brackets, although
  // one is stored as UTF-16 and the other in single bytes. The plain body is blank, so the HTML
  // one is used. The attachment has neither name nor data and leaves no trace.
  std::string data = compound_of({{"__properties_version1.0", times(0x0E060040, ticks)},
                                  {"__substg1.0_0C1A001F", utf16(u"same")},
                                  {"__substg1.0_0C1F001E", "same"},
                                  {"__substg1.0_1000001F", utf16(u"  \r\n")},
                                  {"__substg1.0_10130102", "<p>Hi</p>"},
                                  {"__attach_version1.0_#00000000", "", 1}});
  auto text = message(data, readers());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "From: same\nTo: \nDate: 2024-03-01T09:30:00+00:00\nSubject: \n\nhtml: <p>Hi</p>");
}

TEST(OutlookMessage, Refusals) {
  EXPECT_EQ(message("text", readers()).error(), "not a valid Office 97\u20132003 file");
  EXPECT_EQ(message(compound_of({{"WordDocument", "x"}}), readers()).error(), "not an Outlook message");
  EXPECT_EQ(filetime_text(0).value(), "1601-01-01T00:00:00+00:00");
  // The largest value lies some 58,000 years after 1601 and gives no text.
  EXPECT_EQ(filetime_text(UINT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace pemrik_core::extract::legacy
