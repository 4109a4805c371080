// LinkedIn brought into the drive: the member's data export (a zip of CSV files: profile,
// connections, posts and comments as month ledgers, message threads) and the conversations
// the in-app LinkedIn window reads from LinkedIn's own pages. Both roads file threads into
// one document per conversation id with every message ever seen kept in a state file, so an
// export and the window merge. The import dispatch runs `import` for the connector
// "linkedin"; the window calls `file_live` with what the readers of linkedin_voyager.hpp give.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/export_csv.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::linkedin {

using export_csv::Row;
using Time = std::chrono::sys_time<std::chrono::milliseconds>;

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// A post or comment time: "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M" or "%Y/%m/%d %H:%M:%S" as
// UTC (trailing " UTC" and " GMT" dropped), or RFC 3339.
std::optional<std::chrono::sys_seconds> parse_utc(std::string_view text);
// The comments files' quotes made standard CSV: LinkedIn writes some quotes inside quoted
// cells as a backslash and a quote, which either stands for a quote or ends the cell.
std::string repair_quotes(std::string_view text);
// The connections document's line of one row and its sort key; absent without a name.
std::optional<std::pair<std::string, std::string>> connection_line(const Row& row);
// The profile document.
filing::doc::Doc profile_doc(const std::optional<Row>& profile, const std::vector<Row>& positions,
                     const std::vector<Row>& education, const std::vector<Row>& skills,
                     const std::optional<std::string>& member);

// One message on its way to a thread.
struct Message {
  Time at{};
  std::string from;
  std::vector<std::string> to;
  std::string subject;
  std::string text;
};

// Conversations by id: a title (empty when not known) and the messages as they arrived.
using Conversations = std::map<std::string, std::pair<std::string, std::vector<Message>>>;

// Two copies of one message, from the export and from the window, have the same key: the
// second, the sender in lower case and the first 24 letters and digits of the text.
std::string message_key(const Message& message);

// The export's message rows filed as threads under the state source `source`; the member's
// name, or else the name in most conversations, is the owner left out of titles.
Status import_messages(const Drive& drive, const VPath& folder, std::string_view source, const std::vector<Row>& rows,
                       const std::optional<std::string>& member, filing::Report& report);
// "{key made safe, 80 bytes} {16 hex digits}": the name of a conversation's state file before
// ".json", its key the state source, a space and the conversation id. Moving an account
// carries the file along by it.
std::string conversation_state_prefix(std::string_view key);
// Files the conversations into the folder "messages" below `folder`: each conversation's
// stored messages merged with these and its document written from all of them.
Status write_conversations(const Drive& drive, const VPath& folder, std::string_view source,
                           Conversations conversations, const std::optional<std::string>& owner, filing::Report& report);

// A message the window read.
struct LiveMessage {
  std::string from;
  std::string text;
  Time at{};
};

// A conversation the window put together from its pages.
struct LiveConversation {
  std::string id;
  std::string title;
  std::vector<std::string> participants;
  std::vector<LiveMessage> messages;
};

// Files what the window read under the same threads as the account's export.
Status file_live(const Drive& drive, std::string_view vault, std::string_view account,
                 const std::optional<std::string>& owner, std::vector<LiveConversation> conversations, filing::Report& report);

}  // namespace pemrik_core::ingest::linkedin
