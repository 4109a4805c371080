// Measuring a file's passages without cutting them: how many `split` would cut and their
// length in tokens together, for the files that hold no key (most of them), which give
// scoring only those numbers.
#pragma once

#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrik_core::recall {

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

}  // namespace pemrik_core::recall
