/*
 * Turns Kindle clippings text into one Markdown document per book, and keeps the clips of earlier
 * imports in a JSON state file. The import picks the text files, cuts them into entries at the
 * separator lines and reads each entry's place, date and kind through the compiled patterns of
 * MetaParser. The new clips are appended to the stored ones of the same book and merged, so
 * repeated and stretched highlights collapse into one. The merged state is written first, then the
 * documents of the books in this file are rebuilt from it, and last the run is recorded so that
 * the same input can be passed over. The book key ties these stages together: it names the book in
 * the parsed result, in the state and in the item-to-file map.
 */
#include "pemrik_core/ingest/kindle.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace pemrik_core::ingest::kindle {

namespace {

using json = nlohmann::json;

// Returned in two cases: the pick holds no .txt file, or the chosen files yield no book at all.
constexpr std::string_view kNotClippings =
    "this doesn't look like Kindle clippings: pick \u201cMy Clippings.txt\u201d from the Kindle's documents folder";

// The text without invisible marks at either end.
std::string_view trim_invisible(std::string_view text) {
  // Marks can be stacked in an order other than the one listed here, so the passes repeat until
  // one removes nothing. With U+FEFF before U+200E, the first pass cuts only U+FEFF and the second
  // cuts U+200E.
  constexpr std::string_view kMarks[] = {"\u200B", "\u200E", "\u200F", "\uFEFF"};
  for (bool cut = true; cut;) {
    cut = false;
    for (const auto mark : kMarks) {
      if (text.starts_with(mark)) text.remove_prefix(mark.size()), cut = true;
      if (text.ends_with(mark)) text.remove_suffix(mark.size()), cut = true;
    }
  }
  return text;
}

// Succeeds only when the whole text is one number that fits the type. Empty text, "12a", "xii" and
// an overflowing value give none, so callers need no range check of their own for the type.
template <typename Number>
std::optional<Number> read_number(std::string_view digits) {
  Number n{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The match is asked for its groups with the searched text passed in again, so callers must hand
// group() the same text they searched, unchanged.
std::optional<UnicodePattern::Match> first(const UnicodePattern& pattern, std::string_view text) {
  auto found = pattern.find(text);
  if (!found || !*found) return std::nullopt;  // a match past the work limits reads as none
  return std::move(**found);
}

struct MonthWord {
  std::string_view word;
  unsigned month;
};
// Words are compared whole and byte for byte with a lower-cased run of letters. A new entry must
// therefore be in lower case and hold letters only: "sept." with its full stop would not match,
// and spellings with and without an accent need an entry each.
constexpr MonthWord kMonths[] = {
    {"january", 1}, {"jan", 1}, {"jänner", 1}, {"janvier", 1}, {"gennaio", 1}, {"janeiro", 1}, {"januari", 1},
    {"enero", 1}, {"januar", 1}, {"января", 1},
    {"february", 2}, {"feb", 2}, {"februar", 2}, {"fevrier", 2}, {"février", 2}, {"febrero", 2}, {"febbraio", 2},
    {"fevereiro", 2}, {"februari", 2}, {"февраля", 2},
    {"march", 3}, {"mar", 3}, {"märz", 3}, {"maerz", 3}, {"mars", 3}, {"marzo", 3}, {"março", 3}, {"marco", 3},
    {"maart", 3}, {"марта", 3},
    {"april", 4}, {"apr", 4}, {"avril", 4}, {"abril", 4}, {"aprile", 4}, {"апреля", 4},
    {"may", 5}, {"mai", 5}, {"mayo", 5}, {"maggio", 5}, {"maio", 5}, {"mei", 5}, {"мая", 5},
    {"june", 6}, {"jun", 6}, {"juni", 6}, {"juin", 6}, {"junio", 6}, {"giugno", 6}, {"junho", 6}, {"июня", 6},
    {"july", 7}, {"jul", 7}, {"juli", 7}, {"juillet", 7}, {"julio", 7}, {"luglio", 7}, {"julho", 7}, {"июля", 7},
    {"august", 8}, {"aug", 8}, {"août", 8}, {"aout", 8}, {"agosto", 8}, {"augustus", 8}, {"августа", 8},
    {"september", 9}, {"sep", 9}, {"sept", 9}, {"septembre", 9}, {"septiembre", 9}, {"setiembre", 9},
    {"settembre", 9}, {"setembro", 9}, {"сентября", 9},
    {"october", 10}, {"oct", 10}, {"oktober", 10}, {"octobre", 10}, {"octubre", 10}, {"ottobre", 10},
    {"outubro", 10}, {"октября", 10},
    {"november", 11}, {"nov", 11}, {"novembre", 11}, {"noviembre", 11}, {"novembro", 11}, {"ноября", 11},
    {"december", 12}, {"dec", 12}, {"dezember", 12}, {"décembre", 12}, {"decembre", 12}, {"diciembre", 12},
    {"dicembre", 12}, {"dezembro", 12}, {"декабря", 12},
};

std::optional<unsigned> month_of(std::string_view word) {
  for (const auto& [name, month] : kMonths)
    if (name == word) return month;
  return std::nullopt;
}

// The first month word among the piece's runs of letters.
std::optional<unsigned> first_month(std::string_view piece) {
  // Collects letters until something else ends the run, then looks the run up. In "montag, 3.
  // märz" the run "montag" is no month and is cleared, and "märz" gives 3. The call after the loop
  // covers a run that reaches the end of the piece.
  std::string word;
  const auto check = [&]() -> std::optional<unsigned> {
    auto month = word.empty() ? std::nullopt : month_of(word);
    word.clear();
    return month;
  };
  for (const char32_t c : unicode::code_points(piece)) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
      unicode::append_utf8(word, c);
      continue;
    }
    if (auto month = check()) return month;
  }
  return check();
}

// These words and the note words are searched as parts of the lower-cased head, so they must be
// written in lower case.
constexpr std::string_view kBookmarkWords[] = {"bookmark", "lesezeichen", "signet", "marcador", "segnalibro",
                                               "bladwijzer", "закладка", "ブックマーク", "书签"};
constexpr std::string_view kNoteWords[] = {"note", "notiz", "nota", "notitie", "заметка", "メモ", "笔记"};

// Looks only at the part before the first '|', or at the whole line when there is none, so words
// in the later parts don't count. Bookmark words win over note words, and a head with neither
// reads as a highlight, which is also what wording in an unlisted language becomes.
Kind kind_of(std::string_view meta) {
  const auto head = unicode::lower(meta.substr(0, meta.find('|')));
  const auto any = [&](const auto& words) {
    return std::ranges::any_of(words, [&](std::string_view word) { return head.find(word) != std::string::npos; });
  };
  if (any(kBookmarkWords)) return Kind::bookmark;
  if (any(kNoteWords)) return Kind::note;
  return Kind::highlight;
}

// These names are written to the state file by clip_json and read back through kind_named.
// Renaming one makes clip_from refuse the clips already stored, which stops the import.
std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::highlight: return "highlight";
    case Kind::note: return "note";
    case Kind::bookmark: return "bookmark";
  }
  return "highlight";
}

