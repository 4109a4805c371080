#include "pemrik_core/recall/passages.hpp"

#include "pemrik_core/recall/keys.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemrik_core::recall {
namespace {

using namespace std::chrono;

constexpr std::string_view kSpeakerEnd = "** \u00B7 ";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";  // a byte-order mark

// Reads digits at s[at..at+n) as a number.
std::optional<unsigned> digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD" at the start of s.
std::optional<year_month_day> day_at(std::string_view s) {
  auto y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
  if (!y || !m || !d || s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  year_month_day ymd{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// "HH:MM" or "HH:MM:SS" at s[at..]; gives the time and where it ends.
std::optional<std::pair<seconds, std::size_t>> time_at(std::string_view s, std::size_t at, bool need_seconds,
                                                       bool allow_seconds) {
  auto h = digits(s, at, 2), mi = digits(s, at + 3, 2);
  if (!h || !mi || s[at + 2] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  std::size_t end = at + 5;
  unsigned sec = 0;
  if (allow_seconds && end < s.size() && s[end] == ':') {
    auto sc = digits(s, end + 1, 2);
    if (!sc || *sc > 60) return std::nullopt;
    sec = *sc;
    end += 3;
  } else if (need_seconds) {
    return std::nullopt;
  }
  return std::pair{hours{*h} + minutes{*mi} + seconds{sec}, end};
}

// Writes `value` as `width` digits at `out`; false when it does not fit.
bool put_digits(char* out, long long value, int width) {
  if (value < 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

// Every passage of a log gets a date, so dates are written digit by digit rather than
// through the formatting library; years outside 0..9999 take the library's way.
std::string day_text(year_month_day d) {
  const int y = static_cast<int>(d.year());
  const unsigned m = static_cast<unsigned>(d.month()), dd = static_cast<unsigned>(d.day());
  char text[10] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0};
  if (put_digits(text, y, 4) && put_digits(text + 5, m, 2) && put_digits(text + 8, dd, 2))
    return std::string(text, sizeof text);
  return fmt::format("{:04}-{:02}-{:02}", y, m, dd);
}

std::string date_time_text(year_month_day d, seconds t) {
  const hh_mm_ss<seconds> hms{t};
  const auto h = hms.hours().count(), mi = hms.minutes().count(), sec = hms.seconds().count();
  std::string out = day_text(d);
  char text[9] = {'T', 0, 0, ':', 0, 0, ':', 0, 0};
  if (put_digits(text + 1, h, 2) && put_digits(text + 4, mi, 2) && put_digits(text + 7, sec, 2))
    return out.append(text, sizeof text);
  return fmt::format("{}T{:02}:{:02}:{:02}", out, h, mi, sec);
}

PassageDate local_date(search::LocalTime at) {
  const auto d = floor<days>(at);
  return PassageDate{d, at - d, true};
}

PassageDate day_date(year_month_day d) { return PassageDate{local_days{d}, seconds{0}, false}; }

PassageDate timed_date(year_month_day d, seconds t) { return PassageDate{local_days{d}, t, true}; }

std::optional<PassageDate> rfc3339(std::string_view s) {
  const auto d = day_at(s);
  if (!d || s.size() < 19 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  const auto t = time_at(s, 11, true, true);
  if (!t) return std::nullopt;
  std::size_t at = t->second;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  return timed_date(*d, t->first);
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  if (!s.empty() && static_cast<unsigned char>(s.back()) < 0x80) return s;
  // Unicode white space at the end (no-break spaces and the like).
  while (!s.empty()) {
    const auto trimmed = unicode::trim(s);
    const auto end = trimmed.data() + trimmed.size() - s.data();
    if (trimmed.empty()) return {};
    if (static_cast<std::size_t>(end) == s.size()) break;
    s = s.substr(0, static_cast<std::size_t>(end));
  }
  return s;
}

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
bool blank(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x80) return unicode::trim(line.substr(i)).empty();
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  }
  return true;
}

// The first line of a passage as the file holds it (the passage's own text may have lost
// white space at its end).
std::string_view first_line(const Passage& passage, std::string_view whole) {
  std::string_view line = whole.substr(static_cast<std::size_t>(passage.text.data() - whole.data()));
  line = line.substr(0, line.find('\n'));
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> account_of(const VPath& path) {
  const auto& names = path.names();
  return names.size() >= 3 ? std::optional<std::string>(names[2]) : std::nullopt;
}

// A file's text after its front matter, the number of its first line, and its headers.
struct Body {
  std::optional<frontmatter::Document> document;
  std::string_view text;
  std::uint64_t first_line = 1;
  const std::map<std::string, nlohmann::json>* headers() const { return document ? &document->fields : nullptr; }
};

Body body_of(std::string_view whole) {
  Body body;
  body.document = frontmatter::parse(whole);
  body.text = whole;
  if (body.document && whole.ends_with(body.document->body))
    body.text = whole.substr(whole.size() - body.document->body.size());
  const std::size_t start = whole.size() - body.text.size();
  body.first_line =
      static_cast<std::uint64_t>(std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(start), '\n')) + 1;
  return body;
}

// The day of a body's passages that name none: its "date" header, else the file's time.
std::optional<PassageDate> file_date_of(const Body& body, std::optional<search::LocalTime> modified) {
  if (const auto* headers = body.headers())
    if (auto found = headers->find("date"); found != headers->end() && found->second.is_string())
      if (auto date = read_date(found->second.get_ref<const std::string&>())) return date;
  if (modified) return local_date(*modified);
  return std::nullopt;
}

// The lines of a body, numbered from its first line; the list is the thread's own and keeps
// its room from file to file.
const std::vector<Line>& lines_of(const Body& body) {
  thread_local std::vector<Line> lines;
  lines.clear();
  std::size_t start = 0;
  const auto line_to = [&](std::size_t end) {
    auto t = body.text.substr(start, end - start);
    while (t.ends_with('\r')) t.remove_suffix(1);
    lines.push_back(Line{body.first_line + lines.size(), start, t});
    start = end + 1;
  };
  each_newline(body.text, line_to);
  if (start < body.text.size()) line_to(body.text.size());
  return lines;
}

bool speaker_line(std::string_view t) { return t.starts_with("**") && t.substr(2).find(kSpeakerEnd) != std::string_view::npos; }

enum class Mode { Transcript, Entries, Paragraphs };

// How a body is cut: by speaker turns when a line names a speaker, by "- " entries when the
// text has such lines and a day heading or a sender, else by paragraphs.
Mode mode_of(const std::vector<Line>& lines, const std::vector<std::string>& names,
             const std::map<std::string, nlohmann::json>* headers, std::optional<search::LocalTime> modified) {
  if (std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return speaker_line(l.text); }))
    return Mode::Transcript;
  if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.text.starts_with("- "); })) {
    search::LineDater test(names, headers, modified);
    for (const auto& l : lines)
      if (test.heading(l.text) || tally::sender_of(l.text)) return Mode::Entries;
  }
  return Mode::Paragraphs;
}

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
thread_local TextBits measuring_bits;
// Lets the thread's bits go once a text past 1 MiB is measured: the calling thread lives on,
// and a document of many megabytes would leave half its size held on it.
struct BitsLetGo {
  ~BitsLetGo() {
    constexpr std::size_t kKeptBlocks = (std::size_t{1} << 20) / 64;
    if (measuring_bits.blocks.capacity() > kKeptBlocks) measuring_bits.blocks = {};
  }
};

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

