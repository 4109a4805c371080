// Answers through any service that speaks the OpenAI-style chat-completions protocol, hosted
// with the user's key or running on this computer without one: the request body, the folding
// of the streamed chunks into text, tool calls and a finish reason, one exchange, and the
// agent loop (a model that can't use tools answers from the conversation alone). `Asker::reply`
// runs the loop for the OpenAI-style kind; titles use `short_answer`. Only the Asker's own
// modules, tests and fuzz targets include this header.
#pragma once

#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/asker.hpp"
#include "pemrik_ask/conversation.hpp"
#include "pemrik_ask/error.hpp"

#include "pemrik_core/drive.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask::compatible {

using TextSink = std::function<void(std::string_view)>;

// One tool call gathered from the stream's fragments.
struct Call {
  std::string id;
  std::string name;
  std::string arguments;

  // Its form in the history: {"id", "type": "function", "function": {"name", "arguments"}}.
  nlohmann::json json() const;
  bool operator==(const Call&) const = default;
};

// The state of one streamed request.
struct Response {
  std::string text;
  std::string finish_reason;
  std::map<std::uint64_t, Call> calls;  // by the service's call index

  // Folds one event; true once the stream is complete.
  Result<bool> consume(std::string_view event, const TextSink& on_text);
};

nlohmann::json request(std::string_view model, nlohmann::json messages, bool tools, bool last, bool allow_changes);

struct Sent {
  Response response;
  bool stopped = false;
};
// One request, not sent again on failure.
Result<Sent> send(const Asker& asker, const nlohmann::json& body, const std::atomic<bool>& stop,
                  const TextSink& on_text);

Result<conversation::Reply> reply(const std::vector<conversation::Turn>& turns, const Asker& asker,
                                  const pemrik_core::Drive& drive, const AskOptions& options,
                                  const conversation::EventSink& on_event, const std::atomic<bool>& stop);

// One request without tools; its text.
Result<std::string> short_answer(const Asker& asker, std::string_view model, nlohmann::json messages);

}  // namespace pemrik_ask::compatible
