/*
 * Fits recall hits into what is left of an answer's character budget. A hit is charged for its
 * header, its text and three characters more; a text too long for its share is cut down to the
 * lines that hold the given keys, with their neighbours and an ellipsis at each gap. The caller's
 * `budget` is lowered only when a hit is returned, so hits passed in turn share it and the earlier
 * ones take their room first. The keys must be sorted, because they are looked up by binary
 * search.
 */
#include "pemrik_core/recall/budget.hpp"

#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/search/search.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace pemrik_core::recall {
namespace {

// Characters counted the way the line snippets count them: a byte that is not part of a
// well-formed UTF-8 sequence is one character too.
std::uint64_t characters_of(std::string_view text) {
  std::uint64_t n = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    // Eight ASCII bytes are eight characters.
    if (i + 8 <= length) {
      std::uint64_t block;
      std::memcpy(&block, text.data() + i, 8);
      // No high bit set in the eight bytes means all are ASCII. Otherwise one character is stepped
      // over below, and the next eight bytes are tried from there.
      if ((block & 0x8080808080808080ull) == 0) {
        i += 8;
        n += 8;
        continue;
      }
    }
    U8_FWD_1(text.data(), i, length);
    ++n;
  }
  return n;
}

constexpr std::string_view kEllipsis = "\u2026";

// The first n characters of a text.
std::string_view first_characters(std::string_view text, std::uint64_t n) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  // Stepping by whole characters keeps the cut from falling inside a UTF-8 sequence; an `n` past
  // the text's end gives the whole text.
  for (std::uint64_t seen = 0; at < length && seen < n; ++seen) U8_FWD_1(text.data(), at, length);
  return text.substr(0, static_cast<std::size_t>(at));
}

// The distinct keys a line holds: a set, so a key repeated in the line counts once towards its
// score.
std::set<std::string> keys_of(std::string_view line, const std::vector<std::string>& keys) {
  std::set<std::string> found;
  for (auto token : token_parts(line)) {
    auto key = token_key(token);
    if (std::binary_search(keys.begin(), keys.end(), key)) found.insert(std::move(key));
  }
  return found;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    // One carriage return is dropped from each line. An empty text has no lines, and a feed at the
    // end adds no empty one.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Byte offset of the first token of the line that holds a key.
std::size_t first_key_offset(std::string_view line, const std::vector<std::string>& keys) {
  for (auto token : token_parts(line))
    if (std::binary_search(keys.begin(), keys.end(), token_key(token)))
      return static_cast<std::size_t>(token.data() - line.data());
  return 0;
}

// The end of a line in at most `width` characters, with "…" before it when cut.
std::string end_snippet(std::string_view line, std::size_t width) {
  // With fewer than three characters nothing of the line is left beside the mark.
  if (width < 3 && characters_of(line) > width) return std::string(kEllipsis);
  return search::snippet(line, line.size(), width);
}

// The characters of `header(hit)`, or of `context_header(hit)`, counted without writing it:
// its parts meet at ASCII characters, so its characters are theirs together.
std::uint64_t header_characters(const RecallHit& hit, bool context) {
  std::uint64_t n = 0;
  if (context) {
    n = characters_of("\u21B3 line ");
  } else {
    n = hit.path.is_root() ? 1 : 0;
    for (const auto& name : hit.path.names()) n += 1 + characters_of(name);
    n += 1;  // ":"
  }
  std::uint64_t line = hit.line;
  do {
    ++n;
    line /= 10;
  } while (line != 0);
  if (hit.date) n += 3 + characters_of(*hit.date);
  if (hit.who) n += 3 + characters_of(*hit.who);
  return n;
}

}  // namespace

std::uint64_t characters(std::string_view text) { return characters_of(text); }

// Ranks the lines that hold a key as pairs of key count and line index: most distinct keys first,
// the earlier line first among equals. Lines without a key are left out, so an empty result means
// no key was found.
std::vector<std::pair<std::size_t, std::size_t>> window(const std::vector<std::string_view>& lines,
                                                        const std::vector<std::string>& keys) {
  std::vector<std::pair<std::size_t, std::size_t>> scored;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto n = keys_of(lines[i], keys).size(); n > 0) scored.emplace_back(n, i);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return scored;
}

std::string render_lines(const std::map<std::size_t, std::string>& kept, std::size_t line_count) {
  // The parts are views into `kept`, which must stay unchanged until they are joined.
  std::vector<std::string_view> parts;
  std::size_t p = 0;
  for (const auto& [index, line] : kept) {
    if (index > p) parts.push_back(kEllipsis);
    parts.push_back(line);
    p = index + 1;
  }
  if (p < line_count) parts.push_back(kEllipsis);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\n';
    out += parts[i];
  }
  return out;
}

