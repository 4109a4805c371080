#include "pemrik_core/recall/measure.hpp"

#include "pemrik_core/recall/body.hpp"
#include "pemrik_core/recall/keys.hpp"

#include <bit>
#include <cstring>

namespace pemrik_core::recall {

using namespace cut;

namespace {

// `one_pass_totals` from the body's bits (below).
__attribute__((target("popcnt"))) std::optional<PassageTotals> totals_from_bits(
    const Body& body, const TextBits& bits, const std::vector<std::string>& names,
    std::optional<search::LocalTime> modified, bool* refused);

// The passages of a body and their length, measured in one pass over its lines with none of
// them kept, for the two ways of cutting most files take: by paragraphs (no line begins with
// "- "), measured and grouped as `each_paragraph` and `each_group` do, or by "- " entries
// under day headings, measured as `passage_totals` measures them from the lines. Nothing when
// a line begins with "**", or the body has "- " lines and no day heading: only `mode_of`
// tells then how the body is cut.
// `refused`, when given, tells whether a line beginning with "## " is no day heading (once
// the whole body was measured). `made`: the body's bits, when they are made already.
std::optional<PassageTotals> one_pass_totals(const Body& body, const std::vector<std::string>& names,
                                             std::optional<search::LocalTime> modified, bool* refused = nullptr,
                                             const TextBits* made = nullptr) {
  if (made) return totals_from_bits(body, *made, names, modified, refused);
  // One classification of the body's bytes where the processor has the 32-byte path; line by
  // line below for a short body or elsewhere.
  if (text_bits(body.text, measuring_bits)) {
    const BitsLetGo let_go;
    return totals_from_bits(body, measuring_bits, names, modified, refused);
  }
  constexpr std::size_t kNone = std::string_view::npos;
  const std::string_view text = body.text;
  std::size_t start = 0;  // of the next line
  // By paragraphs, until a line begins with "- ".
  PassageTotals paragraphs;
  std::size_t paragraph = kNone, last_end = 0;  // the open paragraph's start, its last line's end
  std::size_t grouped = 0, group_words = 0;     // paragraphs and words of the open group
  std::uint64_t group_tokens = 0;
  // By entries, from the first line that begins with "- ": the tokens outside every entry.
  std::optional<search::LineDater> dater;
  bool entries = false, any_heading = false, open = false;
  std::uint64_t passages = 0, outside = 0;
  const auto close_paragraph = [&] {
    const auto measured = words_and_tokens(text.substr(paragraph, last_end - paragraph));
    if (grouped > 0 && group_words + measured.words > 200) {
      ++paragraphs.passages;
      paragraphs.length += group_tokens;
      grouped = group_words = 0;
      group_tokens = 0;
    }
    ++grouped;
    group_words += measured.words;
    group_tokens += measured.tokens;
    paragraph = kNone;
  };
  const auto line_to = [&](std::size_t end) {
    const std::size_t offset = start;
    auto t = text.substr(offset, end - offset);
    start = end + 1;
    while (t.ends_with('\r')) t.remove_suffix(1);
    if (t.starts_with("**")) return false;
    bool day_heading = false;
    if (t.starts_with("## ")) {
      if (!dater) dater.emplace(names, body.headers(), modified);
      day_heading = dater->heading(t);
      any_heading = any_heading || day_heading;
      if (refused && !day_heading) *refused = true;
    }
    if (t.starts_with("- ")) {
      // Every line before the first entry is outside all entries; tokens never cross a line.
      if (!entries) outside = token_count(text.substr(0, offset));
      entries = open = true;
      ++passages;
      return true;
    }
    if (entries) {
      if (day_heading) open = false;
      if (!open) outside += token_count(t);
      return true;
    }
    if (blank(t)) {
      if (paragraph != kNone) close_paragraph();
      return true;
    }
    if (paragraph == kNone) paragraph = offset;
    last_end = offset + t.size();
    return true;
  };
  if (!each_newline_while(text, line_to)) return std::nullopt;
  if (start < text.size() && !line_to(text.size())) return std::nullopt;
  if (entries) {
    if (!any_heading) return std::nullopt;
    return PassageTotals{passages, token_count(text) - outside};
  }
  if (paragraph != kNone) close_paragraph();
  if (grouped > 0) {
    ++paragraphs.passages;
    paragraphs.length += group_tokens;
  }
  return paragraphs;
}


// Whether the line at `offset` begins with "- ": both bytes compared at once.
inline bool entry_at(const char* bytes, std::size_t size, std::size_t offset) {
  constexpr std::uint16_t kEntrySign = std::endian::native == std::endian::little ? 0x202D : 0x2D20;
  if (offset + 1 >= size) return false;
  std::uint16_t two;
  std::memcpy(&two, bytes + offset, 2);
  return two == kEntrySign;
}

// The lines of a body that begin with "#" or "*", as `totals_from_bits` reads them.
struct MarkedLines {
  const Body& body;
  const TextBits& bits;
  const std::vector<std::string>& names;
  std::optional<search::LocalTime> modified;
  bool* refused;
  std::optional<search::LineDater> dater;
  bool any_heading = false;