// The inverse of kind_name, found by trying each listed kind. A new kind has to be added to this
// list too, or its stored clips can't be read back.
std::optional<Kind> kind_named(std::string_view name) {
  for (const auto kind : {Kind::highlight, Kind::note, Kind::bookmark})
    if (kind_name(kind) == name) return kind;
  return std::nullopt;
}

// Expects a title line, a meta line that starts with a dash, and then the text. Entries whose meta
// line can't be understood are counted in out.skipped; blank entries, the limit notice and clips
// without text are dropped uncounted.
void read_entry(const std::vector<std::string_view>& lines, const MetaParser& parser, Parsed& out) {
  std::size_t at = 0;
  while (at < lines.size() && unicode::trim(trim_invisible(lines[at])).empty()) ++at;
  // A blank entry, such as what follows the final separator, ends here and is not counted as
  // skipped.
  if (at + 1 >= lines.size()) return;  // no title line, or no meta line after it
  const auto title_line = trim_invisible(lines[at]);
  const auto meta_line = unicode::trim(trim_invisible(lines[at + 1]));
  if (meta_line.empty()) {
    ++out.skipped;
    return;
  }
  // A null data pointer stands for "no dash found". A lone dash carries no place or date, so it
  // ends up as skipped as well.
  std::string_view meta;
  for (const std::string_view dash : {"-", "\u2013", "\u2014"})
    if (meta_line.starts_with(dash)) meta = unicode::trim(meta_line.substr(dash.size()));
  if (meta.data() == nullptr) {
    ++out.skipped;
    return;
  }
  Clip clip;
  clip.kind = kind_of(meta);
  clip.location = parser.location(meta);
  clip.page = parser.page(meta);
  clip.added = parser.date(meta);
  // One readable part out of location, page and date is enough to keep the clip. Without any of
  // them the line is taken for something other than a meta line.
  if (!clip.location && !clip.page && !clip.added) {
    ++out.skipped;
    return;
  }
  // Joins the lines after the meta line with their breaks. Blank lines at either end go in the
  // trim below, while those between paragraphs stay.
  std::string text;
  for (std::size_t i = at + 2; i < lines.size(); ++i) {
    if (i > at + 2) text += '\n';
    text += trim_invisible(lines[i]);
  }
  clip.text = std::string(unicode::trim(text));
  // Text that starts with this notice is a message about the limit and not words of the book, so
  // the clip is left out.
  if (clip.text.starts_with("<You have reached the clipping limit")) return;
  // A bookmark has no text of its own and is kept; an empty highlight or note is not. An empty
  // highlight would also be found inside every other text in same_content.
  if (clip.text.empty() && clip.kind != Kind::bookmark) return;
  // The meta line is kept word for word only when its date can't be read. where_and_when then
  // shows it in place of the parsed parts, so the reader still sees the date as the device wrote
  // it.
  if (!clip.added) clip.raw = std::string(meta);
  auto [title, author] = title_and_author(title_line);
  // The key has to be built before the next line, which moves title and author into a Book even
  // when the key is already there and that Book is thrown away.
  auto key = book_key(title, author);
  auto& book = out.books.try_emplace(std::move(key), Book{std::move(title), std::move(author), {}}).first->second;
  book.clips.push_back(std::move(clip));
}

