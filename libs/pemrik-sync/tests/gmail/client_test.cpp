/*
 * Checks, without making a request, how a Gmail message id becomes an address and which entries of
 * a history reply are read as added messages.
 */
#include "pemrik_sync/gmail/client.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::gmail {
namespace {

TEST(GmailAddresses, AMessageIdIsOnePercentEncodedSegment) {
  struct Case {
    std::string_view id;
    std::string_view address;
  };
  // Letters, digits and "-._~" stay as they are, and other bytes are encoded one by one, so "ü"
  // becomes %C3%BC.
  const Case cases[] = {
      {"18c2f0a1b2", "https://g/me/messages/18c2f0a1b2"},
      {"a-._~z", "https://g/me/messages/a-._~z"},
      {"a/b", "https://g/me/messages/a%2Fb"},
      {"../labels", "https://g/me/messages/..%2Flabels"},
      {"a?format=raw#x", "https://g/me/messages/a%3Fformat%3Draw%23x"},
      {"50%", "https://g/me/messages/50%25"},
      {"ü b", "https://g/me/messages/%C3%BC%20b"},
  };
  for (const auto& c : cases) {
    auto address = message_address("https://g/me", c.id);
    ASSERT_TRUE(address) << c.id;
    EXPECT_EQ(*address, c.address);
  }
  // Encoding would leave dots unchanged, and a URL reader takes "." and ".." as path steps; an
  // empty id would name no message.
  for (std::string_view refused : {"", ".", ".."}) {
    auto address = message_address("https://g/me", refused);
    ASSERT_FALSE(address) << refused;
    EXPECT_TRUE(address.error().is<error::Api>());
  }
}

TEST(GmailAddresses, AHistoryPageGivesTheMessagesThatReadAndItsStringPoints) {
  // Only "a" and the array form of "b" are read: the entry without an id, the bare string, the
  // record without messagesAdded and the 7 are skipped.
  const auto page = read_history_page(*parse_reply(
      R"({"history":[{"messagesAdded":[{"message":{"id":"a","labelIds":["INBOX"]}},{"message":{"labelIds":[]}},)"
      R"({"message":["b",["SPAM"]]},"odd"]},{"messages":[{"id":"c"}]},7],"historyId":12,"nextPageToken":"p2"})"));
  ASSERT_EQ(page.added.size(), 2u);
  EXPECT_EQ(page.added[0].id, "a");
  EXPECT_EQ(page.added[1].labelIds, std::vector<std::string>{"SPAM"});
  EXPECT_FALSE(page.history_id);  // a number here is not a history point
  EXPECT_EQ(page.next, "p2");
}

}  // namespace
}  // namespace pemrik_sync::gmail
