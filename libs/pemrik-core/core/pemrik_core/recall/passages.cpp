#include "pemrik_core/recall/passages.hpp"

#include "pemrik_core/recall/body.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::recall {

using namespace cut;
using namespace std::chrono;

bool sender_matches(const std::optional<std::string>& account, std::string_view sender) {
  if (!account) return false;
  std::string key = tally::normalize(sender).key;
  std::string_view a = *account, k = key;
  while (a.starts_with('@')) a.remove_prefix(1);
  while (k.starts_with('@')) k.remove_prefix(1);
  return unicode::ascii_iequal(a, k);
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
    const TextBits::Block* blocks = bits.blocks.data();
    const std::size_t k = at >> 6;
    for (; counted + 4 <= k; counted += 4)
      feeds += set(blocks[counted].feeds) + set(blocks[counted + 1].feeds) + set(blocks[counted + 2].feeds) +
               set(blocks[counted + 3].feeds);
    for (; counted < k; ++counted) feeds += set(blocks[counted].feeds);
    return feeds + set(blocks[k].feeds & below(at));
  }
};

// The places held by a body measured into its bits (offsets into the whole text, in order),
// taken in order as the passages holding them are cut, and the passages cut so far.
struct PlacesInBits {
  const Body& cut;
  std::string_view whole, body;
  const TextBits& bits;
  const std::vector<std::size_t>& places;
  std::size_t size, body_start;
  std::vector<std::size_t>::const_iterator next;  // the first place not passed yet
  FeedsBefore feeds_before;                       // the passages kept are met in order
  PassagesAt out;

  PlacesInBits(const Body& cut, std::string_view whole, const TextBits& bits, const std::vector<std::size_t>& places)
      : cut(cut), whole(whole), body(cut.text), bits(bits), places(places), size(cut.text.size()),
        body_start(whole.size() - cut.text.size()), next(std::lower_bound(places.begin(), places.end(), body_start)),
        feeds_before{bits} {}

  bool passed_all() const { return next == places.end(); }
  // The next place, as an offset into the body.
  std::size_t place() const { return *next - body_start; }
  void skip_to(std::size_t offset) {
    while (next != places.end() && place() < offset) ++next;
  }
  bool holds_place(std::string_view text) const {
    if (text.empty()) return false;
    const auto offset = static_cast<std::size_t>(text.data() - whole.data());
    const auto first = std::lower_bound(next, places.end(), offset);
    return first != places.end() && *first < offset + text.size();
  }
  __attribute__((target("popcnt"))) std::uint64_t line_number(std::size_t offset) {
    return cut.first_line + feeds_before(offset);
  }
  // Where the line holding `at` begins.
  std::size_t line_start(std::size_t at) const {
    const TextBits::Block* blocks = bits.blocks.data();
    std::size_t k = at >> 6;
    std::uint64_t left = blocks[k].feeds & below(at);
    while (left == 0) {
      if (k == 0) return 0;
      left = blocks[--k].feeds;
    }
    return 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(left)) + 1;
  }
  void keep(Passage&& passage, std::uint64_t index) {
    out.indexes.push_back(index);
    out.passages.push_back(std::move(passage));
  }
};

// By entries: each passage from its "- " line to the next one or the next day heading,
// measured as `totals_from_bits` measures them. True when the body is cut by entries (`at`
// then holds them all), false when it has none; nothing where only its lines tell the cut.
// Few entries hold a place: a "- " line only counts and opens its passage, and the open one
// is cut only where the next place lies before the line that ends it.
__attribute__((target("popcnt"))) std::optional<bool> entries_at_places(
    PlacesInBits& at, const std::vector<std::string>& names, std::optional<search::LocalTime> modified) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::optional<search::LineDater> dater;
  std::uint64_t passages = 0;  // none: no "- " line yet
  std::size_t open_at = kNone;
  std::size_t next_place = at.passed_all() ? kNone : at.place();  // the first place not passed yet
  // The day the open passage's line came under, kept at the first "## " line after it (only
  // such a line may change the day); till then the dater's.
  std::optional<search::Day> open_day;
  bool day_kept = false;
  const auto pass_to = [&](std::size_t offset) {
    at.skip_to(offset);
    next_place = at.passed_all() ? kNone : at.place();
  };
  // The open passage, ending at `end`, where a place lies in it.
  const auto keep_open = [&](std::size_t end) {
    const std::string_view text = trim_end(at.body.substr(open_at, end - open_at));
    if (!at.holds_place(text)) return;
    auto first = at.body.substr(open_at, feed_from(at.bits, open_at, at.size) - open_at);
    while (first.ends_with('\r')) first.remove_suffix(1);
    Passage p;
    p.text = text;
    p.line = at.line_number(open_at);
    p.length = tokens_between(at.bits, open_at, open_at + text.size());
    p.sender_unread = true;
    const auto when = dater->when_on(first, day_kept ? open_day : dater->current());
    if (when.at) p.date = when.timed ? local_date(*when.at) : day_date(year_month_day{floor<days>(*when.at)});
    p.kind = kEntry;
    at.keep(std::move(p), passages - 1);
  };
  // The tokens outside every entry.
  bool any_heading = false;
  std::uint64_t outside = 0, closed_at = 0;
  const bool told = each_sign_line(
      at.body, at.bits,
      [&](std::size_t offset, std::uint64_t tokens_to) {
        if (open_at == kNone) {
          if (passages == 0) outside = tokens_to;
          else outside += tokens_to - closed_at;
        }
        if (next_place < offset) {
          if (open_at != kNone) keep_open(offset);
          pass_to(offset);
        }
        if (!dater) dater.emplace(names, at.cut.headers(), modified);
        ++passages;
        open_at = offset;
        day_kept = false;
      },
      [&](std::string_view t, std::size_t offset, std::uint64_t tokens_to) {
        if (!dater) dater.emplace(names, at.cut.headers(), modified);
        if (open_at != kNone && !day_kept) {
          open_day = dater->current();
          day_kept = true;
        }
        if (!dater->heading(t)) return;
        any_heading = true;
        if (open_at != kNone) {
          if (next_place < offset) keep_open(offset);
          open_at = kNone;
          closed_at = tokens_to;
        }
      });
  if (!told) return std::nullopt;
  if (passages == 0) return false;
  if (!any_heading) return std::nullopt;
  if (open_at == kNone) outside += at.bits.token_count - closed_at;
  else if (next_place < at.size) keep_open(at.size);
  at.out.totals = {passages, at.bits.token_count - outside};
  return true;
}

