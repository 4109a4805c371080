// Answers with the user's ChatGPT plan through its Responses API: the request body with the
// drive's tools in one namespace, one exchange with its retries of temporary failures and its
// resends without an option the plan refused, the reading of the streamed answer, and the
// agent loop. `Asker::reply` runs the loop for the ChatGPT-plan kind; titles use
// `short_answer`. Only the Asker's own modules, tests and fuzz targets include this header.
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
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace pemrik_ask::chatgpt {

using TextSink = std::function<void(std::string_view)>;
// Top-level body keys the plan refused during one answer; never sent again in it.
using Dropped = std::set<std::string, std::less<>>;

nlohmann::json request_body(std::string_view model, const nlohmann::json& input, bool tool_choice_off,
                            const Dropped& dropped, bool tools, bool allow_changes);
// The top-level option to drop for the parameter the plan objected to.
std::optional<std::string> option_for(std::string_view param);

// One failed exchange with the plan.
struct Failure {
  std::string code;
  std::string param;
  std::string message;
  std::uint16_t status = 0;  // 200 for a failure inside a successful stream, 502 for a cut one

  static Failure from_body(std::uint16_t status, std::string_view body);
  static Failure from_error(std::uint16_t status, const nlohmann::json& error, std::string_view fallback);
  // The answer's error; `exhausted` when the retries of a temporary failure ran out.
  Error into_error(bool exhausted) const;
  bool operator==(const Failure&) const = default;
};

// The final response object of a successful body (its token counts added to the answer's
// total), or the failure the body reports.
std::variant<nlohmann::json, Failure> final_response(std::string_view body);

// The copy of an output item sent back in the next request, if it is sent back.
std::optional<nlohmann::json> echoable(const nlohmann::json& item);

// The text deltas of a streamed body as it comes, handed on one by one.
class TextReader {
public:
  explicit TextReader(TextSink on_text) : on_text_(std::move(on_text)) {}
  // The whole body so far; only bytes past what was already read are looked at.
  void read(std::string_view body);
  const std::string& text() const { return text_; }

private:
  TextSink on_text_;
  std::string text_;
  std::size_t cut_ = 0;       // where the uncut events begin
  std::size_t searched_ = 0;  // no blank line begins between cut_ and here
  std::string data_;
};

// What one exchange gave: the final response, or the stop with the text streamed so far.
struct Outcome {
  std::optional<nlohmann::json> response;
  std::string text;
  bool stopped = false;
};
using BodyBuilder = std::function<nlohmann::json(const Dropped&)>;

Result<Outcome> send(const Asker& asker, const BodyBuilder& build, Dropped& dropped, const std::atomic<bool>& stop,
                     const TextSink& on_text);

// The agent loop of one answer over the history as Responses input.
Result<conversation::Reply> reply(nlohmann::json input, const Asker& asker, const pemrik_core::Drive& drive,
                                  const AskOptions& options, const conversation::EventSink& on_event,
                                  const std::atomic<bool>& stop);

// One request without tools (no reasoning options either); its text.
Result<std::string> short_answer(const Asker& asker, std::string_view model, nlohmann::json input);

}  // namespace pemrik_ask::chatgpt