// Where the first line feed at or after `from` is, or the text's end.
std::size_t feed_from(const TextBits& bits, std::size_t from, std::size_t size) {
  std::size_t k = from >> 6;
  std::uint64_t left = bits.blocks[k].feeds & (~std::uint64_t{0} << (from & 63));
  const std::size_t count = (size + 63) / 64;
  while (left == 0) {
    if (++k >= count) return size;
    left = bits.blocks[k].feeds;
  }
  return std::min(size, 64 * k + static_cast<std::size_t>(__builtin_ctzll(left)));
}

// Set bits; only called where `text_bits` made the bits, on a processor with the instruction.
__attribute__((target("popcnt"), always_inline)) inline std::uint64_t set(std::uint64_t x) {
  return static_cast<std::uint64_t>(__builtin_popcountll(x));
}

// The bits below `at`'s in its block.
inline std::uint64_t below(std::size_t at) { return (std::uint64_t{1} << (at & 63)) - 1; }

// Calls `take(at, words, tokens)` at the first word of each paragraph of a body measured into
// its bits (`count` blocks), with the words and tokens begun before it. A line is blank when
// the last of line feeds and word starts before its feed is a feed (the text's start counts
// as one); a paragraph begins at a word start whose last such event before it is a blank
// line's feed (or the start). Each is the carried fill of `add_piece`: runs of other bytes
// take the class of the event before them.
template <typename Take>
__attribute__((target("popcnt"))) inline void each_paragraph_start(const TextBits& bits, std::size_t count, Take&& take) {
  const TextBits::Block* blocks = bits.blocks.data();
  std::uint64_t words_before = 0, tokens_before = 0;  // begun before the block
  std::uint64_t feed_filled = 1, blank_filled = 1;    // the carries into each block's first bit
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t w = blocks[k].words, e = blocks[k].feeds, tokens = blocks[k].tokens;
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
      take(64 * k + at, words_before + set(w & below(at)), tokens_before + set(tokens & below(at)));
    }
    words_before += set(w);
    tokens_before += set(tokens);
  }
}

