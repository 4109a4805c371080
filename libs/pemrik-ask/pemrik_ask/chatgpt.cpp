/*
 * Talks to the ChatGPT plan's streaming service: reply runs the model's tool calls step by step
 * until an answer comes, and short_answer makes one request without tools. Both go through send,
 * which builds the body with request_body, posts it and tries again after temporary failures or a
 * refused option. While bytes arrive, TextReader hands text to the caller; once the body has
 * ended, final_response reads it again from the start for the full response. A service error
 * travels as a Failure until into_error makes the caller's error of it. The caller owns the set of
 * dropped options, so a refusal learned in one step holds for the next.
 */
#include "pemrik_ask/chatgpt.hpp"

#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/events.hpp"
#include "pemrik_ask/pool.hpp"
#include "pemrik_ask/runner.hpp"
#include "pemrik_ask/service_json.hpp"
#include "pemrik_ask/system_text.hpp"
#include "pemrik_ask/tool_definitions.hpp"
#include "pemrik_ask/transport.hpp"
#include "pemrik_ask/wire.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/net/http.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pemrik_ask::chatgpt {
namespace {

using json = nlohmann::json;
namespace net = pemrik_core::net;
namespace text = pemrik_core::unicode;
using conversation::Reply;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;
using service_json::count_at;
using service_json::member;
using service_json::string_at;

// 64 MiB, or 67,108,864 bytes, for the body of one attempt; send starts each attempt with an empty
// buffer.
constexpr std::size_t kBodyLimit = std::size_t{64} << 20;
// Bounds the resends after cut or temporary failures. The pauses between four attempts are 1 <<
// attempt: 2, 4, then 8.
constexpr std::uint32_t kMostAttempts = 4;
constexpr std::uint64_t kStallSeconds = 300;
constexpr std::size_t kDetailCharacters = 300;

constexpr std::string_view kTooLong = "the answer was too long to read";
constexpr std::string_view kStalled = "the AI stopped responding";
constexpr std::string_view kCutShort = "The answer was cut short.";
constexpr std::string_view kStoppedSearching = "It stopped searching before finishing.";

// Decides whether send may try the same request again. An error reported inside a stream carries
// status 200, so only its code can make it temporary; an error response can also qualify by a 5xx
// status.
bool temporary(const Failure& failure) {
  return (failure.status >= 500 && failure.status <= 599) || failure.code == wire::kServerError ||
         failure.code == wire::kUserUnavailable || failure.code == wire::kUsageUnavailable;
}

// The model's name in a reply: the options' display name, else the model id.
std::string shown_name(const AskOptions& options, const std::string& model) {
  return options.model_name.empty() ? model : options.model_name;
}

// The 502 is chosen here, not received: it makes temporary() true, so a cut answer is asked for
// again. The code lets into_error recognise the case after the last attempt.
Failure stream_cut() { return Failure{"stream_cut", "", "the answer stopped part-way", 502}; }

// Whether the client's error is a time-out, and the stall limit's rather than the whole
// request's: the stall limit is the shorter one, so a time-out before the whole request's
// limit is a stall.
enum class TimeOut { No, Stall, Whole };
// An overall limit of zero means there is none, so any time-out is then a stall. With an overall
// limit of 600 s, a time-out after 300 s is a stall and one after 600 s is the whole request's.
TimeOut time_out(const Error& failure, const Asker& asker, std::chrono::steady_clock::duration took) {
  const auto* network = failure.get_if<error::Network>();
  const auto* kind = network ? network->error.get_if<pemrik_core::error::Network>() : nullptr;
  if (!kind || kind->kind != pemrik_core::error::NetworkFailure::TimedOut) return TimeOut::No;
  const auto whole = asker.client.settings().limits.overall;
  return whole.count() > 0 && took >= whole ? TimeOut::Whole : TimeOut::Stall;
}

// Joins the text of all message items without a separator and passes over reasoning and function
// calls. reply accepts output_text parts only; short_answer takes any part with a string "text".
std::string message_text(const json& output, bool output_text_only) {
  std::string out;
  if (!output.is_array()) return out;
  for (const auto& item : output) {
    if (string_at(item, "type") != "message") continue;
    const json* content = member(item, "content");
    if (!content || !content->is_array()) continue;
    for (const auto& part : *content) {
      if (output_text_only && string_at(part, "type") != "output_text") continue;
      if (const json* piece = member(part, "text"); piece && piece->is_string()) out += piece->get<std::string>();
    }
  }
  return out;
}

}  // namespace