// What a clip is compared by in the merge, worked out once per clip.
struct Seen {
  std::u32string text;  // the text's words joined by single spaces
  std::size_t length = 0;  // characters of the text as stored
};

// With two locations the ranges must overlap, and a shared end counts: 100-105 and 105-110 are the
// same place, 100-105 and 106-110 are not.
bool same_place(const Clip& a, const Clip& b) {
  if (a.location && b.location) {
    // A range written backwards ("714-182") is taken from its smaller end, so that a clip is
    // always at the same place as itself.
    const auto [a_low, a_high] = std::minmax(a.location->first, a.location->second);
    const auto [b_low, b_high] = std::minmax(b.location->first, b.location->second);
    return a_low <= b_high && b_low <= a_high;
  }
  // Used as soon as one clip lacks a location. Two absent pages are equal here, so for clips
  // without a page the content alone decides.
  return a.page == b.page;
}

// Compares the first or the last 20 code points. This catches a highlight whose other end was
// moved, where neither text contains the other. Texts under 20 characters don't match this way,
// since a few common words would be enough to join unrelated clips.
bool shares_end(const std::u32string& a, const std::u32string& b, bool front) {
  constexpr std::size_t kShared = 20;
  if (a.size() < kShared || b.size() < kShared) return false;
  if (front) return std::equal(a.begin(), a.begin() + kShared, b.begin());
  return std::equal(a.end() - kShared, a.end(), b.end() - kShared);
}

// Relies on merge having checked that both clips are of one kind, as only a.kind is looked at.
// Bookmarks need equal locations, not just overlapping ones. Notes need the same words, so an
// edited note stays beside its earlier wording. Highlights match when one contains the other or
// they share a beginning or an end.
bool same_content(const Clip& a, const Seen& sa, const Clip& b, const Seen& sb) {
  switch (a.kind) {
    case Kind::bookmark: return a.location == b.location;
    case Kind::note: return sa.text == sb.text;
    case Kind::highlight:
      return sa.text.find(sb.text) != std::u32string::npos || sb.text.find(sa.text) != std::u32string::npos ||
             shares_end(sa.text, sb.text, true) || shares_end(sa.text, sb.text, false);
  }
  return false;
}

// The number that pages are sorted by: "12-14" gives 12. A Roman page such as "xii" gives none and
// sorts after the numbered ones.
std::optional<std::uint64_t> page_number(const Clip& clip) {
  if (!clip.page) return std::nullopt;
  const std::string_view page = *clip.page;
  return read_number<std::uint64_t>(page.substr(0, page.find('-')));
}

