// Answers through the Anthropic Messages API with the user's own key: the request body, one
// streamed exchange with its retries on rate limits and server errors, the folding of the
// event stream into one assistant message, and the agent loop that runs the model's tool
// calls. `Asker::reply` runs the loop for the Anthropic kind; titles use `send`. Only the
// Asker's own modules, tests and fuzz targets include this header.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_ask::anthropic {

using TextSink = std::function<void(std::string_view)>;

// The display name of a model id; an unknown id is its own name.
std::string model_name(std::string_view id);

// The body of one Messages request of an answer: the system text, the read tools (and the
// change actions when allowed), caching, streaming, tools off on the last step, and the
// effort and fallback options of the families that take them.
nlohmann::json request_body(std::string_view model, nlohmann::json messages, bool last, bool allow_changes);

// A "retry-after" value in whole seconds ("+" allowed before the digits); a date or anything
// else counts as none.
std::optional<std::uint64_t> retry_after(std::optional<std::string_view> value);

// "{status} {reason}: {message}", the message being the body's "/error/message" or else the
// body itself, cut to 300 characters.
std::string error_message(int status, std::string_view body);

// One streamed response folded into an assistant message, event by event.
class Stream {
public:
  explicit Stream(TextSink on_text);
  ~Stream();
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;

  // Folds the data of one event. Data that is not a JSON object is passed over; an "error"
  // event ends the answer with its error.
  Result<void> event(std::string_view data);
  // The message so far, its "content" the blocks read.
  nlohmann::json message() const;
  // Whether "message_stop" came.
  bool finished() const;
  std::uint64_t input_tokens() const;
  std::uint64_t output_tokens() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The assistant message of one exchange, and whether the stop flag ended it.
struct Sent {
  nlohmann::json message;
  bool stopped = false;
};

// One Messages exchange: at most 4 requests (429 and 5xx are sent again after a pause), the
// stream read into a message, the token counts added to the answer's total. Text deltas go to
// `on_text` as they come.
Result<Sent> send(const Asker& asker, const nlohmann::json& body, const std::atomic<bool>& stop,
                  const TextSink& on_text);

// The agent loop of one answer over the history in Anthropic form.
Result<conversation::Reply> reply(const Asker& asker, const pemrik_core::Drive& drive, const AskOptions& options,
                                  nlohmann::json messages, const conversation::EventSink& on_event,
                                  const std::atomic<bool>& stop);

}  // namespace pemrik_ask::anthropic