// Builds the whole body anew for each attempt, so an option added to dropped since the last
// attempt is gone from the next one.
json request_body(std::string_view model, const json& input, bool tool_choice_off, const Dropped& dropped, bool tools,
                  bool allow_changes) {
  json body = json::object();
  body["model"] = model;
  body["instructions"] = kSystemText;
  body["input"] = input;
  if (tools) {
    json functions = json::array();
    for (const auto& definition : tool_definitions(allow_changes)) {
      const auto field = [&](const char* key) {
        const json* value = member(definition, key);
        return value ? *value : json(nullptr);
      };
      // The shared definitions call the schema "input_schema"; this service reads it as
      // "parameters". A definition without one of the fields sends null there.
      functions.push_back({{"type", "function"},
                           {"name", field("name")},
                           {"description", field("description")},
                           {"parameters", field("input_schema")}});
    }
    body["tools"] = json::array({{{"type", "namespace"},
                                  {"name", wire::kToolNamespace},
                                  {"description", wire::kToolNamespaceDescription},
                                  {"tools", std::move(functions)}}});
    body["parallel_tool_calls"] = true;
  }
  // On the last step the tools stay listed and only their use is switched off. If the service has
  // refused "tool_choice" this key is erased below, so reply must still cope with calls in a last
  // answer.
  if (tool_choice_off) body["tool_choice"] = "none";
  // The service is asked to keep nothing, which is why reply sends the whole conversation each
  // step and asks for reasoning in encrypted form to hand back.
  body["store"] = false;
  body["stream"] = true;
  body["reasoning"] = {{"effort", wire::kReasoningEffort}};
  body["include"] = json::array({wire::kEncryptedReasoning});
  // Must come after all keys are set, or a dropped option would be put back.
  for (const auto& key : dropped) body.erase(key);
  return body;
}

// Finds which body key to drop for the parameter a refusal names. Prefixes are compared, so
// "reasoning.effort" gives "reasoning" and "include[0]" gives "include". The encrypted reasoning
// value is an entry of "include", and its row stands before "reasoning" so that a value beginning
// with that word still drops the right key. An unlisted or empty parameter gives nothing, and send
// then treats the failure as final or temporary.
std::optional<std::string> option_for(std::string_view param) {
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"include", "include"},
      {wire::kEncryptedReasoning, "include"},
      {"reasoning", "reasoning"},
      {"tool_choice", "tool_choice"},
      {"parallel_tool_calls", "parallel_tool_calls"}};
  for (const auto& [prefix, option] : kPrefixes)
    if (param.starts_with(prefix)) return std::string(option);
  return std::nullopt;
}

// Looks for the error at the top level first, then under "response". A body that is not JSON, such
// as a proxy's HTML page, leaves the error null, and the start of the body becomes the message.
Failure Failure::from_body(std::uint16_t status, std::string_view body) {
  const std::string whole = pemrik_core::unicode::valid_utf8(body);
  const json parsed = service_json::parse(whole).value_or(json(nullptr));
  json error = nullptr;
  if (const json* own = member(parsed, "error")) {
    error = *own;
  } else if (const json* response = member(parsed, "response")) {
    if (const json* nested = member(*response, "error")) error = *nested;
  }
  return from_error(status, error, whole);
}

Failure Failure::from_error(std::uint16_t status, const json& error, std::string_view fallback) {
  Failure failure;
  const std::string message = string_at(error, "message");
  failure.message = message.empty() ? service_json::first_characters(fallback, kDetailCharacters) : message;
  failure.code = string_at(error, "code");
  failure.param = string_at(error, "param");
  failure.status = status;
  return failure;
}

// The order matters. Codes come before statuses, so a 429 with the usage limit code is the plan's
// limit and not Busy. The cut stream comes before exhausted, so it keeps its own sentence after
// the last attempt, where a repeated 503 without a special code becomes Busy.
Error Failure::into_error(bool exhausted) const {
  if (code == wire::kNotEligible) return error::NotEligible{};
  if (code == wire::kUsageLimitExceeded) return error::PlanLimit{};
  if (status == 401 || code == wire::kInvalidUser) return error::ChatGptSignIn{};
  if (status == 429) return error::Busy{};
  if (code == "stream_cut") return error::Api{"the answer stopped part-way \u2014 please ask again"};
  if (exhausted) return error::Busy{};
  if (!code.empty()) return error::Api{fmt::format("{} ({})", message, code)};
  return error::Api{message};
}