// Works on a copy, so the caller's hit stays as it was; the other overload moves from its hit, but
// only once the hit is sure to be returned.
std::optional<RecallHit> bounded_hit(const RecallHit& hit, const std::vector<std::string>& keys, std::uint64_t cap,
                                     bool context, std::uint64_t& budget) {
  return bounded_hit(RecallHit(hit), keys, cap, context, budget);
}

std::optional<RecallHit> bounded_hit(RecallHit&& hit, const std::vector<std::string>& keys, std::uint64_t cap,
                                     bool context, std::uint64_t& budget) {
  const std::uint64_t h = header_characters(hit, context);
  // Tested before subtracting, since the numbers are unsigned. With a budget of 500, a header of
  // 40 and a cap of 200, room is 457 and allow 200; a text of 150 is then shown whole and leaves
  // 500 - 193 = 307.
  const std::uint64_t room = budget >= h + 3 ? budget - h - 3 : 0;
  const std::uint64_t allow = std::min(cap, room);
  const std::uint64_t length = characters(hit.text);
  const bool whole = length <= allow;
  std::string shown;
  if (whole) {
    if (hit.text.empty()) return std::nullopt;
  } else if (room > 2) {
    const auto lines = split_lines(hit.text);
    const auto scored = window(lines, keys);
    if (scored.empty()) {
      // No line holds a key, so the text's beginning is shown, one character shorter to leave room
      // for the ellipsis.
      shown = std::string(first_characters(hit.text, allow - 1)) + std::string(kEllipsis);
    } else {
      std::map<std::size_t, std::string> kept;
      bool nothing = false;
      // Best lines come first, each tried with the line before and after it. A trial is kept only
      // if its rendering, ellipses and line feeds included, still fits.
      for (const auto& [count, i] : scored) {
        // Already shown as the neighbour of a better line.
        if (kept.contains(i)) continue;
        auto trial = kept;
        for (std::size_t n = i == 0 ? 0 : i - 1; n <= i + 1 && n < lines.size(); ++n) trial.try_emplace(n, lines[n]);
        if (characters(render_lines(trial, lines.size())) <= allow) {
          kept = std::move(trial);
          continue;
        }
        // A line that does not fit is passed over, not the end of the search: a lower one with
        // shorter neighbours may still fit.
        if (!kept.empty()) continue;
        // Nothing fits whole yet: keep the line shortened around its first key.
        const std::uint64_t slack = allow >= 8 ? allow - 8 : 0;
        std::uint64_t used = 0;
        std::map<std::size_t, std::string> shortened;
        // From 12 on, the width below is at least 1; with less, the neighbours are given up for
        // the key's own line.
        if (slack >= 12) {
          // An allowance of 200 gives a slack of 192 and a width of 46; if the neighbours use 92
          // together, 100 are left and the key's line gets 98.
          const std::size_t width = static_cast<std::size_t>(slack / 4 - 2);
          if (i > 0) {
            shortened[i - 1] = end_snippet(lines[i - 1], width);
            used += characters(shortened[i - 1]);
          }
          if (i + 1 < lines.size()) {
            shortened[i + 1] = search::snippet(lines[i + 1], 0, width);
            used += characters(shortened[i + 1]);
          }
        }
        const std::uint64_t rest = slack > used ? slack - used : 0;
        // Stops before `rest - 2` could reach zero or wrap around; `shown` stays empty and the hit
        // is dropped with the budget untouched.
        if (rest <= 2) {
          nothing = true;
          break;
        }
        shortened[i] = search::snippet(lines[i], first_key_offset(lines[i], keys), static_cast<std::size_t>(rest - 2));
        kept = std::move(shortened);
      }
      // The last cut holds the text to its allowance whatever the shortened lines came to.
      if (!nothing) shown = std::string(first_characters(render_lines(kept, lines.size()), allow));
    }
  }
  if (!whole && shown.empty()) return std::nullopt;
  budget -= h + (whole ? length : characters(shown)) + 3;
  RecallHit out = std::move(hit);
  if (!whole) out.text = std::move(shown);
  // A neighbouring passage carries no score of its own in the answer.
  if (context) out.score = 0.0;
  out.context = context;
  return out;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // Dividing tells an overflow before it happens: for 4 and 2^62 the limit is 2^62 - 1, so the
  // greatest value is given. The test for zero comes first to keep the division valid.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace pemrik_core::recall
