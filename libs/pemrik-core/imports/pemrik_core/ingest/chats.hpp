// What the ChatGPT and Claude importers share: where each conversation of an export is
// filed (so a re-import rewrites the same documents in the same account folder, whatever
// account is typed later), one copy per conversation and one branch per message tree, the
// account behind each file of a split export, the web sources of an answer, and the small
// Markdown pieces of conversation documents. Everything runs on the importer's task.
#pragma once

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats/grok.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
// The account a conversation belongs to, as the export's user files tell it (an e-mail
// address), or absent.
using AccountKey = std::optional<std::string>;
using Filed = std::pair<grok::Conversation, AccountKey>;

// An account folder and the name of the import state that records what it holds.
struct Place {
  VPath folder;
  std::string state;
  bool operator==(const Place&) const = default;
};

// Item key to where an earlier import of the service into the vault filed it.
using Filings = std::map<std::string, Place>;

// Reads every state whose name begins with the connector's id and a space; a later state
// in name order wins for a key recorded in two.
Result<Filings> filed_before(const Drive& drive, std::string_view vault, const connectors::Connector& connector);

// Where the items of one import go.
class Places {
public:
  // `items` holds one (item key, account key) pair per conversation, and one without a key
  // per other item whose account matters.
  static Result<Places> make(const Drive& drive, const filing::Target& target,
                             const connectors::Connector& connector,
                             const std::vector<std::pair<std::optional<std::string>, AccountKey>>& items);
  // An item filed before stays where it was; any other goes to its account's place.
  Place of(const std::optional<std::string>& key, const AccountKey& account, std::string_view kind) const;
  const Filings& earlier() const { return earlier_; }

private:
  struct Account {
    std::string name;
    VPath folder;
  };
  std::string vault_;
  Account fallback_;
  Filings earlier_;
  std::map<AccountKey, Account> accounts_;
};

// Files every conversation with turns through the AI-conversation writer, one state per
// place, loaded and saved once. A conversation that cannot be filed becomes a warning; a
// closed drive ends the filing at once.
Status file_all(const Drive& drive, const Places& places, const connectors::Connector& connector,
                std::vector<Filed>&& conversations, filing::Report& report);

// Adds what copying files out of an export did: "Saved {n} {what}s from the conversations."
// when any was written, its warnings, and its text, photo and byte counts (the copies' own
// added and unchanged counts stay out of the documents').
void add_saved_files(filing::Report& report, const filing::Report& saved, std::string_view what);

// The warning for a conversation that could not be filed: its title quoted, then the error.
std::string filing_warning(std::string_view title, const Error& error);

// Reads the list of a conversations file element by element through `add`, which answers the
// conversation it made of the element, if any; that conversation's long texts go out to the
// spool at once (`grok::park_long_turns`), so the conversations read hold one long paste at a
// time however many the export has. Gives whether the file held a list.
Result<bool> read_conversations(filing::archive::Archive& archive, std::string_view file,
                                std::shared_ptr<filing::spool::Spool>& spool,
                                const std::function<grok::Conversation*(const nlohmann::json&)>& add);

// One copy per conversation id, at its first position: the newest by updated time.
std::vector<Filed> newest_copies(std::vector<Filed> conversations);

struct BranchNode {
  std::optional<std::string> id;
  std::optional<std::string> parent;
  std::optional<Time> time;
};
// The positions of the branch that ends at the newest leaf, root first. With implicit
// parents a node without a parent answers the node before it.
std::vector<std::size_t> newest_branch(const std::vector<BranchNode>& nodes, bool implicit_parents);

struct Account {
  std::optional<std::string> id;
  std::string email;
};
// The importer's reader of one user file.
using UserReader = std::function<std::vector<Account>(const nlohmann::json&)>;

struct AccountFile {
  std::string folder;
  std::vector<Account> accounts;
  std::optional<std::string> download;
};

// The user files of one export, to tell which account each conversations file belongs to,
// also when the export came as several downloaded parts.
struct AccountFiles {
  std::vector<AccountFile> files;

  static AccountFiles read(filing::archive::Archive& archive, const std::vector<std::string>& names,
                           const UserReader& reader);
  std::optional<Account> account(std::string_view path, const std::optional<std::string>& id) const;
  std::optional<std::string> email(std::string_view path, const std::optional<std::string>& id) const;
};

// The web pages one answer cites, each address once.
class Sources {
public:
  void add(std::string_view title, std::string_view url);
  void extend(const std::vector<std::pair<std::string, std::string>>& pairs);
  // Fills empty titles from a map of cleaned address to title.
  void name_from(const std::map<std::string, std::string>& titles);
  // "Sources:", an empty line and a numbered list of links; absent when there are none.
  std::optional<std::string> render() const;
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }

private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The address trimmed and without empty and "utm_source=" query parameters.
std::string clean_url(std::string_view url);
// Up to four names, then " and {n} more" when the total is larger.
std::string first_names(const std::vector<std::string>& names, std::size_t total);
// The code-fence language of a MIME type, file extension or kind word; empty when unknown.
std::string_view language_of(std::string_view kind);
// The code between fences longer than any backtick run inside it.
std::string fenced(std::string_view info, std::string_view code);
// A folded HTML details block whose body is quoted.
std::string folded(std::string_view summary, std::string_view body);
// "[attached: a, b]", absent without names.
std::optional<std::string> attached_line(const std::vector<std::string>& names);
// The number of a part file such as "conversations-002.json": the last component, in lower
// case, is the prefix, ASCII digits and the suffix.
std::optional<std::uint32_t> numbered_part(std::string_view path, std::string_view prefix, std::string_view suffix);
// Whether some component of some name is the part, with or without ".zip", in any case.
bool has_part(const std::vector<std::string>& names, std::string_view part);
// The folder that holds the numbered part downloads a file came in; absent when it came in none.
std::optional<std::string> download_folder(std::string_view path);

// A moment in whole Unix seconds, absent outside the calendar's years -32767 to 32767.
std::optional<std::chrono::sys_seconds> from_unix(std::int64_t seconds);
// A JSON number of Unix seconds (a fraction cut toward zero); absent for anything else.
std::optional<std::chrono::sys_seconds> unix_time(const nlohmann::json& value);

// An RFC 3339 date and time (its offset applied), trimmed first.
std::optional<Time> rfc3339(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS" with an optional fraction and no offset, read as UTC; with
// `space_too` a space may stand for the "T".
std::optional<Time> naive_utc(std::string_view text, bool space_too);
// The whole seconds of a moment, toward the past.
std::chrono::sys_seconds seconds_of(Time time);

}  // namespace pemrik_core::ingest::chats
