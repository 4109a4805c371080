// What an answer streams and returns, and the history sent with it: the stored messages of a
// chat turned into turns that fit a token budget, written in the three forms the providers
// speak (Anthropic messages, chat completions, Responses input). Every provider loop, the
// tool runner and the desktop's chat commands use these types.
#pragma once

#include "pemrik_core/ask_chats.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemrik_ask::conversation {

using pemrik_core::chats::Part;

struct Usage {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool operator==(const Usage&) const = default;
};

// A tool call or change has begun. The texts are valid during the callback only.
struct Step {
  std::optional<std::string_view> path;
  std::string_view id;
  std::string_view name;
  std::string_view label;
};
// One piece of answer text.
struct Delta {
  std::string_view text;
};
// A change waits for the user's decision, which must name `id`.
struct Approval {
  std::string_view id;
  std::string_view label;
  std::string_view detail;
};
using Event = std::variant<Step, Delta, Approval>;
// Called on the answer's thread, one event at a time.
using EventSink = std::function<void(const Event&)>;

// The event as the window receives it: {"kind": "step", "tool": {...}}, {"kind": "delta",
// "text": ...} or {"kind": "approval", "request": {...}}.
nlohmann::json event_json(const Event& event);

struct UserTurn {
  std::string text;
  bool operator==(const UserTurn&) const = default;
};
struct AssistantTurn {
  std::vector<Part> parts;
  bool operator==(const AssistantTurn&) const = default;
};
using Turn = std::variant<UserTurn, AssistantTurn>;

struct Reply {
  std::vector<Part> parts;
  std::vector<std::string> sources;
  std::string model;
  std::string model_name;
  std::optional<std::string> note;
  std::string provider;
  Usage usage;
  bool stopped = false;

  // The texts of its text parts, joined with nothing between them.
  std::string text() const;
  bool operator==(const Reply&) const = default;
};

// The estimated tokens of a text: its UTF-8 bytes divided by 4, rounded up.
std::uint64_t estimate(std::string_view text);
// The history budget for a model id when nothing better is known.
std::uint64_t budget_tokens(std::string_view model);
// The history budget for a model whose context window is known.
std::uint64_t window_budget(std::uint64_t context_window);

// The turns of a conversation (oldest first, the new question last) with the note appended to
// the newest question, older tool outputs shortened and the oldest turns dropped to fit.
std::vector<Turn> turns(std::span<const pemrik_core::chats::Message* const> messages, std::string_view note,
                        std::uint64_t budget);

// The three wire forms, each a JSON array.
nlohmann::json claude_messages(const std::vector<Turn>& turns);
nlohmann::json chat_messages(const std::vector<Turn>& turns, bool tools);
nlohmann::json responses_input(const std::vector<Turn>& turns, std::string_view tool_namespace);

}  // namespace pemrik_ask::conversation
