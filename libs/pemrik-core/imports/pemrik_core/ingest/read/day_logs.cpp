/*
 * Keeps a chat's messages by calendar year, each year as a Markdown document and a JSON state file
 * that the next run reads back. `push` sorts incoming lines into years; `ChatLog::write` merges
 * each of those years with its stored state and hands the result to `write_year_files`, while
 * `write_new_year` goes there directly with lines that need no merging. The `YearLines` interface
 * lets both routes share the same rendering and JSON code. `Attachments` copies files out of an
 * archive under names that don't clash, and `free_folder` picks an unused folder name.
 */
#include "pemrik_core/ingest/read/day_logs.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/json_text.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::day_logs {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

// Empty text counts as blank too. Only the ASCII characters above count as space, so a no-break
// space makes a line non-blank.
bool blank(std::string_view text) { return text.find_first_not_of(kSpace) == std::string_view::npos; }

// A half-open stretch of Unix seconds: `start` is inside it and `end` is not.
struct Span {
  std::int64_t start;
  std::int64_t end;
  bool holds(std::int64_t at) const { return start <= at && at < end; }
};

// The remainder is taken twice because `%` keeps the sign of a negative time: -30 gives a
// remainder of 30 and so -60, where a single `%` would give 0. A time of 125 gives 120.
std::int64_t floor_minute(std::int64_t at) { return at - (((at % 60) + 60) % 60); }

// Widened to whole minutes at both ends: times 125 and 190 give 120 up to but not including 240.
// The times may come in any order, and gaps between them count as covered.
std::optional<Span> span_of(const std::vector<std::int64_t>& times) {
  if (times.empty()) return std::nullopt;
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  return Span{floor_minute(*low), floor_minute(*high) + 60};
}

// A stored year: absent when there is no file; an error when it cannot be read back.
Result<std::optional<std::pair<Year, std::string>>> load_year(const Drive& drive, std::string_view chat,
                                                              std::int32_t year) {
  const auto path = drive.state_dir() / state_name(chat, year);
  auto text = state::read_state(path);
  if (!text) return fail(text.error());
  if (!*text) return std::nullopt;
  auto parsed = parse_year(**text);
  // Damaged state stops the write. Taken for a missing year, it would be overwritten with the new
  // lines alone and the stored messages would be lost.
  if (!parsed) return fail(state::damaged_state(path, parsed.error()));
  // The raw text goes along with the parsed year so that `write_year_files` can tell whether the
  // new state differs from it.
  return std::pair{std::move(*parsed), std::move(**text)};
}

// The extension keeps its dot, so the two parts join back into the name: "a.tar.gz" gives "a.tar"
// and ".gz". A name whose only dot comes first, such as ".config", has no extension.
std::pair<std::string, std::string> split_extension(const std::string& base) {
  const auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return {base, ""};
  return {base.substr(0, dot), base.substr(dot)};
}

}  // namespace

// The hash is of the name as given, so two chats whose names sanitize to the same text still get
// different prefixes.
std::string file_prefix(std::string_view chat) {
  return fmt::format("chat {} {} ", naming::sanitize(chat, 80), hash::fnv1a_hex(chat));
}

// `load_year`, `year_saved` and `write_year_files` all find a year through this name. If its form
// changes, years already stored are no longer found and a chat starts again from nothing.
std::string state_name(std::string_view chat, std::int32_t year) { return fmt::format("{}{}.json", file_prefix(chat), year); }

void ChatLog::push(std::chrono::sys_seconds at, std::int32_t offset, std::uint64_t seq, std::string key,
                   std::string who, std::string text, bool partial) {
  // The offset only picks the year and is not stored. With an offset of 3600, a message at 23:30
  // UTC on 31 December 2023 is shown as 00:30 on 1 January and goes into 2024.
  const auto shown = at + std::chrono::seconds(offset);
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(shown)};
  // A later push with the same key in the same year replaces the earlier line.
  years[static_cast<std::int32_t>(date.year())][std::move(key)] =
      Line{at.time_since_epoch().count(), seq, std::move(who), std::move(text), partial};
}

