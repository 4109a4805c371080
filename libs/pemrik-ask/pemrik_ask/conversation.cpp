/*
 * Prepares a chat's history for a model and writes it in the message form each service expects.
 * `turns` pairs questions with answers, shortens old tool output and drops the oldest turns until
 * the estimate fits the budget. `claude_messages`, `chat_messages` and `responses_input` then each
 * turn that list into JSON, differing mainly in how a tool call and its result are laid out.
 * `event_json` and `Reply::text` serve the answer side instead.
 */
#include "pemrik_ask/conversation.hpp"

#include "pemrik_ask/system_text.hpp"

#include <nlohmann/json.hpp>

#include <deque>

namespace pemrik_ask::conversation {
namespace {

using json = nlohmann::json;
using pemrik_core::chats::Role;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;

// Compared with the size in bytes, while the ends below are counted in characters. An ASCII output
// of 7000 bytes keeps its first and last 1500 characters with the mark between them.
constexpr std::size_t kShortenAbove = 6000;      // bytes
constexpr std::size_t kShortenedEnds = 1500;     // characters kept at each end
constexpr std::string_view kShortenedMark = "\n[\u2026 an older result, shortened: run the tool again for all of it \u2026]\n";
// Added for each tool part on top of its output and arguments, since its id, name and wrapping
// aren't measured.
constexpr std::uint64_t kToolPartTokens = 20;

// The `false` keeps the parser from throwing, so stored arguments that aren't JSON become null and
// don't break the whole history.
json arguments(const ToolPart& tool) {
  json value = json::parse(tool.args, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

// Byte offsets of each character start in well-formed or damaged UTF-8 (a stray byte counts
// as one character).
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

std::string shortened(const std::string& output) {
  const auto starts = character_starts(output);
  const std::size_t count = starts.size();
  // Both cuts fall on the start of a character, so a multi-byte character is never split. For 7000
  // ASCII characters the head ends at byte 1500 and the tail starts at 5500.
  const std::size_t head_end = count > kShortenedEnds ? starts[kShortenedEnds] : output.size();
  const std::size_t tail_start = count > kShortenedEnds ? starts[count - kShortenedEnds] : 0;
  std::string out = output.substr(0, head_end);
  out += kShortenedMark;
  out += output.substr(tail_start);
  return out;
}

// A tool part with 400 bytes of output and 40 bytes of arguments counts 100 + 10 + 20 = 130.
std::uint64_t turn_estimate(const Turn& turn) {
  if (const auto* user = std::get_if<UserTurn>(&turn)) return estimate(user->text);
  std::uint64_t total = 0;
  for (const auto& part : std::get<AssistantTurn>(turn).parts) {
    if (const auto* text = std::get_if<TextPart>(&part)) {
      total += estimate(text->text);
    } else {
      const auto& tool = std::get<ToolPart>(part);
      total += estimate(tool.output) + estimate(tool.args) + kToolPartTokens;
    }
  }
  return total;
}

bool is_user(const Turn& turn) { return std::holds_alternative<UserTurn>(turn); }

}  // namespace

json event_json(const Event& event) {
  if (const auto* step = std::get_if<Step>(&event))
    return json{{"kind", "step"},
                {"tool", {{"id", step->id}, {"label", step->label}, {"name", step->name},
                          {"path", step->path ? json(*step->path) : json(nullptr)}}}};
  if (const auto* delta = std::get_if<Delta>(&event)) return json{{"kind", "delta"}, {"text", delta->text}};
  // Whatever is neither a step nor a delta has to be an approval; `std::get` throws for anything
  // else.
  const auto& approval = std::get<Approval>(event);
  return json{{"kind", "approval"},
              {"request", {{"detail", approval.detail}, {"id", approval.id}, {"label", approval.label}}}};
}

// Tool parts are skipped and the texts joined with nothing between them.
std::string Reply::text() const {
  std::string out;
  for (const auto& part : parts)
    if (const auto* text = std::get_if<TextPart>(&part)) out += text->text;
  return out;
}

// Four bytes to a token, rounded up: 0 bytes give 0, 1 gives 1 and 5 give 2.
std::uint64_t estimate(std::string_view text) { return (text.size() + 3) / 4; }

// The two results equal `window_budget` for windows of 200000 and 128000.
std::uint64_t budget_tokens(std::string_view model) {
  return model.starts_with("claude-") || model.starts_with("gpt-") || model.starts_with("o") ? 164000 : 95600;
}

// 95% of the window less a reserve: 200000 gives 190000 - 26000 = 164000, and 8000 gives 7600 -
// 2000 = 5600. A quarter of 104000 is 26000, so the two reserves meet without a jump. The 128-bit
// product can't overflow for any window.
std::uint64_t window_budget(std::uint64_t window) {
  const std::uint64_t reserve = window < 104000 ? window / 4 : 26000;
  const unsigned __int128 kept = static_cast<unsigned __int128>(window) * 95 / 100;
  return kept > reserve ? static_cast<std::uint64_t>(kept - reserve) : 0;
}

std::vector<Turn> turns(std::span<const pemrik_core::chats::Message* const> messages, std::string_view note,
                        std::uint64_t budget) {
  std::deque<Turn> list;
  for (const auto* message : messages) {
    if (message->role == Role::User) {
      // A question that got no usable answer gives way to the next one, so two user turns never
      // stand side by side.
      if (!list.empty() && is_user(list.back())) list.pop_back();
      list.emplace_back(UserTurn{message->text()});
    } else if (!message->failed && !message->parts.empty() && !list.empty() && is_user(list.back())) {
      // Only an answer right after a question gets in; failed, empty or second answers are left
      // out. The list therefore starts with a user turn and alternates.
      list.emplace_back(AssistantTurn{message->parts});
    }
  }
  // The note goes into this copy of the question, not the stored message, and before the estimate
  // so that it counts towards the budget.
  if (!list.empty() && is_user(list.back())) std::get<UserTurn>(list.back()).text += note;

  std::size_t answers = 0;
  for (const auto& turn : list) answers += is_user(turn) ? 0 : 1;
  std::size_t numbered = 0;
  for (auto& turn : list) {
    auto* answer = std::get_if<AssistantTurn>(&turn);
    // The last three answers keep their full output. With five answers the difference runs 4, 3,
    // 2, 1, 0, so only the first two are shortened. The increment is reached for answers alone,
    // which keeps the count right.
    if (!answer || answers - ++numbered <= 2) continue;
    for (auto& part : answer->parts)
      if (auto* tool = std::get_if<ToolPart>(&part); tool && tool->output.size() > kShortenAbove)
        tool->output = shortened(tool->output);
  }

  // The estimate is kept as turns leave, so fitting is one pass.
  std::uint64_t total = 0;
  // Runs parallel to `list`: whatever leaves one must leave the other, or `total` goes wrong.
  std::deque<std::uint64_t> sizes;
  for (const auto& turn : list) total += sizes.emplace_back(turn_estimate(turn));
  // A question leaves together with its answer, so the list still starts with a user turn. A final
  // question is kept even when it alone exceeds the budget.
  while (list.size() >= 2 && total > budget) {
    total -= sizes.front();
    sizes.pop_front();
    list.pop_front();
    if (!list.empty() && !is_user(list.front())) {
      total -= sizes.front();
      sizes.pop_front();
      list.pop_front();
    }
  }
  return {std::make_move_iterator(list.begin()), std::make_move_iterator(list.end())};
}

json claude_messages(const std::vector<Turn>& turns) {
  json out = json::array();
  for (const auto& turn : turns) {
    if (const auto* user = std::get_if<UserTurn>(&turn)) {
      out.push_back({{"role", "user"}, {"content", user->text}});
      continue;
    }
    const auto& parts = std::get<AssistantTurn>(turn).parts;
    const bool has_tool = std::any_of(parts.begin(), parts.end(),
                                      [](const Part& part) { return std::holds_alternative<ToolPart>(part); });
    // An answer without tools goes out as one plain string.
    if (!has_tool) {
      std::string text;
      for (const auto& part : parts) text += std::get<TextPart>(part).text;
      out.push_back({{"role", "assistant"}, {"content", text}});
      continue;
    }
    json blocks = json::array();
    json results = json::array();
    // Closes one round: the assistant message with its calls, then the user message with their
    // results, which the service expects directly after. The parts text A, tool 1, tool 2, text B
    // give A with both calls, then both results, then B.
    const auto flush = [&] {
      out.push_back({{"role", "assistant"}, {"content", std::move(blocks)}});
      out.push_back({{"role", "user"}, {"content", std::move(results)}});
      // The old values were moved away, so the next round needs fresh arrays.
      blocks = json::array();
      results = json::array();
    };
    for (const auto& part : parts) {
      if (const auto* tool = std::get_if<ToolPart>(&part)) {
        blocks.push_back({{"type", "tool_use"}, {"id", tool->id}, {"name", tool->name}, {"input", arguments(*tool)}});
        results.push_back(
            {{"type", "tool_result"}, {"tool_use_id", tool->id}, {"content", tool->output}, {"is_error", tool->error}});
        continue;
      }
      // Text after results belongs to a new round. An empty text closes the round too but adds no
      // block.
      if (!results.empty()) flush();
      if (const auto& text = std::get<TextPart>(part).text; !text.empty())
        blocks.push_back({{"type", "text"}, {"text", text}});
    }
    // The parts ended on a tool, so the flush leaves a user message last; the fixed text closes
    // the answer and keeps the roles alternating before the next question.
    if (!results.empty()) {
      flush();
      out.push_back({{"role", "assistant"},
                     {"content", json::array({{{"type", "text"}, {"text", "(Stopped before answering.)"}}})}});
    } else if (!blocks.empty()) {
      out.push_back({{"role", "assistant"}, {"content", std::move(blocks)}});
    }
  }
  return out;
}

// Without `tools` the tool parts are dropped and the answer texts stay, so the history never
// mentions tools the request doesn't offer.
json chat_messages(const std::vector<Turn>& turns, bool tools) {
  json out = json::array();
  out.push_back({{"role", "system"}, {"content", tools ? kSystemText : kNoDriveText}});
  for (const auto& turn : turns) {
    if (const auto* user = std::get_if<UserTurn>(&turn)) {
      out.push_back({{"role", "user"}, {"content", user->text}});
      continue;
    }
    for (const auto& part : std::get<AssistantTurn>(turn).parts) {
      if (const auto* text = std::get_if<TextPart>(&part)) {
        if (!text->text.empty()) out.push_back({{"role", "assistant"}, {"content", text->text}});
        continue;
      }
      if (!tools) continue;
      const auto& tool = std::get<ToolPart>(part);
      // Each stored call gets an assistant message of its own with its result right after, tied
      // together by the id, even if several were made in one round.
      out.push_back({{"role", "assistant"},
                     {"content", nullptr},
                     {"tool_calls", json::array({{{"id", tool.id},
                                                  {"type", "function"},
                                                  {"function", {{"name", tool.name}, {"arguments", tool.args}}}}})}});
      out.push_back({{"role", "tool"},
                     {"tool_call_id", tool.id},
                     {"content", tool.error ? "Error: " + tool.output : tool.output}});
    }
  }
  return out;
}

// Writes no system entry, unlike `chat_messages`. Each tool part becomes two entries, the call and
// then its output, joined by the same "call_id".
json responses_input(const std::vector<Turn>& turns, std::string_view tool_namespace) {
  json out = json::array();
  for (const auto& turn : turns) {
    if (const auto* user = std::get_if<UserTurn>(&turn)) {
      out.push_back({{"role", "user"}, {"content", user->text}});
      continue;
    }
    for (const auto& part : std::get<AssistantTurn>(turn).parts) {
      if (const auto* text = std::get_if<TextPart>(&part)) {
        if (!text->text.empty())
          out.push_back({{"type", "message"},
                         {"role", "assistant"},
                         {"content", json::array({{{"type", "output_text"}, {"text", text->text}}})}});
        continue;
      }
      const auto& tool = std::get<ToolPart>(part);
      out.push_back({{"type", "function_call"},
                     {"call_id", tool.id},
                     {"namespace", tool_namespace},
                     {"name", tool.name},
                     {"arguments", tool.args}});
      out.push_back({{"type", "function_call_output"}, {"call_id", tool.id}, {"output", tool.output}});
    }
  }
  return out;
}

}  // namespace pemrik_ask::conversation
