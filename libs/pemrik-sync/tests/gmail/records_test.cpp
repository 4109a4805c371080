/*
 * Checks how Gmail's JSON replies become records: parse_reply turns a text into one JSON value,
 * and the readers turn that value into a message, a label, a reference or a list, or refuse it.
 * The reader tests go through reply(), so a text that is not JSON is reported there and not blamed
 * on the reader. The last test holds parse_raw_reply to the results of parse_reply over the same
 * texts.
 */
#include "pemrik_sync/gmail/records.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::gmail {
namespace {

// A text that does not parse is reported as a failure but still gives a value, JSON null, so the
// caller's own checks run on.
nlohmann::json reply(std::string_view text) {
  auto value = parse_reply(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(nullptr);
}

TEST(GmailRecords, ARawMessageReadsFromAnObjectOrAnArrayAndSkipsOtherMembers) {
  const auto from_object = read_raw_message(
      reply(R"({"snippet":"x","raw":"QQ","labelIds":["INBOX"],"id":"m1","internalDate":null,"threadId":"t"})"));
  ASSERT_TRUE(from_object.value) << from_object.why;
  EXPECT_EQ(from_object.value->id, "m1");
  EXPECT_EQ(from_object.value->threadId, "t");
  EXPECT_EQ(from_object.value->labelIds, std::vector<std::string>{"INBOX"});
  EXPECT_EQ(from_object.value->raw, "QQ");
  // The array form goes by position: the fourth element is internalDate and the fifth is raw.
  const auto from_array = read_raw_message(reply(R"(["m1","t",["INBOX"],"17","QQ"])"));
  ASSERT_TRUE(from_array.value) << from_array.why;
  EXPECT_EQ(from_array.value->internalDate, "17");
  EXPECT_EQ(from_array.value->raw, "QQ");
  // An empty `raw` counts as present, and a missing threadId reads as the empty string.
  const auto bare = read_raw_message(reply(R"({"id":"m1","raw":""})"));
  ASSERT_TRUE(bare.value);
  EXPECT_EQ(bare.value->threadId, "");
}

TEST(GmailRecords, ReadersNameWhatIsWrong) {
  struct Case {
    std::string_view text;
    std::string_view why;
  };
  // The reasons must match word for word. A JSON object value holds one entry per name, so the
  // repeated `id` can be refused only if parsing left a trace of it.
  const Case raw_cases[] = {
      {R"({"id":"m1"})", "missing field `raw`"},
      {R"({"id":"m1","raw":"QQ","id":"m2"})", "duplicate field `id`"},
      {R"({"id":"m1","raw":7})", "invalid type: integer, expected a string"},
      {R"({"id":"m1","raw":"","labelIds":[1]})", "invalid type: integer, expected a string"},
      {R"("text")", "invalid type: string, expected struct RawMessage"},
      {R"(["m1"])", "invalid length 1, expected struct RawMessage with 5 elements"},
  };
  for (const auto& c : raw_cases) EXPECT_EQ(read_raw_message(reply(c.text)).why, c.why) << c.text;
  EXPECT_EQ(read_label(reply("3")).why, "invalid type: integer, expected struct Label");
  EXPECT_EQ(read_message_ref(reply("null")).why, "invalid type: null, expected struct MessageRef");
  // A repeated member the record does not have is no fault of the record.
  EXPECT_TRUE(read_label(reply(R"({"id":"a","name":"b","type":"x","type":"y"})")).value);
}

TEST(GmailRecords, OneBadLabelSpoilsTheListAndPagesGiveOnlyStringIds) {
  EXPECT_EQ(read_label_list(reply(R"({"labels":[{"id":"A","name":"a"}]})"))->size(), 1u);
  // The label without a name costs the good one too: the result is no list at all, not a list of
  // one.
  EXPECT_FALSE(read_label_list(reply(R"({"labels":[{"id":"A","name":"a"},{"id":"B"}]})")));
  EXPECT_FALSE(read_label_list(reply(R"({"labels":{}})")));
  // Of five entries two survive. The numeric id, the bare string and the entry without an id are
  // passed over without failing the page, and the order of the rest is kept.
  EXPECT_EQ(page_ids(reply(R"({"messages":[{"id":"a"},{"id":3},"b",{"threadId":"t"},{"id":"c"}]})")),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(page_ids(reply(R"({"resultSizeEstimate":0})")).empty());
}

TEST(GmailRecords, OnlyOneJsonValueParses) {
  EXPECT_TRUE(parse_reply(" {\"a\":1} \n"));
  for (std::string_view text : {"", "{} {}", "{\"a\":", "nope"}) EXPECT_FALSE(parse_reply(text)) << text;
}

// The raw message's reader takes the base64url text as it stands and reads the rest as JSON;
// whatever the text, it gives what reading all of it gives.
TEST(GmailRecords, TheRawReaderGivesWhatTheWholeReadingGives) {
  const std::string long_raw(40'000, 'Q');
  // In the second text a nested member holds its own `raw` and closing brackets inside strings;
  // neither may be taken for the message's own.
  const std::string texts[] = {
      R"({"id":"m1","raw":"QUJD-_==","labelIds":["INBOX"]})",
      R"( { "raw" : "QQ" , "id" : "m1" , "x" : {"raw":"nested","a":[1,"]}",{"b":"}"}]} } )",
      R"({"id":"m1","raw":")" + long_raw + R"(","sizeEstimate":40000})",
      R"({"raw":"QQ","id":"m1"})",          // an escape: read whole
      R"({"raw":"QQ","id":"m1"})",          // an escaped name
      R"({"raw":"QQ","id":"m1","raw":"RR"})",    // named twice: the later, noted
      R"({"id":"m1","raw":7})",                  // not a string
      "{\"id\":\"m1\",\"raw\":\"Q\tQ\"}",        // a control character: not JSON
      "{\"id\":\"m1\",\"raw\":\"Q\xc3\xa9Q\"}",  // beyond ASCII
      R"({"id":"m1","raw":"QQ")",                // cut short
      R"({"id":"m1","raw":"QQ"} trailing)",
      R"({"id":"m1","raw":"QQ",})",
      R"({"id" "m1","raw":"QQ"})",
      R"({"id":"m1"","raw":"QQ"})",
      R"(["m1","t",[],null,"QQ"])",
      R"({"raw":"QQ"})",
      "",
  };
  // Texts that are not JSON count as well: there both readings must give nothing, and values are
  // compared only where the whole reading succeeds.
  for (const auto& text : texts) {
    const auto whole = parse_reply(text);
    const auto fast = parse_raw_reply(text);
    ASSERT_EQ(fast.has_value(), whole.has_value()) << text;
    if (whole) {
      EXPECT_EQ(*fast, *whole) << text;
    }
  }
  // Index 2 is the long text, so a text inserted before it would change what this line checks.
  EXPECT_EQ(read_raw_message(*parse_raw_reply(texts[2])).value->raw, long_raw);
}

}  // namespace
}  // namespace pemrik_sync::gmail