// Strips white space from line ends, because two spaces there are a hard line break in Markdown,
// and keeps the indentation at the start. With the joint "\n> ", a blank line between paragraphs
// still gets its "> ", so the quote isn't broken in two.
std::string text_lines(std::string_view text, std::string_view joint) {
  std::string out;
  // A flag and not out.empty(), since the first line may itself be empty and the second still
  // needs the joint before it.
  bool first_line = true;
  for (auto line : unicode::split_lines(text)) {
    while (!line.empty() && unicode::trim(line.substr(line.size() - 1)).empty()) line.remove_suffix(1);
    const auto kept = unicode::trim(line);
    // Multi-byte white space at the end goes too.
    if (kept.empty()) line = {};
    else line = line.substr(0, static_cast<std::size_t>(kept.data() - line.data()) + kept.size());
    if (!first_line) out += joint;
    out += line;
    first_line = false;
  }
  return out;
}

// Absent values are left out instead of being written as null. clip_from depends on that: it takes
// a missing key as "none" but refuses a null.
nlohmann::ordered_json clip_json(const Clip& clip) {
  nlohmann::ordered_json out;
  out["kind"] = kind_name(clip.kind);
  if (clip.page) out["page"] = *clip.page;
  if (clip.location) out["location"] = {clip.location->first, clip.location->second};
  if (clip.added) out["added"] = *clip.added;
  if (!clip.raw.empty()) out["raw"] = clip.raw;
  out["text"] = clip.text;
  return out;
}

// One malformed field refuses the clip, and with it the whole state file, so that damaged data
// isn't silently dropped and then written over.
std::expected<Clip, std::string> clip_from(const json& value) {
  if (!value.is_object()) return std::unexpected("a clip is not an object");
  Clip clip;
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string() || !kind_named(kind->get<std::string>()))
    return std::unexpected("a clip has no kind");
  clip.kind = *kind_named(kind->get<std::string>());
  if (const auto page = value.find("page"); page != value.end()) {
    if (!page->is_string()) return std::unexpected("a page is not a text");
    clip.page = page->get<std::string>();
  }
  if (const auto location = value.find("location"); location != value.end()) {
    // The size is checked on the 64-bit value, because reading straight into 32 bits would cut a
    // larger number down without an error. Negative and fractional numbers fail the unsigned test.
    if (!location->is_array() || location->size() != 2 || !(*location)[0].is_number_unsigned() ||
        !(*location)[1].is_number_unsigned() || (*location)[0].get<std::uint64_t>() > UINT32_MAX ||
        (*location)[1].get<std::uint64_t>() > UINT32_MAX)
      return std::unexpected("a location is not two numbers");
    clip.location = std::pair{(*location)[0].get<std::uint32_t>(), (*location)[1].get<std::uint32_t>()};
  }
  if (const auto added = value.find("added"); added != value.end()) {
    if (!state::is_unix_seconds(*added)) return std::unexpected("a date is not a number of seconds");
    clip.added = added->get<std::int64_t>();
  }
  // Both keys may be missing, which leaves the field empty; only a value of another type is an
  // error.
  for (const auto& [key, field] : {std::pair{"raw", &clip.raw}, std::pair{"text", &clip.text}})
    if (const auto it = value.find(key); it != value.end()) {
      if (!it->is_string()) return std::unexpected(fmt::format("a {} is not a text", key));
      *field = it->get<std::string>();
    }
  return clip;
}

}  // namespace

