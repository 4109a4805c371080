/*
 * Checks how a raw Gmail message is decoded and given two header lines, labels and thread, ahead
 * of its own bytes. The label map comes from label_names, and with_gmail_headers looks each id up
 * in it. Text that does not decode gives an error instead of a partial message.
 */
#include "pemrik_sync/gmail/headers.hpp"

#include "pemrik_sync/base64url.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::gmail {
namespace {

TEST(GmailLabels, SystemLabelsHaveFriendlyNamesAndCaseMatters) {
  struct Case {
    std::string_view id;
    std::optional<std::string_view> name;
  };
  // UNREAD has a name equal to its id, which differs from having none, as "inbox" does.
  const Case cases[] = {
      {"INBOX", "Inbox"}, {"UNREAD", "UNREAD"},    {"CATEGORY_SOCIAL", "Social"},
      {"TRASH", "Trash"}, {"inbox", std::nullopt}, {"Label_7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly_label(c.id), c.name) << c.id;
}

TEST(GmailLabels, ALaterLabelOfTheSameIdWinsAndSystemLabelsKeepTheirFriendlyName) {
  const auto names = label_names({{"INBOX", "INBOX"}, {"L7", "Old"}, {"L7", "Work"}});
  EXPECT_EQ(names.at("INBOX"), "Inbox");
  EXPECT_EQ(names.at("L7"), "Work");
}

// The raw text must already be base64; the fixed id m1 is what the refusal test expects in its
// message.
RawMessage message(std::string raw, std::vector<std::string> labels = {}, std::string thread = "t1") {
  return RawMessage{"m1", std::move(thread), std::move(labels), std::nullopt, std::move(raw)};
}

TEST(GmailHeaders, LabelsAreNamedCategoriesAndUnreadLeftOutAndTheThreadFollows) {
  const LabelNames names = {
      {"INBOX", "Inbox"}, {"UNREAD", "UNREAD"}, {"CATEGORY_PROMOTIONS", "Promotions"}, {"L7", "Work"}};
  const std::vector<std::string> ids = {"INBOX", "UNREAD", "CATEGORY_PROMOTIONS", "L7", "L9"};
  const std::string body = "Subject: hi\r\n\r\nbody";
  auto named = with_gmail_headers(message(base64url::encode(body), ids), names);
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(*named, "X-Gmail-Labels: Inbox,Promotions,Work,L9\r\nX-GM-THRID: t1\r\n" + body);
  // Without names a label stands as its id, but an unnamed category is left out. An empty thread
  // still gets its header line.
  auto unnamed = with_gmail_headers(message(base64url::encode(body), ids, ""), {});
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(*unnamed, "X-Gmail-Labels: INBOX,L7,L9\r\nX-GM-THRID: \r\n" + body);
}

TEST(GmailHeaders, StandardAndUrlSafeBase64WithOrWithoutFillDecodeAlike) {
  // Bytes whose encodings hold both "+"/"/" and "-"/"_", and need fill.
  const std::string bytes = "\xfb\xff\xbf\xfe\x01";
  const std::string url_safe = base64url::encode(bytes);  // "-_-__gE"
  std::string standard = url_safe;
  for (auto& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // Five bytes encode to seven characters, so one "=" fills the last group of four.
  for (const std::string& raw : {url_safe, url_safe + "=", standard + "=", standard}) {
    auto out = with_gmail_headers(message(raw), {});
    ASSERT_TRUE(out) << raw;
    EXPECT_EQ(*out, "X-Gmail-Labels: \r\nX-GM-THRID: t1\r\n" + bytes) << raw;
  }
  // An empty raw text is accepted and gives the two header lines alone.
  auto empty = with_gmail_headers(message(""), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "X-Gmail-Labels: \r\nX-GM-THRID: t1\r\n");
}

TEST(GmailHeaders, TextThatDoesNotDecodeStrictlyIsRefusedWithTheMessageId) {
  // In order: fill before the end, a lone fifth character that cannot hold a byte, a character
  // outside the alphabet, and leftover bits that are not zero. "QQ" would be the strict form of
  // the byte that "QR" starts with.
  for (const std::string raw : {"ab=c", "abcde", "ab!c", "QR"}) {
    auto out = with_gmail_headers(message(raw), {});
    ASSERT_FALSE(out) << raw;
    ASSERT_TRUE(out.error().is<error::Api>());
    EXPECT_TRUE(out.error().message().starts_with("Google said: email m1 couldn't be read: ")) << out.error().message();
  }
}

TEST(GmailHeaders, ControlCharactersInLabelNamesAndTheThreadCannotAddHeaderLines) {
  // CR and LF each become a space, hence the double spaces below; a kept line break would start a
  // new header.
  auto out = with_gmail_headers(message(base64url::encode("x"), {"L1"}, "t\r\nBcc: eve@example.org"),
                                {{"L1", "Work\r\nX-Evil: 1"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "X-Gmail-Labels: Work  X-Evil: 1\r\nX-GM-THRID: t  Bcc: eve@example.org\r\nx");
}

}  // namespace
}  // namespace pemrik_sync::gmail