// Reads a finished stream up to its first closing event and returns the response or the failure it
// carries. Events that hold no data or do not parse are skipped. A stream without a closing event
// counts as cut.
std::variant<json, Failure> final_response(std::string_view raw) {
  std::string unified;
  // Turns CRLF into LF so that one search for two line feeds finds the event borders. raw then
  // views unified, which must therefore live as long as the loop.
  if (raw.find('\r') != std::string_view::npos) {
    unified.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
      unified += raw[i];
    }
    raw = unified;
  }
  std::string seen;
  json finished = json::array();
  // The last event counts even without a blank line after it. For "a\n\nb", four bytes long, start
  // goes 0, 3, 6: "b" is read with end set to 4, and 6 ends the loop.
  for (std::size_t start = 0; start <= raw.size();) {
    std::size_t end = raw.find("\n\n", start);
    if (end == std::string_view::npos) end = raw.size();
    const auto data = events::event_data(raw.substr(start, end - start));
    start = end + 2;
    if (!data) continue;
    auto parsed = service_json::parse(*data);
    if (!parsed) continue;
    const json& event = *parsed;
    const std::string type = string_at(event, "type");
    if (type == "response.output_text.delta") {
      if (const json* delta = member(event, "delta"); delta && delta->is_string()) seen += delta->get<std::string>();
    } else if (type == "response.output_item.done") {
      if (const json* item = member(event, "item")) finished.push_back(*item);
    } else if (type == "error") {
      const json* error = member(event, "error");
      return Failure::from_error(200, error ? *error : event, "the answer failed");
    } else if (type == "response.failed") {
      const json* response = member(event, "response");
      const json* error = response ? member(*response, "error") : nullptr;
      return Failure::from_error(200, error ? *error : json(nullptr), "the answer failed");
    } else if (type == "response.completed" || type == "response.incomplete") {
      const json* given = member(event, "response");
      json response = given ? *given : json::object();
      // Tokens are counted for incomplete answers too, and before the early return below, so a
      // response that needs no repair is also counted.
      if (const json* usage = member(response, "usage"))
        add_usage(count_at(*usage, "input_tokens"), count_at(*usage, "output_tokens"));
      const json* output = member(response, "output");
      // A response with a filled output is taken as it is. One that is not an object is returned
      // untouched, because setting "output" by key on an array or string would throw.
      if ((output && output->is_array() && !output->empty()) || !response.is_object()) return response;
      // An empty output is rebuilt from the finished items. Only when there are none do the deltas
      // stand in: "Hel" and "lo" become one message with the text "Hello".
      if (finished.empty() && !seen.empty())
        finished.push_back({{"type", "message"},
                            {"role", "assistant"},
                            {"content", json::array({{{"type", "output_text"}, {"text", seen}}})}});
      response["output"] = std::move(finished);
      return response;
    }
  }
  return stream_cut();
}

// Prepares an output item for the next request's input. Reasoning goes back only with its
// encrypted content, since the service stores none of it; "id" and "status" are removed because
// they describe an item the service was asked not to keep.
std::optional<json> echoable(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const std::string type = string_at(item, "type");
  const json* encrypted = member(item, "encrypted_content");
  if (type != "message" && type != "function_call" && !(type == "reasoning" && encrypted && !encrypted->is_null()))
    return std::nullopt;
  json copy = item;
  copy.erase("id");
  copy.erase("status");
  return copy;
}

// Expects the whole body received so far on each call, not just the new piece. cut_ and searched_
// are offsets, so they stay valid when the caller's buffer grows and moves.
void TextReader::read(std::string_view body) {
  for (;;) {
    const std::string_view uncut = body.substr(cut_);
    const auto blank = events::find_blank_line(uncut, searched_ - cut_);
    if (!blank) {
      // Steps back two bytes so that a border split between two reads is found. After "data: x\n",
      // eight bytes, the next search starts at 6 and sees the second line feed when it arrives.
      searched_ = cut_ + (uncut.size() >= 2 ? uncut.size() - 2 : 0);
      return;
    }
    cut_ += blank->rest;
    searched_ = cut_;
    std::string_view event = uncut.substr(0, blank->event_end);
    std::string mended;
    // Mending waits for a complete event: on a half-received body, a character whose last bytes
    // are still on the way would be taken for a bad one.
    if (!events::well_formed(event)) event = mended = pemrik_core::unicode::valid_utf8(event);
    const auto data = events::event_data(event, data_);
    if (!data) continue;
    auto parsed = service_json::parse(*data);
    if (!parsed || string_at(*parsed, "type") != "response.output_text.delta") continue;
    const json* delta = member(*parsed, "delta");
    if (!delta || !delta->is_string()) continue;
    const auto& piece = delta->get_ref<const std::string&>();
    text_ += piece;
    if (on_text_) on_text_(piece);
  }
}