namespace {

// The lines of a stored year, in key order.
class StoredLines final : public YearLines {
public:
  // Pointers to the map's entries give access by index, which the map itself lacks. The year must
  // outlive this object and lose no entries while it is in use.
  explicit StoredLines(const Year& year) {
    lines_.reserve(year.size());
    for (const auto& item : year) lines_.push_back(&item);
  }
  std::size_t size() const override { return lines_.size(); }
  LineView line(std::size_t i) const override {
    const auto& [key, line] = *lines_[i];
    return {key, line.at, line.seq, line.who, line.text, line.partial};
  }
  // Just the two sort fields, for callers that need only a line's place in time.
  std::pair<std::int64_t, std::uint64_t> when(std::size_t i) const override {
    return {lines_[i]->second.at, lines_[i]->second.seq};
  }

private:
  std::vector<const Year::value_type*> lines_;
};

// Written member by member: the keys are unique and sorted already, and an ordered JSON
// object looks each new key up among all before it, which is quadratic over a big chat.
std::string lines_json(const YearLines& lines) {
  std::string out;
  // Room for the whole text at once: a big year is not copied while it grows, and the
  // pages it does not use are never touched.
  std::size_t room = 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = lines.line(i);
    // Doubling leaves room for text in which every byte needs a one-character escape. The 96
    // covers the member names, quotes, punctuation and two 20-digit numbers, 92 bytes at most.
    // Longer escapes only make the string grow as usual.
    room += line.key.size() + 2 * (line.who.size() + line.text.size()) + 96;
  }
  out.reserve(room);
  out += '{';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = lines.line(i);
    // Before the first message `out` holds just the opening brace, so its size of 1 means no comma
    // is due.
    if (out.size() > 1) out += ',';
    json_text::append_mended_string(out, line.key);
    out += ":{\"at\":";
    out += fmt::format_int(line.at).c_str();
    out += ",\"seq\":";
    out += fmt::format_int(line.seq).c_str();
    out += ",\"who\":";
    json_text::append_mended_string(out, line.who);
    out += ",\"text\":";
    json_text::append_mended_string(out, line.text);
    // Written only when true; `parse_year` reads a missing member as false.
    if (line.partial) out += ",\"partial\":true";
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace

std::string year_json(const Year& year) { return lines_json(StoredLines(year)); }

// All or nothing: one malformed message fails the whole year, so a merge never goes on with part
// of the stored lines.
std::expected<Year, std::string> parse_year(std::string_view text) {
  auto parsed = state::parse_state_object(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Year year;
  for (const auto& [key, value] : parsed->items()) {
    const auto bad = [&] {
      return std::unexpected<std::string>(fmt::format("the message {} is not a message", error::quote(key)));
    };
    if (!value.is_object()) return bad();
    const auto at = value.find("at");
    const auto seq = value.find("seq");
    const auto who = value.find("who");
    const auto words = value.find("text");
    const auto partial = value.find("partial");
    if (at == value.end() || seq == value.end() || who == value.end() || words == value.end()) return bad();
    // The types are checked before `get`, which throws on a mismatch. A negative or fractional
    // `seq` is refused here as well.
    if (!state::is_unix_seconds(*at) || !seq->is_number_unsigned() || !who->is_string() || !words->is_string())
      return bad();
    if (partial != value.end() && !partial->is_boolean()) return bad();
    year[key] = Line{at->get<std::int64_t>(), seq->get<std::uint64_t>(), who->get<std::string>(),
                     words->get<std::string>(), partial != value.end() && partial->get<bool>()};
  }
  return year;
}

namespace {

// The body of a year document: `line(k)` for k below `count`, in that order.
// Written piece by piece: a format string per line cost more than the line.
template <typename Get>
void append_year_body(std::string& body, std::size_t count, const Get& get) {
  // A heading is written whenever the day differs from that of the last line written, so lines out
  // of time order would repeat headings.
  bool headed = false;
  std::tuple<unsigned, unsigned, unsigned> day{};  // weekday, day and month of the last heading
  for (std::size_t k = 0; k < count; ++k) {
    const LineView view = get(k);
    const auto* line = &view;
    const auto local = calendar::local_time(line->at);
    // A time that cannot be turned into local time is left out of the document only; the state
    // file still holds the line.
    if (!local) continue;
    // `headed` forces the first heading, whatever `day` starts as. The year is not compared
    // because a body covers one year.
    if (const std::tuple this_day{local->weekday, local->day, local->month}; !headed || this_day != day) {
      if (headed) body += '\n';
      body += "## ";
      body += calendar::weekday_name(local->weekday);
      body += ' ';
      body += fmt::format_int(local->day).c_str();
      body += ' ';
      body += calendar::month_name(local->month);
      body += "\n\n";
      headed = true;
      day = this_day;
    }
    // Both numbers are padded to two digits, so 9:05 gives "- 09:05 ". The array has no
    // terminating null, hence the append by size.
    const char clock[] = {'-',
                          ' ',
                          static_cast<char>('0' + local->hour / 10 % 10),
                          static_cast<char>('0' + local->hour % 10),
                          ':',
                          static_cast<char>('0' + local->minute / 10 % 10),
                          static_cast<char>('0' + local->minute % 10),
                          ' '};
    body.append(clock, sizeof clock);
    body += "\u00b7 ";
    // Without a sender there is no name to set in bold, so the text stands alone in italics. It is
    // put on one line because the emphasis has to close on the line where it opens.
    if (line->who.empty()) {
      body += '_';
      body += filing::doc::one_line(line->text);
      body += "_\n";
      continue;
    }
    auto rest = unicode::ascii_trim(line->text);
    // Cuts the next line off `rest` and tells whether a line break followed it. "a\r\nb" gives "a"
    // with true, then "b" with false; a carriage return is dropped only in front of a newline.
    // Empty text gives one empty line, so the sender is still written.
    const auto take_line = [&] {
      const auto end = rest.find('\n');
      auto part = rest.substr(0, end);
      if (end != std::string_view::npos && part.ends_with('\r')) part.remove_suffix(1);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      return std::pair{part, end != std::string_view::npos};
    };
    auto [first, more] = take_line();
    body += "**";
    body += line->who;
    body += "**: ";
    body += first;
    body += '\n';
    // Two spaces of indentation keep the further lines of a message inside its Markdown list item.
    // Blank lines are written bare, without trailing spaces.
    while (more) {
      const auto [part, after] = take_line();
      more = after;
      if (blank(part)) {
        body += '\n';
      } else {
        body += "  ";
        body += part;
        body += '\n';
      }
    }
  }
}

// The document as `Doc::render` makes it, its body written in place rather than copied in.
std::string render_year(const filing::doc::Doc& head, const YearLines& lines, const std::vector<std::size_t>& order) {
  std::string out = head.render();
  // As for the state text: room for all of it at once.
  std::size_t room = out.size() + 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = lines.line(i);
    room += 2 * (line.who.size() + line.text.size()) + 64;
  }
  out.reserve(room);
  out += '\n';
  // Where the body begins, just after the newline that separates it from the head.
  const auto start = out.size();
  // `order` maps a position in the document to a line's index, so the lines themselves stay in key
  // order.
  append_year_body(out, order.size(), [&](std::size_t k) { return lines.line(order[k]); });
  // Trailing white space goes; a body of nothing but white space is left out.
  const auto kept = filing::doc::strip(std::string_view(out).substr(start));
  if (kept.empty()) {
    // One less than `start`, so the separating newline goes too.
    out.resize(start - 1);
  } else {
    // `kept` points into `out`, so its end is worked out before the resize. Nothing is moved: a
    // body at 100 with 50 bytes kept cuts the text to 150, and one newline then ends it.
    out.resize(static_cast<std::size_t>(kept.data() - out.data()) + kept.size());
    out += '\n';
  }
  return out;
}

}  // namespace

// Takes the lines in the order given, without sorting, so the caller passes them by time. No
// pointer may be null. The key is left empty because the body does not use it.
std::string year_body(const std::vector<const Line*>& lines) {
  std::string body;
  append_year_body(body, lines.size(), [&](std::size_t k) {
    const auto* line = lines[k];
    return LineView{{}, line->at, line->seq, line->who, line->text, line->partial};
  });
  return body;
}

namespace {

// A year's document, then its state file unless that already holds the same text.
Status write_year_files(const Drive& drive, std::string_view chat, std::int32_t year, const VPath& folder,
                        std::string_view title, std::string_view service, std::optional<std::string_view> kind,
                        const YearLines& lines, const std::optional<std::string>& before, filing::Report& report) {
  // The document is written before the state file: a year whose document could not be
  // written keeps its old state, so the next run finds its lines new and writes it again.
  {
    // Sorted by (time, sequence, key order), each line's place asked for once.
    std::vector<std::tuple<std::int64_t, std::uint64_t, std::size_t>> timed(lines.size());
    for (std::size_t i = 0; i < timed.size(); ++i) {
      const auto [at, seq] = lines.when(i);
      timed[i] = {at, seq, i};
    }
    // The index as last field makes every tuple distinct, so equal times and sequences still come
    // out in the same order on every run although `std::sort` is not stable.
    std::sort(timed.begin(), timed.end());
    std::vector<std::size_t> order(timed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::get<2>(timed[i]);
    // Swapping with an empty vector gives the memory back at once; `clear` would keep it while the
    // document is built.
    std::vector<std::tuple<std::int64_t, std::uint64_t, std::size_t>>().swap(timed);
    // The set lists each sender once and in sorted order, so the same messages give the same front
    // matter. Lines without a sender add nobody.
    std::set<std::string, std::less<>> people;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (const auto who = lines.line(i).who; !who.empty() && !people.contains(who)) people.emplace(who);
    filing::doc::Doc document;
    document.front = {{"service", std::string(service)}, {"chat", std::string(title)}};
    if (kind) document.front.emplace_back("kind", std::string(*kind));
    document.front.emplace_back("year", year);
    document.front.emplace_back("messages", static_cast<std::uint64_t>(lines.size()));
    document.front.emplace_back("people", std::vector<std::string>(people.begin(), people.end()));
    document.title = fmt::format("{} \u2014 {}", title, year);
    auto path = vpath::join(folder, fmt::format("{}.md", year));
    if (!path) return fail(path.error());
    filing::Mtime last;
    // The document is dated by its latest message rather than by the time of the run.
    if (!order.empty()) last = lines.when(order.back()).first;
    if (auto put = filing::doc::put_text(drive, *path, render_year(document, lines, order), last, report); !put)
      return fail(put.error());
  }  // the document is let go before the state's text is made
  // Made from the lines in key order, not document order, so it can be compared with the text read
  // back earlier.
  const auto text = lines_json(lines);
  // An unchanged state file is left alone, so a repeated run changes no file.
  if (!before || *before != text) {
    if (auto written = files::write_beneath(drive.root(), drive.state_dir() / state_name(chat, year), text); !written)
      return fail(written.error());
  }
  return {};
}

}  // namespace

// Tells only that the state file exists, not that it can be read back. A missing file is an
// ordinary false; `ec` is set when the question could not be answered.
Result<bool> year_saved(const Drive& drive, std::string_view chat, std::int32_t year) {
  std::error_code ec;
  const bool there = fs::exists(drive.state_dir() / state_name(chat, year), ec);
  if (ec) return fail(Error::io(ec));
  return there;
}

// Stored state is neither read nor merged: the lines given become the whole year and replace what
// was there. Call it only for a year that `year_saved` reports as absent, or whose contents may be
// replaced.
Status write_new_year(const Drive& drive, std::string_view chat, std::int32_t year, const VPath& folder,
                      std::string_view title, std::string_view service, std::optional<std::string_view> kind,
                      const YearLines& lines, filing::Report& report) {
  // No lines is a success that writes nothing, even on a closed drive.
  if (lines.size() == 0) return {};
  if (!drive.is_open()) return fail(error::Closed{});
  return write_year_files(drive, chat, year, folder, title, service, kind, lines, std::nullopt, report);
}

// Uses up the gathered lines, hence the `&&`. The span is settled first, from the pushed lines or
// the stored years, before any year is rewritten; then each year is loaded, merged and written in
// turn. A failure returns at once and leaves the years already written in place.
Status ChatLog::write(const Drive& drive, const VPath& folder, std::string_view title, std::string_view service,
                      std::optional<std::string_view> kind, filing::Report& report) && {
  std::optional<Span> span;
  // Times given in `run_times` take precedence; otherwise the span runs from the earliest to the
  // latest pushed line over all years.
  if (overlap == Overlap::Export && run_times) {
    span = span_of({run_times->first, run_times->second});
  } else if (overlap == Overlap::Export) {
    std::vector<std::int64_t> times;
    for (const auto& [year, lines] : years)
      for (const auto& [key, line] : lines) times.push_back(line.at);
    span = span_of(times);
  } else if (overlap == Overlap::Database) {
    const auto now = calendar::local_time(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
    // One year past the present one, so that a line filed under the next year around New Year is
    // still counted. 2100 stands in when the current time has no local form.
    const int last = (now ? now->year : 2100) + 1;
    std::vector<std::int64_t> times;
    for (int year = 2009; year <= last; ++year) {
      auto stored = load_year(drive, name, year);
      if (!stored) return fail(stored.error());
      if (!*stored) continue;
      // Only keys without the "wa:" prefix count, so the span is the time already covered by lines
      // from elsewhere.
      for (const auto& [key, line] : (*stored)->first)
        if (!key.starts_with("wa:")) times.push_back(line.at);
    }
    span = span_of(times);
  }

  for (auto& [year, lines] : years) {
    auto loaded = load_year(drive, name, year);
    if (!loaded) return fail(loaded.error());
    Year stored;
    std::optional<std::string> before;
    if (*loaded) {
      stored = std::move((*loaded)->first);
      before = std::move((*loaded)->second);
    }
    // Within the span the pushed lines take the place of stored "wa:" lines, which would otherwise
    // stay beside them under different keys. Stored lines with other keys, or outside the span,
    // are kept.
    if (overlap == Overlap::Export && span)
      std::erase_if(stored, [&](const auto& item) { return item.first.starts_with("wa:") && span->holds(item.second.at); });

    bool changed = false;
    // Lines move over whole (their map nodes with them), so no message is held twice.
    while (!lines.empty()) {
      // `key` and `line` refer into the extracted node, so they are used before the node is given
      // to `stored`.
      auto node = lines.extract(lines.begin());
      const std::string& key = node.key();
      Line& line = node.mapped();
      if (overlap == Overlap::Database && span && span->holds(line.at)) {
        // The erase stands first so that it runs even when `changed` is already true; the other
        // way round, `||` would skip it. The pushed line is dropped as well, leaving this time to
        // the lines already stored.
        changed = stored.erase(key) != 0 || changed;
        continue;
      }
      if (!stored.contains(key)) {
        // A message stored under its earlier key moves to its present one, so the comparison below
        // finds it and it is not kept twice.
        if (auto earlier = earlier_keys.find(key); earlier != earlier_keys.end()) {
          if (auto old = stored.find(earlier->second); old != stored.end()) {
            // The line is taken out before the erase, which destroys it and invalidates `old`.
            auto moved = std::move(old->second);
            stored.erase(old);
            stored[key] = std::move(moved);
          }
        }
      }
      auto existing = stored.find(key);
      // A partial line only fills a gap; it never replaces a stored line.
      if (line.partial && existing != stored.end()) continue;
      // Compared before the move below empties `line`.
      if (existing == stored.end() || !(existing->second == line)) changed = true;
      if (existing != stored.end()) existing->second = std::move(line);
      else stored.insert(std::move(node));
    }
    // With `Overlap::Database`, a year in which nothing changed is skipped, document included. In
    // other modes the document is written again and only an unchanged state file is left alone.
    if (overlap == Overlap::Database && (stored.empty() || !changed)) continue;
    if (!drive.is_open()) return fail(error::Closed{});

    if (auto written = write_year_files(drive, name, year, folder, title, service, kind, StoredLines(stored), before,
                                        report);
        !written)
      return written;
  }
  return {};
}

// Keeps a reference to the archive, so the archive must outlive this object.
Attachments::Attachments(filing::archive::Archive& archive) : archive_(archive) {
  for (const auto& name : archive.names()) {
    names_.insert(name);
    folded_.emplace(vpath::fold(name), name);
  }
}

// The exact name is tried first, so names that differ only in what `fold` evens out still find
// their own entries. The result is the archive's own spelling, which `save` needs to read the
// entry.
std::optional<std::string> Attachments::find(std::string_view folder, std::string_view name) const {
  const auto full = folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
  if (names_.contains(full)) return full;
  if (auto it = folded_.find(vpath::fold(full)); it != folded_.end()) return it->second;
  return std::nullopt;
}

// An attachment that is too large or cannot be read gives a warning and no name, so the import
// goes on without it. Only a bad path or a failed write is an error. The name returned is the one
// the file was saved under, which may differ from the entry's.
Result<std::optional<std::string>> Attachments::save(const Drive& drive, std::string_view entry, const VPath& into,
                                                     filing::Mtime mtime, filing::Report& report) {
  const auto file = std::string(filing::archive::file_name(entry));
  const auto too_large = [&]() -> Result<std::optional<std::string>> {
    report.warnings.push_back(fmt::format("{} is over 100 MB, so it was left out", file));
    return std::nullopt;
  };
  // Measured before it is read, so an oversized attachment never lands in memory.
  if (auto size = archive_.size(entry); size && *size > kMaxCopiedFile) return too_large();
  auto bytes = archive_.read(entry);
  if (!bytes) {
    report.warnings.push_back(fmt::format("{}: {}", file, bytes.error().message()));
    return std::nullopt;
  }
  // Checked again on the bytes themselves, since the archive may have given no size above.
  if (bytes->size() > kMaxCopiedFile) return too_large();
  const auto base = naming::sanitize(file, 150);
  const auto [stem, ext] = split_extension(base);
  std::string name;
  // Entries "a/photo.jpg" and "b/photo.jpg" saved into one folder become "photo.jpg" and "photo
  // (2).jpg".
  for (std::uint64_t n = 1;; ++n) {
    name = n < 2 ? base : fmt::format("{} ({}){}", stem, n, ext);
    const auto key = fmt::format("{}/{}", into.str(), name);
    auto [it, fresh] = claimed_.try_emplace(key, std::string(entry));
    // A name already claimed by this same entry is used again, so saving an entry twice makes no
    // second copy. Claims last as long as this object.
    if (fresh || it->second == entry) break;
  }
  auto path = vpath::join(into, name);
  if (!path) return fail(path.error());
  if (auto put = filing::doc::put_file(drive, *path, *bytes, mtime, report); !put) return fail(put.error());
  return name;
}

// Only chooses a name: nothing is created or recorded, so a second call before either happens
// gives the same folder.
Result<VPath> free_folder(const Drive& drive, const VPath& parent,
                          const std::map<std::string, state::ItemState>& items, std::string_view name) {
  std::set<std::string> recorded;
  // Recorded paths count as taken even when their folders are no longer on the drive.
  for (const auto& [key, item] : items) recorded.insert(vpath::fold(item.path));
  std::set<std::string> present;
  std::error_code ec;
  // A parent that does not exist yet sets `ec` and ends the loop at once, leaving no names taken
  // on disk.
  for (fs::directory_iterator it(vpath::to_os(parent, drive.root()), ec), end; !ec && it != end; it.increment(ec))
    present.insert(vpath::fold(unicode::valid_utf8(it->path().filename().string())));
  const auto base = naming::sanitize(vpath::nfc(name), 120);
  for (std::uint64_t n = 1;; ++n) {
    const auto candidate = n < 2 ? base : fmt::format("{} ({})", base, n);
    auto path = vpath::join(parent, candidate);
    if (!path) return fail(path.error());
    // Both comparisons use folded names, so a folder that differs only in letter case is not taken
    // for a free one. With "Ann" in use the result is "Ann (2)". Records are compared by full
    // path, folder entries by name alone.
    if (recorded.contains(vpath::fold(path->str())) || present.contains(vpath::fold(candidate))) continue;
    return *path;
  }
}

}  // namespace pemrik_core::ingest::day_logs
