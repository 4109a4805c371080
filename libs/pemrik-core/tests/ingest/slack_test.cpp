/*
 * Checks how Slack messages become readable text. Names::readable resolves the angle-bracket
 * markup of one string; said turns a message's JSON into its timestamp key and what is shown, or
 * into nothing, and takes the same Names for the people and markup in it.
 */
#include "pemrik_core/ingest/slack.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::slack {
namespace {

using nlohmann::json;

Names ana() {
  Names names;
  names.users = {{"U024BE7LH", "Ana"}};
  names.channels = {{"C1", "random"}};
  return names;
}

TEST(SlackText, MarkupBecomesReadable) {
  const auto names = ana();
  // An id is shown by its known name or by the label after the bar; with neither, the id itself
  // stays. For !channel the command beats its label. The javascript link loses its address and
  // keeps only its label.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<@U024BE7LH> see <#C024BE7LR|general>", "@Ana see #general"},
      {"<#C1> and <#C2>", "#random and #C2"},
      {"<@U9|ben> <@U9>", "@ben @U9"},
      {"<!here> lunch?", "@here lunch?"},
      {"<!subteam^S012|@design> ping", "@design ping"},
      {"<!channel|everyone!>", "@channel"},
      {"<https://x.test/a|the page> <https://x.test/b> <https://x.test/c|https://x.test/c>",
       "[the page](https://x.test/a) https://x.test/b https://x.test/c"},
      {"<mailto:ana@x.test|ana@x.test>", "ana@x.test"},
      {"<javascript:alert(1)|click>", "click"},
      {"a &amp; b &lt;3", "a & b <3"},
      {"<>< <a b>", "<>< a b"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(names.readable(text), shown) << text;
}

TEST(SlackText, MessagesKeepWhatTheyShowAndTheirThread) {
  const auto names = ana();
  // Each file gets a line: its title with the link, else its name, else a note that it's gone,
  // which also covers the 4 that is no object. The attachment with blank text gives no line, and
  // the fallback has its markup resolved like the message text.
  const auto one = said(json::parse(R"({"ts": "1614852672.000200", "user": "U024BE7LH", "text": " hi <@U024BE7LH> ",
      "thread_ts": "1614852600.000100",
      "files": [{"title": "plan.pdf", "permalink": "https://x.slack.com/files/U1/F1/plan.pdf"}, {"name": "n.txt"},
                {"id": "F3"}, 4],
      "attachments": [{"title_link": "https://news.test/a", "service_name": "News"}, {"fallback": "<@U024BE7LH> said"},
                      {"text": "  "}]})"),
                        names);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, "1614852672.000200");
  EXPECT_EQ(one->second.at, 1614852672);
  EXPECT_EQ(one->second.who, "Ana");
  EXPECT_EQ(one->second.text,
            "hi @Ana\n\U0001F4CE [plan.pdf](https://x.slack.com/files/U1/F1/plan.pdf)\n\U0001F4CE n.txt\n"
            "\U0001F4CE a file that's no longer available\n\U0001F4CE a file that's no longer available\n"
            "\U0001F517 [News](https://news.test/a)\n> @Ana said");
  EXPECT_EQ(one->second.reply_to, "1614852600.000100");

  const auto first_of_thread = said(json::parse(R"({"ts": "5.1", "thread_ts": "5.1", "text": "t", "user": "U7"})"), names);
  ASSERT_TRUE(first_of_thread);
  // A thread's first message carries its own ts as thread_ts, so it isn't a reply to itself.
  EXPECT_EQ(first_of_thread->second.reply_to, std::nullopt);
  EXPECT_EQ(first_of_thread->second.who, "U7");
  // A blank real_name counts as missing, and username is used instead.
  EXPECT_EQ(said(json::parse(R"({"ts": "5", "text": "t", "user_profile": {"real_name": " "}, "username": "bot"})"), names)
                ->second.who,
            "bot");
  EXPECT_EQ(said(json::parse(R"({"ts": "5", "text": "t"})"), names)->second.who, "Someone");
  // Left out are a join notice, a ts that is a JSON number or no number at all, blank text with
  // nothing attached, and JSON that isn't an object.
  for (const char* left_out : {R"({"ts": "5", "text": "x", "subtype": "channel_join"})", R"({"ts": 5, "text": "x"})",
                               R"({"ts": "x.1", "text": "x"})", R"({"ts": "5", "text": "  "})", "[]"})
    EXPECT_FALSE(said(json::parse(left_out), names)) << left_out;
}

}  // namespace
}  // namespace pemrik_core::ingest::slack
