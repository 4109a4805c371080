// The one place every e-mail message enters the drive. The mail filer files one raw message
// as a folder (named by its day, subject and sender) holding `message.md` and the attachments;
// the mbox splitter cuts a stream of any size into messages for it. The `gmail` and `mail`
// connectors, the Takeout import and the Gmail sync file through here; the syncs also render
// messages without filing them, match them with filed copies and remove old filed copies.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/email_view.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Reader;
}
namespace pemrik_core::files {
class Descriptor;
}
namespace pemrik_core::standins {
class Guard;
}

namespace pemrik_core::ingest::mbox {

// The largest message the splitter holds; a longer one is skipped with a warning.
inline constexpr std::uint64_t kMaxMessage = 256ull * 1024 * 1024;
// How long a folder left with an empty message.md stays its run's before another may take it.
inline constexpr std::int64_t kAbandonedAfterSeconds = 600;

struct Prepared;

// The filer of one mail source (a service folder, a vault and an account), opened for one run
// by its caller. Its state is the source's import state: message key to message folder.
class EmailImporter {
public:
  // The source folder and the state "{service} {vault} {account}", loaded.
  static Result<EmailImporter> open_for(const Drive& drive, std::string_view service, std::string_view vault,
                                        std::string_view account);

  VPath folder;
  std::string source;
  const Drive* drive = nullptr;
  state::SourceState state;

  // Saves the state, after flushing the drive's file system so that every folder the journal
  // names is on disk first. A run that recorded nothing, over a state with no journal left by
  // an earlier run, writes nothing.
  Status save();

  // With `grouped` set (a run over a whole mailbox), a filed message waits with its
  // message.md unnamed and its record "filing", and `finish_group` brings the waiting ones'
  // files to stable storage with one flush before each message.md takes its name and its
  // record is kept: the same order of steps as a message filed alone, one flush per group.
  bool grouped = false;
  // How many filed messages wait for the group's end.
  std::size_t waiting() const { return waiting_.size(); }
  // Names and records the waiting messages (those of a group handed over first); each one
  // that fails is removed again and gives its position among them and its error.
  std::vector<std::pair<std::size_t, Error>> finish_group(filing::Report& report);
  // Ends a group while the mailbox goes on: the waiting messages' flush starts on a thread of
  // its own, and the group handed over before it is named and recorded once its flush is
  // done, so that a group's files reach the disk while the next group is filed. Gives the
  // failures of that earlier group, by position among its messages.
  std::vector<std::pair<std::size_t, Error>> hand_over_group(filing::Report& report);
  // How many messages the group handed over holds.
  std::size_t flushing() const;

private:
  friend Result<std::string> file_prepared(EmailImporter& filer, Prepared& message, filing::Report& report);
  // A filed message whose message.md is still its sibling.
  struct Waiting {
    std::string key;
    VPath folder;
    std::shared_ptr<files::Descriptor> at;  // the message's folder, open
    std::size_t text_size = 0;
  };
  // The folded paths of the state's items, made when first needed and kept up to date.
  const std::unordered_set<std::string>& taken();
  void note_recorded(const std::string& path);
  // Lets go of what a group holds from its first filed message to its end: the stand-ins
  // lock, the state's journal and the month folders its messages went into, open.
  void release_group();

  // Names and records a group after its flush, whose outcome is `ready`.
  std::vector<std::pair<std::size_t, Error>> complete(std::vector<Waiting> group, Status ready, filing::Report& report);

  std::shared_ptr<standins::Guard> originals_;
  std::map<std::string, std::shared_ptr<files::Descriptor>> months_;
  struct Flushing;
  std::shared_ptr<Flushing> flushing_;
  struct GroupScope;

