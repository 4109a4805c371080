/*
 * Check the steps that turn exported Discord messages into readable text: message files become
 * rows, timestamps become UTC seconds, and markup becomes words. Each step is called directly,
 * with no drive involved.
 */
#include "pemrik_core/ingest/discord.hpp"

#include "fixture.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::discord {
namespace {

TEST(DiscordRows, BothMessageFilesGiveTheSameRows) {
  // The numeric ID becomes text and Contents joins its strings, leaving out the 3. Entries with a
  // blank or missing ID, or that are no object, give no row.
  const auto from_json = rows_from_json(nlohmann::json::parse(
      R"([{"ID": 1, "Timestamp": "2021-03-04 10:11:12", "Contents": ["hi", 3, "there"], "Attachments": ""},
          {"ID": " ", "Contents": "no id"}, {"Contents": "none"}, 5])"));
  ASSERT_EQ(from_json.size(), 1u);
  EXPECT_EQ(from_json[0].id, "1");
  EXPECT_EQ(from_json[0].contents, "hi there");
  const auto from_csv = rows_from_csv("junk line\nid,TimeStamp,CONTENTS,Attachments\n1,2021-03-04 10:11:12,hi there,\n ,x,y,\n");
  ASSERT_EQ(from_csv.size(), 1u);
  EXPECT_EQ(from_csv[0].id, "1");
  EXPECT_EQ(from_csv[0].timestamp, "2021-03-04 10:11:12");
  EXPECT_EQ(from_csv[0].contents, "hi there");
}

TEST(DiscordRows, TimestampsWithAndWithoutOffsetsMeetInOneInstant) {
  const std::int64_t instant = 1614852672;  // 2021-03-04 10:11:12 UTC
  // A time without an offset is taken as UTC, fractions are dropped, and offsets are subtracted:
  // 12:11:12+02:00 is 10:11:12 UTC.
  for (const char* text : {"2021-03-04 10:11:12.123000+00:00", "2021-03-04T10:11:12Z", "2021-03-04 10:11:12+0000",
                           "2021-03-04 10:11:12", "2021-03-04T10:11:12.5ZZ", "2021-03-04 12:11:12+02:00",
                           " 2021-03-04T09:11:12-01:00 "})
    EXPECT_EQ(row_time(text), instant) << text;
  for (const char* text : {"", "yesterday", "2021-02-30 10:11:12", "2021-03-04 10:11", "2021-03-04 10:11:12 UTC"})
    EXPECT_EQ(row_time(text), std::nullopt) << text;
}

TEST(DiscordRows, MentionsEmojiAndTimeTagsReadAsWords) {
  // POSIX zones count west as positive, so XYZ-2 is two hours ahead of UTC and t:0 reads as 02:00.
  testing::ScopedZone zone("XYZ-2");
  Names names;
  names.users = {{"111", "Ana"}};
  names.channels = {{"222", "general"}};
  EXPECT_EQ(readable("<@111> <@!111> <@999> <@&5> <#222> <#9> <:party:123> <a:wave:456> <t:0> <t:0:R> <t:x>", names),
            "@Ana @Ana @someone @role #general #channel :party: :wave: 1970-01-01 02:00 1970-01-01 02:00 <t:x>");
  // A number too large for a date leaves the tag as written.
  EXPECT_EQ(readable("<t:99999999999999999>", names), "<t:99999999999999999>");
}

}  // namespace
}  // namespace pemrik_core::ingest::discord
