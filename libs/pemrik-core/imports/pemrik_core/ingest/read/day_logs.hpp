// Day logs: the chat histories of messaging services (WhatsApp exports, the copied
// database of the WhatsApp for Mac app, Telegram exports and sync) as one Markdown document
// per chat and year with a heading per day. Every message a source ever delivered is kept in
// a state file per chat and year, so a shorter export loses nothing and two sources of one
// chat never show a message twice. Also the attachment copier the chat importers share.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::day_logs {

// One stored message.
struct Line {
  std::int64_t at = 0;
  std::uint64_t seq = 0;
  std::string who;  // empty for a notice without a sender
  std::string text;
  bool partial = false;
  bool operator==(const Line&) const = default;
};

using Year = std::map<std::string, Line>;

// How this run's lines relate to lines of the same chat from the other kind of source.
enum class Overlap {
  Export,    // an exported chat: the whole history of its own time span
  Database,  // the messaging app's database on this computer (keys "wa:"), giving way to exports
  Plain,     // lines merge by key alone
};

struct ChatLog {
  std::string name;
  std::map<std::string, std::string> earlier_keys;
  std::map<std::int32_t, Year> years;
  Overlap overlap = Overlap::Plain;
  // The earliest and latest times of the whole run, for an export whose years are handed
  // over one at a time (else they are read from the years held).
  std::optional<std::pair<std::int64_t, std::int64_t>> run_times;

  explicit ChatLog(std::string chat_name) : name(std::move(chat_name)) {}

  // Files a message under the year of its local date in its own UTC offset (seconds east).
  void push(std::chrono::sys_seconds at, std::int32_t offset, std::uint64_t seq, std::string key,
            std::string who, std::string text, bool partial);
  // Merges every year of this run into its state file and writes "{year}.md" in the folder.
  Status write(const Drive& drive, const VPath& folder, std::string_view title, std::string_view service,
               std::optional<std::string_view> kind, filing::Report& report) &&;
};

// "chat {name made safe, 80 bytes} {16 hex digits} {year}.json"
std::string state_name(std::string_view chat, std::int32_t year);
// "chat {name made safe, 80 bytes} {16 hex digits} ": what every state file of one chat
// begins with, so moving an account can carry a chat's years along.
std::string file_prefix(std::string_view chat);
// The stored form of a year, and a year read back (the reason when it is not one).
std::string year_json(const Year& year);
std::expected<Year, std::string> parse_year(std::string_view text);
// The body of a year document, its lines in the order given.
std::string year_body(const std::vector<const Line*>& lines);

// A line as views, for a year written straight from what the caller holds.
struct LineView {
  std::string_view key;
  std::int64_t at = 0;
  std::uint64_t seq = 0;
  std::string_view who;  // empty for a notice without a sender
  std::string_view text;
  bool partial = false;
};

// One year's lines in ascending key order, keys unique. A line's views may last only until
// the next call.
class YearLines {
public:
  virtual ~YearLines() = default;
  virtual std::size_t size() const = 0;
  virtual LineView line(std::size_t i) const = 0;
  // The line's time and sequence number, which order the document.
  virtual std::pair<std::int64_t, std::uint64_t> when(std::size_t i) const = 0;
};

// Whether the chat has a state file for the year.
Result<bool> year_saved(const Drive& drive, std::string_view chat, std::int32_t year);
// A year without a state file, written from the caller's lines: the same document and state
// file that `ChatLog::write` makes of them, without the lines held a second time.
Status write_new_year(const Drive& drive, std::string_view chat, std::int32_t year, const VPath& folder,
                      std::string_view title, std::string_view service, std::optional<std::string_view> kind,
                      const YearLines& lines, filing::Report& report);

// The attachments a chat names, looked up in the opened export and copied into the drive.
class Attachments {
public:
  explicit Attachments(filing::archive::Archive& archive);
  // The archive entry for a file the chat names in its export folder.
  std::optional<std::string> find(std::string_view folder, std::string_view name) const;
  // Copies the entry into the folder; the name the copy got, or absent when it was left out
  // (with a warning in the report).
  Result<std::optional<std::string>> save(const Drive& drive, std::string_view entry, const VPath& into,
                                          filing::Mtime mtime, filing::Report& report);

private:
  filing::archive::Archive& archive_;
  std::set<std::string> names_;
  std::map<std::string, std::string> folded_;
  std::map<std::string, std::string> claimed_;
};

// A folder for a chat that has none yet: its name made safe, numbered past folders that the
// source recorded or that the parent holds.
Result<VPath> free_folder(const Drive& drive, const VPath& parent,
                          const std::map<std::string, state::ItemState>& items, std::string_view name);

}  // namespace pemrik_core::ingest::day_logs
