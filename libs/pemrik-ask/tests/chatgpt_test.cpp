/*
 * Checks the ChatGPT plan client without a network, from the request body to the parsed answer.
 * request_body builds the request; when the service refuses a parameter, option_for names the
 * option to leave out of the next body. A reply ends up either as JSON from final_response or as a
 * Failure, which into_error turns into the sentence a person reads. TextReader follows the same
 * event stream while it is still arriving, and echoable picks the output items that go into the
 * following request.
 */
#include "pemrik_ask/chatgpt.hpp"

#include "pemrik_ask/system_text.hpp"
#include "pemrik_ask/tool_definitions.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_ask::chatgpt {
namespace {

using nlohmann::json;

TEST(PlanBody, ToolsSitInOneNamespaceAndRefusedOptionsLeave) {
  const json input = json::array({{{"role", "user"}, {"content", "hi"}}});
  const json body = request_body("gpt-5.5", input, true, {}, true, false);
  // The expected tools come from the same tool_definitions the body uses, with input_schema
  // renamed to parameters, so a changed tool needs no edit here.
  json functions = json::array();
  for (const auto& definition : tool_definitions(false))
    functions.push_back({{"type", "function"}, {"name", definition["name"]}, {"description", definition["description"]},
                         {"parameters", definition["input_schema"]}});
  // Comparing the whole object also catches a field that shouldn't be there. store is false, so
  // the service keeps nothing between requests; the encrypted reasoning asked for in include is
  // what carries the model's thinking on to the next one, through echoable.
  EXPECT_EQ(body, json({{"model", "gpt-5.5"},
                        {"instructions", kSystemText},
                        {"input", input},
                        {"tools", json::array({{{"type", "namespace"},
                                                {"name", "drive"},
                                                {"description", "Read-only tools over the user's private Pemrik drive (only "
                                                                "the vaults chosen for this question)."},
                                                {"tools", functions}}})},
                        {"parallel_tool_calls", true},
                        {"tool_choice", "none"},
                        {"store", false},
                        {"stream", true},
                        {"reasoning", {{"effort", "medium"}}},
                        {"include", json::array({"reasoning.encrypted_content"})}}));
  // The options listed as refused are left out. Without tools, the two fields that steer them must
  // go as well.
  const json short_body = request_body("m", input, false, {"reasoning", "include"}, false, false);
  for (const char* key : {"reasoning", "include", "tools", "parallel_tool_calls", "tool_choice"})
    EXPECT_FALSE(short_body.contains(key)) << key;
  EXPECT_EQ(short_body["instructions"], kSystemText);
  // The last flag reaches tool_definitions, so the count follows the list for that flag.
  EXPECT_EQ(request_body("m", input, false, {}, true, true)["tools"][0]["tools"].size(), tool_definitions(true).size());
}

TEST(PlanBody, TheRefusedParameterNamesTheOptionToDrop) {
  // An index or a dotted path is traced back to its top-level option: include[0] gives include,
  // reasoning.effort gives reasoning. The exception is reasoning.encrypted_content, which is a
  // value inside include, so a plain prefix match would drop the wrong option. tools gives nullopt
  // because it isn't an option that can be left out.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"include", "include"},
      {"include[0]", "include"},
      {"reasoning.encrypted_content", "include"},
      {"reasoning.effort", "reasoning"},
      {"reasoning", "reasoning"},
      {"tool_choice", "tool_choice"},
      {"parallel_tool_calls", "parallel_tool_calls"},
      {"tools", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [param, option] : cases) EXPECT_EQ(option_for(param), option) << param;
}

TEST(PlanFailures, EachBecomesItsAnswerError) {
  struct Case {
    Failure failure;
    bool exhausted;
    std::string sentence;
  };
  // The code is weighed before the status: a 429 with the usage-limit code speaks of the plan's
  // limit, a bare 429 of a busy service. server_error has status 200 because it arrives inside a
  // stream that had already started well. An unknown code is appended to the message, as in "Nope
  // (bad)".
  const std::vector<Case> cases = {
      {{"subscription_sharing_user_not_eligible", "", "m", 403}, false,
       "this ChatGPT account's plan can't be used in other apps (it needs Plus or Pro)"},
      {{"subscription_sharing_usage_limit_exceeded", "", "m", 429}, false,
       "you've reached your ChatGPT plan's limit for now \u2014 check Manage usage in ChatGPT, or try again later"},
      {{"", "", "m", 401}, false, "sign in with ChatGPT again in Settings"},
      {{"subscription_sharing_invalid_user", "", "m", 400}, false, "sign in with ChatGPT again in Settings"},
      {{"", "", "m", 429}, false, "the AI is busy right now \u2014 try again in a minute"},
      {{"stream_cut", "", "m", 502}, true, "no answer came back: the answer stopped part-way \u2014 please ask again"},
      {{"server_error", "", "m", 200}, true, "the AI is busy right now \u2014 try again in a minute"},
      {{"bad", "", "Nope", 400}, false, "no answer came back: Nope (bad)"},
      {{"", "", "Nope", 400}, false, "no answer came back: Nope"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.into_error(c.exhausted).message(), c.sentence) << c.failure.code;
}

TEST(PlanFailures, AreReadFromTheBody) {
  // Without a message, the raw body stands in for it.
  EXPECT_EQ(Failure::from_body(400, R"({"error":{"code":"x"}})"), (Failure{"x", "", R"({"error":{"code":"x"}})", 400}));
  EXPECT_EQ(Failure::from_body(400, R"({"error":{"message":"m","code":"c","param":"reasoning"}})"),
            (Failure{"c", "reasoning", "m", 400}));
  // The error may also sit under response. A code that isn't text, here 5, is ignored instead of
  // failing the read.
  EXPECT_EQ(Failure::from_body(500, R"({"response":{"error":{"message":"inner","code":5}}})"),
            (Failure{"", "", "inner", 500}));
  // A body that isn't JSON becomes the message, cut to its first 300 characters.
  EXPECT_EQ(Failure::from_body(502, std::string(400, 'z')), (Failure{"", "", std::string(300, 'z'), 502}));
  // An error key that is present decides, even when null: the one under response is not tried, and
  // the raw body is shown.
  EXPECT_EQ(Failure::from_body(400, R"({"error":null,"response":{"error":{"message":"hidden"}}})").message,
            R"({"error":null,"response":{"error":{"message":"hidden"}}})");
}

// Writes events the way a server-sent stream does: an event line, a data line and a blank line,
// ended with CRLF. The [DONE] line added below ends with LF alone, so both endings are covered.
std::string events(const std::vector<json>& list) {
  std::string body;
  for (const auto& event : list) body += "event: " + event.value("type", "") + "\r\ndata: " + event.dump() + "\r\n\r\n";
  return body;
}

TEST(PlanFinalResponse, AnEmptyOutputKeepsTheStreamedText) {
  // The closing event has an empty output, so the message is rebuilt from the deltas: "Hel" and
  // "lo" become one "Hello". [DONE] isn't JSON and must not upset the reading.
  const std::string body = events({{{"type", "response.output_text.delta"}, {"delta", "Hel"}},
                                   {{"type", "response.output_text.delta"}, {"delta", "lo"}},
                                   {{"type", "response.completed"}, {"response", {{"status", "completed"}, {"output", json::array()}}}}}) +
                           "data: [DONE]\n\n";
  const auto final = final_response(body);
  ASSERT_TRUE(std::holds_alternative<json>(final));
  EXPECT_EQ(std::get<json>(final)["output"],
            json::array({{{"type", "message"}, {"role", "assistant"}, {"content", json::array({{{"type", "output_text"}, {"text", "Hello"}}})}}}));

  // Finished items fill in for a missing output too, and response.incomplete ends a stream just as
  // response.completed does.
  const auto finished = final_response(events({{{"type", "response.output_item.done"}, {"item", {{"type", "function_call"}}}},
                                               {{"type", "response.incomplete"}, {"response", {{"status", "incomplete"}}}}}));
  EXPECT_EQ(std::get<json>(finished), json({{"status", "incomplete"}, {"output", json::array({{{"type", "function_call"}}})}}));
  EXPECT_EQ(std::get<json>(final_response(events({{{"type", "response.completed"}, {"response", 5}}}))), json(5));
}

TEST(PlanFinalResponse, FailuresInsideTheStream) {
  // Text without a closing event is not handed out as an answer. It becomes stream_cut, the code
  // that into_error words as an answer that stopped part-way.
  EXPECT_EQ(std::get<Failure>(final_response(events({{{"type", "response.output_text.delta"}, {"delta", "x"}}}))),
            (Failure{"stream_cut", "", "the answer stopped part-way", 502}));
  // An error event has its code and message at the top level, whereas response.failed nests them
  // under response.error.
  EXPECT_EQ(std::get<Failure>(final_response(events({{{"type", "error"}, {"code", "server_error"}, {"message", "down"}}}))),
            (Failure{"server_error", "", "down", 200}));
  EXPECT_EQ(std::get<Failure>(final_response(
                events({{{"type", "response.failed"}, {"response", {{"error", {{"code", "c"}, {"message", "m"}}}}}}}))),
            (Failure{"c", "", "m", 200}));
  EXPECT_EQ(std::get<Failure>(final_response(events({{{"type", "response.failed"}}}))),
            (Failure{"", "", "the answer failed", 200}));
}

TEST(PlanEcho, OnlyItemsTheNextRequestNeedsGoBack) {
  // id and status are stripped, since they describe an item the service was told not to store.
  // Reasoning is worth sending back only with its encrypted content; null counts as missing.
  EXPECT_EQ(echoable({{"type", "reasoning"}, {"id", "rs"}, {"status", "done"}, {"encrypted_content", "e"}, {"summary", json::array()}}),
            json({{"type", "reasoning"}, {"encrypted_content", "e"}, {"summary", json::array()}}));
  EXPECT_EQ(echoable({{"type", "reasoning"}, {"encrypted_content", nullptr}}), std::nullopt);
  EXPECT_EQ(echoable({{"type", "reasoning"}}), std::nullopt);
  // call_id stays, because a tool's output is matched to its call through it.
  EXPECT_EQ(echoable({{"type", "function_call"}, {"id", "fc"}, {"call_id", "c"}}), json({{"type", "function_call"}, {"call_id", "c"}}));
  EXPECT_EQ(echoable({{"type", "message"}, {"id", "m"}}), json({{"type", "message"}}));
  EXPECT_EQ(echoable({{"type", "web_search_call"}}), std::nullopt);
  EXPECT_EQ(echoable(json("message")), std::nullopt);
}

TEST(PlanTextReader, HandsOnTextDeltasAsTheyArrive) {
  std::vector<std::string> pieces;
  // The piece is a view, so it is copied into a string before the callback returns.
  TextReader reader([&](std::string_view piece) { pieces.emplace_back(piece); });
  const std::string body = events({{{"type", "response.output_text.delta"}, {"delta", "Hel"}},
                                   {{"type", "response.reasoning_summary_text.delta"}, {"delta", "no"}},
                                   {{"type", "response.output_text.delta"}, {"delta", "lo"}}});
  std::string so_far;
  // read() is given the whole body so far, not just the new bytes, and must remember how far it
  // got. Growing the body one character at a time cuts it at every possible place, inside a CRLF
  // or a JSON value too; still, each delta comes out once and whole, and the reasoning summary's
  // "no" not at all.
  for (const char c : body) {
    so_far += c;
    reader.read(so_far);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(reader.text(), "Hello");
}

}  // namespace
}  // namespace pemrik_ask::chatgpt