// Compiles the patterns once for a whole import. The group numbers used by location, page and date
// depend on the order of the brackets in them, so a new capturing group shifts the numbers there.
Result<MetaParser> MetaParser::make() {
  // Group 1 is the start and group 2 the optional end: "loc. 1234-56" gives "1234" and "56".
  auto location = UnicodePattern::compile(
      "(?i)(?:location|loc\\.|position|posición|posizione|posição|emplacement|locatie|мест[оеа]|положени[ея]|"
      "位置(?:\\s*no\\.)?)\\s*#?\\s*(\\d+)(?:\\s*[-–]\\s*(\\d+))?");
  // Group 1 holds the page when the word stands before the number, group 2 when it follows. Roman
  // numerals and ranges are accepted, which is why a page is kept as text.
  auto page = UnicodePattern::compile(
      "(?i)(?:\\bpage|\\bseite|página|\\bpagina|страниц[аеуы]?|第)\\s*([0-9ivxlcdm]+(?:[-–][0-9ivxlcdm]+)?)|"
      "(\\d+)\\s*ページ");
  // Groups: 1 the marker before the time, 2 the hour, 3 the minute, 4 the optional seconds, 5 the
  // letter of am or pm.
  auto time = UnicodePattern::compile(
      "(?i)(上午|下午|午前|午後)?\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?:\\s*([ap])\\.?\\s?m\\.?)?");
  auto cjk_date = UnicodePattern::compile("(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日");
  if (!location || !page || !time || !cjk_date) return fail(error::Import{"can't read Kindle clippings"});
  return MetaParser(std::move(*location), std::move(*page), std::move(*time), std::move(*cjk_date));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> MetaParser::location(std::string_view meta) const {
  const auto match = first(location_, meta);
  if (!match) return std::nullopt;
  const auto start_text = match->group(meta, 1);
  const auto start = read_number<std::uint32_t>(start_text);
  // The pattern matched digits, so this means a number too large for 32 bits.
  if (!start) return std::nullopt;
  if (!match->has(2)) return std::pair{*start, *start};
  const auto end_text = match->group(meta, 2);
  auto end = read_number<std::uint32_t>(end_text);
  if (!end) return std::nullopt;
  if (*end < *start) {
    // An abbreviated end ("1234-56"): the start's leading digits complete it.
    if (end_text.size() > start_text.size()) return std::nullopt;
    // For "1234-56" the first two digits of the start are put before the end, giving 1256. For
    // "714-182" the lengths are equal, nothing is added and the end stays 182, so a pair can come
    // out backwards; same_place allows for that.
    const auto whole = std::string(start_text.substr(0, start_text.size() - end_text.size())) + std::string(end_text);
    end = read_number<std::uint32_t>(whole);
    if (!end) return std::nullopt;
  }
  return std::pair{*start, *end};
}

std::optional<std::string> MetaParser::page(std::string_view meta) const {
  const auto match = first(page_, meta);
  if (!match) return std::nullopt;
  return std::string(match->group(meta, match->has(1) ? 1 : 2));
}

std::optional<std::int64_t> MetaParser::date(std::string_view meta) const {
  // Walks the '|' parts from the right and takes the first with more than three digits, as a date
  // with its year has at least that many. When no date was written, a part such as "Location
  // 1234-56" can be chosen; it holds no month word, so the result is still none.
  std::optional<std::string_view> chosen;
  for (std::string_view rest = meta; chosen == std::nullopt;) {
    const auto bar = rest.rfind('|');
    const auto piece = bar == std::string_view::npos ? rest : rest.substr(bar + 1);
    if (std::ranges::count_if(piece, [](char c) { return c >= '0' && c <= '9'; }) > 3) chosen = piece;
    if (bar == std::string_view::npos) break;
    rest = rest.substr(0, bar);
  }
  if (!chosen) return std::nullopt;
  // The month table and the "a" and "p" markers are in lower case.
  auto piece = unicode::lower(*chosen);

  // A date without a time counts as midnight.
  unsigned hour = 0, minute = 0, second = 0;
  if (const auto time = first(time_, piece)) {
    const auto h = read_number<unsigned>(time->group(piece, 2));
    const auto m = read_number<unsigned>(time->group(piece, 3));
    const auto s = time->has(4) ? read_number<unsigned>(time->group(piece, 4)) : std::optional<unsigned>(0);
    if (!h || !m || !s) return std::nullopt;
    hour = *h, minute = *m, second = *s;
    const auto marker = time->has(1) ? time->group(piece, 1) : time->group(piece, 5);
    // Turns a 12-hour time into a 24-hour one: 10 pm becomes 22, 12 pm stays 12 and 12 am becomes
    // 0. An hour already past 12 is left alone despite its marker.
    if ((marker == "下午" || marker == "午後" || marker == "p") && hour < 12) hour += 12;
    if ((marker == "上午" || marker == "午前" || marker == "a") && hour == 12) hour = 0;
    // The time is cut out so that its digits aren't taken for the day below: in "at 10:15 on 7
    // march" the day would otherwise be 10. The space keeps the text on both sides apart.
    piece.replace(time->start(), time->end() - time->start(), " ");
  }

  std::optional<int> year;
  std::optional<unsigned> month, day;
  if (const auto cjk = first(cjk_date_, piece)) {
    year = read_number<int>(cjk->group(piece, 1));
    month = read_number<unsigned>(cjk->group(piece, 2));
    day = read_number<unsigned>(cjk->group(piece, 3));
    if (!year || !month || !day || *month > 12) return std::nullopt;
  } else {
    month = first_month(piece);
    if (!month) return std::nullopt;
    // Sorts the digit runs by length, so the order of day and year doesn't matter: the first run
    // of four is the year, the first of one or two the day. Runs of other lengths are passed over.
    for (std::size_t at = 0; at < piece.size();) {
      if (piece[at] < '0' || piece[at] > '9') {
        ++at;
        continue;
      }
      auto end = at;
      while (end < piece.size() && piece[end] >= '0' && piece[end] <= '9') ++end;
      const auto run = std::string_view(piece).substr(at, end - at);
      if (run.size() == 4 && !year) year = read_number<int>(run);
      if (run.size() <= 2 && !day) day = read_number<unsigned>(run);
      at = end;
    }
    if (!year || !day) return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month), std::chrono::day(*day)};
  // ok() refuses days the calendar doesn't have, such as 30 February.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The clock time counted in seconds as if it were UTC. It serves only as the key of instants_,
  // which remembers the converted instant so that equal times are converted once. This const
  // method therefore writes to the parser, and calls from several threads would need a lock.
  const auto wall = sys_days(date).time_since_epoch() / std::chrono::seconds(1) + hour * 3600 + minute * 60 + second;
  if (const auto known = instants_.find(wall); known != instants_.end()) return known->second;
  return instants_.emplace(wall, calendar::from_local(date, hour, minute, second)).first->second;
}

