/*
 * Runs an answer against Anthropic's Messages API: asks, folds the streamed events into one
 * message, runs the tools it calls and asks again until there is a final text. reply is the loop
 * over steps; each step builds a body, passes it to send, and adds the assistant turn and any tool
 * results to the messages for the next one. send does one step's exchange with its retries and
 * feeds a fresh Stream per request, which passes text on as it comes and rebuilds the content
 * blocks. The stop flag is looked at between steps and while events arrive.
 */
#include "pemrik_ask/anthropic.hpp"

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
#include <limits>
#include <map>
#include <vector>

namespace pemrik_ask::anthropic {
namespace {

using json = nlohmann::json;
namespace net = pemrik_core::net;
namespace text = pemrik_core::unicode;
using conversation::Reply;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;
using service_json::count;
using service_json::count_at;
using service_json::first_characters;
using service_json::member;
using service_json::string_at;

constexpr std::size_t kPendingLimit = std::size_t{8} << 20;   // unprocessed stream bytes
constexpr std::size_t kWholeLimit = std::size_t{64} << 20;    // an answer that isn't a stream
constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20; // an error answer's body, read for its detail
constexpr std::size_t kMostBlocks = 10'000;                   // content blocks of one message
// Counts the first request too, so a step is tried again at most three times.
constexpr std::uint32_t kMostRequests = 4;
constexpr std::uint64_t kLongestPause = 30;
constexpr std::size_t kDetailCharacters = 300;

constexpr std::string_view kCutShort = "The answer was cut short.";
constexpr std::string_view kStoppedSearching = "Claude stopped searching before finishing.";
constexpr std::string_view kDeclined = "Claude declined to answer this one.";
constexpr std::string_view kStreamCut = "the answer stopped part-way \u2014 please ask again";
constexpr std::string_view kTooMuch = "the service sent too much data in one event";

bool event_stream(const net::Response& head) {
  auto type = head.headers.get("content-type");
  return type && type->size() >= 17 && type->starts_with("text/event-stream");
}

}  // namespace

std::string model_name(std::string_view id) {
  for (const auto& [model, name] : wire::kClaudeModels)
    if (model == id) return std::string(name);
  return std::string(id);
}

// messages is moved in, not copied, and reply takes it back out of the body after sending.
json request_body(std::string_view model, json messages, bool last, bool allow_changes) {
  json body = json::object();
  body["model"] = model;
  body["max_tokens"] = wire::kMaxTokens;
  body["system"] = kSystemText;
  body["tools"] = tool_definitions(allow_changes);
  body["messages"] = std::move(messages);
  body["cache_control"] = {{"type", "ephemeral"}};
  body["stream"] = true;
  // Tools stay listed on the last step and only their use is switched off, so the model has to
  // close with text while earlier calls in the history still have their definitions.
  if (last) body["tool_choice"] = {{"type", "none"}};
  if (std::ranges::any_of(wire::kEffortFamilies, [&](std::string_view family) { return model.starts_with(family); })) {
    body["output_config"] = {{"effort", wire::kAnswerEffort}};
    if (!model.starts_with(wire::kNoFallbackFamily)) body["fallbacks"] = wire::kFallbacks;
  }
  return body;
}

// Reads whole seconds with one optional plus sign. The date form of the header, fractions and an
// empty value give nothing, and send then falls back to its own waits.
std::optional<std::uint64_t> retry_after(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Asks whether seconds * 10 + digit would pass the largest value before computing it, since
    // unsigned arithmetic would wrap to a small wait.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

std::string error_message(int status, std::string_view body) {
  // Repaired first because send may have cut the body in the middle of a character. A body that is
  // no JSON, or has no error.message, is itself the detail.
  const std::string whole = pemrik_core::unicode::valid_utf8(body);
  std::string message = whole;
  if (auto parsed = service_json::parse(whole)) {
    if (const json* error = member(*parsed, "error"))
      if (const json* text = member(*error, "message"); text && text->is_string()) message = text->get<std::string>();
  }
  return fmt::format("{}: {}", net::status_text(status), first_characters(message, kDetailCharacters));
}

// partial holds tool input text by block index until the block's stop event, and the block's own
// input is filled in only then. input and output are token counts; finished is set by message_stop
// alone.
struct Stream::State {
  TextSink on_text;
  json message = json::object();
  std::vector<json> blocks;
  std::map<std::size_t, std::string> partial;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool finished = false;
};

Stream::Stream(TextSink on_text) : state_(std::make_unique<State>()) { state_->on_text = std::move(on_text); }
Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;

Result<void> Stream::event(std::string_view data) {
  auto parsed = service_json::parse(data);
  // Data that is no JSON object is passed over as success, as is an unknown event type further
  // down, so one odd event does not end the answer.
  if (!parsed || !parsed->is_object()) return {};
  const json& event = *parsed;
  State& s = *state_;
  const json* index_value = member(event, "index");
  // A missing or unreadable index counts as 0. A huge one is held to the range of size_t, so the
  // checks below see a large number and not a wrapped one.
  const std::size_t index = index_value ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                              count(*index_value).value_or(0), std::numeric_limits<std::size_t>::max()))
                                        : 0;
  const std::string type = string_at(event, "type");

