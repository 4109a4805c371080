// Cutting one file of the drive into the passages that passage recall ranks: a stored mail
// message whole, a chat transcript by speaker turn, a dated log or list by "- " entry, any
// other text by groups of paragraphs of about 200 words, each measured in tokens as it is
// cut. Recall's reading threads call it for every file, so dates stay numbers until shown.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::recall {

enum PassageKind : std::uint8_t { kTurn = 0, kEntry = 1, kParagraphs = 2 };

// A passage's day, and its time when it has one, kept as numbers.
struct PassageDate {
  std::chrono::local_days day;
  std::chrono::seconds time{0};  // into the day; a leap second's 23:59:60 is 24:00:00
  bool timed = false;

  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M:%S".
  std::string text() const;
  // The day as the date bounds read it from the text: nothing for a year outside 0..9999.
  std::optional<std::chrono::year_month_day> bounded_day() const;
  friend bool operator==(const PassageDate& date, std::string_view text) { return date.text() == text; }
};

struct Passage {
  std::optional<PassageDate> date;
  std::optional<std::string> who;
  std::string_view text;            // borrowed from the file's text
  std::uint64_t line = 0;           // 1-based, front matter lines counted
  std::uint64_t length = 0;         // in tokens
  bool own = false;                 // written or said by the drive's owner
  bool sender_unread = false;       // an entry whose `who` and `own` are read by `read_sender`
  std::uint8_t kind = kParagraphs;
};

// Whether the cut reads the senders of "- " entries (a pattern match each) or leaves them to
// `read_sender` for the few passages that need them.
enum class Senders : bool { Later, Now };

// The file's text (its own or its cached extracted text), or nothing when it has none that
// can be read now. `text_in_place`: the walk found the file is plain text with no extracted
// text kept for it, so it is read at once, through one descriptor opened beneath the root.
std::optional<std::string> passage_text(const Drive& drive, const disk::WalkItem& candidate, bool text_in_place);
// The text of a plain text file left by its name right inside an open folder, opened there
// following no link, and what fstat said of the file it read; nothing when it is no regular
// file or has no text that can be read now. `past_latin1` is false only when the text is
// known to hold no character from U+0100 on (the UTF-8 check tells as it goes).
struct NamedText {
  std::string text;
  disk::Metadata metadata;
  bool past_latin1 = true;
};
std::optional<NamedText> passage_text_at(int folder, std::string_view name);
// The same text read into a buffer of the calling thread's (good while the text lives and no
// other is read on the thread), through a descriptor kept open: fstat is asked only by
// `metadata`, for the files whose passages need the file's time. The file is opened without
// blocking, so a pipe or folder put in the name's place gives nothing or fails; with
// `short_is_end` (the folder's file system ends a read short only at a file's end) the first
// short read ends it.
struct OpenedText {
  files::Descriptor opened;
  std::string_view text;
  bool past_latin1 = true;
  // What fstat says of the file read; nothing when it is no regular file.
  std::optional<disk::Metadata> metadata() const;
  // Gives the thread's buffers back once the text is let go, where a big file grew them.
  struct Release {
    bool armed = true;
    Release() = default;
    Release(Release&& other) noexcept : armed(std::exchange(other.armed, false)) {}
    Release& operator=(Release&& other) noexcept {
      armed = std::exchange(other.armed, false);
      return *this;
    }
    ~Release();
  } release{};
};
// It is read in two steps: the bytes as read (nothing for a binary file; `past_latin1` not
// known yet), then made the file's text: kept as they are when they are their own text
// (well-formed UTF-8 without a byte-order mark), which `check_opened` then tells, else
// decoded into the thread's buffer.
std::optional<OpenedText> passage_bytes_opened(int folder, std::string_view name, bool short_is_end);
bool check_opened(OpenedText& opened);

std::vector<Passage> split(const disk::WalkItem& candidate, std::string_view text,
                           std::optional<search::LocalTime> modified, Senders senders = Senders::Now);
// How many passages `split` cuts from a text, and their length in tokens together, measured
// without cutting them.
struct PassageTotals {
  std::uint64_t passages = 0;
  std::uint64_t length = 0;
  bool operator==(const PassageTotals&) const = default;
};
PassageTotals passage_totals(const disk::WalkItem& candidate, std::string_view text,
                             std::optional<search::LocalTime> modified);
// The same without the file's time, which only a day heading without a year may need (the
// year then comes from the time when neither the path nor the header block gives one):
// nothing when a line that begins with "## " is no day heading without it.
std::optional<PassageTotals> passage_totals_untimed(const disk::WalkItem& candidate, std::string_view text);
// The same of a file's bytes as read, before they are checked as text, from the one
// classification that measures them: `plain` when they are their own text (well-formed UTF-8
// without a byte-order mark) holding no character that may lower-case into ASCII, so that a
// text holding no ASCII root as read holds no key; `totals` is then what
// `passage_totals_untimed` gives of them. Not plain, and not measured, wherever that
// classification is not made (a stored message, a body under 64 bytes, a processor without
// the 32-byte path).
struct MeasuredAsRead {
  bool plain = false;
  std::optional<PassageTotals> totals;
};
MeasuredAsRead passage_totals_as_read(const disk::WalkItem& candidate, std::string_view read);
// The passages `split` cuts from a text (senders left for later) that hold one of the given
// places, offsets into the text in order, each with its index among all the passages; the
// others are only measured, into the totals of all.
struct PassagesAt {
  PassageTotals totals;
  std::vector<std::size_t> indexes;
  std::vector<Passage> passages;
};
PassagesAt passages_at(const disk::WalkItem& candidate, std::string_view text,
                       std::optional<search::LocalTime> modified, const std::vector<std::size_t>& places);
// The same of a file's bytes as read, before they are checked as text, from the one
// classification that cuts them: nothing unless they are plain, as `passage_totals_as_read`
// tells (then `places`, found in the bytes, are where the roots begin in the text).
std::optional<PassagesAt> passages_at_as_read(const disk::WalkItem& candidate, std::string_view read,
                                              std::optional<search::LocalTime> modified,
                                              const std::vector<std::size_t>& places);
// The passages of the given indexes (in order) that `split` cuts, and the number of all (not
// their length together).
PassagesAt passages_of(const disk::WalkItem& candidate, std::string_view text,
                       std::optional<search::LocalTime> modified, const std::vector<std::size_t>& indexes);
// Reads the sender of a passage the cut left unread; `text` is the file's text it was cut from.
void read_sender(Passage& passage, std::string_view text, const VPath& path);

// An RFC 3339 time, "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD", normalised.
std::optional<PassageDate> read_date(std::string_view text);
std::optional<std::string> date(std::string_view text);

// Whether the sender is the account the file belongs to (addresses compared without case,
// leading "@" ignored).
bool sender_matches(const std::optional<std::string>& account, std::string_view sender);

}  // namespace pemrik_core::recall