// Calls `group(first, next, tokens)` for each group of paragraphs, in order, of a body of
// `size` bytes measured into its bits: where its first paragraph's first word is, where the
// next group's is (or `size`), and its tokens. A group takes paragraphs until the next would
// take it past 200 words, as `each_group` groups them; each paragraph is measured when the
// next begins.
template <typename Group>
__attribute__((target("popcnt"))) inline void each_paragraph_group(const TextBits& bits, std::size_t size,
                                                                  Group&& group) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::uint64_t grouped = 0, group_words = 0, group_tokens = 0;
  std::uint64_t last_words = 0, last_tokens = 0;       // begun before the open paragraph
  std::size_t group_at = kNone, paragraph_at = kNone;  // the first words of the open group and paragraph
  const auto paragraph_to = [&](std::size_t at, std::uint64_t words_to, std::uint64_t tokens_to) {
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
  };
  each_paragraph_start(bits, (size + 63) / 64, paragraph_to);
  paragraph_to(size, bits.word_count, bits.token_count);
  if (grouped > 0) group(group_at, size, group_tokens);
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
  for (std::size_t k = 0; k < count; ++k) {
    const TextBits::Block& b = blocks[k];
    const std::uint64_t starts = (b.feeds << 1) | (k == 0 ? 1 : blocks[k - 1].feeds >> 63);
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

// `one_pass_totals` from the body's bits: only the lines that begin with "-", "#" or "*" are
// looked at. The tokens of a stretch of lines are those begun in it, and a paragraph's words
// and tokens those begun from its first word to the next paragraph's (blank lines begin
// none): a line is blank exactly when no word begins in it, as `blank` reads white space.
__attribute__((target("popcnt"))) std::optional<PassageTotals> totals_from_bits(
    const Body& body, const TextBits& bits, const std::vector<std::string>& names,
    std::optional<search::LocalTime> modified, bool* refused) {
  std::optional<search::LineDater> dater;
  bool entries = false, any_heading = false, open = false;
  std::uint64_t passages = 0, outside = 0;
  std::uint64_t closed_at = 0;  // tokens begun before the stretch outside every entry, when none is open
  const bool told = each_sign_line(
      body.text, bits,
      [&](std::size_t, std::uint64_t tokens_to) {
        // An entry opens: every line since the first, or since a day heading closed the last
        // entry, is outside all entries.
        if (!open) {
          if (!entries) outside = tokens_to;
          else outside += tokens_to - closed_at;
          entries = open = true;
        }
        ++passages;
      },
      [&](std::string_view t, std::size_t, std::uint64_t tokens_to) {
        if (!dater) dater.emplace(names, body.headers(), modified);
        const bool day_heading = dater->heading(t);
        any_heading = any_heading || day_heading;
        if (refused && !day_heading) *refused = true;
        if (entries && day_heading && open) {
          open = false;
          closed_at = tokens_to;
        }
      });
  if (!told) return std::nullopt;
  if (entries) {
    if (!any_heading) return std::nullopt;
    if (!open) outside += bits.token_count - closed_at;
    return PassageTotals{passages, bits.token_count - outside};
  }
  // By paragraphs: all in one group when they hold 200 words or fewer together.
  if (bits.word_count <= 200) return PassageTotals{bits.word_count > 0 ? 1u : 0u, bits.token_count};
  PassageTotals out;
  each_paragraph_group(bits, body.text.size(), [&](std::size_t, std::size_t, std::uint64_t tokens) {
    ++out.passages;
    out.length += tokens;
  });
  return out;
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

}  // namespace

std::string PassageDate::text() const {
  return timed ? date_time_text(year_month_day{day}, time) : day_text(year_month_day{day});
}

std::optional<year_month_day> PassageDate::bounded_day() const {
  const year_month_day d{day};
  const int y = static_cast<int>(d.year());
  if (y < 0 || y > 9999 || !d.ok()) return std::nullopt;
  return d;
}

std::optional<PassageDate> read_date(std::string_view input) {
  const std::string_view s = unicode::trim(input);
  if (auto r = rfc3339(s)) return r;
  const auto d = day_at(s);
  if (!d) return std::nullopt;
  if (s.size() == 10) return day_date(*d);
  if (s[10] != ' ') return std::nullopt;
  if (auto t = time_at(s, 11, true, true); t && t->second == s.size()) return timed_date(*d, t->first);
  if (auto t = time_at(s, 11, false, false); t && t->second == s.size()) return timed_date(*d, t->first);
  return std::nullopt;
}

std::optional<std::string> date(std::string_view input) {
  const auto read = read_date(input);
  if (!read) return std::nullopt;
  return read->text();
}

bool sender_matches(const std::optional<std::string>& account, std::string_view sender) {
  if (!account) return false;
  std::string key = tally::normalize(sender).key;
  std::string_view a = *account, k = key;
  while (a.starts_with('@')) a.remove_prefix(1);
  while (k.starts_with('@')) k.remove_prefix(1);
  return unicode::ascii_iequal(a, k);
}

std::optional<std::string> passage_text(const Drive& drive, const disk::WalkItem& candidate, bool text_in_place) {
  std::filesystem::path file = candidate.real;
  if (!text_in_place) {
    auto target = walk::text_target_with(drive, candidate.path, candidate.real, false);
    if (!target) return std::nullopt;
    file = std::move(target->file);
  }
  auto read = disk::read_start(drive.disk(), file, extract::kMaxDocument);
  if (!read) return std::nullopt;
  std::string& bytes = *read;
  const auto kind = extract::classify(candidate.real);
  if ((kind == extract::FileKind::PlainText || kind == extract::FileKind::Unknown) && extract::is_binary(bytes))
    return std::nullopt;
  return extract::decode_text(std::move(bytes));
}

namespace {

// Whether bytes read are their own text, as decoding would give it (well-formed UTF-8
// without a byte-order mark), and then whether a character past Latin-1 is in them.
std::optional<bool> as_read(std::string_view read) {
  const unicode::Utf8Prefix checked = unicode::utf8_prefix(read);
  if (checked.length != read.size() || read.starts_with(kUtf8Mark)) return std::nullopt;
  return checked.past_latin1;
}

}  // namespace

std::optional<NamedText> passage_text_at(int folder, std::string_view name) {
  auto opened = files::open_name_at(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto read = files::read_opened(opened->get(), extract::kMaxDocument, info);
  if (!read || extract::is_binary(*read)) return std::nullopt;
  if (const auto past_latin1 = as_read(*read))
    return NamedText{std::move(*read), disk::Metadata::from(info), *past_latin1};
  return NamedText{extract::decode_text(std::move(*read)), disk::Metadata::from(info)};
}

std::optional<disk::Metadata> OpenedText::metadata() const {
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return disk::Metadata::from(info);
}

namespace {

// The thread's buffers for `passage_bytes_opened` and `check_opened`: they keep their room from file to file, up
// to a few ordinary files' worth.
constexpr std::size_t kFirstRead = 65'536, kKeptRoom = 16 * kFirstRead;
thread_local std::string opened_buffer, opened_decoded;

}  // namespace

OpenedText::Release::~Release() {
  if (!armed) return;
  if (opened_buffer.size() > kKeptRoom) std::string().swap(opened_buffer);
  if (opened_decoded.capacity() > kKeptRoom) std::string().swap(opened_decoded);
}

std::optional<OpenedText> passage_bytes_opened(int folder, std::string_view name, bool short_is_end) {
  auto opened = files::open_name_at(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  OpenedText::Release release;  // handed to the text read, else let go here
  std::string& buffer = opened_buffer;
  if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) {
      if (filled >= extract::kMaxDocument) break;
      buffer.resize(std::min<std::size_t>(extract::kMaxDocument, 2 * buffer.size()));
    }
    const std::size_t asked = buffer.size() - filled;
    const ssize_t got = ::read(opened->get(), buffer.data() + filled, asked);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (short_is_end && static_cast<std::size_t>(got) < asked) break;
  }
  const std::string_view read(buffer.data(), filled);
  if (extract::is_binary(read)) return std::nullopt;
  return OpenedText{std::move(*opened), read, true, std::move(release)};
}

bool check_opened(OpenedText& opened) {
  if (const auto past_latin1 = as_read(opened.text)) {
    opened.past_latin1 = *past_latin1;
    return true;
  }
  opened_decoded = extract::decode_text(opened.text);
  opened.text = opened_decoded;
  opened.past_latin1 = true;
  return false;
}

std::vector<Passage> split(const disk::WalkItem& candidate, std::string_view whole,
                           std::optional<search::LocalTime> modified, Senders senders) {
  std::vector<Passage> out;
  const Body cut = body_of(whole);
  const std::string_view body = cut.text;
  const std::map<std::string, nlohmann::json>* headers = cut.headers();

  const std::optional<PassageDate> file_date = file_date_of(cut, modified);
  const auto& names = candidate.path.names();
  const std::optional<std::string> account = account_of(candidate.path);

  if (candidate.path.name() == "message.md") {
    Passage p;
    p.text = whole;
    p.line = 1;
    p.length = token_count(whole);
    p.date = file_date;
    if (headers)
      if (auto from = headers->find("from"); from != headers->end() && from->second.is_string())
        p.who = from->second.get<std::string>();
    p.own = p.who ? sender_matches(account, *p.who) : false;
    p.kind = kParagraphs;
    out.push_back(std::move(p));
    return out;
  }

  const std::vector<Line>& lines = lines_of(cut);
  const Mode mode = mode_of(lines, names, headers, modified);

  // Tokens never cross a line, so a passage's length is the sum of its lines'.
  if (mode != Mode::Paragraphs) {
    out.reserve(std::min<std::size_t>(lines.size(), 1024));  // at most one passage a line
    search::LineDater dater(names, headers, modified);
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t open_at = kNone;  // body offset of the open passage
    Passage open;
    auto close = [&](std::size_t end) {
      if (open_at == kNone) return;
      open.text = trim_end(body.substr(open_at, end - open_at));
      out.push_back(std::move(open));
      open = Passage{};
      open_at = kNone;
    };
    for (const auto& l : lines) {
      const bool day_heading = mode == Mode::Entries && dater.heading(l.text);
      const bool starts = mode == Mode::Transcript ? speaker_line(l.text) : l.text.starts_with("- ");
      if (starts || day_heading) close(l.offset);
      if (!starts) {
        if (open_at != kNone) open.length += token_count(l.text);
        continue;
      }
      open_at = l.offset;
      open.line = l.number;
      open.length = token_count(l.text);
      if (mode == Mode::Transcript) {
        const auto end = l.text.find(kSpeakerEnd, 2);
        open.who = std::string(l.text.substr(2, end - 2));
        open.date = read_date(l.text.substr(end + kSpeakerEnd.size()));
        if (!open.date) open.date = file_date;
        open.own = *open.who == "You";
        open.kind = kTurn;
      } else {
        if (senders == Senders::Now) {
          open.who = tally::sender_of(l.text);
          open.own = open.who ? sender_matches(account, *open.who) : false;
        } else {
          open.sender_unread = true;
        }
        const auto when = dater.when(l.text);
        if (when.at) open.date = when.timed ? local_date(*when.at) : day_date(year_month_day{floor<days>(*when.at)});
        open.kind = kEntry;
      }
    }
    close(body.size());
    return out;
  }

  // Paragraphs: runs of non-blank lines, grouped up to 200 words.
  std::vector<Paragraph> paragraphs;
  each_paragraph(cut, lines, [&](const Paragraph& paragraph) { paragraphs.push_back(paragraph); });
  each_group(paragraphs, [&](const Paragraph& first, const Paragraph& last, std::uint64_t tokens) {
    Passage p;
    p.text = trim_end(body.substr(first.start, last.end - first.start));
    p.line = first.line;
    p.length = tokens;
    p.date = file_date;
    p.kind = kParagraphs;
    out.push_back(std::move(p));
  });
  return out;
}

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

namespace {

// The body of a file's bytes as read, with its bits made into the thread's, where those bytes
// are plainly its own text (well-formed UTF-8 without a byte-order mark) holding no character
// that may lower-case into ASCII; nothing where that classification is not made (a stored
// message, a body under 64 bytes, a processor without the 32-byte path) or tells otherwise.
std::optional<Body> plain_body(const disk::WalkItem& candidate, std::string_view read) {
  if (read.size() < 64 || read.starts_with(kUtf8Mark) || candidate.path.name() == "message.md") return std::nullopt;
  Body cut = body_of(read);
  // The header block is checked on its own: two well-formed texts make one together.
  const std::string_view head = read.substr(0, read.size() - cut.text.size());
  const unicode::Utf8Prefix head_checked = unicode::utf8_prefix(head);
  if (head_checked.length != head.size() || !text_bits(cut.text, measuring_bits)) return std::nullopt;
  if (!measuring_bits.well_formed) return std::nullopt;
  if ((head_checked.past_latin1 || measuring_bits.past_latin1) && may_lower_into_ascii(read)) return std::nullopt;
  return cut;
}

}  // namespace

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

namespace {

// The passages `split` cuts from a text (senders left for later) that a selection keeps, each
// with its index among all the passages; the others are only counted and, with `measure`,
// measured into the totals of all. The selection says which lines may start a passage it
// keeps (`mark`, given the lines and where the body starts in the text), then whether it
// keeps a passage once cut (`keep`, its index and text).
template <typename Selection>
PassagesAt cut_selected(const disk::WalkItem& candidate, std::string_view whole,
                        std::optional<search::LocalTime> modified, bool measure, Selection& selection) {
  PassagesAt out;
  if (candidate.path.name() == "message.md") {
    out.totals = {1, measure ? token_count(whole) : 0};
    if (selection.keep(0, whole)) {
      out.indexes.push_back(0);
      out.passages = split(candidate, whole, modified, Senders::Later);
    }
    return out;
  }
  const Body cut = body_of(whole);
  const std::string_view body = cut.text;
  const std::vector<Line>& lines = lines_of(cut);
  const auto& names = candidate.path.names();
  const Mode mode = mode_of(lines, names, cut.headers(), modified);
  const std::optional<PassageDate> file_date = file_date_of(cut, modified);

  if (mode == Mode::Paragraphs) {
    thread_local std::vector<Paragraph> paragraphs;
    paragraphs.clear();
    each_paragraph(cut, lines, [&](const Paragraph& paragraph) { paragraphs.push_back(paragraph); });
    each_group(paragraphs, [&](const Paragraph& first, const Paragraph& last, std::uint64_t tokens) {
      ++out.totals.passages;
      out.totals.length += tokens;
      const std::string_view text = trim_end(body.substr(first.start, last.end - first.start));
      if (!selection.keep(out.totals.passages - 1, text)) return;
      Passage p;
      p.text = text;
      p.line = first.line;
      p.length = tokens;
      p.date = file_date;
      p.kind = kParagraphs;
      out.indexes.push_back(out.totals.passages - 1);
      out.passages.push_back(std::move(p));
    });
    return out;
  }

  const bool transcript = mode == Mode::Transcript;
  const auto starts_passage = [&](const Line& l) { return transcript ? speaker_line(l.text) : l.text.starts_with("- "); };
  selection.mark(lines, whole.size() - body.size(), starts_passage);
  search::LineDater dater(names, cut.headers(), modified);
  std::uint64_t outside = 0;
  bool open = false, wanted = false;
  std::size_t open_at = 0;
  Passage pending;
  const auto close = [&](std::size_t end) {
    if (!wanted) return;
    wanted = false;
    pending.text = trim_end(body.substr(open_at, end - open_at));
    if (selection.keep(out.totals.passages - 1, pending.text)) {
      pending.length = token_count(pending.text);
      out.indexes.push_back(out.totals.passages - 1);
      out.passages.push_back(std::move(pending));
    }
    pending = Passage{};
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const bool day_heading = mode == Mode::Entries && dater.heading(l.text);
    const bool starts = starts_passage(l);
    if (starts || day_heading) close(l.offset);
    if (!starts) {
      if (day_heading) open = false;
      if (measure && !open) outside += token_count(l.text);
      continue;
    }
    open = true;
    ++out.totals.passages;
    if (!selection.may_start(i, out.totals.passages - 1)) continue;
    wanted = true;
    open_at = l.offset;
    pending.line = l.number;
    if (transcript) {
      const auto end = l.text.find(kSpeakerEnd, 2);
      pending.who = std::string(l.text.substr(2, end - 2));
      pending.date = read_date(l.text.substr(end + kSpeakerEnd.size()));
      if (!pending.date) pending.date = file_date;
      pending.own = *pending.who == "You";
      pending.kind = kTurn;
    } else {
      pending.sender_unread = true;
      const auto when = dater.when(l.text);
      if (when.at) pending.date = when.timed ? local_date(*when.at) : day_date(year_month_day{floor<days>(*when.at)});
      pending.kind = kEntry;
    }
  }
  close(body.size());
  if (measure) out.totals.length = token_count(body) - outside;
  return out;
}

// The passages holding one of some places (offsets into the text, in order).
struct AtPlaces {
  std::string_view whole;
  const std::vector<std::size_t>& places;
  // The lines that may start a passage holding a place: for each place, the nearest line at or
  // before its own that starts a passage (a day heading between them ends it, which `keep`
  // tells once the passage is cut).
  std::vector<std::size_t>& marked;
  std::size_t next_mark = 0;

  bool keep(std::size_t, std::string_view text) const {
    if (text.empty()) return false;
    const auto offset = static_cast<std::size_t>(text.data() - whole.data());
    const auto first = std::lower_bound(places.begin(), places.end(), offset);
    return first != places.end() && *first < offset + text.size();
  }
  template <typename Starts>
  void mark(const std::vector<Line>& lines, std::size_t body_start, const Starts& starts_passage) {
    constexpr std::size_t kNone = std::string_view::npos;
    marked.clear();
    std::size_t last_line = kNone, last_start = kNone;
    for (const std::size_t place : places) {
      if (place < body_start) continue;
      const std::size_t at = place - body_start;
      const auto after = std::upper_bound(lines.begin(), lines.end(), at,
                                          [](std::size_t offset, const Line& l) { return offset < l.offset; });
      if (after == lines.begin()) continue;
      const auto line = static_cast<std::size_t>(after - lines.begin()) - 1;
      if (line == last_line) continue;
      const std::size_t floor = last_line == kNone ? 0 : last_line + 1;
      for (std::size_t j = line + 1; j-- > floor;)
        if (starts_passage(lines[j])) {
          last_start = j;
          break;
        }
      last_line = line;
      if (last_start != kNone && (marked.empty() || marked.back() != last_start)) marked.push_back(last_start);
    }
  }
  bool may_start(std::size_t line, std::size_t) {
    while (next_mark < marked.size() && marked[next_mark] < line) ++next_mark;
    return next_mark < marked.size() && marked[next_mark] == line;
  }
};

// The passages of some indexes (in order).
struct AtIndexes {
  const std::vector<std::size_t>& indexes;
  bool keep(std::size_t index, std::string_view) const {
    return std::binary_search(indexes.begin(), indexes.end(), index);
  }
  template <typename Starts>
  void mark(const std::vector<Line>&, std::size_t, const Starts&) {}
  bool may_start(std::size_t, std::size_t index) const { return keep(index, {}); }
};

// The line feeds before each of a rising run of offsets, counted on from the last: a text
// with a place in every passage is counted through once, not once a passage.
struct FeedsBefore {
  const TextBits& bits;
  std::size_t counted = 0;  // the blocks whose feeds are in `feeds`
  std::uint64_t feeds = 0;
  __attribute__((target("popcnt"))) std::uint64_t operator()(std::size_t at) {
    for (const std::size_t k = at >> 6; counted < k; ++counted) feeds += set(bits.blocks[counted].feeds);
    return feeds + set(bits.blocks[at >> 6].feeds & below(at));
  }
};

// The passages holding a place (offsets into the text, in order) of a body measured from its
// bits, cut exactly as `cut_selected` cuts them from its lines, in the same pass that measures
// all as `totals_from_bits` does; nothing where it gives no totals (a line begins with "**",
// or "- " lines come without a day heading) and only the lines tell how the body is cut. Only
// the lines that begin with "-", "#" or "*" are looked at for entries, and for groups of
// paragraphs only where the kept ones begin and end.
__attribute__((target("popcnt"))) std::optional<PassagesAt> at_places_from_bits(
    const Body& cut, std::string_view whole, const TextBits& bits, const std::vector<std::string>& names,
    std::optional<search::LocalTime> modified, const std::optional<PassageDate>& file_date,
    const std::vector<std::size_t>& places) {
  PassagesAt out;
  const std::string_view body = cut.text;
  const std::size_t size = body.size();
  const TextBits::Block* blocks = bits.blocks.data();
  const std::size_t body_start = whole.size() - size;
  // The places in the body, as offsets into it.
  auto next = std::lower_bound(places.begin(), places.end(), body_start);
  const auto place = [&] { return *next - body_start; };
  const auto skip_to = [&](std::size_t offset) {
    while (next != places.end() && place() < offset) ++next;
  };
  const auto holds_place = [&](std::string_view text) {
    if (text.empty()) return false;
    const auto offset = static_cast<std::size_t>(text.data() - whole.data());
    const auto first = std::lower_bound(next, places.end(), offset);
    return first != places.end() && *first < offset + text.size();
  };
  FeedsBefore feeds_before{bits};  // the passages kept are met in order
  const auto line_number = [&](std::size_t offset) { return cut.first_line + feeds_before(offset); };
  // Where the line holding `at` begins.
  const auto line_start = [&](std::size_t at) -> std::size_t {
    std::size_t k = at >> 6;
    std::uint64_t left = blocks[k].feeds & below(at);
    while (left == 0) {
      if (k == 0) return 0;
      left = blocks[--k].feeds;
    }
    return 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(left)) + 1;
  };

  // By entries: each passage from its "- " line to the next one or the next day heading.
  constexpr std::size_t kNone = std::string_view::npos;
  std::optional<search::LineDater> dater;
  bool entries = false;
  std::uint64_t passages = 0;
  std::size_t open_at = kNone;
  std::optional<search::Day> open_day;  // the day the open passage's line came under
  const auto close = [&](std::size_t end) {
    if (open_at == kNone) return;
    skip_to(open_at);
    if (next != places.end() && place() < end) {
      const std::string_view text = trim_end(body.substr(open_at, end - open_at));
      if (holds_place(text)) {
        auto first = body.substr(open_at, feed_from(bits, open_at, size) - open_at);
        while (first.ends_with('\r')) first.remove_suffix(1);
        Passage p;
        p.text = text;
        p.line = line_number(open_at);
        p.length = token_count(text);
        p.sender_unread = true;
        const auto when = dater->when_on(first, open_day);
        if (when.at) p.date = when.timed ? local_date(*when.at) : day_date(year_month_day{floor<days>(*when.at)});
        p.kind = kEntry;
        out.indexes.push_back(passages - 1);
        out.passages.push_back(std::move(p));
      }
    }
    open_at = kNone;
  };
  // Measured as `totals_from_bits` measures them: the tokens outside every entry.
  bool any_heading = false;
  std::uint64_t outside = 0, closed_at = 0;
  const bool told = each_sign_line(
      body, bits,
      [&](std::size_t offset, std::uint64_t tokens_to) {
        if (open_at == kNone) {
          if (!entries) outside = tokens_to;
          else outside += tokens_to - closed_at;
        }
        close(offset);
        entries = true;
        if (!dater) dater.emplace(names, cut.headers(), modified);
        ++passages;
        open_at = offset;
        open_day = dater->current();
      },
      [&](std::string_view t, std::size_t offset, std::uint64_t tokens_to) {
        if (!dater) dater.emplace(names, cut.headers(), modified);
        if (!dater->heading(t)) return;
        any_heading = true;
        if (open_at != kNone) {
          close(offset);
          closed_at = tokens_to;
        }
      });
  if (!told) return std::nullopt;
  if (entries) {
    if (!any_heading) return std::nullopt;
    if (open_at == kNone) outside += bits.token_count - closed_at;
    close(size);
    out.totals = {passages, bits.token_count - outside};
    return out;
  }

  // By paragraphs: a group from the line of its first paragraph's first word to the first
  // blank line after its last one, measured as `totals_from_bits` groups them.
  const auto group = [&](std::size_t first_word, std::size_t next_word, std::uint64_t index, std::uint64_t tokens) {
    if (next == places.end()) return;
    const std::size_t start = line_start(first_word);
    skip_to(start);
    if (next == places.end() || place() >= next_word) return;
    // The last word begun before the next group's first: its line ends the group.
    std::size_t k = (next_word - 1) >> 6;
    std::uint64_t left = blocks[k].words & (below(next_word - 1) | (std::uint64_t{1} << ((next_word - 1) & 63)));
    while (left == 0) left = blocks[--k].words;
    const std::size_t last_word = 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(left));
    const std::size_t feed = feed_from(bits, last_word, size);
    const std::size_t end = feed < size ? feed + 1 : size;
    const std::string_view text = trim_end(body.substr(start, end - start));
    if (!holds_place(text)) return;
    Passage p;
    p.text = text;
    p.line = line_number(start);
    p.length = tokens;
    p.date = file_date;
    p.kind = kParagraphs;
    out.indexes.push_back(index);
    out.passages.push_back(std::move(p));
  };
  if (bits.word_count <= 200) {
    out.totals = {bits.word_count > 0 ? 1u : 0u, bits.token_count};
    if (bits.word_count == 0 || next == places.end()) return out;
    std::size_t k = 0;
    while (blocks[k].words == 0) ++k;
    group(64 * k + static_cast<std::size_t>(__builtin_ctzll(blocks[k].words)), size, 0, bits.token_count);
    return out;
  }
  // The groups as `totals_from_bits` measures them.
  each_paragraph_group(bits, size, [&](std::size_t first_word, std::size_t next_word, std::uint64_t tokens) {
    group(first_word, next_word, out.totals.passages++, tokens);
    out.totals.length += tokens;
  });
  return out;
}

}  // namespace

