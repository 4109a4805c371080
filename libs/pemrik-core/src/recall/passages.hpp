// Cutting one file of the drive into the passages that passage recall ranks: a stored mail
// message whole, a chat transcript by speaker turn, a dated log or list by "- " entry, any
// other text by groups of paragraphs of about 200 words. Recall's reading threads call it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::recall {

enum PassageKind : std::uint8_t { kTurn = 0, kEntry = 1, kParagraphs = 2 };

struct Passage {
  std::optional<std::string> date;  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M:%S"
  std::optional<std::string> who;
  std::string_view text;            // borrowed from the file's text
  std::uint64_t line = 0;           // 1-based, front matter lines counted
  bool own = false;                 // written or said by the drive's owner
  std::uint8_t kind = kParagraphs;
};

// The file's text (its own or its cached extracted text), or nothing when it has none that
// can be read now. `text_in_place`: the walk found the file is plain text with no extracted
// text kept for it, so it is read at once, through one descriptor opened beneath the root.
std::optional<std::string> passage_text(const Drive& drive, const disk::WalkItem& candidate, bool text_in_place);

std::vector<Passage> split(const disk::WalkItem& candidate, std::string_view text,
                           std::optional<search::LocalTime> modified);

// An RFC 3339 time, "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD", normalised.
std::optional<std::string> date(std::string_view text);

// Whether the sender is the account the file belongs to (addresses compared without case,
// leading "@" ignored).
bool sender_matches(const std::optional<std::string>& account, std::string_view sender);

}  // namespace pemrik_core::recall
