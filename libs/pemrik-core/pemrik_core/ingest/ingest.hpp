// What every importer of a downloaded export, and every sync that files into the drive,
// writes through: the import report and its summary, where items go in a vault, and the
// writers that bring documents and files in without ever bringing back what the user removed
// or rewriting what is already there. Also the local-time filing rules the writers share.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::archive {
class Archive;
}
namespace pemrik_core::state {
class SourceState;
}

namespace pemrik_core::ingest {

// What one import brought in, filled by the writers as they go; counts only grow.
struct Report {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t texts_extracted = 0;
  std::uint64_t photos_indexed = 0;
  std::uint64_t bytes_written = 0;
  std::vector<std::string> info;
  std::vector<std::string> warnings;

  // The paragraph shown when the import ends; `one` and `many` name what the source brings.
  std::string summary(std::string_view one, std::string_view many) const;
  // The record as one JSON object, for the front end.
  std::string json() const;
};

// Where one import goes: a vault id of the settings and the account name the user gave.
struct Target {
  std::string vault;
  std::optional<std::string> account;
};
// The account name an import files under: the given account trimmed, else the importer's
// fallback trimmed, else "me".
std::string account(const Target& target, std::optional<std::string_view> fallback = std::nullopt);

// The shape of every importer: the opened drive, what the user picked, where it goes.
using Importer = Result<Report> (*)(const Drive& drive, archive::Archive& picked, const Target& target);

// An optional modification time in whole seconds since 1970-01-01 UTC.
using Mtime = std::optional<std::int64_t>;

// The largest file copied out of an export into the drive (an attachment, a media file).
inline constexpr std::uint64_t kMaxCopiedFile = 100ull * 1024 * 1024;

// The drive folder of one source: vault, service, account (made safe, 120 bytes).
Result<VPath> source_folder(const Drive& drive, std::string_view vault, std::string_view service,
                            std::string_view account);
// A child of the folder that does not exist yet, named after `wanted` made safe. With `kept`,
// a place one of its items records is taken too: a run stopped after keeping an item's place
// and before writing it there leaves that place to the item.
Result<VPath> unique_child(const Drive& drive, const VPath& folder, std::string_view wanted,
                           const state::SourceState* kept = nullptr);
// The Markdown file named after the stem (made safe, 120 bytes) in the folder.
Result<VPath> md_path(const VPath& folder, std::string_view stem);
// Year (at least 4 digits), month and day (2 digits), zero-padded.
std::array<std::string, 3> date_parts(std::chrono::year_month_day date);

// Stores bytes the caller knows to be new; an existing ordinary file is always rewritten.
Status store_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                  Report& report);
// Brings the searchable text of one drive file up to date; true when a cached text was written.
Result<bool> index_text(const Drive& drive, const VPath& path, Report& report);
// Reads the files of the drive again when the text-extraction rules changed since their
// texts were made, and kept texts older than their files, then stamps the drive's texts
// with the current rules.
Status refresh_texts(const Drive& drive, Report& report);
// The same before an import: true when the stamp is still to be written (the rules changed
// and no text had to be made again), which the import does with `stamp_texts` once it has
// written a file, so a refused import leaves a new drive as it was.
Result<bool> reread_texts(const Drive& drive, Report& report);
// Records that the drive's texts follow the current rules (`.pemrik/state/text-version`).
Status stamp_texts(const Drive& drive);
// `refresh_texts` once speech recognition became possible, with a report thrown away.
Status transcribe_waiting(const Drive& drive);
// Writes the text of a file that a linked folder shows at `path` (read in place at `real`)
// into the text store; an extraction failure is the `Import` error with its sentence. Files
// over 64 MiB, known binary kinds and plain texts that look binary are skipped.
Status index_linked(const Drive& drive, const VPath& path, const std::filesystem::path& real);
// Moves a drive file and its cached text, both resolved from the drive's root without
// following links.
Status move_file(const Drive& drive, const VPath& from, const VPath& to);
// Writes the bytes as the whole file `file` below the drive's root, with its missing folders,
// through the folder's descriptor (files::write_beneath) and without waiting for stable
// storage: for texts made again from their files. A link on the way fails the write with the
// link check's sentence; `modified` is the time the file takes.
Status write_file(const Drive& drive, const std::filesystem::path& file, std::string_view bytes,
                  std::optional<struct timespec> modified = std::nullopt);