  // Whether the line at `offset` is a day heading; nothing for a "**" line, which only the
  // lines can cut. Out of line: most lines looked at begin with "- ".
  [[gnu::noinline]] std::optional<bool> day_heading(std::size_t offset) {
    const char* const at = body.text.data() + offset;
    const std::size_t left = body.text.size() - offset;
    if (left >= 2 && at[0] == '*' && at[1] == '*') return std::nullopt;
    if (left < 3 || at[0] != '#' || at[1] != '#' || at[2] != ' ') return false;
    std::size_t length = feed_from(bits, offset, body.text.size()) - offset;
    while (at[length - 1] == '\r') --length;  // past the "## "
    const std::string_view t(at, length);
    if (!dater) dater.emplace(names, body.headers(), modified);
    const bool day = dater->names_day(t);
    any_heading = any_heading || day;
    if (refused && !day) *refused = true;
    return day;
  }
};

// `one_pass_totals` by entries from the first "- " line, found in block `k` (whose lines from
// it on that begin with a sign are `lines`; `line_at_first` is carried into the next block):
// every line before it, or from a day heading that closed the last entry to the next entry,
// is outside all entries. Tokens are only counted where an entry opens after such lines.
__attribute__((target("popcnt"))) std::optional<PassageTotals> entry_totals(MarkedLines& marked, std::size_t k,
                                                                           std::uint64_t lines,
                                                                           std::uint64_t line_at_first) {
  const TextBits& bits = marked.bits;
  const char* const bytes = marked.body.text.data();
  const std::size_t size = marked.body.text.size();
  const TextBits::Block* block = bits.blocks.data() + k;
  const TextBits::Block* const end = bits.blocks.data() + (size + 63) / 64;
  std::size_t base = 64 * k;  // the block's first byte
  constexpr std::size_t kOpen = std::string_view::npos;
  std::uint64_t passages = 0, outside = 0;
  std::size_t closed_at = 0;  // where the lines outside every entry begin; kOpen while one is open
  for (;;) {
    for (; lines != 0; lines &= lines - 1) {
      const std::size_t offset = base + static_cast<unsigned>(__builtin_ctzll(lines));
      if (entry_at(bytes, size, offset)) [[likely]] {
        if (closed_at != kOpen) [[unlikely]] {
          outside += tokens_between(bits, closed_at, offset);
          closed_at = kOpen;
        }
        ++passages;
        continue;
      }
      if (bytes[offset] == '-') continue;
      const auto day_heading = marked.day_heading(offset);
      if (!day_heading) return std::nullopt;
      if (*day_heading && closed_at == kOpen) closed_at = offset;
    }
    // On to the next block holding a marked line, if any.
    while (lines == 0 && ++block != end) {
      base += 64;
      lines = ((block->feeds << 1) | line_at_first) & block->signs;
      line_at_first = block->feeds >> 63;
    }
    if (lines == 0) break;
  }
  if (!marked.any_heading) return std::nullopt;
  if (closed_at != kOpen) outside += tokens_between(bits, closed_at, size);
  return PassageTotals{passages, bits.token_count - outside};
}

// The lines of block `k` that begin with a sign (`lines`, `line_at_first` carried into the
// next block), before any "- " line: the body's totals once one tells them (by entries from a
// "- " line on; none at a "**" line), else nothing to tell yet. Out of line: most blocks hold
// no such line.
[[gnu::noinline]] std::optional<std::optional<PassageTotals>> told_by_signs(MarkedLines& marked, std::size_t k,
                                                                            std::uint64_t lines,
                                                                            std::uint64_t line_at_first) {
  const char* const bytes = marked.body.text.data();
  const std::size_t size = marked.body.text.size();
  for (; lines != 0; lines &= lines - 1) {
    const std::size_t offset = 64 * k + static_cast<std::size_t>(__builtin_ctzll(lines));
    if (bytes[offset] == '-') {
      if (entry_at(bytes, size, offset)) return entry_totals(marked, k, lines, line_at_first);
      continue;
    }
    if (!marked.day_heading(offset)) return std::optional<PassageTotals>();
  }
  return std::nullopt;
}

// `one_pass_totals` from the body's bits: only the lines that begin with "-", "#" or "*" are
// looked at, by paragraphs until the first "- " line and by entries from it. The tokens of a
// stretch of lines are those begun in it, and a paragraph's words and tokens those begun from
// its first word to the next paragraph's (blank lines begin none): a line is blank exactly
// when no word begins in it, as `blank` reads white space.
__attribute__((target("popcnt"))) std::optional<PassageTotals> totals_from_bits(
    const Body& body, const TextBits& bits, const std::vector<std::string>& names,
    std::optional<search::LocalTime> modified, bool* refused) {
  MarkedLines marked{body, bits, names, modified, refused, std::nullopt};
  const std::size_t size = body.text.size(), count = (size + 63) / 64;
  const TextBits::Block* blocks = bits.blocks.data();
  std::uint64_t line_at_first = 1;  // whether a line begins at the next block's first byte
  // By paragraphs: all in one group when they hold 200 words or fewer together.
  if (bits.word_count <= 200) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t lines = ((blocks[k].feeds << 1) | line_at_first) & blocks[k].signs;
      line_at_first = blocks[k].feeds >> 63;
      if (lines != 0)
        if (auto told = told_by_signs(marked, k, lines, line_at_first)) return *told;
    }
    return PassageTotals{bits.word_count > 0 ? 1u : 0u, bits.token_count};
  }
  PassageTotals out;
  ParagraphStarts starts;
  ParagraphGroups groups;
  const auto group = [&](std::size_t, std::size_t, std::uint64_t tokens) {
    ++out.passages;
    out.length += tokens;
  };
  const auto take = [&](std::size_t at, std::uint64_t words_to, std::uint64_t tokens_to) {
    groups.to(at, words_to, tokens_to, group);
  };
  for (std::size_t k = 0; k < count; ++k) {
    const TextBits::Block& b = blocks[k];
    const std::uint64_t lines = ((b.feeds << 1) | line_at_first) & b.signs;
    line_at_first = b.feeds >> 63;
    if (lines != 0) [[unlikely]]
      if (auto told = told_by_signs(marked, k, lines, line_at_first)) return *told;
    starts.block(b, k, take);
  }
  groups.end(bits, size, group);
  return out;
}

}  // namespace

