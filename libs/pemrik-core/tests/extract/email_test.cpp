/*
 * Checks the email reader at two levels. email_bytes_text turns raw bytes straight into the
 * finished layout of headers, body and attachment names, while parse_message returns a
 * GMimeMessage that the finer readers for body, addresses, attachments, date and id work on. Such
 * a message belongs to the caller and goes back through release_message after its last use. Many
 * cases are about charsets: what is declared, what the bytes really are, and which one wins.
 */
#include "pemrik_core/extract/email.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

using testing::fixture;

TEST(Email, LaysOutHeadersBodyAndAttachments) {
  const auto text = email_bytes_text(fixture("alternative.eml"));
  ASSERT_TRUE(text) << text.error().sentence;
  // The date keeps the offset it was written with instead of being turned into UTC, and an address
  // without a name stands bare, without angle brackets.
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
  // From keeps its label even with nothing to show, while a message without a date gets no Date
  // line at all.
  EXPECT_EQ(*text,
            "From: \n"
            "To: ana@example.org, Bo <bo@example.org>\n"
            "Subject: Caf\u00E9 second\n\n"
            "Only HTML here & d\u00E9j\u00E0 vu");
}

// The line break before a boundary belongs to the boundary in MIME, which is why the multipart
// bodies end without a newline.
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
    // The message is released inside the loop because the next round parses a new one.
    release_message(message);
  }
}

// Angle brackets appear when there is a name to set the address apart from; one part alone is
// written as it is, and neither gives an empty string.
TEST(Email, FormatsAddresses) {
  EXPECT_EQ(format_address({"Ana", "ana@example.org"}), "Ana <ana@example.org>");
  EXPECT_EQ(format_address({std::nullopt, "ana@example.org"}), "ana@example.org");
  EXPECT_EQ(format_address({"Ana", std::nullopt}), "Ana");
  EXPECT_EQ(format_address({}), "");
}

TEST(Email, BadDateLeavesNoDateLine) {
  const auto text = email_bytes_text("From: a@b.c\nDate: yesterday-ish\nSubject: s\n\nbody\n");
  ASSERT_TRUE(text);
  // A date that can't be parsed drops its line, but the missing To still gets a label. The final
  // newline survives because this function doesn't trim; extract does.
  EXPECT_EQ(*text, "From: a@b.c\nTo: \nSubject: s\n\nbody\n");
}

TEST(Email, AttachmentNamedOnlyByContentType) {
  const auto text = email_bytes_text(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n"
      "--b\nContent-Type: image/png; name=\"pic.png\"\nContent-Disposition: attachment\n\nxx\n"
      "--b\nContent-Type: application/zip\n\nno name\n--b--\n");
  ASSERT_TRUE(text);
  // The picture's disposition has no filename, so the name in its Content-Type is used. The zip
  // part has neither a name nor a disposition and gets no line, which the ends_with check proves
  // by stopping at pic.png.
  EXPECT_TRUE(text->ends_with("\n\nhi\n[attachment: pic.png]")) << *text;
}

// The label is tried first and given up when the bytes don't fit it. Byte F6 isn't valid UTF-8, so
// it is read as windows-1252, which gives the o with umlaut; 82 followed by a space isn't valid
// Shift_JIS and becomes U+201A the same way. The base64 case also shows that CRLF in decoded text
// turns into a plain newline.
TEST(Email, TextPartsLoseNoLetterWhateverTheirLabel) {
  const std::pair<std::string, const char*> cases[] = {
      // Latin-1 bytes labelled utf-8 fall back as unlabelled bytes do.
      {"Content-Type: text/plain; charset=utf-8\n\nK\xf6ln", "K\u00f6ln"},
      // An unknown label: UTF-8 stays UTF-8.
      {"Content-Type: text/plain; charset=x-unknown\n\nGr\xc3\xbc\xc3\x9f" "e", "Gr\u00fc\u00dfe"},
      // A label of the table, its transfer encoding undone first.
      {"Content-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: quoted-printable\n\n=A3=F3d=BC", "\u0141\u00f3d\u017a"},
      {"Content-Type: text/plain; charset=latin1\nContent-Transfer-Encoding: base64\n\nS/ZsbgpDUkxGDQo=", "K\u00f6ln\nCRLF\n"},
      // Shift_JIS bytes that are not valid in it.
      {"Content-Type: text/plain; charset=shift_jis\n\n\x82 abc", "\u201a abc"},
      {"Content-Type: text/plain\n\ncaf\xe9", "caf\u00e9"},
  };
  for (const auto& [raw, body] : cases) {
    GMimeMessage* message = parse_message(raw);
    ASSERT_NE(message, nullptr) << raw;
    EXPECT_EQ(message_body(message), body) << raw;
    release_message(message);
  }
}

TEST(Email, RawHeaderBytesReadAsUtf8ElseWindows1252) {
  // The 8-bit bytes stand in the headers without any MIME encoding. The choice is made for each
  // header by itself: To is valid UTF-8 and is read so, while From and Subject aren't and are read
  // as windows-1252, where 80 is the euro sign.
  const std::string raw = "From: \"J\xf6rg\" <j@x.de>\nTo: \"M\xc3\xbcller\" <m@x.de>\nSubject: Caf\xe9 \x80\n\nx\n";
  GMimeMessage* message = parse_message(raw);
  ASSERT_NE(message, nullptr);
  // The header is found although its case differs from the one in the message.
  EXPECT_EQ(header_text(message, "subject"), "Caf\u00e9 \u20ac");
  const auto from = header_addresses(message, "From");
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0].name, "J\u00f6rg");
  EXPECT_EQ(header_addresses(message, "To")[0].name, "M\u00fcller");
  release_message(message);
}

TEST(Email, AnAttachedMessageKeepsItsOwnBytes) {
  // The body has a line that starts with two dashes but isn't the outer boundary, so it must not
  // end the part.
  const std::string inner = "Subject: Inner\r\nFrom: i@x.org\r\n\r\n--not a boundary\r\nbody\r\n";
  const std::string raw = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                          "--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "\r\n--b--\r\n";
  GMimeMessage* message = parse_message(raw);
  ASSERT_NE(message, nullptr);
  const auto parts = attachments(message);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0].message);
  // The content is taken with the help of the raw bytes and must match to the byte, CRLF included.
  // The CRLF added after inner belongs to the closing boundary and is left out.
  EXPECT_EQ(attachment_content(parts[0], raw), inner);
  release_message(message);
}

TEST(Email, DatesAndIdsAsWritten) {
  GMimeMessage* message =
      parse_message("Date: Tue, 7 May 2024 23:30:00 -0500\nMessage-ID: <one@x>\nMessage-ID: <two@y> <three@z>\n\nx");
  ASSERT_NE(message, nullptr);
  const auto date = header_date(message);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->rfc3339(), "2024-05-07T23:30:00-05:00");
  // 23:30 at five hours behind UTC is 04:30 on 8 May in UTC, which is this count of seconds. The
  // written form above keeps the local day, 7 May.
  EXPECT_EQ(date->unix_seconds(), 1715142600);
  // The last Message-ID header wins, and within it the last id; the angle brackets are removed.
  EXPECT_EQ(message_id(message), "three@z");
  // The pointer is reused below, so the first message has to be released before it is overwritten.
  release_message(message);
  message = parse_message("Message-ID: bare@id\n\nx");
  EXPECT_EQ(message_id(message), "bare@id");
  release_message(message);
}

}  // namespace
}  // namespace pemrik_core::extract
