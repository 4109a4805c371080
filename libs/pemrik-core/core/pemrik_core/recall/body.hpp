// A file's body as recall cuts it: the text after its header block, its lines and
// paragraphs, how it is cut (speaker turns, "- " entries or paragraphs), and the bit masks of
// its bytes that measure and cut it without walking its lines. Shared by the cut and the
// measuring of passages.
#pragma once

#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/search/line_dating.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemrik_core::recall::cut {

inline constexpr std::string_view kSpeakerEnd = "** \u00B7 ";
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";  // a byte-order mark

// The text without white space at its end (Unicode white space too).
std::string_view trim_end(std::string_view s);

// Calls `found(at)` for each line feed of the text, in order, while it gives true; false when
// it stopped. Sixteen bytes are looked at a time, since lines are short and a library search
// per line costs more than the line.
template <typename Found>
bool each_newline_while(std::string_view text, Found&& found) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  for (; at + 16 <= size; at += 16) {
    auto feeds = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), feed)));
    while (feeds != 0) {
      if (!found(at + static_cast<std::size_t>(__builtin_ctz(feeds)))) return false;
      feeds &= feeds - 1;
    }
  }
#endif
  for (; at < size; ++at)
    if (bytes[at] == '\n' && !found(at)) return false;
  return true;
}

// Calls `found(at)` for each line feed of the text, in order.
template <typename Found>
void each_newline(std::string_view text, Found&& found) {
  each_newline_while(text, [&](std::size_t at) {
    found(at);
    return true;
  });
}

struct Line {
  std::uint64_t number;
  std::size_t offset;
  std::string_view text;
};

// Whether a line holds only white space, ASCII looked at first.
bool blank(std::string_view line);

// The first line of a passage as the file holds it (the passage's own text may have lost
// white space at its end).
std::string_view first_line(const Passage& passage, std::string_view whole);

// The account a file belongs to: the third name of its drive path.
std::optional<std::string> account_of(const VPath& path);

// A file's text after its front matter, the number of its first line, and its headers.
struct Body {
  std::optional<frontmatter::Document> document;
  std::string_view text;
  std::uint64_t first_line = 1;
  const std::map<std::string, nlohmann::json>* headers() const { return document ? &document->fields : nullptr; }
};

// The body of a file's whole text.
Body body_of(std::string_view whole);

// The day of a body's passages that name none: its "date" header, else the file's time.
std::optional<PassageDate> file_date_of(const Body& body, std::optional<search::LocalTime> modified);

// The lines of a body, numbered from its first line; the list is the thread's own and keeps
// its room from file to file.
const std::vector<Line>& lines_of(const Body& body);

// Whether a line names a speaker: "**{who}** · {date}".
bool speaker_line(std::string_view t);

enum class Mode { Transcript, Entries, Paragraphs };

// How a body is cut: by speaker turns when a line names a speaker, by "- " entries when the
// text has such lines and a day heading or a sender, else by paragraphs.
Mode mode_of(const std::vector<Line>& lines, const std::vector<std::string>& names,
             const std::map<std::string, nlohmann::json>* headers, std::optional<search::LocalTime> modified);

// The paragraphs of a body (runs of lines that are not blank), each with its words and
// tokens, given to `take` in order. Words and tokens never cross a line, so a paragraph is
// measured whole.
struct Paragraph {
  std::uint64_t line;
  std::size_t start, end, words;
  std::uint64_t tokens;
};

template <typename Take>
void each_paragraph(const Body& body, const std::vector<Line>& lines, Take&& take) {
  std::optional<Paragraph> current;
  std::size_t last_end = 0;  // where the current paragraph's last line ends
  const auto done = [&](std::size_t end) {
    current->end = end;
    const auto measured = words_and_tokens(body.text.substr(current->start, last_end - current->start));
    current->words = measured.words;
    current->tokens = measured.tokens;
    take(*current);
    current.reset();
  };
  for (const auto& l : lines) {
    if (blank(l.text)) {
      if (current) done(l.offset);
      continue;
    }
    if (!current) current = Paragraph{l.number, l.offset, body.text.size(), 0, 0};
    last_end = l.offset + l.text.size();
  }
  if (current) done(body.text.size());
}

// The thread's bits of the body measured last.
extern thread_local TextBits measuring_bits;
// Lets the thread's bits go once a text past 1 MiB is measured: the calling thread lives on,
// and a document of many megabytes would leave half its size held on it.
struct BitsLetGo {
  ~BitsLetGo();
};