  if (type == "message_start") {
    const json* message = member(event, "message");
    s.message = message && message->is_object() ? *message : json::object();
    const json* usage = member(s.message, "usage");
    // Cached input is reported apart from the rest, so the three are added: 20 plain, 1000 written
    // to the cache and 3000 read from it make 4020.
    s.input = usage ? count_at(*usage, "input_tokens") + count_at(*usage, "cache_creation_input_tokens") +
                          count_at(*usage, "cache_read_input_tokens")
                    : 0;
  } else if (type == "content_block_start") {
    // An index far past the blocks read would make room for millions of empty ones.
    if (index >= kMostBlocks) return {};
    const json* block = member(event, "content_block");
    // Skipped positions become empty objects, so a block keeps the index the service gave it and
    // later deltas can find it.
    if (index >= s.blocks.size()) s.blocks.resize(index + 1, json::object());
    s.blocks[index] = block ? *block : json::object();
  } else if (type == "content_block_delta") {
    const json* delta = member(event, "delta");
    if (index >= s.blocks.size() || !delta) return {};
    json& block = s.blocks[index];
    const std::string kind = string_at(*delta, "type");
    const auto append = [&](const char* key, const char* from) {
      if (!block.is_object()) return;
      const json* old = member(block, key);
      std::string joined = old && old->is_string() ? old->get<std::string>() : std::string();
      joined += string_at(*delta, from);
      block[key] = std::move(joined);
    };
    if (kind == "text_delta") {
      if (!block.is_object()) return {};
      const std::string piece = string_at(*delta, "text");
      if (s.on_text) s.on_text(piece);
      append("text", "text");
    } else if (kind == "thinking_delta") {
      append("thinking", "thinking");
    } else if (kind == "signature_delta") {
      append("signature", "signature");
    } else if (kind == "input_json_delta") {
      // A piece such as {"path": is no JSON by itself, so pieces are gathered and parsed once the
      // block stops.
      s.partial[index] += string_at(*delta, "partial_json");
    }
  } else if (type == "content_block_stop") {
    auto at = s.partial.find(index);
    if (at == s.partial.end()) return {};
    const std::string input = std::move(at->second);
    s.partial.erase(at);
    if (index >= s.blocks.size() || !s.blocks[index].is_object()) return {};
    std::optional<json> value;
    // Empty or unreadable input becomes an empty object, so the call still has an input to hand to
    // the tool.
    if (!text::trim(input).empty()) value = service_json::parse(input);
    s.blocks[index]["input"] = value ? std::move(*value) : json::object();
  } else if (type == "message_delta") {
    if (const json* delta = member(event, "delta"))
      if (const json* reason = member(*delta, "stop_reason")) s.message["stop_reason"] = *reason;
    // Counts are running totals for the message, not additions, so the larger one is kept: 10 then
    // 45 gives 45, not 55.
    if (const json* usage = member(event, "usage"))
      if (const json* tokens = member(*usage, "output_tokens"))
        if (auto n = count(*tokens)) s.output = std::max(s.output, *n);
  } else if (type == "message_stop") {
    s.finished = true;
  } else if (type == "error") {
    const json* error = member(event, "error");
    // An overload reported inside a stream gets the same error as a repeated 529 status, but send
    // does not try again: text may already have been shown.
    if (error && string_at(*error, "type") == "overloaded_error") return std::unexpected(Error(error::Busy{}));
    const json* message = error ? member(*error, "message") : nullptr;
    return std::unexpected(
        Error(error::Api{message && message->is_string() ? message->get<std::string>() : "the answer failed"}));
  }
  return {};
}

json Stream::message() const {
  json message = state_->message;
  message["content"] = json(state_->blocks);
  return message;
}

bool Stream::finished() const { return state_->finished; }
std::uint64_t Stream::input_tokens() const { return state_->input; }
std::uint64_t Stream::output_tokens() const { return state_->output; }

