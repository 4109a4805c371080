// Cutting one file of the drive into the passages that passage recall ranks: a stored mail
// message whole, a chat transcript by speaker turn, a dated log or list by "- " entry, any
// other text by groups of paragraphs of about 200 words, each measured in tokens as it is
// cut. Recall's reading threads call it for every file, so dates stay numbers until shown.
// Reading the file's text, measuring passages without cutting them and reading dates are
// modules of their own, included here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/dates.hpp"
#include "pemrik_core/recall/file_text.hpp"
#include "pemrik_core/recall/measure.hpp"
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

std::vector<Passage> split(const disk::WalkItem& candidate, std::string_view text,
                           std::optional<search::LocalTime> modified, Senders senders = Senders::Now);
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

// Whether the sender is the account the file belongs to (addresses compared without case,
// leading "@" ignored).
bool sender_matches(const std::optional<std::string>& account, std::string_view sender);

}  // namespace pemrik_core::recall
