// Telegram chats as day logs, from two roads that meet in one folder per chat: the importer
// of Telegram Desktop's machine-readable JSON export (a whole account or one chat, with its
// media beside it), and `file_live`, through which the Telegram sync files the messages it
// fetched. Chats are keyed by their ids in the state "telegram {vault} {account}", so a
// renamed chat keeps its folder and an exported chat meets its synced copy.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::telegram {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

inline constexpr std::string_view kHtmlExport =
    "this is Telegram's HTML export: export again and choose \u201cMachine-readable JSON\u201d as the format";
inline constexpr std::string_view kNotAnExport =
    "this doesn't look like a Telegram export: in Telegram Desktop open Settings \u2192 Advanced \u2192 Export Telegram "
    "data, with \u201cMachine-readable JSON\u201d";

// One message the Telegram sync fetched, already rendered as Markdown.
struct LiveMessage {
  std::string who;  // empty for a service line
  std::string text;
  std::chrono::sys_seconds at;
  std::int32_t offset = 0;  // the UTC offset it is shown in, seconds east
  std::int64_t id = 0;
  bool partial = false;
};

struct LiveChat {
  std::string name;
  std::string kind;  // "personal_chat", "private_group", …
  std::int64_t id = 0;
};

// The Telegram sync's filing over one run of an account: its import state is loaded once and
// kept. A chat new to the state is recorded in the state's journal before its folder is made,
// so a run that ends early resumes with the same folders; `save` writes the state whole. The
// state is read again before a new chat is given a folder when another process (an import of
// the same account's export) changed it since, so the two meet in one folder.
class LiveFiling {
public:
  static Result<LiveFiling> open(const Drive& drive, std::string_view vault, std::string_view account);
  // Files the messages of one chat into its day log; nothing at all for no messages.
  Status file(const LiveChat& chat, const std::vector<LiveMessage>& messages, filing::Report& report);
  // Writes the state whole when a chat was recorded since the last save.
  Status save();

private:
  // The state file and its journal as this filing last read or wrote them.
  struct Seen {
    std::array<std::int64_t, 5> state{}, journal{};  // device, inode, size and change time; zeros for none
    bool operator==(const Seen&) const = default;
  };
  LiveFiling(const Drive& drive, VPath source, std::string state_name, state::SourceState state);
  Seen on_disk() const;
  const Drive* drive_;
  VPath source_;
  std::string state_name_;
  state::SourceState state_;
  Seen seen_;
  bool unsaved_ = false;
};

// One chat's messages filed and the state saved: `LiveFiling` for a single call.
Status file_live(const Drive& drive, std::string_view vault, std::string_view account, const LiveChat& chat,
                 const std::vector<LiveMessage>& messages, filing::Report& report);

// The account a signed-in user files under, by the rule the export's own details follow:
// the username without "@", else the full name, else the phone number.
std::optional<std::string> live_account(std::optional<std::string_view> username,
                                        std::optional<std::string_view> first_name,
                                        std::optional<std::string_view> last_name,
                                        std::optional<std::string_view> phone_number);

}  // namespace pemrik_core::ingest::telegram