Result<Sent> send(const Asker& asker, const json& body, const std::atomic<bool>& stop, const TextSink& on_text) {
  // A key with a line break or another control character would not travel whole.
  if (!sendable_secret(asker.key)) return std::unexpected(Error(error::BadApiKey{}));
  auto url = net::Url::parse(asker.url);
  if (!url) return std::unexpected(Error(error::Network{url.error()}));
  const std::string payload = service_json::dump(body);
  const auto stopped_here = [] { return Sent{json{{"content", json::array()}}, true}; };

  for (std::uint32_t requests = 1;; ++requests) {
    net::Request request(*url, net::Method::Post);
    request.headers = {{"x-api-key", asker.key, true},
                       {"anthropic-version", std::string(wire::kAnthropicVersion)},
                       {"content-type", "application/json"},
                       {"anthropic-beta", std::string(wire::kAnthropicBeta)}};
    request.body = payload;

    enum class Mode { Unknown, Events, Whole, Failed };
    Mode mode = Mode::Unknown;
    // Each request starts with an empty stream and buffer. Text reaches on_text only after a
    // success status, and only failure statuses lead to another request, so a retry never shows a
    // piece twice.
    Stream stream(on_text);
    events::Buffer pending;
    std::string data;
    std::string collected;
    bool stop_seen = false;
    auto exchanged = pemrik_ask::stream(
        asker.client, request,
        [&](const net::Response& head, std::string_view piece) -> std::expected<Take, Error> {
          // Chosen from the first piece and kept. With no piece at all it stays Unknown, and a
          // success status then leads to parsing the empty collected text as a whole answer.
          if (mode == Mode::Unknown)
            mode = !success(head.status) ? Mode::Failed : event_stream(head) ? Mode::Events : Mode::Whole;
          if (mode == Mode::Failed) {
            // Takes what room is left; the inner min keeps the subtraction from wrapping. A cut
            // error body still serves for a message, so Enough ends the read without failing.
            collected.append(piece.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, collected.size())));
            return collected.size() >= kErrorBodyLimit ? Take::Enough : Take::More;
          }
          if (mode == Mode::Whole) {
            if (collected.size() + piece.size() > kWholeLimit)
              return std::unexpected(Error(error::Network{pemrik_core::Error(pemrik_core::error::Network{
                  pemrik_core::error::NetworkFailure::TooLarge, url->host_and_port(), {}})}));
            collected.append(piece);
            return Take::More;
          }
          if (pool::stopped(stop)) {
            // The read ends here with Enough, so this flag tells the code below that it was the
            // user's stop and not the end of the answer.
            stop_seen = true;
            return Take::Enough;
          }
          pending.append(piece);
          // Checked before the loop takes out finished events, so an event that never ends can't
          // grow without bound.
          if (pending.pending() > kPendingLimit) return std::unexpected(Error(error::Api{std::string(kTooMuch)}));
          while (pending.next()) {
            const auto value = pending.data(data);
            if (!value) continue;
            if (auto folded = stream.event(*value); !folded) return std::unexpected(std::move(folded.error()));
          }
          return Take::More;
        },
        stop);
    if (!exchanged) return std::unexpected(std::move(exchanged.error()));
    if (exchanged->ended == Ended::Stopped || stop_seen) {
      add_usage(stream.input_tokens(), stream.output_tokens());
      return Sent{stream.message(), true};
    }
    const int status = exchanged->head.status;
    if (success(status)) {
      if (mode == Mode::Events) {
        // A stream that ends without message_stop was cut off, and its partial text is not passed
        // on as a complete answer.
        if (!stream.finished()) return std::unexpected(Error(error::Api{std::string(kStreamCut)}));
        add_usage(stream.input_tokens(), stream.output_tokens());
        return Sent{stream.message(), false};
      }
      auto whole = service_json::parse(collected);
      if (!whole) return std::unexpected(Error(error::Api{"the service sent an unreadable answer"}));
      return Sent{std::move(*whole), false};
    }

    const auto seconds = retry_after(exchanged->head.headers.get("retry-after"));
    const std::string detail = error_message(status, collected);
    const bool again = requests < kMostRequests;
    // 429 and the 5xx statuses fall out of this chain to the pause below while requests are left;
    // any other failure returns at once.
    if (status == 429) {
      if (!again) return std::unexpected(Error(error::Busy{}));
    } else if (status == 401) {
      return std::unexpected(Error(error::BadApiKey{}));
    } else if (status == 403) {
      return std::unexpected(Error(error::Api{fmt::format("your API key isn't allowed to do this ({})", detail)}));
    } else if (status >= 500 && status <= 599) {
      if (!again) {
        if (status == 529) return std::unexpected(Error(error::Busy{}));
        return std::unexpected(Error(error::Api{detail}));
      }
    } else {
      return std::unexpected(Error(error::Api{detail}));
    }
    // Without the header the waits double: 2, 4 and 8 seconds after the first three requests. With
    // "retry-after: 120" the wait is 30.
    const std::uint64_t wait = std::min(seconds.value_or(std::uint64_t{1} << requests), kLongestPause);
    if (!pause(asker.clock, wait, stop)) return stopped_here();
  }
}

