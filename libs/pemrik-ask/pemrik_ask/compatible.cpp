/*
 * Gets an answer from a chat-completions service over a streamed HTTP request. `reply` keeps the
 * history and loops: `request` builds the body, `send` posts it and feeds the stream to
 * `Response::consume`, and the tool calls gathered there are run and their results added to the
 * history for the next round. The loop ends with the first response whose calls aren't run. A stop
 * is looked for before sending, while reading and before each tool call, and it yields the parts
 * gathered so far instead of an error.
 */
#include "pemrik_ask/compatible.hpp"

#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/anthropic.hpp"
#include "pemrik_ask/events.hpp"
#include "pemrik_ask/pool.hpp"
#include "pemrik_ask/runner.hpp"
#include "pemrik_ask/service_json.hpp"
#include "pemrik_ask/tool_definitions.hpp"
#include "pemrik_ask/transport.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/net/http.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace pemrik_ask::compatible {
namespace {

using nlohmann::json;
namespace net = pemrik_core::net;
namespace text = pemrik_core::unicode;
using conversation::Reply;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;
using service_json::count;
using service_json::count_at;
using service_json::member;

// 8 × 1,048,576 = 8,388,608. Without a ceiling, an event that never ends would grow the buffer for
// as long as the service keeps sending.
constexpr std::size_t kPendingLimit = std::size_t{8} << 20;

constexpr std::string_view kStreamCut = "the answer stopped part-way \u2014 please try again";
constexpr std::string_view kKeyRefused = "the service didn't accept your API key \u2014 check it in Settings";
constexpr std::string_view kInvalidCall = "the service sent an invalid tool call";
constexpr std::string_view kStoppedSearching = "It stopped searching before finishing.";
constexpr std::string_view kWithoutDrive =
    "This model cannot search your drive. It answered using the conversation and general knowledge.";

Error api(std::string_view sentence) { return Error(error::Api{std::string(sentence)}); }

// Appends instead of assigning because the stream delivers these strings in pieces; a missing or
// non-string member adds nothing.
void append_string(std::string& to, const json& object, const char* key) {
  if (const json* value = member(object, key); value && value->is_string()) to += value->get_ref<const std::string&>();
}

// Whether the event holds a "data:" line that is the end marker.
bool done_marker(std::string_view event) {
  // `<=` with `end + 1` also covers a last line without a line feed: for the 12 bytes "data:
  // [DONE]" `end` is 12, the next `start` is 13 and the loop is over.
  for (std::size_t start = 0; start <= event.size();) {
    std::size_t end = event.find('\n', start);
    if (end == std::string_view::npos) end = event.size();
    const std::string_view line = event.substr(start, end - start);
    if (line.starts_with("data:") && text::trim(line.substr(5)) == "[DONE]") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// `arguments` stays the text the service sent, so the history repeats it unchanged.
json Call::json() const {
  return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

// The end marker is looked for first because "[DONE]" isn't JSON and would fail the parse below.
// Events without data and JSON values that aren't objects are passed over, while data that doesn't
// parse ends the answer with an error.
Result<bool> Response::consume(std::string_view event, const TextSink& on_text) {
  if (done_marker(event)) {
    // A marker before any finish reason means that the answer broke off.
    if (finish_reason.empty()) return std::unexpected(api(kStreamCut));
    return true;
  }
  const auto data = events::event_data(event);
  if (!data) return false;
  auto parsed = service_json::parse(*data);
  if (!parsed) return std::unexpected(api("the service sent an unreadable answer"));
  const nlohmann::json& chunk = *parsed;
  if (!chunk.is_object()) return false;
  if (chunk.contains("error")) return std::unexpected(api("the service couldn't finish the answer \u2014 please try again"));
  // Read before the choices, because the usage can come in a chunk whose list of choices is empty.
  if (const auto* usage = member(chunk, "usage"); usage && usage->is_object())
    add_usage(count_at(*usage, "prompt_tokens"), count_at(*usage, "completion_tokens"));
  const auto* choices = member(chunk, "choices");
  if (!choices || !choices->is_array()) return false;
  for (const auto& choice : *choices) {
    // Only the first choice is read; a choice whose index isn't a count counts as the first.
    if (const auto* index = member(choice, "index"); index && count(*index).value_or(0) != 0) continue;
    if (const auto* delta = member(choice, "delta")) {
      if (const auto* content = member(*delta, "content"); content && content->is_string()) {
        const auto& piece = content->get_ref<const std::string&>();
        text += piece;
        // The sink may be empty, as `short_answer` passes it; the text is gathered either way.
        if (on_text) on_text(piece);
      }
      if (const auto* fragments = member(*delta, "tool_calls"); fragments && fragments->is_array()) {
        for (const auto& fragment : *fragments) {
          const auto* at = member(fragment, "index");
          const auto position = at ? count(*at) : std::nullopt;
          // Without an index a fragment can't be matched to its call, so the whole answer fails
          // instead of mixing two calls.
          if (!position) return std::unexpected(api(kInvalidCall));
          // The first fragment with an index creates the call and later ones add to it: {"q": and
          // then "tax"} under index 0 end as one call with {"q":"tax"}. The map's order makes the
          // calls run by index, even when their fragments arrive interleaved.
          Call& call = calls[*position];
          append_string(call.id, fragment, "id");
          if (const auto* function = member(fragment, "function")) {
            append_string(call.name, *function, "name");
            append_string(call.arguments, *function, "arguments");
          }
        }
      }
    }
    // Chunks with a null reason leave the field alone, so it stays empty until the service names
    // one. `send` and the marker check above rely on that to tell a finished answer from a cut
    // one.
    if (const auto* reason = member(choice, "finish_reason"); reason && reason->is_string())
      finish_reason = reason->get<std::string>();
  }
  return false;
}

// `last` and `allow_changes` matter only with `tools`. In the last round the tools stay in the
// body, since the history refers to them, but "tool_choice" forbids new calls so that the model
// has to answer in text.
json request(std::string_view model, json messages, bool tools, bool last, bool allow_changes) {
  json body = json::object();
  body["model"] = model;
  body["messages"] = std::move(messages);
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  if (tools) {
    json functions = json::array();
    for (const auto& definition : tool_definitions(allow_changes)) {
      // A member that the definition lacks is sent as null.
      const auto field = [&](const char* key) {
        const auto* value = member(definition, key);
        return value ? *value : json(nullptr);
      };
      functions.push_back({{"type", "function"},
                           {"function",
                            {{"name", field("name")},
                             {"description", field("description")},
                             {"parameters", field("input_schema")}}}});
    }
    body["tools"] = std::move(functions);
    if (last) body["tool_choice"] = "none";
  }
  return body;
}

// A stop isn't an error: the result then has `stopped` set and holds whatever was folded until
// then. Without a stop, a returned response has a finish reason.
Result<Sent> send(const Asker& asker, const json& body, const std::atomic<bool>& stop, const TextSink& on_text) {
  Sent sent;
  if (pool::stopped(stop)) {
    sent.stopped = true;
    return sent;
  }
  // A key with a line break or another control character would not travel whole.
  if (!sendable_secret(asker.key)) return std::unexpected(api(kKeyRefused));
  auto url = net::Url::parse(asker.url);
  if (!url) return std::unexpected(Error(error::Network{url.error()}));
  net::Request request(*url, net::Method::Post);
  request.headers = {{"content-type", "application/json"}, {"accept", "text/event-stream"}};
  // With an empty key the header is left out altogether, as for a service on this computer.
  if (!asker.key.empty()) request.headers.push_back({"authorization", "Bearer " + asker.key, true});
  request.body = service_json::dump(body);

  events::Buffer pending;
  bool complete = false;
  // The callback steers the exchange: More reads on, Enough ends it early without an error, and an
  // error becomes the result of `stream`. It writes to the locals above, which are judged after
  // the call.
  auto exchanged = stream(
      asker.client, request,
      [&](const net::Response& head, std::string_view piece) -> std::expected<Take, Error> {
        // The body of a refusal is not read.
        if (!success(head.status)) return Take::Enough;
        if (pool::stopped(stop)) {
          sent.stopped = true;
          return Take::Enough;
        }
        // Pieces don't follow event borders: one may hold half an event or several, so the buffer
        // keeps the rest and the loop takes out each event that is whole.
        pending.append(piece);
        // Measured before the loop takes events out, so whole events waiting in the buffer count
        // as well.
        if (pending.pending() > kPendingLimit) return std::unexpected(api("the service sent too much data in one event"));
        while (auto event = pending.next()) {
          // One piece can hold many events, so the stop is looked for again before each.
          if (pool::stopped(stop)) {
            sent.stopped = true;
            return Take::Enough;
          }
          auto consumed = sent.response.consume(*event, on_text);
          if (!consumed) return std::unexpected(std::move(consumed.error()));
          if (*consumed) {
            complete = true;
            return Take::Enough;
          }
        }
        return Take::More;
      },
      stop);
  if (!exchanged) return std::unexpected(std::move(exchanged.error()));
  // The callback can notice a stop only when it is called; one that ended the exchange elsewhere
  // shows up here.
  if (exchanged->ended == Ended::Stopped) sent.stopped = true;
  // A stop comes before the status checks, so a stopped request isn't reported as refused or busy.
  if (sent.stopped || complete) return sent;
  const int status = exchanged->head.status;
  if (status == 401 || status == 403) return std::unexpected(api(kKeyRefused));
  if (status == 429 || (status >= 500 && status <= 599)) return std::unexpected(Error(error::Busy{}));
  if (!success(status))
    return std::unexpected(Error(error::Api{fmt::format(
        "the service couldn't answer (HTTP {}) \u2014 check the model and address in Settings", status)}));
  // Some services close the stream without the end marker; a finish reason is enough to accept the
  // answer then.
  if (sent.response.finish_reason.empty()) return std::unexpected(api(kStreamCut));
  return sent;
}

Result<Reply> reply(const std::vector<conversation::Turn>& turns, const Asker& asker, const pemrik_core::Drive& drive,
                    const AskOptions& options, const conversation::EventSink& on_event,
                    const std::atomic<bool>& stop) {
  // Without a known model, tools are assumed to work.
  const bool tools = !asker.model || asker.model->tools;
  // Set exactly when `tools` is true; each `*access` below sits on a path that needs `tools`.
  std::optional<pemrik_core::Access> access;
  if (tools) {
    auto scoped = scoped_access(drive, options.vaults);
    if (!scoped) return std::unexpected(std::move(scoped.error()));
    access = std::move(*scoped);
  }
  json messages = conversation::chat_messages(turns, tools);
  std::vector<conversation::Part> parts;
  std::vector<std::string> run_list;
  const bool allow_changes = options.allow_changes.has_value();
  const auto on_text = [&](std::string_view piece) { on_event(conversation::Delta{piece}); };
  const auto stopped_with = [&](std::vector<conversation::Part> kept) {
    return stopped_reply(std::move(kept), options.model, anthropic::model_name(options.model), "compatible");
  };

  // At most `max_steps` + 1 requests are made. With 2, steps 0 and 1 may run tools and step 2 is
  // the last; with 0, the first request already is. `run` is false in the last step, so the loop
  // always ends.
  for (std::uint32_t step = 0;; ++step) {
    const bool last = step >= options.max_steps;
    // The history moves into the body and back, so a long chat is not copied on every step.
    json body = request(options.model, std::move(messages), tools, last, allow_changes);
    auto sent = send(asker, body, stop, on_text);
    messages = std::move(body["messages"]);
    if (!sent) return std::unexpected(std::move(sent.error()));
    Response& response = sent->response;
    if (sent->stopped) {
      // Text that arrived before the stop is kept, but gathered calls are left out because their
      // arguments may be incomplete.
      if (!response.text.empty()) parts.push_back(TextPart{response.text});
      return stopped_with(std::move(parts));
    }
    std::optional<std::string> note;
    if (response.finish_reason == "content_filter") note = "The service declined part of the answer.";
    else if (response.finish_reason == "length") note = "The answer was cut short.";

    // Calls run only when the service itself ended with "tool_calls". After "length", for example,
    // the arguments may be cut, so nothing runs and the note about stopped searching replaces the
    // one about the cut answer.
    const bool run = !response.calls.empty() && tools && !last && response.finish_reason == "tool_calls";
    if (!response.calls.empty() && !run) note = std::string(kStoppedSearching);
    if (run) {
      // All calls are parsed and checked before the first one runs, so a bad second call can't
      // fail the answer after the first has already changed something. The pointers lead into
      // `response.calls`, which must not change until the loops below are done.
      std::vector<std::pair<const Call*, json>> calls;
      for (const auto& [index, call] : response.calls) {
        auto args = service_json::parse(call.arguments);
        if (!args) return std::unexpected(api("the service sent an incomplete tool call \u2014 please try again"));
        if (!args->is_object() || call.id.empty() || call.name.empty())
          return std::unexpected(api("the service sent an invalid tool call \u2014 please try again"));
        calls.emplace_back(&call, std::move(*args));
      }
      json listed = json::array();
      for (const auto& [call, args] : calls) listed.push_back(call->json());
      // The protocol wants the message that lists the calls ahead of the "tool" messages that
      // answer them.
      messages.push_back({{"role", "assistant"}, {"content", response.text}, {"tool_calls", std::move(listed)}});
      if (!response.text.empty()) parts.push_back(TextPart{response.text});
      for (const auto& [call, args] : calls) {
        if (pool::stopped(stop)) return stopped_with(std::move(parts));
        const ToolOutcome outcome = actions::is_action(call->name)
                                        ? actions::run_step(call->id, call->name, on_event, options.allow_changes, drive,
                                                            *access, args, stop, run_list)
                                        : run_step(call->id, call->name, args, drive, *access, on_event, run_list, stop);
        // A "tool" message has no error field, so the text says it. The part below keeps the plain
        // text and the flag, and `chat_messages` adds the same prefix when a later question
        // rebuilds the history.
        messages.push_back({{"role", "tool"},
                            {"tool_call_id", call->id},
                            {"content", outcome.error ? "Error: " + outcome.text : outcome.text}});
        parts.push_back(
            ToolPart{call->id, call->name, service_json::dump(args), outcome.text, outcome.error, describe(call->name, args)});
      }
      continue;
    }

    const std::string shown = options.model_name.empty() ? options.model : options.model_name;
    if (tools)
      return finish(drive, *access, std::move(parts), response.text, run_list, shown, options.model, "compatible",
                    std::move(note));
    // There is no tool work to show on this path, so an empty text would leave nothing at all.
    if (response.text.empty()) return std::unexpected(api("the reply was empty \u2014 please ask again"));
    parts.push_back(TextPart{response.text});
    Reply answered;
    answered.parts = std::move(parts);
    answered.model = options.model;
    answered.model_name = shown;
    answered.provider = "compatible";
    answered.note = note ? fmt::format("{} {}", kWithoutDrive, *note) : std::string(kWithoutDrive);
    return answered;
  }
}

// Nothing can set `never`, so this request isn't stopped from here. The text is returned as it
// came and may be empty.
Result<std::string> short_answer(const Asker& asker, std::string_view model, json messages) {
  const std::atomic<bool> never{false};
  auto sent = send(asker, request(model, std::move(messages), false, false, false), never, {});
  if (!sent) return std::unexpected(std::move(sent.error()));
  return std::move(sent->response.text);
}

}  // namespace pemrik_ask::compatible