  std::optional<std::unordered_set<std::string>> taken_;
  bool recorded_ = false;
  std::vector<Waiting> waiting_;
  std::unordered_set<std::string> waiting_keys_;
};

// Files one raw message (RFC 5322 bytes) and gives its folder's drive path as text. A message
// whose key the state holds is counted unchanged and gives the recorded path. Fails with
// "not a readable email", `Closed`, or the failure of a write (the folder is removed again).
Result<std::string> import_message(EmailImporter& filer, std::string_view raw, filing::Report& report);

// One message read from its bytes alone, which any thread may do ahead of its filing: its
// key and, once laid out, its place, its attachments and its message.md but for the names
// its attachments are filed under. It holds its own copy of the bytes.
struct Prepared {
  struct Part {
    std::string name;     // its own name, else the default one
    std::string content;  // emptied when over the limit
    bool too_large = false;
  };
  std::unique_ptr<std::string> raw;  // on the heap: the parsed message reads it in place
  std::shared_ptr<filing::email::Parsed> parsed;  // until laid out
  bool readable = false;
  std::string key;
  bool laid_out = false;
  filing::email::Place place;
  std::vector<Part> parts;
  std::optional<filing::email::Document> document;  // when it has attachments
  std::string text;                                  // message.md, when it has none
};
// Parses the bytes and finds the key; `lay_out` also does the rest.
Prepared prepare(std::string raw, bool lay_out);
// Works out the place, the attachments and the document of a readable message, once.
void lay_out(Prepared& message);
// Files a prepared message as `import_message` files its bytes.
Result<std::string> file_prepared(EmailImporter& filer, Prepared& message, filing::Report& report);

// Removes a message folder and its cached text; true when the folder went. No state changes.
bool remove_email(const Drive& drive, const VPath& folder);

// Rendering without filing, shared with programs that hold no importer.
using filing::email::EmailView;
using filing::email::fingerprint;
using filing::email::fingerprint_of;
using filing::email::first_header;
using filing::email::view_email;

// The day a message was filed under, from its folder's path: the source folder, the year, the
// month and a folder name starting with the day. Absent for undated and any other path.
std::optional<std::chrono::year_month_day> filed_day(const VPath& source_folder, std::string_view path);

// The (message key, path) of every message of the source filed under a day before `day`, in
// key order.
Result<std::vector<std::pair<std::string, std::string>>> filed_before(const Drive& drive, std::string_view service,
                                                                      std::string_view vault, std::string_view account,
                                                                      std::chrono::year_month_day day);
// Removes the messages of the source whose path is in `allowed` and that were filed under a day
// before `day`, with the folders they leave empty below the source folder; drops them from
// the state, saves it, and gives the paths removed.
Result<std::vector<std::string>> remove_before(const Drive& drive, std::string_view service, std::string_view vault,
                                               std::string_view account, std::chrono::year_month_day day,
                                               const std::set<std::string>& allowed);

// Whether one line (without its line feed) is an mbox separator: "From", a sender with "@" or
// MAILER-DAEMON, a weekday, a month, a day, a time and a year, with an optional zone before it.
bool looks_like_separator(std::string_view line);

// Cuts an mbox stream into messages, holding one at a time: separators count after a blank
// line, ">From " lines lose one ">", and messages of only white space are dropped.
class Splitter {
public:
  struct Message {
    std::string_view bytes;  // valid until the next call
    bool too_large = false;  // over the limit: its bytes were skipped
  };

  explicit Splitter(filing::archive::Reader& reader, std::uint64_t limit = kMaxMessage);
  ~Splitter();
  Splitter(const Splitter&) = delete;
  Splitter& operator=(const Splitter&) = delete;

  // The next message, none at the end, or the reader's failure.
  Result<std::optional<Message>> next();
  // Whether the first line holding more than white space was a separator; absent before one.
  std::optional<bool> opened_with_separator() const { return opened_; }

private:
  // Reads the next line onto the end of the message; false at the end of the stream.
  Result<bool> read_line();
  // Acts on the line just read; a message when it was the separator that ends one.
  std::optional<Message> take_line();

  filing::archive::Reader& reader_;
  std::uint64_t limit_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0, filled_ = 0;
  bool ended_ = false;
  std::string message_;     // the message so far, the line being read at its end
  std::size_t line_start_ = 0;
  bool started_ = false, previous_blank_ = true, skipping_ = false;
  bool line_cut_ = false;    // the line was too long to keep whole
  bool handed_out_ = false;  // the message was given out and goes at the next call
  bool finished_ = false;
  std::optional<bool> opened_;
};

// Files every message of an mbox stream into the source (service, vault, account) and
// gives the report; one message's failure is the warning "email #{n}: {error}".
Result<filing::Report> import_mbox_from(const Drive& drive, filing::archive::Reader& reader, std::string_view service,
                                std::string_view vault, std::string_view account);

// The `gmail` connector: the mbox file of a Google Takeout, streamed into "gmail".
Result<filing::Report> import_gmail_mbox(const Drive& drive, const std::filesystem::path& file, std::string_view vault,
                                 std::string_view account);

}  // namespace pemrik_core::ingest::mbox
