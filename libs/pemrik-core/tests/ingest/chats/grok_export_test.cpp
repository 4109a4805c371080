/*
 * Covers the reading of Grok and DeepSeek exports, from raw JSON to conversations, turns and
 * message texts. On the Grok side, time and find_email are tried alone, and parse_export on one
 * document that mixes good, odd and broken conversations. On the DeepSeek side, parse_conversation
 * turns a mapping into nodes, current_branch picks the indices of one path through them, and
 * message_texts splits a message into user and assistant text.
 */
#include "pemrik_core/ingest/chats/grok.hpp"

#include "pemrik_core/ingest/chats/deepseek.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats::grok {
namespace {

using namespace std::chrono;
using nlohmann::json;

TEST(GrokTimes, EveryFormTheExportsWrite) {
  const auto base = sys_time<nanoseconds>(sys_days(year(2023) / 11 / 14) + hours(22) + minutes(13) + seconds(20));
  // Bare numbers are seconds or milliseconds, told apart by size, and lose any part of a second:
  // 1700000000999 and 1700000000.9 both give base. A written date keeps its fraction. Negative
  // numbers count back from 1970, and 1e300 gives no time because it is out of range.
  const std::pair<const char*, std::optional<sys_time<nanoseconds>>> times[] = {
      {R"({"$date": {"$numberLong": "1700000000000"}})", base},
      {"1700000000", base},
      {"1700000000999", base},
      {"1700000000.9", base},
      {R"("2023-11-14 22:13:20.5")", base + milliseconds(500)},
      {R"(" 2023-11-14T23:13:20+01:00 ")", base},
      {R"("1700000000")", base},
      {"-86401", sys_time<nanoseconds>(sys_days(year(1969) / 12 / 30) + hours(23) + minutes(59) + seconds(59))},
      {R"("soon")", std::nullopt},
      {R"({"other": 1})", std::nullopt},
      {"1e300", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [text, want] : times) EXPECT_EQ(time(json::parse(text)), want) << text;
}

TEST(GrokExports, ConversationsAndTheirBranches) {
  const auto value = json::parse(R"({"conversations": [
      {"conversation": {"title": "Hi"}, "responses": [{"response": {"sender": "human", "message": "Hello"}}]},
      {"conversation": {"id": "   ", "conversation_id": "c"}, "responses": []},
      {"conversation": {"id": 42}, "responses": [
          {"response": {"_id": "a", "sender": " Human ", "message": "Q", "create_time": 1}},
          {"response": {"_id": "b", "parent_response_id": "a", "sender": "ASSISTANT", "message": "old", "create_time": 10}},
          {"response": {"_id": "c", "parent_response_id": "a", "sender": "assistant", "message": "new", "create_time": 11}},
          {"response": {"_id": "d", "message": "no sender"}}]},
      {"conversation": {"id": 4.2, "conversation_id": "fallback"}, "responses": [
          {"response": {"sender": "assistant", "message": "late", "create_time": 5}},
          {"response": {"sender": "user", "message": "", "file_attachments": [{"assetId": "f1"}, {"id": " "}]}},
          {"response": {"sender": "user", "message": "early", "create_time": 2}}]},
      "not an object", {"responses": {}}]})");
  const auto read = parse_export(value);
  ASSERT_TRUE(read);
  // The string and the object whose responses are not a list are skipped; the other four
  // conversations are still read.
  EXPECT_EQ(read->skipped, 2u);
  ASSERT_EQ(read->conversations.size(), 4u);
  // The input has no id, so the parser makes one. The value is pinned because filed conversations
  // are looked up by id: another value would make an old conversation look new.
  EXPECT_EQ(read->conversations[0].id, "f7a461db8a9d15e7");
  // An id that is present but blank does not fall through to conversation_id.
  EXPECT_NE(read->conversations[1].id, "c");
  const auto& branched = read->conversations[2];
  EXPECT_EQ(branched.id, "42");
  // Responses b and c both answer a. The later one, c at 11, decides the branch, so b is left out,
  // and d has no sender and adds no turn.
  ASSERT_EQ(branched.turns.size(), 2u);
  EXPECT_EQ(branched.turns[0].speaker, "You");
  EXPECT_EQ(branched.turns[1].text, "new");
  const auto& flat = read->conversations[3];
  // A fraction is no usable id, so conversation_id takes over, unlike the whole number 42 above.
  EXPECT_EQ(flat.id, "fallback");
  ASSERT_EQ(flat.turns.size(), 3u);
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x01f1"
  // would be read as one character. The attachment with an id is written between the two control
  // characters, the one with a blank id as plain words.
  EXPECT_EQ(flat.turns[0].text, "\n\n\x01" "f1\x02\n\n[attached file]");
  // Without parent links all turns stay, sorted by time with the undated one first: none, 2, 5.
  EXPECT_EQ(flat.turns[1].text, "early");
  EXPECT_EQ(flat.turns[2].text, "late");
  // A bare list is accepted as the export itself, even when empty.
  EXPECT_TRUE(parse_export(json::parse("[]")));
  EXPECT_FALSE(parse_export(json::parse(R"({"conversations": {}})")));
}

