/*
 * Checks how JSON from LinkedIn's web pages is read into the signed-in member, the conversations
 * and their messages. Each reader takes a whole parsed answer, finds the records in it and passes
 * over those it can't use, so odd input gives a shorter or empty result. The same fact can come in
 * several shapes, such as a name as plain text or as an object with a text field, and the cases
 * mix these on purpose.
 */
#include "pemrik_core/ingest/linkedin_voyager.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::linkedin::voyager {
namespace {

using nlohmann::json;

TEST(LinkedInPages, TheSignedInMemberIsTheFirstProfileGiven) {
  // The first profile wins although the second has more fields, and its missing public id is not
  // filled from the second.
  const auto first = me(json::parse(R"j({"included": [
      {"$type": "com.linkedin.voyager.identity.shared.MiniProfile", "firstName": "Bob", "lastName": "Ray", "entityUrn": "urn:li:fs_miniProfile:B1"},
      {"firstName": "Ann", "lastName": "Lee", "entityUrn": "urn:li:fs_miniProfile:A1", "publicIdentifier": "ann"}]})j"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Bob Ray");
  // Only the id at the end of the urn is kept and put behind one fixed prefix, so
  // fs_miniProfile:B1 becomes fsd_profile:B1.
  EXPECT_EQ(first->urn, "urn:li:fsd_profile:B1");
  EXPECT_FALSE(first->public_id);
  const auto plain = me(json::parse(R"j({"data": {"firstName": {"text": "Ann"}, "lastName": "Lee", "entityUrn": "x:A1", "publicIdentifier": "ann"}})j"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->public_id, "ann");
  // A urn that ends in its colon has no id, and a member without an id is refused, as is one whose
  // names are blank on the next line.
  EXPECT_FALSE(me(json::parse(R"j({"data": {"firstName": "Ann", "entityUrn": "urn:li:fs_miniProfile:"}})j")));
  EXPECT_FALSE(me(json::parse(R"j({"data": {"firstName": "", "lastName": " ", "entityUrn": "x:A1"}})j")));
  EXPECT_FALSE(me(json::parse(R"([1, 2])")));
}

TEST(LinkedInPages, ConversationsAreIdentifiedAsTheExportIdentifiesThem) {
  // The raw string needs its j delimiter: the bracket and quote after thread-1 would end a plain
  // one.
  const auto listed = conversations(json::parse(R"j({"data": {"messengerConversationsBySyncToken": {"elements": [
      {"entityUrn": "urn:li:msg_conversation:(urn:li:fsd_profile:ME,thread-1)", "title": {"text": "  Team \n chat "},
       "lastActivityAt": 1700000000000,
       "conversationParticipants": [{"participantType": {"member": {"firstName": {"text": "Ann"}, "lastName": {"text": "Lee"}}}},
                                    {"participantType": {"organization": {}}}]},
      {"entityUrn": "urn:li:msg_conversation:abc", "backendUrn": "urn:li:messagingThread:2-xyz ", "lastActivityAt": 1.5},
      {"entityUrn": "urn:li:msg_conversation:no-bracket"},
      {"title": "no urn"}]}}})j"));
  // Four elements go in; the one without a urn is left out, as nothing identifies it.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "thread-1");
  EXPECT_EQ(listed[0].title, "Team chat");
  // The organization has no member name, so it adds no participant.
  EXPECT_EQ(listed[0].participants, std::vector<std::string>{"Ann Lee"});
  EXPECT_EQ(listed[0].last_activity, 1700000000000);
  // The last part of backendUrn is used here, trimmed of its space. With neither that nor a
  // bracketed urn, the next conversation keeps its whole urn as its id.
  EXPECT_EQ(listed[1].id, "2-xyz");
  // 1.5 is no whole number of milliseconds, so it counts as no known activity.
  EXPECT_EQ(listed[1].last_activity, 0);
  EXPECT_EQ(listed[2].id, "urn:li:msg_conversation:no-bracket");
  EXPECT_TRUE(conversations(json::parse(R"j({"data": [1]})j")).empty());
}

TEST(LinkedInPages, MessagesTellTheirAttachmentsAndDropWhatCantBeDated) {
  const auto read = messages(json::parse(R"j({"elements": [
      {"deliveredAt": 1700000000123, "sender": {"participantType": {"member": {"firstName": "Ann", "lastName": "Lee"}}},
       "body": {"text": ""}, "renderContent": [{"file": {"name": "report.pdf"}}]},
      {"deliveredAt": 1700000001000, "sender": {"memberProfile": {"firstName": "Bob"}}, "body": " hi ",
       "renderContent": [{"vectorImage": {}}, {"unknown": {}}, {"audio": {}}]},
      {"deliveredAt": 1700000002000, "sender": {}, "body": {"text": "who"}},
      {"deliveredAt": 1700000003000, "sender": {}, "renderContent": [{"file": {}}, {"video": {}}]},
      {"deliveredAt": 1700000003000.5, "sender": {}, "body": "decimal"},
      {"deliveredAt": "1700000003000", "sender": {}, "body": "text"},
      {"deliveredAt": 1700000004000, "body": "no sender"},
      {"deliveredAt": 1700000005000, "sender": {}, "body": "  "}]})j"));
  // Four of eight remain. The decimal time, the time given as text, the message without a sender
  // and the one with neither text nor attachment are dropped.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].from, "Ann Lee");
  EXPECT_EQ(read[0].text, "[file: report.pdf]");
  EXPECT_EQ(read[0].at.time_since_epoch().count(), 1700000000123);
  EXPECT_EQ(read[1].from, "Bob");
  // Attachments follow the trimmed text in their own order, and one of an unknown type leaves no
  // mark.
  EXPECT_EQ(read[1].text, "hi [photo] [voice message]");
  EXPECT_EQ(read[2].from, "LinkedIn Member");
  EXPECT_EQ(read[3].text, "[file] [video]");
}

}  // namespace
}  // namespace pemrik_core::ingest::linkedin::voyager