namespace {

// `passages_at` from the lines.
PassagesAt lines_at_places(const disk::WalkItem& candidate, std::string_view whole,
                           std::optional<search::LocalTime> modified, const std::vector<std::size_t>& places) {
  thread_local std::vector<std::size_t> marked;
  AtPlaces selection{whole, places, marked};
  return cut_selected(candidate, whole, modified, true, selection);
}

// `passages_at` of a body whose bits are made into the thread's: from the bits, else from the
// lines where only they tell the cut.
PassagesAt at_places_of(const disk::WalkItem& candidate, const Body& cut, std::string_view whole,
                        std::optional<search::LocalTime> modified, const std::vector<std::size_t>& places) {
  if (auto cut_places = at_places_from_bits(cut, whole, measuring_bits, candidate.path.names(), modified,
                                            file_date_of(cut, modified), places))
    return std::move(*cut_places);
  return lines_at_places(candidate, whole, modified, places);
}

}  // namespace

PassagesAt passages_at(const disk::WalkItem& candidate, std::string_view whole,
                       std::optional<search::LocalTime> modified, const std::vector<std::size_t>& places) {
  // Where the processor has the 32-byte path, from one classification of the body's bytes;
  // else, and where that cannot tell the cut, from its lines.
  if (candidate.path.name() != "message.md") {
    const Body cut = body_of(whole);
    if (text_bits(cut.text, measuring_bits)) {
      const BitsLetGo let_go;
      return at_places_of(candidate, cut, whole, modified, places);
    }
  }
  return lines_at_places(candidate, whole, modified, places);
}

std::optional<PassagesAt> passages_at_as_read(const disk::WalkItem& candidate, std::string_view read,
                                              std::optional<search::LocalTime> modified,
                                              const std::vector<std::size_t>& places) {
  const BitsLetGo let_go;
  const auto cut = plain_body(candidate, read);
  if (!cut) return std::nullopt;
  return at_places_of(candidate, *cut, read, modified, places);
}

PassagesAt passages_of(const disk::WalkItem& candidate, std::string_view whole,
                       std::optional<search::LocalTime> modified, const std::vector<std::size_t>& indexes) {
  AtIndexes selection{indexes};
  return cut_selected(candidate, whole, modified, false, selection);
}

void read_sender(Passage& passage, std::string_view whole, const VPath& path) {
  if (!passage.sender_unread) return;
  passage.who = tally::sender_of(first_line(passage, whole));
  passage.own = passage.who ? sender_matches(account_of(path), *passage.who) : false;
  passage.sender_unread = false;
}

}  // namespace pemrik_core::recall