TEST(GrokExports, TheAccountAddressIsFoundUpToEightLevelsDown) {
  EXPECT_EQ(find_email(json::parse(R"({"a": {"email": "  me@x.test "}})")), "me@x.test");
  EXPECT_FALSE(find_email(json::parse(R"({"email": "not an address"})")));
  std::string deep = R"({"email": "deep@x.test"})";
  // Nine lists around the object put it one level too deep. Cutting the outermost brackets below
  // leaves eight, and the address is found.
  for (int i = 0; i < 9; ++i) deep = "[" + deep + "]";
  EXPECT_FALSE(find_email(json::parse(deep)));
  EXPECT_TRUE(find_email(json::parse(deep.substr(1, deep.size() - 2))));
}

TEST(DeepSeekBranches, NewestThenDeepestThenLargestIdLeafWins) {
  using deepseek::current_branch;
  using deepseek::parse_conversation;
  // Joins the ids of the chosen path from root to leaf, so one string shows both which nodes were
  // picked and their order.
  auto branch = [](const char* mapping) {
    const auto value = json::parse(mapping);
    const auto nodes = parse_conversation(value);
    std::string out;
    for (auto i : current_branch(nodes)) out += nodes[i].id + " ";
    return out;
  };
  EXPECT_EQ(branch(R"({"r": {"parent": null}, "1": {"parent": "r", "message": {"inserted_at": 10}},
                       "2": {"parent": "r", "message": {"inserted_at": 11}}})"), "r 2 ");
  // All times are equal, so depth decides: node 2 lies two steps below the root and beats 9,
  // although 9 is the larger id.
  EXPECT_EQ(branch(R"({"r": {}, "1": {"parent": "r", "message": {"inserted_at": 10}},
                       "2": {"parent": "1", "message": {"inserted_at": 10}}, "9": {"parent": "r", "message": {"inserted_at": 10}}})"),
            "r 1 2 ");
  // With equal time and depth the larger id wins by number; compared as text, "3" would come after
  // "12".
  EXPECT_EQ(branch(R"({"r": {}, "3": {"parent": "r", "message": {"inserted_at": 10}}, "12": {"parent": "r", "message": {"inserted_at": 10}}})"),
            "r 12 ");
  EXPECT_EQ(branch(R"({"r": {}, "a": {"parent": "r"}, "b": {"parent": "r", "message": {"inserted_at": 1}}})"), "r b ");
  // A loop of parents ends where a node would come again.
  EXPECT_EQ(branch(R"({"a": {"parent": "b"}, "b": {"parent": "a"}, "c": {"parent": "a"}})"), "b a c ");
  // A parent that is not in the mapping makes the node a root.
  EXPECT_EQ(branch(R"({"x": {"parent": "missing", "message": {}}})"), "x ");
  EXPECT_EQ(branch("{}"), "");
}

TEST(DeepSeekMessages, FragmentsAndRoles) {
  // Request fragments go to the user's text and response fragments to the assistant's, whatever
  // the case of their type. Thinking is dropped, and search results become sources, with the
  // address standing in for an empty title.
  const auto [user, assistant] = deepseek::message_texts(json::parse(R"({"files": [{"file_name": " a.csv "}],
      "fragments": [{"type": "request", "content": " Q "}, {"type": "THINK", "content": "x"},
                    {"type": "SEARCH", "results": [{"url": "https://s.example", "title": ""}]},
                    {"type": "Response", "content": "A"}]})"));
  EXPECT_EQ(user, "Q\n\n[attached: a.csv]");
  EXPECT_EQ(assistant, "A\n\nSources:\n\n1. [https://s.example](https://s.example)");
  // Without fragments, role and content decide which of the two texts is filled.
  const auto [u2, a2] = deepseek::message_texts(json::parse(R"({"role": "assistant", "content": "plain",
      "fragments": [], "files": []})"));
  EXPECT_EQ(u2, "");
  EXPECT_EQ(a2, "plain");
  EXPECT_EQ(deepseek::id_text(json::parse("12")), "12");
  EXPECT_EQ(deepseek::id_text(json::parse(R"("  ")")), std::nullopt);
}

}  // namespace
}  // namespace pemrik_core::ingest::chats::grok