// Where the first line feed at or after `from` is, or the text's end.
std::size_t feed_from(const TextBits& bits, std::size_t from, std::size_t size);

// Set bits; only called where `text_bits` made the bits, on a processor with the instruction.
__attribute__((target("popcnt"), always_inline)) inline std::uint64_t set(std::uint64_t x) {
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
}

// The bits below `at`'s in its block.
inline std::uint64_t below(std::size_t at) { return (std::uint64_t{1} << (at & 63)) - 1; }

// The tokens begun in a body measured into its bits from `from` up to `to`: a part that begins
// at a line's start holds exactly the tokens begun in it.
__attribute__((target("popcnt"))) inline std::uint64_t tokens_between(const TextBits& bits, std::size_t from,
                                                                      std::size_t to) {
  const TextBits::Block* blocks = bits.blocks.data();
  std::size_t k = from >> 6;
  const std::size_t last = to >> 6;
  if (k == last) return set(blocks[k].tokens & ~below(from) & below(to));
  std::uint64_t count = set(blocks[k].tokens & ~below(from));
  for (++k; k < last; ++k) count += set(blocks[k].tokens);
  if ((to & 63) != 0) count += set(blocks[last].tokens & below(to));
  return count;
}

// The first words of the paragraphs of a body measured into its bits, a block at a time,
// with the words and tokens begun before each. A line is blank when the last of line feeds
// and word starts before its feed is a feed (the text's start counts as one); a paragraph
// begins at a word start whose last such event before it is a blank line's feed (or the
// start). Each is the carried fill of `add_piece`: runs of other bytes take the class of the
// event before them.
struct ParagraphStarts {
  std::uint64_t words_before = 0, tokens_before = 0;  // begun before the next block
  std::uint64_t feed_filled = 1, blank_filled = 1;    // the carries into its first bit

  // Calls `take(at, words, tokens)` at each first word in block `k`, the blocks given in order.
  template <typename Take>
  __attribute__((target("popcnt"), always_inline)) void block(const TextBits::Block& b, std::size_t k, Take&& take) {
    const std::uint64_t w = b.words, e = b.feeds, tokens = b.tokens;
    words_before += set(w);
    tokens_before += set(tokens);
    // After a word, a block of one line feed or none ends no blank line, so begins no
    // paragraph: only whether its last event is that feed is carried on. (After a word the
    // blank fill's carry is clear too.)
    if ((feed_filled | (e & (e - 1))) == 0) {
      feed_filled = e > w;
      return;
    }
    const std::uint64_t others = ~(w | e);
    const std::uint64_t feed_fill = e | (others & ~(others + (others & ((e << 1) | feed_filled))));
    const std::uint64_t blank_feeds = e & ((feed_fill << 1) | feed_filled);
    feed_filled = feed_fill >> 63;
    const std::uint64_t rest = ~(w | blank_feeds);
    const std::uint64_t blank_fill = blank_feeds | (rest & ~(rest + (rest & ((blank_feeds << 1) | blank_filled))));
    const std::uint64_t firsts = w & ((blank_fill << 1) | blank_filled);
    blank_filled = blank_fill >> 63;
    for (std::uint64_t f = firsts; f != 0; f &= f - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(f));
      take(64 * k + at, words_before - set(w & ~below(at)), tokens_before - set(tokens & ~below(at)));
    }
  }
};

// Calls `take(at, words, tokens)` at the first word of each paragraph of a body measured into
// its bits (`count` blocks), with the words and tokens begun before it (`ParagraphStarts`).
template <typename Take>
__attribute__((target("popcnt"))) inline void each_paragraph_start(const TextBits& bits, std::size_t count, Take&& take) {
  const TextBits::Block* blocks = bits.blocks.data();
  ParagraphStarts starts;
  for (std::size_t k = 0; k < count; ++k) starts.block(blocks[k], k, take);
}

// Paragraphs grouped as `each_group` groups them, told one first word at a time: a group
// takes paragraphs until the next would take it past 200 words, and each paragraph is
// measured when the next begins. `group(first, next, tokens)` is called for each group, in
// order: where its first paragraph's first word is, where the next group's is, its tokens.
struct ParagraphGroups {
  static constexpr std::size_t kNone = std::string_view::npos;
  std::uint64_t grouped = 0, group_words = 0, group_tokens = 0;
  std::uint64_t last_words = 0, last_tokens = 0;       // begun before the open paragraph
  std::size_t group_at = kNone, paragraph_at = kNone;  // the first words of the open group and paragraph