namespace {

PassageTotals totals_of(const disk::WalkItem& candidate, const Body& cut, const std::vector<Line>& lines,
                        std::optional<search::LocalTime> modified);

}  // namespace

PassageTotals passage_totals(const disk::WalkItem& candidate, std::string_view whole,
                             std::optional<search::LocalTime> modified) {
  if (candidate.path.name() == "message.md") return {1, token_count(whole)};
  const Body cut = body_of(whole);
  if (auto measured = one_pass_totals(cut, candidate.path.names(), modified)) return *measured;
  return totals_of(candidate, cut, lines_of(cut), modified);
}

namespace {

// `passage_totals_untimed` of a body other than a stored message's; `made`: its bits, when
// they are made already.
std::optional<PassageTotals> untimed_totals(const disk::WalkItem& candidate, const Body& cut, const TextBits* made) {
  // A heading that names its year, or takes it from the path or the header block, reads the
  // same with or without the file's time; one the dater without it refuses might not.
  bool refused = false;
  if (auto measured = one_pass_totals(cut, candidate.path.names(), std::nullopt, &refused, made)) {
    if (refused && !search::LineDater(candidate.path.names(), cut.headers(), std::nullopt).has_year())
      return std::nullopt;
    return *measured;
  }
  const std::vector<Line>& lines = lines_of(cut);
  search::LineDater untimed(candidate.path.names(), cut.headers(), std::nullopt);
  if (!untimed.has_year())
    for (const auto& l : lines)
      if (l.text.starts_with("## ") && !untimed.heading(l.text)) return std::nullopt;
  return totals_of(candidate, cut, lines, std::nullopt);
}

}  // namespace

std::optional<PassageTotals> passage_totals_untimed(const disk::WalkItem& candidate, std::string_view whole) {
  if (candidate.path.name() == "message.md") return PassageTotals{1, token_count(whole)};
  return untimed_totals(candidate, body_of(whole), nullptr);
}


MeasuredAsRead passage_totals_as_read(const disk::WalkItem& candidate, std::string_view read) {
  MeasuredAsRead out;
  const BitsLetGo let_go;
  const auto cut = plain_body(candidate, read);
  if (!cut) return out;
  out.plain = true;
  out.totals = untimed_totals(candidate, *cut, &measuring_bits);
  return out;
}

namespace {

PassageTotals totals_of(const disk::WalkItem& candidate, const Body& cut, const std::vector<Line>& lines,
                        std::optional<search::LocalTime> modified) {
  const Mode mode = mode_of(lines, candidate.path.names(), cut.headers(), modified);
  PassageTotals out;
  if (mode != Mode::Paragraphs) {
    // Every token of the body is in a passage but those of the lines before the first one
    // and of a day heading and the lines after it, up to the next passage: the body is
    // measured whole and those lines taken off.
    search::LineDater dater(candidate.path.names(), cut.headers(), modified);
    std::uint64_t outside = 0;
    bool open = false;
    for (const auto& l : lines) {
      const bool day_heading = mode == Mode::Entries && dater.heading(l.text);
      const bool starts = mode == Mode::Transcript ? speaker_line(l.text) : l.text.starts_with("- ");
      if (starts) {
        open = true;
        ++out.passages;
        continue;
      }
      if (day_heading) open = false;
      if (!open) outside += token_count(l.text);
    }
    out.length = token_count(cut.text) - outside;
    return out;
  }
  thread_local std::vector<Paragraph> paragraphs;
  paragraphs.clear();
  each_paragraph(cut, lines, [&](const Paragraph& paragraph) { paragraphs.push_back(paragraph); });
  each_group(paragraphs, [&](const Paragraph&, const Paragraph&, std::uint64_t tokens) {
    ++out.passages;
    out.length += tokens;
  });
  return out;
}

}  // namespace

}  // namespace pemrik_core::recall