// Sends one request until it has a response, a stop or a final error. dropped is changed in place,
// so the caller's later requests leave out the refused options from the start.
Result<Outcome> send(const Asker& asker, const BodyBuilder& build, Dropped& dropped, const std::atomic<bool>& stop,
                     const TextSink& on_text) {
  // A token with a line break or another control character would not travel whole.
  if (!sendable_secret(asker.key)) return std::unexpected(Error(error::ChatGptSignIn{}));
  auto url = net::Url::parse(asker.url);
  if (!url) return std::unexpected(Error(error::Network{url.error()}));
  const auto stopped_with = [](std::string streamed) { return Outcome{std::nullopt, std::move(streamed), true}; };

  for (std::uint32_t attempt = 1;; ++attempt) {
    net::Request request(*url, net::Method::Post);
    request.headers = {{"authorization", "Bearer " + asker.key, true},
                       {"content-type", "application/json"},
                       {"accept", "text/event-stream"}};
    request.body = service_json::dump(build(dropped));
    request.between_reads = asker.clock.of(kStallSeconds);

    // The buffer and the reader belong together and start afresh with each attempt, since the
    // reader's offsets count from the start of this body.
    std::string raw;
    TextReader reader(on_text);
    bool any_piece = false;
    bool stop_seen = false;
    const auto started = std::chrono::steady_clock::now();
    auto exchanged = stream(
        asker.client, request,
        [&](const net::Response& head, std::string_view piece) -> std::expected<Take, Error> {
          any_piece = true;
          // An error response is collected for Failure::from_body but never shown as answer text.
          const bool streamed = success(head.status);
          if (streamed && pool::stopped(stop)) {
            stop_seen = true;
            return Take::Enough;
          }
          if (raw.size() + piece.size() > kBodyLimit) return std::unexpected(Error(error::Api{std::string(kTooLong)}));
          raw.append(piece);
          if (streamed) reader.read(raw);
          return Take::More;
        },
        stop);
    if (!exchanged) {
      const Error& failure = exchanged.error();
      // The length error raised in the callback arrives here and ends the request at once, without
      // another attempt.
      if (failure.is<error::Api>()) return std::unexpected(failure);
      switch (time_out(failure, asker, std::chrono::steady_clock::now() - started)) {
        case TimeOut::Stall: return std::unexpected(Error(error::Api{std::string(kStalled)}));
        case TimeOut::Whole: return std::unexpected(failure);
        case TimeOut::No: break;
      }
      // No answer at all is never sent again; an answer cut while it was read is.
      if (!any_piece || attempt >= kMostAttempts) return std::unexpected(failure);
      if (!pause(asker.clock, std::uint64_t{1} << attempt, stop)) return stopped_with({});
      continue;
    }
    if (exchanged->ended == Ended::Stopped || stop_seen) return stopped_with(reader.text());

    const int status = exchanged->head.status;
    Failure failure;
    if (success(status)) {
      std::string mended;
      if (!text::is_valid_utf8(raw)) mended = pemrik_core::unicode::valid_utf8(raw);
      auto final = final_response(mended.empty() ? std::string_view(raw) : std::string_view(mended));
      if (auto* response = std::get_if<json>(&final)) return Outcome{std::move(*response), reader.text(), false};
      failure = std::get<Failure>(std::move(final));
    } else {
      failure = Failure::from_body(static_cast<std::uint16_t>(status), raw);
    }

    // Tries again without the refused option, with no pause. This ends because an option can be
    // added only once and option_for knows four. The attempt still counts: a refusal first and a
    // 503 second make the next pause 4, not 2.
    if (failure.code == wire::kUnsupportedCapability) {
      if (auto option = option_for(failure.param); option && !dropped.contains(*option)) {
        dropped.insert(*option);
        continue;
      }
    }
    if (!temporary(failure)) return std::unexpected(failure.into_error(false));
    if (attempt >= kMostAttempts) return std::unexpected(failure.into_error(true));
    if (!pause(asker.clock, std::uint64_t{1} << attempt, stop)) return stopped_with({});
  }
}