  // A paragraph's first word at `at`, with the words and tokens begun before it.
  template <typename Group>
  __attribute__((always_inline)) void to(std::size_t at, std::uint64_t words_to, std::uint64_t tokens_to,
                                         Group& group) {
    if (paragraph_at != kNone) {
      const std::uint64_t w = words_to - last_words, tk = tokens_to - last_tokens;
      if (grouped > 0 && group_words + w > 200) {
        group(group_at, paragraph_at, group_tokens);
        grouped = group_words = group_tokens = 0;
      }
      if (grouped == 0) group_at = paragraph_at;
      ++grouped;
      group_words += w;
      group_tokens += tk;
    }
    paragraph_at = at;
    last_words = words_to;
    last_tokens = tokens_to;
  }
  // The end of a body of `size` bytes, once every first word was told.
  template <typename Group> void end(const TextBits& bits, std::size_t size, Group& group) {
    to(size, bits.word_count, bits.token_count, group);
    if (grouped > 0) group(group_at, size, group_tokens);
  }
};

// Calls `group(first, next, tokens)` for each group of paragraphs, in order, of a body of
// `size` bytes measured into its bits (`ParagraphGroups`; `next` is `size` for the last).
template <typename Group>
__attribute__((target("popcnt"))) inline void each_paragraph_group(const TextBits& bits, std::size_t size,
                                                                  Group&& group) {
  ParagraphGroups groups;
  each_paragraph_start(bits, (size + 63) / 64, [&](std::size_t at, std::uint64_t words_to, std::uint64_t tokens_to) {
    groups.to(at, words_to, tokens_to, group);
  });
  groups.end(bits, size, group);
}

// Visits the lines of a body measured into its bits that can tell how it is cut by entries,
// with the tokens begun before each: `entry(offset, tokens)` at a "- " line, and
// `heading(line, offset, tokens)` at a "## " one (the line without its feed and any "\r" at
// its end). False, at once, at a line that begins with "**": only the lines tell the cut then.
template <typename Entry, typename Heading>
__attribute__((target("popcnt"))) inline bool each_sign_line(std::string_view text, const TextBits& bits, Entry&& entry,
                                                           Heading&& heading) {
  const std::size_t size = text.size(), count = (size + 63) / 64;
  const TextBits::Block* blocks = bits.blocks.data();
  std::uint64_t tokens_before = 0;  // begun before the block
  std::uint64_t line_at_first = 1;  // whether a line begins at the block's first byte
  for (std::size_t k = 0; k < count; ++k) {
    const TextBits::Block& b = blocks[k];
    const std::uint64_t starts = (b.feeds << 1) | line_at_first;
    line_at_first = b.feeds >> 63;
    for (std::uint64_t lines = starts & b.signs; lines != 0; lines &= lines - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(lines));
      const std::size_t offset = 64 * k + at;
      if (text[offset] == '-') {
        if (offset + 1 < size && text[offset + 1] == ' ') entry(offset, tokens_before + set(b.tokens & below(at)));
        continue;
      }
      auto t = text.substr(offset, feed_from(bits, offset, size) - offset);
      while (t.ends_with('\r')) t.remove_suffix(1);
      if (t.starts_with("**")) return false;
      if (t.starts_with("## ")) heading(t, offset, tokens_before + set(b.tokens & below(at)));
    }
    tokens_before += set(b.tokens);
  }
  return true;
}

// Groups paragraphs up to 200 words, calling `emit(first, last, tokens)` for each group.
template <typename Emit>
void each_group(const std::vector<Paragraph>& paragraphs, Emit&& emit) {
  std::size_t group_start = 0, group_words = 0;
  std::uint64_t group_tokens = 0;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > group_start && group_words + paragraphs[i].words > 200) {
      emit(paragraphs[group_start], paragraphs[i - 1], group_tokens);
      group_start = i;
      group_words = 0;
      group_tokens = 0;
    }
    group_words += paragraphs[i].words;
    group_tokens += paragraphs[i].tokens;
  }
  if (!paragraphs.empty()) emit(paragraphs[group_start], paragraphs.back(), group_tokens);
}

// The body of a file's bytes as read, with its bits made into the thread's, where those bytes
// are plainly its own text (well-formed UTF-8 without a byte-order mark) holding no character
// that may lower-case into ASCII; nothing where that classification is not made (a stored
// message, a body under 64 bytes, a processor without the 32-byte path) or tells otherwise.
std::optional<Body> plain_body(const disk::WalkItem& candidate, std::string_view read);

}  // namespace pemrik_core::recall::cut
