// Conversation threads of social networks and team chats (Messenger, Instagram and X
// messages, Discord and Slack channels): a folder per conversation, day-headed messages with
// replies indented under what they answer, and the attachments copied beside them. Every
// message ever delivered is kept in a state file per conversation, so re-imports merge and a
// conversation keeps the folder and layout it once received.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::threads {

// One stored message.
struct Said {
  std::int64_t at = 0;
  std::string who;
  std::string text;
  std::vector<std::string> files;  // copies in the conversation's folder
  std::optional<std::string> reply_to;
  bool operator==(const Said&) const = default;
};

using Messages = std::map<std::string, Said>;

// One conversation handed to `Chats::write`.
struct Thread {
  std::string id{};
  std::string title{};
  frontmatter::Pairs extra;  // no default initializer: the JSON type is incomplete here
  std::optional<std::string> note{};
  Messages messages{};
};

// The thread writer of one import run of one source.
class Chats {
public:
  // `by_year`: one file while a conversation first written holds at most 1000 messages,
  // else one per year; otherwise one file per month.
  static Result<Chats> load(const Drive& drive, std::string source, std::string service, bool by_year);

  // The conversation's folder: the recorded one, else a new one named after the title.
  Result<VPath> folder(std::string_view key, const VPath& parent, std::string_view title);
  Status write(const VPath& folder, Thread thread, filing::Report& report);
  Status save();

  const state::SourceState& state() const { return state_; }

private:
  Chats(const Drive& drive, std::string source, std::string service, bool by_year, state::SourceState state)
      : drive_(&drive), source_(std::move(source)), service_(std::move(service)), by_year_(by_year),
        state_(std::move(state)) {}

  const Drive* drive_;
  std::string source_;
  std::string service_;
  bool by_year_;
  state::SourceState state_;
  // The conversations' histories written in this run, named together by `save`.
  files::StagedWrites histories_;
  bool recorded_any_ = false;
  // Per parent folder, the folded names of the folders the state records there, and of
  // what stood there on disk when this run first looked.
  struct Taken {
    std::set<std::string> recorded;
    std::set<std::string> present;
  };
  std::map<std::string, Taken> taken_;
};

// "chat {16 hex digits}.json" for a source and conversation key.
std::string state_name(std::string_view source, std::string_view id);
std::string messages_json(const Messages& messages);
std::expected<Messages, std::string> parse_messages(std::string_view text);

// One message as its list line, its further lines and its attachments, ending in a newline.
std::string said_line(const Said& said, std::string_view time, std::string_view indent,
                      std::string_view link_prefix, bool in_thread);

// The text trimmed, with two spaces after every line break (to sit under a list item).
std::string block(std::string_view text);

// The attachments that messages name, found in the opened export and copied into the drive.
class Media {
public:
  explicit Media(filing::archive::Archive& archive);
  std::optional<std::string> find(std::string_view address) const;
  // The name the copy got in the folder; absent when the export lacks the file or it is
  // too large (with a warning).
  Result<std::optional<std::string>> save(const Drive& drive, std::string_view address, const VPath& into,
                                          filing::Mtime mtime, filing::Report& report);

private:
  filing::archive::Archive& archive_;
  std::map<std::string, std::vector<std::string>> by_name_;
  std::map<std::string, std::string> claimed_;
};

}  // namespace pemrik_core::ingest::threads