// Takes the last balanced bracket group as the author by scanning back from the closing bracket.
// "Title (Part 2) (Author (Editor))" reaches depth 2, returns to 0 at the bracket before "Author",
// and gives "Title (Part 2)" and "Author (Editor)". Unbalanced brackets leave the whole line as
// the title.
std::pair<std::string, std::string> title_and_author(std::string_view line) {
  const auto text = unicode::collapse_white_space(trim_invisible(line));
  if (text.ends_with(')')) {
    int depth = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == ')') ++depth;
      else if (text[i] == '(' && --depth == 0) {
        const auto before = unicode::trim(std::string_view(text).substr(0, i));
        // A line that is nothing but a bracket group is a title without an author, so that a title
        // is not left empty.
        if (before.empty()) break;
        const auto inside = std::string_view(text).substr(i + 1, text.size() - i - 2);
        return {std::string(before), std::string(unicode::trim(inside))};
      }
    }
  }
  return {text, ""};
}

// The same string is the key in the state file, the heading of the document and the base of its
// file name. A changed format would no longer find the books already stored.
std::string book_key(std::string_view title, std::string_view author) {
  return author.empty() ? std::string(title) : fmt::format("{} \u2014 {}", title, author);
}

// The collected lines are views into the text, which must stay alive until the call returns;
// read_entry copies what it keeps.
Parsed parse_clippings(std::string_view text, const MetaParser& parser) {
  Parsed out;
  std::vector<std::string_view> entry;
  for (const auto line : unicode::split_lines(text)) {
    if (unicode::trim(line) == "==========") {
      read_entry(entry, parser, out);
      entry.clear();
      continue;
    }
    entry.push_back(line);
  }
  // Reads the last entry of a file that doesn't end with a separator.
  read_entry(entry, parser, out);
  return out;
}

// Joins the known parts, as in "page 12 · location 180–190", and shows a range with equal ends as
// one number. A clip with a raw meta line returns that line alone, since it already names the
// place.
std::string where_and_when(const Clip& clip) {
  if (!clip.raw.empty()) return clip.raw;
  std::vector<std::string> parts;
  if (clip.page) parts.push_back("page " + *clip.page);
  if (clip.location)
    parts.push_back(clip.location->first == clip.location->second
                        ? fmt::format("location {}", clip.location->first)
                        : fmt::format("location {}\u2013{}", clip.location->first, clip.location->second));
  if (clip.added)
    if (const auto local = calendar::local_time(*clip.added))
      parts.push_back(fmt::format("added {:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day,
                                  local->hour, local->minute));
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " \u00b7 ") + part;
  return out;
}

