#include "pemrik_core/extract/email.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

using testing::fixture;

TEST(Email, LaysOutHeadersBodyAndAttachments) {
  const auto text = email_bytes_text(fixture("alternative.eml"));
  ASSERT_TRUE(text) << text.error().sentence;
  EXPECT_EQ(*text,
            "From: Ana Lima <ana@example.org>\n"
            "To: Bo <bo@example.org>, carl@example.org\n"
            "Date: 2024-05-01T09:30:00+02:00\n"
            "Subject: Trip plans\n\n"
            "Plain body line one.\nLine two.\n\n"
            "[attachment: ticket.pdf]\n"
            "[attachment: data.bin]");
}

TEST(Email, MissingFromGroupsLastSubjectAndHtmlBody) {
  const auto text = email_bytes_text(fixture("headers.eml"));
  ASSERT_TRUE(text) << text.error().sentence;
  EXPECT_EQ(*text,
            "From: \n"
            "To: ana@example.org, Bo <bo@example.org>\n"
            "Subject: Caf\u00E9 second\n\n"
            "Only HTML here & d\u00E9j\u00E0 vu");
}

TEST(Email, BodyChoosesTheRightPart) {
  const std::pair<const char*, const char*> cases[] = {
      // An HTML part alone serves as the text body.
      {"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>a<br>b</p>\n--b--\n",
       "a\nb"},
      // In an alternative the plain part wins.
      {"Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>html</p>\n"
       "--b\nContent-Type: text/plain\n\nplain\n--b--\n",
       "plain"},
      // A body that is an attachment leaves the body empty.
      {"Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n\nxx\n", ""},
      {"Subject: no body at all\n\n", ""},
  };
  for (const auto& [raw, body] : cases) {
    GMimeMessage* message = parse_message(raw);
    ASSERT_NE(message, nullptr) << raw;
    EXPECT_EQ(message_body(message), body) << raw;
    release_message(message);
  }
}

TEST(Email, FormatsAddresses) {
  EXPECT_EQ(format_address({"Ana", "ana@example.org"}), "Ana <ana@example.org>");
  EXPECT_EQ(format_address({std::nullopt, "ana@example.org"}), "ana@example.org");
  EXPECT_EQ(format_address({"Ana", std::nullopt}), "Ana");
  EXPECT_EQ(format_address({}), "");
}

TEST(Email, BadDateLeavesNoDateLine) {
  const auto text = email_bytes_text("From: a@b.c\nDate: yesterday-ish\nSubject: s\n\nbody\n");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "From: a@b.c\nTo: \nSubject: s\n\nbody\n");
}

TEST(Email, AttachmentNamedOnlyByContentType) {
  const auto text = email_bytes_text(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n"
      "--b\nContent-Type: image/png; name=\"pic.png\"\nContent-Disposition: attachment\n\nxx\n"
      "--b\nContent-Type: application/zip\n\nno name\n--b--\n");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("\n\nhi\n[attachment: pic.png]")) << *text;
}

}  // namespace
}  // namespace pemrik_core::extract