// Takes input by value because it grows with each step: the model's items, then the tool results.
// Needs a key that is not blank and access to the chosen vaults before anything is sent.
Result<Reply> reply(json input, const Asker& asker, const pemrik_core::Drive& drive, const AskOptions& options,
                    const conversation::EventSink& on_event, const std::atomic<bool>& stop) {
  if (text::trim(asker.key).empty()) return std::unexpected(Error(error::ChatGptSignIn{}));
  auto access = scoped_access(drive, options.vaults);
  if (!access) return std::unexpected(std::move(access.error()));

  std::vector<conversation::Part> parts;
  std::vector<std::string> run_list;
  Dropped dropped;
  const bool allow_changes = options.allow_changes.has_value();
  const auto on_text = [&](std::string_view piece) { on_event(conversation::Delta{piece}); };
  const auto stopped_with = [&](std::vector<conversation::Part> kept) {
    return stopped_reply(std::move(kept), options.model, shown_name(options, options.model), "chatgpt");
  };

  for (std::uint32_t step = 0;; ++step) {
    // With max_steps at 2, steps 0 and 1 may run tools and step 2 must answer without them, so at
    // most three steps are made.
    const bool last = step >= options.max_steps;
    if (pool::stopped(stop)) return stopped_with(std::move(parts));
    const BodyBuilder build = [&](const Dropped& refused) {
      return request_body(options.model, input, last, refused, true, allow_changes);
    };
    auto sent = send(asker, build, dropped, stop, on_text);
    if (!sent) return std::unexpected(std::move(sent.error()));
    if (sent->stopped) {
      if (!sent->text.empty()) parts.push_back(TextPart{sent->text});
      return stopped_with(std::move(parts));
    }
    const json& response = *sent->response;
    const json* named = member(response, "model");
    const std::string model = named && named->is_string() ? named->get<std::string>() : options.model;
    const json* listed = member(response, "output");
    const json output = listed && listed->is_array() ? *listed : json::array();
    // Points into output, which must stay unchanged until the calls below have run.
    std::vector<const json*> calls;
    for (const auto& item : output)
      if (string_at(item, "type") == "function_call") calls.push_back(&item);
    const bool incomplete = string_at(response, "status") == "incomplete";
    const std::string turn_text = message_text(output, true);

    // Calls in an incomplete answer are not run, as their arguments may be cut off.
    if (!calls.empty() && !incomplete && !last) {
      if (!turn_text.empty()) parts.push_back(TextPart{turn_text});
      // The model's own items go back before any result, so each function_call_output follows the
      // call whose call_id it repeats.
      for (const auto& item : output)
        if (auto echo = echoable(item)) input.push_back(std::move(*echo));
      for (const json* call : calls) {
        const std::string name = string_at(*call, "name");
        const std::string id = string_at(*call, "call_id");
        json args = json::object();
        // Arguments that are missing or do not parse leave an empty object, and the tool is still
        // run, so the call gets its result.
        if (const json* given = member(*call, "arguments"); given && given->is_string())
          if (auto parsed = service_json::parse(given->get_ref<const std::string&>())) args = std::move(*parsed);
        const ToolOutcome outcome =
            actions::is_action(name)
                ? actions::run_step(id, name, on_event, options.allow_changes, drive, *access, args, stop, run_list)
                : run_step(id, name, args, drive, *access, on_event, run_list, stop);
        // Only the model sees the "Error: " prefix; the part kept for the reply has the plain text
        // and a separate error flag.
        input.push_back({{"type", "function_call_output"},
                         {"call_id", id},
                         {"output", outcome.error ? "Error: " + outcome.text : outcome.text}});
        parts.push_back(ToolPart{id, name, service_json::dump(args), outcome.text, outcome.error, describe(name, args)});
      }
      continue;
    }

    std::optional<std::string> note;
    // Calls left over in a complete answer can only come from the last step, where they are no
    // longer run.
    if (incomplete) note = std::string(kCutShort);
    else if (!calls.empty()) note = std::string(kStoppedSearching);
    return finish(drive, *access, std::move(parts), turn_text, run_list, shown_name(options, model), model, "chatgpt",
                  std::move(note));
  }
}

// Leaves out reasoning and its encrypted content from the first request. It cannot be stopped and
// streams to nobody, but send's attempts and pauses apply as usual. A response without output
// gives an empty string, not an error.
Result<std::string> short_answer(const Asker& asker, std::string_view model, json input) {
  Dropped dropped{"reasoning", "include"};
  const std::atomic<bool> never{false};
  const BodyBuilder build = [&](const Dropped& refused) {
    return request_body(model, input, false, refused, false, false);
  };
  auto sent = send(asker, build, dropped, never, {});
  if (!sent) return std::unexpected(std::move(sent.error()));
  const json* output = sent->response ? member(*sent->response, "output") : nullptr;
  return output ? message_text(*output, false) : std::string();
}

}  // namespace pemrik_ask::chatgpt
