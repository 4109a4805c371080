// The Telegram sync of one account: the chats of the kinds asked for ("chats", "groups",
// "channels"), each read in pages of 100, newer ones first and then older ones, rendered and
// filed into the chat's day log, how far each chat got kept in the state "sync telegram
// {vault} {account}" so the next run resumes there. A slow-down from Telegram ends the run
// and leaves the rest for the next sync. The account run of the sync engine calls it through
// the Telegram client; the tests call it over a source of their own.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/telegram/text.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::telegram {

enum class ChatKind {
  PersonalChat,
  BotChat,
  SavedMessages,
  PrivateGroup,
  PrivateSupergroup,
  PublicSupergroup,
  PrivateChannel,
  PublicChannel
};
// "personal_chat", … as the day log names it, and the part it belongs to.
std::string_view kind_text(ChatKind kind);
std::string_view part_of(ChatKind kind);

struct Chat {
  std::string name;
  std::optional<std::int32_t> top;  // the latest message's id, as the chat list has it
  std::int64_t id = 0;              // the bare user, group or supergroup id
  std::size_t peer = 0;             // where the client keeps the chat's reference
  ChatKind kind = ChatKind::PersonalChat;
};

// What the sync needs of a Telegram connection.
class Source {
public:
  virtual ~Source() = default;
  virtual Result<std::vector<Chat>> chats() = 0;
  // Messages newer than `id`, oldest first; or older than `id` (0: from the latest), newest
  // first; at most `limit`. Empty when there are none.
  virtual Result<std::vector<text::Incoming>> page(const Chat& chat, std::int32_t id, bool newer,
                                                   std::size_t limit) = 0;
};

struct Progress {
  std::int32_t newest = 0;  // the largest id filed
  std::int32_t oldest = 0;  // the smallest id reached going back; 0 before the first older page
  bool complete = false;    // going back reached the start of the chat or the cut-off
  // The start date whose cut-off completed the chat: a run with an earlier date, or none,
  // goes back further from `oldest`.
  std::optional<std::chrono::year_month_day> since;
  bool operator==(const Progress&) const = default;
};

struct State {
  std::map<std::string, Progress> chats;  // by the chat's id in decimal
};

std::string state_key(std::string_view vault, std::string_view account);
Result<State> read_state(std::string_view key, std::string_view text);
std::string state_text(const State& state);

// One (part, outcome) pair for each part asked for, in their order.
Result<std::vector<services::PartResult>> sync(const ProgressSink& progress, Source& source,
                                               const services::TelegramSync& run);

// Files messages (in filing order) into the chat's day log, keeping each one's quote.
Status file(const services::TelegramSync& run, const Chat& chat, const std::vector<text::Incoming>& messages,
            text::Quotes& quotes, pemrik_core::filing::Report& report);

// Local midnight at the start of the day, as seconds since 1970; none when that midnight
// does not exist, the earlier one when it occurs twice.
std::optional<std::int64_t> cut_off(std::chrono::year_month_day day);

}  // namespace pemrik_sync::telegram
