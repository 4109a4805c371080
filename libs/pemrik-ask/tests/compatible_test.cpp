/*
 * Drives a `Response` through hand-written events of a streamed chat completion and checks the
 * text, tool calls and finish reason it gathers, then checks the JSON body that `request` builds.
 * `consume` takes one event at a time and yields false while the stream goes on, true at its end
 * marker, and an `Error` when the stream is broken. State builds up in the one `Response`, so the
 * order of the chunks in a test is part of the case.
 */
#include "pemrik_ask/compatible.hpp"

#include "pemrik_ask/tool_definitions.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_ask::compatible {
namespace {

using nlohmann::json;

// One data line without a closing blank line, since `consume` takes events that are already cut.
// `dump()` without an indent writes no raw line breaks, so the JSON can't spill onto a second
// line.
std::string event(const json& chunk) { return "data: " + chunk.dump(); }

// A null `index` leaves the key out, while a null `finish` is still written as `"finish_reason":
// null`.
json choice(const json& delta, const json& finish = nullptr, const json& index = 0) {
  json out = {{"delta", delta}, {"finish_reason", finish}};
  if (!index.is_null()) out["index"] = index;
  return {{"choices", json::array({out})}};
}

TEST(ChatStream, ToolCallFragmentsJoinByIndexBesideOtherChoices) {
  Response response;
  std::vector<std::string> texts;
  const auto sink = [&](std::string_view piece) { texts.emplace_back(piece); };
  // Call 1 opens before call 0, and its arguments come as `{"pa` and `th":"/a"}`, with id and name
  // only in the first fragment. The second chunk also holds a choice of index 1, whose text, `zzz`
  // call and `length` finish must leave no trace. One later chunk has no choice index and one has
  // the string "first"; both still count towards this answer.
  const std::vector<json> chunks = {
      choice({{"role", "assistant"}, {"content", "Look"}}),
      {{"choices", json::array({{{"index", 1}, {"delta", {{"content", "other"}, {"tool_calls", json::array({{{"index", 0}, {"id", "zzz"}}})}}}, {"finish_reason", "length"}},
                                {{"index", 0}, {"delta", {{"content", "ing"}}}}})}},
      choice({{"tool_calls", json::array({{{"index", 1}, {"id", "call_b"}, {"function", {{"name", "cat"}, {"arguments", "{\"pa"}}}}})}}),
      choice({{"tool_calls", json::array({{{"index", 0}, {"id", "call_a"}, {"function", {{"name", "grep"}, {"arguments", ""}}}}})}}),
      choice({{"tool_calls", json::array({{{"index", 1}, {"function", {{"arguments", "th\":\"/a\"}"}}}}})}}),
      choice({{"tool_calls", json::array({{{"index", 0}, {"function", {{"arguments", "{}"}}}}})}}, nullptr, nullptr),
      {{"choices", json::array()}, {"usage", nullptr}},
      choice(json::object(), "tool_calls", "first"),
      {{"choices", json::array()}, {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}}}},
  };
  for (const auto& chunk : chunks) {
    auto done = response.consume(event(chunk), sink);
    ASSERT_TRUE(done) << chunk.dump();
    // Even the chunk with a finish reason and the usage chunk after it leave the stream open; only
    // `[DONE]` below ends it.
    EXPECT_FALSE(*done);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Look", "ing"}));
  EXPECT_EQ(response.text, "Looking");
  EXPECT_EQ(response.finish_reason, "tool_calls");
  ASSERT_EQ(response.calls.size(), 2u);
  // Calls are looked up by their stream index, so `call_a` is at 0 though it arrived second.
  EXPECT_EQ(response.calls.at(0), (Call{"call_a", "grep", "{}"}));
  EXPECT_EQ(response.calls.at(1), (Call{"call_b", "cat", "{\"path\":\"/a\"}"}));
  EXPECT_EQ(response.calls.at(1).json(),
            json({{"id", "call_b"}, {"type", "function"}, {"function", {{"name", "cat"}, {"arguments", "{\"path\":\"/a\"}"}}}}));
  auto end = response.consume("data:  [DONE] \nmore: x", sink);
  ASSERT_TRUE(end);
  EXPECT_TRUE(*end);
}

TEST(ChatStream, BrokenStreamsFailWithTheirSentence) {
  struct Case {
    std::vector<std::string> events;
    std::string sentence;
  };
  // `[DONE]` isn't enough for success: with no finish reason, or an empty one, the answer counts
  // as cut short. An `error` key fails the stream even when its value is null. A tool call is
  // refused when its index is missing or negative, or when the entry isn't an object.
  const std::vector<Case> cases = {
      {{"data: [DONE]"}, "no answer came back: the answer stopped part-way \u2014 please try again"},
      {{event(choice({{"content", "x"}}, "")), "data: [DONE]"},
       "no answer came back: the answer stopped part-way \u2014 please try again"},
      {{"data: {\"error\": null}"}, "no answer came back: the service couldn't finish the answer \u2014 please try again"},
      {{"data: {oops"}, "no answer came back: the service sent an unreadable answer"},
      {{event(choice({{"tool_calls", json::array({{{"id", "a"}}})}}))}, "no answer came back: the service sent an invalid tool call"},
      {{event(choice({{"tool_calls", json::array({{{"index", -1}}})}}))}, "no answer came back: the service sent an invalid tool call"},
      {{event(choice({{"tool_calls", json::array({"x"})}}))}, "no answer came back: the service sent an invalid tool call"},
  };
  for (const auto& c : cases) {
    Response response;
    std::optional<Error> failed;
    // Events go in up to the first failure, so harmless ones may come before the breaking one. A
    // case that never fails leaves `failed` empty and is caught after the loop.
    for (const auto& text : c.events) {
      auto done = response.consume(text, nullptr);
      if (!done) {
        failed = done.error();
        break;
      }
    }
    ASSERT_TRUE(failed) << c.events.front();
    EXPECT_EQ(failed->message(), c.sentence);
  }
}

TEST(ChatStream, QuietEventsChangeNothing) {
  Response response;
  // A comment, an event without data, and valid JSON without a list of choices are skipped, unlike
  // the cut-off `{oops` above, which is an error.
  for (const char* text : {": keep-alive", "event: x", "data: 5", "data: []", "data: {\"choices\": 3}"}) {
    auto done = response.consume(text, nullptr);
    ASSERT_TRUE(done) << text;
    EXPECT_FALSE(*done);
  }
  EXPECT_EQ(response.text, "");
  EXPECT_TRUE(response.calls.empty());
}

TEST(ChatBody, ToolsInTheFunctionFormAndOffOnTheLastStep) {
  const json messages = json::array({{{"role", "user"}, {"content", "hi"}}});
  const json body = request("local", messages, true, true, false);
  EXPECT_EQ(body["tool_choice"], "none");
  EXPECT_EQ(body["stream_options"], json({{"include_usage", true}}));
  ASSERT_EQ(body["tools"].size(), tool_definitions(false).size());
  const json first = tool_definitions(false)[0];
  EXPECT_EQ(body["tools"][0], json({{"type", "function"},
                                    {"function", {{"name", first["name"]}, {"description", first["description"]},
                                                  {"parameters", first["input_schema"]}}}}));
  // Differs from the call above only in the third argument: false leaves out both `tools` and
  // `tool_choice`.
  EXPECT_EQ(request("local", messages, false, true, false),
            json({{"model", "local"}, {"messages", messages}, {"stream", true}, {"stream_options", {{"include_usage", true}}}}));
}

}  // namespace
}  // namespace pemrik_ask::compatible