// Deletes the file below the drive's root, reached without following links; a missing file
// is fine.
Status remove_if_exists(const Drive& drive, const std::filesystem::path& file);
// Marks a file as downloaded from elsewhere (a `user.` extended attribute here); callers
// ignore the outcome, and a file system without extended attributes is skipped quietly.
Status quarantine(const std::filesystem::path& file);
// The same for an open file.
Status quarantine(int fd);

// The name of the downloaded-file attribute and its value for a moment in Unix seconds.
inline constexpr const char* kQuarantineAttribute = "user.com.apple.quarantine";
std::string quarantine_value(std::int64_t now_seconds);

// The text version the drive's cached texts must have now: "3", or "3+speech".
std::string current_text_version();

// 64-bit FNV-1a of the bytes, and as 16 lower-case hexadecimal digits; `from` continues the
// hash of the bytes before these.
inline constexpr std::uint64_t kFnv1aStart = 0xcbf29ce484222325ull;
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t from = kFnv1aStart);
std::string fnv1a_hex(std::string_view bytes);

// A moment on the computer's local clock (the time zone in effect now).
struct LocalTime {
  int year = 1970;
  unsigned month = 1;    // 1 to 12
  unsigned day = 1;      // 1 to 31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned weekday = 4;  // 0 is Sunday
  std::int64_t offset = 0;  // seconds east of UTC
};
// The local time of a Unix second; absent when the calendar cannot represent it.
std::optional<LocalTime> local_time(std::int64_t seconds);
// The Unix second of a local wall-clock time: the earlier one when it occurs twice, absent
// when the clock skips it.
std::optional<std::int64_t> from_local(std::chrono::year_month_day date, unsigned hour,
                                       unsigned minute, unsigned second);
// English names: "Monday", "May".
std::string_view weekday_name(unsigned weekday);
std::string_view month_name(unsigned month);
// The local time as "2024-05-12T14:03:00+02:00".
std::string rfc3339_local(std::int64_t seconds);

}  // namespace pemrik_core::ingest

namespace pemrik_core::ingest::doc {

struct Doc;

// Writes a text document unless the user removed it or it already holds exactly this text.
Status put_text(const Drive& drive, const VPath& path, std::string_view text, Mtime mtime,
                Report& report);
// `put_text` of the rendered document.
Status put_doc(const Drive& drive, const VPath& path, const Doc& document, Mtime mtime,
               Report& report);
// Writes a file's bytes unless the user removed it or it already holds exactly these bytes;
// the copy is marked as downloaded and its text extracted.
Status put_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                Report& report);

}  // namespace pemrik_core::ingest::doc

namespace pemrik_core::ingest {

// The error for a saved state file (a ledger month, a chat year) that exists but cannot be
// read back: reading it as empty would make the next write erase what earlier imports
// brought in, so the import stops and the file stays as it is.
Error damaged_state(const std::filesystem::path& file, std::string_view why);

// The text without ASCII white space (space, tab, line breaks, form feed) at either end.
std::string_view trim(std::string_view text);
// The lines of a text, a carriage return before each line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text);

// The text of a state file, absent only when the file does not exist; any other read
// failure is an error.
Result<std::optional<std::string>> read_state(const std::filesystem::path& file);
// A state file's text read as the JSON object it holds, or why it is none ("not JSON",
// "not a JSON object").
std::expected<nlohmann::json, std::string> parse_state_object(std::string_view text);
// The text a state file holds for the object: compact, any invalid UTF-8 replaced.
std::string state_text(const nlohmann::ordered_json& object);
// Whether a stored value is a moment in whole Unix seconds: an integer that fits 64 signed bits.
bool is_unix_seconds(const nlohmann::json& value);

}  // namespace pemrik_core::ingest