std::vector<Clip> merge(std::vector<Clip> clips) {
  // Undated clips first; equal dates keep their order, stored clips before new ones.
  std::ranges::stable_sort(clips, {}, [](const Clip& c) { return c.added.value_or(std::numeric_limits<std::int64_t>::min()); });
  std::vector<Clip> kept;
  std::vector<Seen> seen;
  for (auto& clip : clips) {
    // The comparison ignores differences in white space, while the length is taken from the stored
    // text with its spaces.
    Seen mine{unicode::code_points(unicode::collapse_white_space(clip.text)), unicode::code_points(clip.text).size()};
    bool matched = false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].kind != clip.kind || !same_place(kept[i], clip) || !same_content(kept[i], seen[i], clip, mine))
        continue;
      // On equal length the later clip wins, and it replaces the whole record, place and date
      // included. A stored highlight of 50 characters gives way to one stretched to 80, while a
      // later cut down to 40 leaves the 80 in place.
      if (mine.length >= seen[i].length) {
        kept[i] = std::move(clip);
        seen[i] = std::move(mine);
      }
      matched = true;
      break;
    }
    if (!matched) {
      kept.push_back(std::move(clip));
      seen.push_back(std::move(mine));
    }
  }
  // Puts the clips in reading order: by start of location, then page number, date and text. The
  // text as the last tie-break keeps the order, and so the written files, from depending on the
  // order of the input.
  std::ranges::stable_sort(kept, [](const Clip& a, const Clip& b) {
    const auto start = [](const Clip& c) { return c.location ? std::optional(c.location->first) : std::nullopt; };
    const auto by_last = [](const auto& x, const auto& y) -> int {  // absent after all others
      if (x && y) return *x < *y ? -1 : *y < *x ? 1 : 0;
      return x ? -1 : y ? 1 : 0;
    };
    if (const int c = by_last(start(a), start(b))) return c < 0;
    if (const int c = by_last(page_number(a), page_number(b))) return c < 0;
    // Unlike place and page, a missing date sorts first here, as it does in the sort before the
    // merge.
    if (a.added != b.added) return !a.added || (b.added && *a.added < *b.added);
    return a.text < b.text;
  });
  return kept;
}

filing::doc::Doc book_doc(const Book& book) {
  std::size_t highlights = 0, notes = 0;
  std::optional<std::int64_t> last;
  // Bookmarks are gathered apart and put in a list after the highlights and notes, which keep the
  // order of the clips.
  std::string body, bookmarks;
  for (const auto& clip : book.clips) {
    if (clip.added && (!last || *clip.added > *last)) last = clip.added;
    if (clip.kind == Kind::bookmark) {
      bookmarks += (bookmarks.empty() ? "- " : "\n- ") + where_and_when(clip);
      continue;
    }
    if (clip.kind == Kind::note) {
      ++notes;
      body += "**Note:** " + text_lines(clip.text, "\n") + "\n\n";
    } else {
      ++highlights;
      body += "> " + text_lines(clip.text, "\n> ") + "\n\n";
    }
    body += "_" + where_and_when(clip) + "_\n\n";
  }
  if (!bookmarks.empty()) body += "## Bookmarks\n\n" + bookmarks + "\n";
  filing::doc::Doc out;
  // last_added is null when no clip has a date, and bookmarks count towards it though they have no
  // counter of their own.
  out.front = {{"service", "Kindle highlights"},
               {"title", book.title},
               {"author", book.author},
               {"highlights", highlights},
               {"notes", notes},
               {"last_added", last ? json(calendar::rfc3339_local(*last)) : json()}};
  out.title = book_key(book.title, book.author);
  out.body = std::move(body);
  return out;
}

// The import compares this text with the stored one to decide on writing, so equal books must give
// equal text.
std::string state_text(const Books& books) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, book] : books) {
    nlohmann::ordered_json entry;
    entry["title"] = book.title;
    entry["author"] = book.author;
    entry["clips"] = nlohmann::ordered_json::array();
    for (const auto& clip : book.clips) entry["clips"].push_back(clip_json(clip));
    out[key] = std::move(entry);
  }
  return state::state_text(out);
}