Result<Reply> reply(const Asker& asker, const pemrik_core::Drive& drive, const AskOptions& options, json messages,
                    const conversation::EventSink& on_event, const std::atomic<bool>& stop) {
  if (text::trim(asker.key).empty()) return std::unexpected(Error(error::NoApiKey{}));
  auto access = scoped_access(drive, options.vaults);
  if (!access) return std::unexpected(std::move(access.error()));

  std::vector<conversation::Part> parts;
  std::vector<std::string> run_list;
  std::string model = options.model;
  const bool allow_changes = options.allow_changes.has_value();
  const auto on_text = [&](std::string_view piece) { on_event(conversation::Delta{piece}); };
  const auto stopped_with = [&](std::vector<conversation::Part> kept) {
    return stopped_reply(std::move(kept), model, model_name(model), "anthropic");
  };

  for (std::uint32_t step = 0;; ++step) {
    // With max_steps 12, steps 0 to 11 may call tools and step 12 is sent with tools off, so send
    // runs at most 13 times. With 0 the first step is already the last.
    const bool last = step >= options.max_steps;
    if (pool::stopped(stop)) return stopped_with(std::move(parts));
    // The history moves into the body and back, so a long chat is not copied on every step.
    json body = request_body(options.model, std::move(messages), last, allow_changes);
    auto sent = send(asker, body, stop, on_text);
    // Has to come before the next request_body call, or the chat would be sent without its
    // history.
    messages = std::move(body["messages"]);
    if (!sent) return std::unexpected(std::move(sent.error()));
    const json& message = sent->message;
    if (const json* named = member(message, "model"); named && named->is_string()) model = named->get<std::string>();
    else model = options.model;
    const std::string stop_reason = string_at(message, "stop_reason");
    const json* listed = member(message, "content");
    // A copy that lives to the end of the step: calls points into it, so it must not change while
    // they are used.
    const json content = listed && listed->is_array() ? *listed : json::array();
    std::string turn_text;
    for (const auto& block : content)
      if (string_at(block, "type") == "text")
        if (const json* piece = member(block, "text"); piece && piece->is_string()) turn_text += piece->get<std::string>();

    if (sent->stopped) {
      if (!turn_text.empty()) parts.push_back(TextPart{turn_text});
      return stopped_with(std::move(parts));
    }
    // A refusal skips finish, so it carries no sources. The text of this step is replaced by the
    // fixed sentence, and the parts of earlier steps stay.
    if (stop_reason == "refusal") {
      parts.push_back(TextPart{std::string(kDeclined)});
      Reply declined;
      declined.parts = std::move(parts);
      declined.model = model;
      declined.model_name = model_name(model);
      declined.note = "declined";
      declined.provider = "anthropic";
      return declined;
    }
    const json echo = echoable(content);
    std::vector<const json*> calls;
    for (const auto& block : content)
      if (string_at(block, "type") == "tool_use") calls.push_back(&block);

    // The service paused in the middle of its own turn; sending that turn back without a user
    // message lets it go on. The step still counts toward max_steps.
    if (stop_reason == "pause_turn" && !last) {
      messages.push_back({{"role", "assistant"}, {"content", echo}});
      continue;
    }
    if (stop_reason == "tool_use" && !calls.empty() && !last) {
      if (!turn_text.empty()) parts.push_back(TextPart{turn_text});
      json results = json::array();
      for (const json* call : calls) {
        const std::string id = string_at(*call, "id");
        const std::string name = string_at(*call, "name");
        const json* given = member(*call, "input");
        const json input = given ? *given : json(nullptr);
        const ToolOutcome outcome =
            actions::is_action(name)
                ? actions::run_step(id, name, on_event, options.allow_changes, drive, *access, input, stop, run_list)
                : run_step(id, name, input, drive, *access, on_event, run_list, stop);
        results.push_back(
            {{"type", "tool_result"}, {"tool_use_id", id}, {"content", outcome.text}, {"is_error", outcome.error}});
        parts.push_back(ToolPart{id, name, service_json::dump(input), outcome.text, outcome.error, describe(name, input)});
      }
      // The API fixes this order: the assistant turn with the calls, then a user message with a
      // result for each call id. A call left without its result would get the next request
      // refused.
      messages.push_back({{"role", "assistant"}, {"content", echo}});
      messages.push_back({{"role", "user"}, {"content", std::move(results)}});
      continue;
    }

    // On the last step a tool_use stop means the model still wanted a tool that was not run, so
    // the user is told the search is incomplete.
    std::optional<std::string> note;
    if (stop_reason == "max_tokens") note = std::string(kCutShort);
    else if (stop_reason == "tool_use" && last) note = std::string(kStoppedSearching);
    // turn_text is passed apart from parts because finish still has to cut the source list from it
    // and then adds it itself.
    return finish(drive, *access, std::move(parts), turn_text, run_list, model_name(model), model, "anthropic",
                  std::move(note));
  }
}

}  // namespace pemrik_ask::anthropic