// By paragraphs: a group from the line of its first paragraph's first word to the first
// blank line after its last one, measured as `totals_from_bits` groups them.
__attribute__((target("popcnt"))) void groups_at_places(PlacesInBits& at, const std::optional<PassageDate>& file_date) {
  const TextBits::Block* blocks = at.bits.blocks.data();
  const std::size_t size = at.size;
  const auto group = [&](std::size_t first_word, std::size_t next_word, std::uint64_t index, std::uint64_t tokens) {
    // Most groups hold no place: where none is left before the next group's first word, none
    // is in this one, wherever its first line begins.
    if (at.passed_all() || at.place() >= next_word) return;
    const std::size_t start = at.line_start(first_word);
    at.skip_to(start);
    if (at.passed_all() || at.place() >= next_word) return;
    // The last word begun before the next group's first: its line ends the group.
    std::size_t k = (next_word - 1) >> 6;
    std::uint64_t left = blocks[k].words & (below(next_word - 1) | (std::uint64_t{1} << ((next_word - 1) & 63)));
    while (left == 0) left = blocks[--k].words;
    const std::size_t last_word = 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(left));
    const std::size_t feed = feed_from(at.bits, last_word, size);
    const std::size_t end = feed < size ? feed + 1 : size;
    const std::string_view text = trim_end(at.body.substr(start, end - start));
    if (!at.holds_place(text)) return;
    Passage p;
    p.text = text;
    p.line = at.line_number(start);
    p.length = tokens;
    p.date = file_date;
    p.kind = kParagraphs;
    at.keep(std::move(p), index);
  };
  const TextBits& bits = at.bits;
  if (bits.word_count <= 200) {
    at.out.totals = {bits.word_count > 0 ? 1u : 0u, bits.token_count};
    if (bits.word_count == 0 || at.passed_all()) return;
    std::size_t k = 0;
    while (blocks[k].words == 0) ++k;
    group(64 * k + static_cast<std::size_t>(__builtin_ctzll(blocks[k].words)), size, 0, bits.token_count);
    return;
  }
  // The groups as `totals_from_bits` measures them.
  each_paragraph_group(bits, size, [&](std::size_t first_word, std::size_t next_word, std::uint64_t tokens) {
    group(first_word, next_word, at.out.totals.passages++, tokens);
    at.out.totals.length += tokens;
  });
}

// The passages holding a place (offsets into the text, in order) of a body measured from its
// bits, cut exactly as `cut_selected` cuts them from its lines, in the same pass that measures
// all as `totals_from_bits` does; nothing where it gives no totals (a line begins with "**",
// or "- " lines come without a day heading) and only the lines tell how the body is cut. Only
// the lines that begin with "-", "#" or "*" are looked at for entries, and for groups of
// paragraphs only where the kept ones begin and end.
std::optional<PassagesAt> at_places_from_bits(const Body& cut, std::string_view whole, const TextBits& bits,
                                              const std::vector<std::string>& names,
                                              std::optional<search::LocalTime> modified,
                                              const std::optional<PassageDate>& file_date,
                                              const std::vector<std::size_t>& places) {
  PlacesInBits at(cut, whole, bits, places);
  const auto by_entries = entries_at_places(at, names, modified);
  if (!by_entries) return std::nullopt;
  if (!*by_entries) groups_at_places(at, file_date);
  return std::move(at.out);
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