std::expected<Books, std::string> books_from_state(std::string_view text) {
  auto parsed = state::parse_state_object(text);
  if (!parsed) return std::unexpected(parsed.error());
  Books books;
  for (const auto& [key, value] : parsed->items()) {
    // The lookups come before the is_object test; on a value that is no object, find gives end(),
    // so they do no harm.
    const auto title = value.find("title");
    const auto author = value.find("author");
    const auto clips = value.find("clips");
    if (!value.is_object() || title == value.end() || !title->is_string() || author == value.end() ||
        !author->is_string() || clips == value.end() || !clips->is_array())
      return std::unexpected("a book has no title, author or clips");
    Book book{title->get<std::string>(), author->get<std::string>(), {}};
    for (const auto& element : *clips) {
      auto clip = clip_from(element);
      if (!clip) return std::unexpected(clip.error());
      book.clips.push_back(std::move(*clip));
    }
    // The key is taken as stored and not built again from title and author.
    books.emplace(key, std::move(book));
  }
  return books;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "kindle", account);
  if (!folder) return fail(folder.error());
  const auto source = fmt::format("kindle {} {}", target.vault, account);
  filing::Report report;
  auto parser = MetaParser::make();
  if (!parser) return fail(parser.error());

  // Files with "clippings" in their name are preferred, in any letter case. Without one, every
  // .txt file is tried, which covers a renamed file.
  const auto candidates = picked.matching([](std::string_view name) { return name.ends_with(".txt"); });
  std::vector<std::string> chosen;
  for (const auto& name : candidates)
    if (unicode::lower(filing::archive::file_name(name)).find("clippings") != std::string::npos) chosen.push_back(name);
  if (chosen.empty()) chosen = candidates;
  if (chosen.empty()) return fail(error::Import{std::string(kNotClippings)});

  // The same clippings file again, with the books and the state as it left them, is passed
  // over unread: parsing and merging every clip is most of a run's time.
  const auto item_map = source + " books";
  auto passed = steps::Steps::load(drive, source + " steps");
  if (!passed) return fail(passed.error());
  if (passed->skip(picked, "clippings", chosen, report)) return report;
  filing::Watch watch(report);

  Books found;
  std::size_t skipped = 0;
  for (const auto& name : chosen) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    auto parsed = parse_clippings(*text, *parser);
    skipped += parsed.skipped;
    for (auto& [key, book] : parsed.books) {
      // try_emplace leaves its argument untouched when the key exists, so the book's clips are
      // still there to be moved over in the next line.
      auto [at, added] = found.try_emplace(key, std::move(book));
      if (!added) std::ranges::move(book.clips, std::back_inserter(at->second.clips));
    }
  }
  // Checked before the state or a document is written, so a wrong file changes neither.
  if (found.empty()) return fail(error::Import{std::string(kNotClippings)});
  if (skipped > 0)
    report.warnings.push_back(
        fmt::format("{} clippings without a readable \u201cYour Highlight\u2026\u201d line were skipped", skipped));

  // Every clip ever imported: a state file that can't be read stops the import untouched,
  // since writing over it would lose the clips it holds.
  const auto file = drive.state_dir() / (naming::sanitize(source, 150) + " clippings.json");
  auto stored_text = state::read_state(file);
  if (!stored_text) return fail(stored_text.error());
  // Without a state file this stays empty and the import starts from nothing.
  Books stored;
  if (*stored_text) {
    auto books = books_from_state(**stored_text);
    if (!books) return fail(state::damaged_state(file, books.error()));
    stored = std::move(*books);
  }
  for (auto& [key, book] : found) {
    auto& kept = stored.try_emplace(key, Book{book.title, book.author, {}}).first->second;
    // New clips go after the stored ones; merge relies on this order for clips with equal dates.
    // Stored clips missing from the new file stay.
    std::ranges::move(book.clips, std::back_inserter(kept.clips));
    kept.clips = merge(std::move(kept.clips));
  }
  if (!drive.is_open()) return fail(error::Closed{});
  // Written before the documents, so if one of those fails the clips are already kept. Unchanged
  // text is not written again.
  if (const auto text = state_text(stored); !*stored_text || **stored_text != text)
    if (auto written = files::write_beneath(drive.root(), file, text, {.privacy = files::Privacy::Private}); !written) return fail(written.error());

  filing::Watch::wrote(file);
  auto item_files = keep::ItemFiles::load(drive, item_map);
  if (!item_files) return fail(item_files.error());
  // Only books present in this import are rebuilt, but from their merged clips, older ones
  // included. The loop above stored each of these keys, so at() finds them.
  for (const auto& [key, ignored] : found) {
    const auto& book = stored.at(key);
    auto path = item_files->path_adopting(drive, vpath::nfc(key), *folder, key);
    if (!path) return fail(path.error());
    const auto document = book_doc(book);
    // The document's file time is that of its newest dated clip, and stays unset when none has a
    // date.
    filing::Mtime mtime;
    for (const auto& clip : book.clips)
      if (clip.added && (!mtime || *clip.added > *mtime)) mtime = clip.added;
    if (auto put = filing::doc::put_doc(drive, *path, document, mtime, report); !put) return fail(put.error());
  }
  if (auto saved = std::move(*item_files).save(drive); !saved) return fail(saved.error());
  filing::Watch::wrote(state::state_file(drive.root(), item_map));
  // Recorded last: after an error further up the step isn't marked as done, and the next run reads
  // the file again instead of passing over it.
  if (auto kept = passed->done(picked, "clippings", chosen, watch, report); !kept) return fail(kept.error());
  if (auto saved = passed->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::kindle
