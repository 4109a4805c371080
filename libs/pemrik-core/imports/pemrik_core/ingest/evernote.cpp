/*
 * Converts Evernote notebooks into Markdown notes, each with a folder of attachments beside it,
 * while streaming the XML. import loads what earlier runs recorded and runs one Notebook per file;
 * its read method feeds pieces to Events, whose expat callbacks build one note at a time. An
 * attachment is written as soon as its element ends, and the note's text only when the note ends,
 * since its links need the names the attachments were given. Before either is written, place
 * settles the note's name and records it in the state that the notebooks share, so a later run
 * finds the same file again.
 */
#include "pemrik_core/ingest/evernote.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/gemini_answer.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <expat.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <system_error>

namespace pemrik_core::ingest::evernote {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// These fence an index while HTML becomes text: the file at index 3 travels as U+E000, "3", U+E001
// and turns into its link afterwards. note_text takes these characters out of the content first,
// so that a note's own can't pass for marks.
constexpr std::string_view kFileMarkOpen = "\uE000", kFileMarkClose = "\uE001";
constexpr std::string_view kGroupMarkOpen = "\uE002", kGroupMarkClose = "\uE003";

std::string utc_text(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds(seconds)};
  // Rounds down rather than toward zero, which keeps the time of day positive before 1970: -1
  // gives 1969-12-31T23:59:59Z.
  const auto day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(at - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// Replaces every "{open}{n}{close}" by what `with` gives for n.
std::string replace_marks(std::string_view text, std::string_view open, std::string_view close,
                          const std::function<std::string(std::size_t)>& with) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto start = text.find(open, at);
    if (start == std::string_view::npos) break;
    out.append(text, at, start - at);
    auto digits = start + open.size();
    std::size_t n = 0;
    bool any = false;
    // The bound keeps n from growing without end. Digits left over stand where the closing mark
    // should be, so such a mark counts as stray.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && n < 1'000'000'000) {
      n = n * 10 + static_cast<std::size_t>(text[digits] - '0');
      ++digits;
      any = true;
    }
    if (any && text.substr(digits).starts_with(close)) {
      out += with(n);
      at = digits + close.size();
    } else {
      // Only the opening mark is dropped; digits behind it are ordinary text and are copied with
      // the next stretch.
      at = start + open.size();  // a stray mark goes
    }
  }
  out.append(text, at);
  return out;
}

// The text without any of the marks used while rewriting.
std::string without_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const auto found = text.find("\xEE\x80", at);  // U+E000 to U+E03F
    if (found == std::string_view::npos) break;
    out.append(text, at, found - at);
    const auto third = found + 2 < text.size() ? static_cast<unsigned char>(text[found + 2]) : 0;
    // The third bytes 0x80 to 0x83 are U+E000 to U+E003, the four marks. For any other character
    // the first two bytes are copied here and the rest follows with the next stretch.
    if (third >= 0x80 && third <= 0x83) {
      at = found + 3;
    } else {
      out.append(text, found, 2);
      at = found + 2;
    }
  }
  out.append(text, at);
  return out;
}

// note_text picks these by position, so their order is part of the code. Patterns 0 to 3, 5 and 7
// to 9 rewrite the text, while 4 and 6 only search the attributes caught by 3 and 5 for a task
// group's id and a file's hash.
const char* const kPatternSources[] = {
    R"((?is)<\?xml.*?\?>|<!DOCTYPE[^>]*>)",
    R"((?i)<en-todo\b([^>]*?)/?>(?:\s*</en-todo>)?)",
    R"((?i)<li\b([^>]*?)--en-checked\s*:\s*(true|false)([^>]*)>(\s*<div\b[^>]*>)?)",
    R"((?is)<div\b([^>]*--en-task-group\s*:\s*true[^>]*)>(?:\s*<div\b[^>]*>[^<]*</div>)*\s*</div>)",
    R"((?i)--en-id\s*:\s*([^;"']+))",
    R"((?i)<en-media\b([^>]*?)/?>(?:\s*</en-media>)?)",
    R"((?i)\bhash\s*=\s*["']([0-9a-f]+)["'])",
    R"((?is)<en-crypt\b[^>]*>.*?</en-crypt>)",
    R"((?i)<(/?)en-note\b)",
    R"(\n{3,})",
};

}  // namespace

Result<Patterns> Patterns::make() {
  std::vector<UnicodePattern> patterns;
  for (const auto* source : kPatternSources) {
    // One pattern that doesn't compile fails the whole set, so the positions note_text uses can't
    // shift.
    auto compiled = UnicodePattern::compile(source);
    if (!compiled) return fail(error::Import{compiled.error().message()});
    patterns.push_back(std::move(*compiled));
  }
  return Patterns(std::move(patterns));
}

// Escapes what would end a Markdown link early or be read as an escape itself: "Plan (v2).pdf"
// becomes "Plan%20%28v2%29.pdf". Other bytes, UTF-8 included, pass unchanged. move_older_files
// looks for links written with this same encoding, so a change here would keep it from recognizing
// the ones in earlier notes.
std::string encode(std::string_view name) {
  std::string out;
  for (const char c : name) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '#': out += "%23"; break;
      case '%': out += "%25"; break;
      case '(': out += "%28"; break;
      case ')': out += "%29"; break;
      case '[': out += "%5B"; break;
      case ']': out += "%5D"; break;
      default: out += c;
    }
  }
  return out;
}

std::string task_line(const Task& task) {
  std::string out = (task.completed ? "\u2611 " : "\u2610 ") + task.title;
  if (task.due)
    if (const auto local = calendar::local_time(*task.due)) {
      // The time of day shows only when the task was given one: "due 2024-03-05 09:30" against
      // "due 2024-03-05". Both are in local time, and a due time that can't be converted is left
      // out.
      out += task.due_has_time ? fmt::format(" \u00b7 due {:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month,
                                             local->day, local->hour, local->minute)
                               : fmt::format(" \u00b7 due {:04}-{:02}-{:02}", local->year, local->month, local->day);
    }
  if (task.flagged) out += " \u00b7 flagged";
  return out;
}

// Rewrites Evernote's own elements while the content is still HTML, converts that to text, then
// puts links and task lines where the marks stand. Tasks and files that the content never mentions
// follow in lists at the end, so none is lost. `complete` is only ever set to false here, so the
// caller must start it as true.
std::string note_text(const Patterns& patterns, std::string_view content, const std::vector<NoteFile>& files,
                      std::string_view files_folder, const std::vector<Task>& tasks, bool& complete) {
  // One rewriting step; a step past the work limits is left out and the note marked.
  const auto step = [&](const std::string& text, std::size_t pattern,
                        const std::function<std::string(const UnicodePattern::Match&, std::string_view)>& with) {
    auto done = patterns[pattern].replace(text, with);
    if (done) return std::move(*done);
    complete = false;
    return text;
  };
  const auto fixed = [](std::string_view with) {
    return [with](const UnicodePattern::Match&, std::string_view) { return std::string(with); };
  };
  std::string html = without_marks(content);
  html = step(html, 0, fixed(""));
  // Spaces are removed from the attributes so that an equals sign with spaces around it matches
  // too. Without a checked attribute the box is an empty one.
  html = step(html, 1, [](const UnicodePattern::Match& m, std::string_view s) {
    auto attributes = unicode::ascii_lower(m.group(s, 1));
    std::erase(attributes, ' ');
    return std::string(attributes.find("checked=\"true\"") != std::string::npos ? "\u2611 " : "\u2610 ");
  });
  // The checked setting is cut out of the item's attributes and becomes a box. When a div opens
  // right after the item, the box goes inside it, next to the text it belongs to.
  html = step(html, 2, [](const UnicodePattern::Match& m, std::string_view s) {
    return fmt::format("<li{}{}>{}{} ", m.group(s, 1), m.group(s, 3), m.group(s, 4),
                       unicode::ascii_iequal(m.group(s, 2), "true") ? "\u2611" : "\u2610");
  });
  std::vector<std::string> groups;
  html = step(html, 3, [&](const UnicodePattern::Match& m, std::string_view s) {
    const auto attributes = m.group(s, 1);
    std::string id;
    if (auto found = patterns[4].find(attributes); found && *found)
      id = std::string(unicode::trim((*found)->group(attributes, 1)));
    // A group without an id is stored as well, because the mark carries the position in this list.
    // It later yields no lines, and its tasks fall to the list at the end.
    groups.push_back(std::move(id));
    return fmt::format("<div>{}{}{}</div>", kGroupMarkOpen, groups.size() - 1, kGroupMarkClose);
  });
  std::vector<bool> shown(files.size(), false);
  html = step(html, 5, [&](const UnicodePattern::Match& m, std::string_view s) {
    const auto attributes = m.group(s, 1);
    std::string hash;
    if (auto found = patterns[6].find(attributes); found && *found) hash = unicode::ascii_lower((*found)->group(attributes, 1));
    // The content names a file by the MD5 of its bytes, which is what NoteFile holds. end_resource
    // keeps one file per hash, so the first match is the only one. The spaces around the mark keep
    // the link apart from neighbouring words.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (!hash.empty() && files[i].hash == hash) {
        shown[i] = true;
        return fmt::format(" {}{}{} ", kFileMarkOpen, i, kFileMarkClose);
      }
    return std::string(" [a file that isn't in the export] ");
  });
  html = step(html, 7, fixed("[encrypted text]"));
  // en-note is no HTML element, so its opening and closing tags are renamed to div, the slash
  // being carried over by the group.
  html = step(html, 8, [](const UnicodePattern::Match& m, std::string_view s) {
    return fmt::format("<{}div", m.group(s, 1));
  });
  // From here on the text is no longer HTML, so the links and task lines put in below don't go
  // through the converter.
  std::string text = extract::html_to_text(gemini_answer::limit_nesting(html), 10000);

  // One link per file at the same index as in `files`, which both the marks and the closing
  // attachment list rely on. Images get a leading "!" so that they are embedded.
  std::vector<std::string> links;
  for (const auto& file : files)
    links.push_back((file.mime.starts_with("image/") ? "!" : "") +
                    filing::doc::link(file.name, encode(files_folder) + "/" + encode(file.name)));
  text = replace_marks(text, kFileMarkOpen, kFileMarkClose,
                       [&](std::size_t i) { return i < links.size() ? links[i] : std::string(); });
  std::vector<bool> placed(tasks.size(), false);
  text = replace_marks(text, kGroupMarkOpen, kGroupMarkClose, [&](std::size_t j) {
    std::string lines;
    // Leaving the tasks unplaced here is what brings them into the closing list instead.
    if (j >= groups.size() || groups[j].empty()) return lines;
    for (std::size_t t = 0; t < tasks.size(); ++t)
      if (tasks[t].group_id == groups[j]) {
        lines += (lines.empty() ? "" : "\n") + task_line(tasks[t]);
        placed[t] = true;
      }
    return lines;
  });
  // Task titles and file names come from the export and may hold mark characters themselves, so
  // the text is stripped again after the replacements.
  text = without_marks(text);
  std::string rest;
  for (std::size_t t = 0; t < tasks.size(); ++t)
    if (!placed[t]) rest += (rest.empty() ? "" : "\n") + task_line(tasks[t]);
  if (!rest.empty()) text += "\n\nTasks:\n\n" + rest + "\n";
  rest.clear();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!shown[i]) rest += (rest.empty() ? "- " : "\n- ") + links[i];
  if (!rest.empty()) text += "\n\nAttachments:\n\n" + rest + "\n";

  std::string lines;
  for (auto line : unicode::split_lines(text)) {
    const auto kept = unicode::trim(line);
    // Cuts white space at the end of the line but keeps the indentation. `kept` points into
    // `line`, so the distance between the two is the indent: four spaces, "a" and two spaces keep
    // 4 + 1 = 5 bytes.
    line = kept.empty() ? std::string_view() : line.substr(0, static_cast<std::size_t>(kept.data() - line.data()) + kept.size());
    if (!lines.empty() || line.data() != text.data()) lines += '\n';
    lines += line;
  }
  std::string spaced;
  for (std::size_t at = 0;;) {
    // A no-break space becomes a plain one. It takes two bytes in UTF-8, hence the step of 2
    // below.
    const auto nbsp = lines.find("\u00a0", at);
    spaced.append(lines, at, nbsp == std::string::npos ? std::string::npos : nbsp - at);
    if (nbsp == std::string::npos) break;
    spaced += ' ';
    at = nbsp + 2;
  }
  const std::string trimmed(unicode::trim(spaced));
  // Runs last because only the trimming above turns lines of mere white space into empty ones,
  // which then count toward a run of newlines.
  return step(trimmed, 9, fixed("\n\n"));
}

// Reads Evernote's compact form first: 20240305T093000Z gives 1709631000. Whatever doesn't fit it
// is tried as RFC 3339, and text that is neither gives no time.
std::optional<std::int64_t> parse_time(std::string_view text) {
  text = unicode::trim(text);
  using namespace std::chrono;
  const auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int n = 0;
    // Does no bounds check of its own: it may be called only once the length is known to be 16.
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  if (text.size() == 16 && text[8] == 'T' && text[15] == 'Z') {
    const auto y = digits(0, 4), mo = digits(4, 2), d = digits(6, 2), h = digits(9, 2), mi = digits(11, 2),
               s = digits(13, 2);
    if (y && mo && d && h && mi && s) {
      const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
      // A second of 60 is let through as a leap second and counts as the first second of the next
      // minute. A date such as 30 February is refused.
      if (date.ok() && *h < 24 && *mi < 60 && *s < 61)
        return (sys_days(date).time_since_epoch() + hours(*h) + minutes(*mi) + seconds(*s)) / 1s;
    }
  }
  // A fraction of a second is rounded down, before 1970 as well.
  if (const auto at = dates::rfc3339(text)) return floor<seconds>(*at).time_since_epoch().count();
  return std::nullopt;
}

namespace {

// Each byte's value in base64: 0 to 63 for the symbols of both alphabets, then what the
// others are.
constexpr std::uint8_t kSkip = 64, kPad = 65, kBad = 66;
constexpr std::array<std::uint8_t, 256> kSymbols = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kBad);
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table['+'] = table['-'] = 62;
  table['/'] = table['_'] = 63;
  table['='] = kPad;
  for (const unsigned char c : {'\t', '\n', '\f', '\r', ' '}) table[c] = kSkip;
  return table;
}();
// The same for Base64 as XML character data holds it unescaped: a form feed is no XML
// character, so there it ends the text.
constexpr std::array<std::uint8_t, 256> kPlainSymbols = [] {
  auto table = kSymbols;
  table['\f'] = kBad;
  return table;
}();

// The length of the plain Base64 text that `text` starts with.
std::size_t plain_length(std::string_view text) {
  // White space and "=" belong to the run just as they do for the decoder, so the text of an
  // attachment that isn't kept ends at the same byte as that of one that is.
  std::size_t n = 0;
  while (n < text.size() && kPlainSymbols[static_cast<unsigned char>(text[n])] != kBad) ++n;
  return n;
}

}  // namespace

// Both share the bits, padding and damage kept in the object, so the pieces of one element may go
// through either in turn. feed takes all of its text and marks a foreign character as damage;
// feed_plain stops in front of it, marks nothing and returns how much it took.
void Base64::feed(std::string_view text, std::string& out) { decode<false>(text, out); }
std::size_t Base64::feed_plain(std::string_view text, std::string& out) { return decode<true>(text, out); }

template <bool kPlain> std::size_t Base64::decode(std::string_view text, std::string& out) {
  constexpr const auto& symbols = kPlain ? kPlainSymbols : kSymbols;
  // Room for three bytes per four symbols, grown by doubling so that many small pieces of
  // one element never copy the data over and over.
  const std::size_t start = out.size(), needed = start + text.size() / 4 * 3 + 3;
  if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));
  // Sized to the most this call can write, then cut back at the end. The 3 extra bytes cover up to
  // three symbols beyond the whole groups plus the 6 bits that may be waiting from the last call:
  // 18 + 6 = 24 bits.
  out.resize(needed);
  char* at = out.data() + start;
  std::uint32_t bits = bits_;
  unsigned pending = pending_;
  const auto* next = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = next + text.size();
  for (;;) {
    // Whole groups of four symbols on a group boundary, the common case, three bytes at once.
    if (pending == 0 && !padded_)
      while (end - next >= 4) {
        const std::uint32_t a = symbols[next[0]], b = symbols[next[1]], c = symbols[next[2]], d = symbols[next[3]];
        // The codes that aren't symbols start at 64, so one test on the combined values finds any
        // of them. Such a group goes through the single steps below, and whole groups resume once
        // no bits are pending.
        if ((a | b | c | d) >= 64) break;
        // "TWFu" has the values 19, 22, 5 and 46, which join into 24 bits holding the bytes 77, 97
        // and 110: "Man".
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        at[0] = static_cast<char>(group >> 16);
        at[1] = static_cast<char>((group >> 8) & 0xFF);
        at[2] = static_cast<char>(group & 0xFF);
        at += 3;
        next += 4;
      }
    if (next == end) break;
    const auto value = symbols[*next];
    if (kPlain && value == kBad) break;
    ++next;
    if (value < 64) [[likely]] {
      // Data after padding doesn't belong to the same Base64 text, so it marks the attachment as
      // damaged and adds no bytes.
      if (padded_) {
        damaged_ = true;
        continue;
      }
      // In "TQ==" the T leaves 6 bits pending and the Q makes 12: the upper 8 give 77, "M", and
      // the lower 4 wait. No further symbol comes, so they are never written.
      bits = (bits << 6) | value;
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        *at++ = static_cast<char>((bits >> pending) & 0xFF);
        bits &= (1u << pending) - 1;
      }
    } else if (value == kPad) {
      padded_ = true;
    } else if (value == kBad) {
      damaged_ = true;
    }
  }
  // Saved for the next call, because a group of four may be cut anywhere between two pieces.
  bits_ = bits;
  pending_ = static_cast<std::uint8_t>(pending);
  out.resize(static_cast<std::size_t>(at - out.data()));
  return static_cast<std::size_t>(next - reinterpret_cast<const unsigned char*>(text.data()));
}

// Tells whether an element's text is worth gathering, by its name and its parent's, since a title
// may be a note's or a task's. Text elsewhere is dropped as it arrives. A new field needs a pair
// here as well as a branch in Events::ended, or its text arrives there empty.
bool wanted(const std::vector<std::string>& stack) {
  if (stack.size() < 2) return false;
  static const std::set<std::pair<std::string_view, std::string_view>> kPairs = {
      {"note", "title"},          {"note", "content"},        {"note", "created"},
      {"note", "updated"},        {"note", "tag"},            {"note-attributes", "author"},
      {"note-attributes", "source-url"}, {"resource", "mime"}, {"resource-attributes", "file-name"},
      {"task", "title"},          {"task", "dueDate"},        {"task", "dueDateUIOption"},
      {"task", "taskFlag"},       {"task", "taskStatus"},     {"task", "sortWeight"},
      {"task", "taskGroupNoteLevelID"}};
  return kPairs.contains({stack[stack.size() - 2], stack.back()});
}

namespace {

struct FreeParser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// An attachment being read: its bytes decoded as they come and hashed as they grow.
struct Resource {
  static constexpr std::size_t kHashRun = 1 << 20;
  std::string data;
  Base64 decoder;
  hash::Md5 digest;
  std::size_t hashed = 0;
  bool too_large = false;
  std::string mime, file_name;

  void feed(std::string_view text) {
    if (too_large) return;
    make_room(text);
    decoder.feed(text, data);
    grown();
  }
  // The length of the plain Base64 text `text` starts with, decoded.
  std::size_t feed_plain(std::string_view text) {
    // The run's length is returned even when the bytes are no longer wanted, so that Events::feed
    // still keeps it from the parser.
    if (too_large) return plain_length(text);
    make_room(text);
    const auto taken = decoder.feed_plain(text, data);
    grown();
    return taken;
  }
  // Room for the bytes of `text`, doubled as the data grows, but once past half the largest
  // attachment kept, room for that one at once: moving 100 MB into twice that room would
  // hold both at the same time.
  void make_room(std::string_view text) {
    constexpr std::size_t kMost = kMaxCopiedFile + (1 << 20);
    // The same bound as in Base64::decode, so the decoder finds enough capacity and doesn't
    // enlarge the string by its own doubling rule.
    const std::size_t needed = data.size() + text.size() / 4 * 3 + 3;
    if (data.capacity() >= needed) return;
    std::size_t room = std::max(needed, 2 * data.capacity());
    if (room > kMost / 2) room = std::max(needed, kMost);
    data.reserve(room);
  }
  void grown() {
    // Seen only after a piece has been decoded, so the data can pass the limit by that piece
    // before it is freed. From then on nothing more is decoded or hashed.
    if (data.size() > kMaxCopiedFile) {
      too_large = true;
      data.clear();
      data.shrink_to_fit();
      return;
    }
    // Hashed in long runs: the text comes a line at a time, and each update has its cost.
    if (data.size() - hashed >= kHashRun) hash_rest();
  }
  void hash_rest() {
    digest.update(std::string_view(data).substr(hashed));
    hashed = data.size();
  }
  // Must not be called on an attachment that was too large: its data is gone while `hashed` may
  // still point beyond it. end_resource checks for that first.
  std::string hash() {
    hash_rest();
    return digest.hex();
  }
};

std::string_view local_name(const XML_Char* name) {
  // Drops a namespace prefix, so "en:note" is handled as "note".
  const std::string_view whole(name);
  const auto colon = whole.find(':');
  return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

// The events of one notebook's XML, handled as they come.
class Events {
public:
  // `dropped` bytes at the file's start (a byte-order mark) never reach the parser.
  Events(Notebook& notebook, state::SourceState& state, filing::Report& report, bool direct_data, std::uint64_t dropped)
      : notebook_(notebook), state_(state), report_(report), parser_(XML_ParserCreate("UTF-8")),
        direct_(direct_data), skips_{{0, dropped}} {
    XML_Parser p = parser_.get();
    // Expat hands this address to every callback, so the object must not move while it parses.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Events::on_start, &Events::on_end);
    XML_SetCharacterDataHandler(p, &Events::on_text);
    XML_SetCdataSectionHandler(p, &Events::on_cdata_start, &Events::on_cdata_end);
    // References to entities that are not predefined reach these two unexpanded; no
    // external entity or DTD is ever read.
    XML_SetDefaultHandler(p, &Events::on_default);
    XML_SetSkippedEntityHandler(p, &Events::on_skipped);
    // With an outside DTD assumed, a reference to an undeclared entity such as nbsp is reported as
    // skipped instead of ending the parse with an error.
    XML_UseForeignDTD(p, XML_TRUE);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  }

  // The parser is null when expat couldn't allocate it; this must be asked before feed is called.
  bool ready() const { return parser_ != nullptr; }

  // The next piece of the file. Most of a notebook is attachments' Base64, which the parser
  // would hand over a line at a time: the plain Base64 text just after an attachment's
  // <data> tag is decoded here and left out of the parser's input. Being character data of
  // no markup, leaving it out changes neither what the parser reports nor whether the file
  // is well formed; whatever ends it (the end tag, a reference, a comment) goes to the parser.
  Status feed(std::string_view text, bool last) {
    while (!text.empty()) {
      if (in_data_) {
        const auto taken = resource_ ? resource_->feed_plain(text) : plain_length(text);
        if (taken > 0) {
          // A new entry is needed only if the parser was given bytes since the last one. After a
          // 3-byte mark, 500 parsed bytes and 1000 skipped ones, the list holds {0, 3} and {500,
          // 1003}.
          if (skips_.back().first != fed_) skips_.emplace_back(fed_, skips_.back().second);
          skips_.back().second += taken;
        }
        text.remove_prefix(taken);
        // When the whole piece was Base64, in_data_ stays set and the next piece carries on from
        // here.
        if (text.empty()) break;
        in_data_ = false;
      }
      // Up to the end of the next tag that may start an attachment's data, or all of it.
      std::size_t cut = text.size();
      // Stops right behind the tag so that the parser has seen it and nothing after it. A tag
      // split between two pieces isn't found here; its data then comes through the parser to
      // Resource::feed, with the same result.
      if (direct_)
        if (const auto open = text.find("<data"); open != std::string_view::npos)
          if (const auto close = text.find('>', open); close != std::string_view::npos) cut = close + 1;
      if (auto parsed = parse(text.substr(0, cut), false); !parsed) return parsed;
      text.remove_prefix(cut);
      // The parser stopped right at the end of an attachment's <data> tag.
      in_data_ = direct_ && data_tag_end_ == fed_;
    }
    // The closing call with no text makes expat report elements left open, so a file that breaks
    // off is an error rather than a short notebook.
    if (!last) return {};
    if (auto parsed = parse({}, true); !parsed) return parsed;
    if (!export_seen_) return fail(error::Import{"this doesn't look like an Evernote export: it has no notes in it"});
    return {};
  }

private:
  Status parse(std::string_view text, bool last) {
    fed_ += static_cast<XML_Index>(text.size());
    if (XML_Parse(parser_.get(), text.data(), static_cast<int>(text.size()), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_ERROR)
      return {};
    return fail(error::Import{fmt::format("the file is damaged near byte {}: {}",
                                          file_byte(XML_GetCurrentByteIndex(parser_.get())),
                                          XML_ErrorString(XML_GetErrorCode(parser_.get())))});
  }

  // Where the byte the parser counts as `at` stands in the file, counting the bytes it
  // never saw before it.
  std::uint64_t file_byte(XML_Index at) const {
    // The list starts with an entry at 0, so there is one at or before any index from 0 up. With
    // {0, 3} and {500, 1003}, the parser's byte 600 is byte 1603 of the file.
    const auto after = std::ranges::upper_bound(skips_, at, {}, &std::pair<XML_Index, std::uint64_t>::first);
    return static_cast<std::uint64_t>(at) + std::prev(after)->second;
  }

  static Events& self(void* data) { return *static_cast<Events*>(data); }

  // Whether the tag being reported ends with "/>".
  bool self_closing() const {
    // Expat reports an empty-element tag as a start and an end like any other, so the raw bytes of
    // the tag are looked at. If expat can't give them, the tag counts as an ordinary one.
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser_.get(), &offset, &size);
    const int count = XML_GetCurrentByteCount(parser_.get());
    if (context == nullptr || count < 2 || offset + count > size) return false;
    return context[offset + count - 2] == '/' && context[offset + count - 1] == '>';
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& e = self(data);
    // An empty-element tag never gets onto the stack. Its end event is counted here so that on_end
    // passes over it instead of closing the element around it.
    if (e.self_closing()) {
      ++e.skip_ends_;
      return;
    }
    const auto local = local_name(name);
    // Asked before the push, while the top of the stack is still the parent. The position is
    // counted in bytes given to the parser, like fed_, so feed can compare the two.
    if (local == "data" && !e.stack_.empty() && e.stack_.back() == "resource")
      e.data_tag_end_ = XML_GetCurrentByteIndex(e.parser_.get()) + XML_GetCurrentByteCount(e.parser_.get());
    e.stack_.emplace_back(local);
    // Only the text after the last child element's tag is kept for a field, as the buffer is
    // emptied at each start and each end.
    e.buffer_.clear();
    if (local == "en-export") e.export_seen_ = true;
    else if (local == "note") {
      // Notes count only within an en-export element, and tasks and resources only within a note,
      // so the same names in other XML create nothing.
      if (e.export_seen_) e.note_.emplace();
    } else if (local == "task" && e.note_) e.task_.emplace();
    else if (local == "resource" && e.note_) e.resource_.emplace();
  }

  static void on_end(void* data, const XML_Char*) {
    auto& e = self(data);
    if (e.skip_ends_ > 0) {
      --e.skip_ends_;
      return;
    }
    if (e.stack_.empty()) return;
    // Has to run before the pop, because it reads the element and its parent from the top of the
    // stack.
    if (e.note_) e.ended();
    e.stack_.pop_back();
  }

  void ended() {
    const auto element = std::string_view(stack_.back());
    const auto parent = stack_.size() >= 2 ? std::string_view(stack_[stack_.size() - 2]) : std::string_view();
    // Moved rather than copied, as a note's content can be long. The explicit clear follows
    // because a moved-from string may hold anything.
    std::string text = std::move(buffer_);
    buffer_.clear();
    const auto trimmed = std::string(unicode::trim(text));
    const auto is = [](std::string_view value, std::string_view word) { return unicode::ascii_iequal(value, word); };
    auto& note = *note_;
    if (parent == "note") {
      if (element == "title") note.title = unicode::collapse_white_space(text);
      else if (element == "content") note.content = std::move(text);
      else if (element == "created") note.created = parse_time(text);
      else if (element == "updated") note.updated = parse_time(text);
      else if (element == "tag" && !trimmed.empty()) note.tags.push_back(unicode::collapse_white_space(text));
    } else if (parent == "note-attributes") {
      if (element == "author") note.author = unicode::collapse_white_space(text);
      else if (element == "source-url") note.source_url = trimmed;
    } else if (parent == "resource" && element == "mime" && resource_) {
      resource_->mime = unicode::ascii_lower(trimmed);
    } else if (parent == "resource-attributes" && element == "file-name" && resource_) {
      resource_->file_name = unicode::collapse_white_space(text);
    } else if (parent == "task" && task_) {
      if (element == "title") task_->title = unicode::collapse_white_space(trimmed);
      else if (element == "dueDate") task_->due = parse_time(trimmed);
      else if (element == "dueDateUIOption") task_->due_has_time = is(trimmed, "date_time");
      else if (element == "taskFlag") task_->flagged = is(trimmed, "true");
      else if (element == "taskStatus") task_->completed = is(trimmed, "completed");
      else if (element == "sortWeight") task_->sort_weight = trimmed;
      else if (element == "taskGroupNoteLevelID") task_->group_id = trimmed;
    }
    const bool inside_record = parent == "task" || parent == "resource" || parent == "resource-attributes";
    if (element == "task" && task_ && !inside_record) {
      // A task without a title has nothing to show and is dropped.
      if (!task_->title.empty()) note.tasks.push_back(std::move(*task_));
      task_.reset();
    } else if (element == "resource" && resource_) {
      end_resource();
    } else if (element == "note") {
      // By now the note's attachments have been written and listed, so the text can link to them.
      // The resets that follow also clear a task or resource left unfinished.
      notebook_.save_note(note, state_, report_);
      note_.reset();
      task_.reset();
      resource_.reset();
    }
  }

  void end_resource() {
    // Taken out of the member first, so that each early return below leaves no attachment open.
    auto resource = std::move(*resource_);
    resource_.reset();
    auto& note = *note_;
    if (resource.decoder.damaged()) {
      notebook_.warn_of_content(report_,
                                fmt::format("{} \u203a {}: a file in this note is damaged", notebook_.name(), note.title));
      return;
    }
    if (resource.too_large) {
      const auto name = resource.file_name.empty() ? fmt::format("attachment-{}", note.files.size() + 1) : resource.file_name;
      notebook_.warn_of_content(
          report_, fmt::format("{} \u203a {}: {} is over 100 MB, so it was left out", notebook_.name(), note.title, name));
      return;
    }
    if (resource.data.empty()) return;
    const auto hash = resource.hash();
    // The same bytes twice in a note are stored once. The content refers to files by hash, so one
    // copy serves each mention.
    if (std::ranges::any_of(note.files, [&](const NoteFile& file) { return file.hash == hash; })) return;
    // Writing at once means that only one attachment's bytes are in memory at a time. If it fails,
    // the method has added its warning and the note goes on without the file.
    if (auto stored = notebook_.save_resource(note, resource.data, resource.file_name, resource.mime, hash, state_, report_))
      note.files.push_back(std::move(*stored));
  }

  void text(std::string_view piece) {
    // Text in a CDATA section isn't decoded. It falls through to wanted, which doesn't list this
    // element, so it is dropped.
    if (stack_.size() >= 2 && stack_.back() == "data" && stack_[stack_.size() - 2] == "resource" && !in_cdata_) {
      if (resource_) resource_->feed(piece);
      return;
    }
    if (wanted(stack_)) buffer_ += piece;
  }

  static void on_text(void* data, const XML_Char* text, int length) {
    self(data).text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void on_cdata_start(void* data) { self(data).in_cdata_ = true; }
  static void on_cdata_end(void* data) { self(data).in_cdata_ = false; }
  // Unexpanded references of declared entities come as "&name;": their bare name is kept.
  static void on_default(void* data, const XML_Char* text, int length) {
    auto& e = self(data);
    const std::string_view piece(text, static_cast<std::size_t>(length));
    if (piece.size() > 2 && piece.front() == '&' && piece.back() == ';' && wanted(e.stack_))
      e.buffer_ += piece.substr(1, piece.size() - 2);
  }
  static void on_skipped(void* data, const XML_Char* name, int is_parameter) {
    auto& e = self(data);
    if (!is_parameter && wanted(e.stack_)) e.buffer_ += name;
  }

  Notebook& notebook_;
  state::SourceState& state_;
  filing::Report& report_;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser> parser_;
  // The local names of the elements now open, outermost first.
  std::vector<std::string> stack_;
  std::string buffer_;
  std::optional<Note> note_;
  std::optional<Task> task_;
  std::optional<Resource> resource_;
  bool export_seen_ = false;
  bool in_cdata_ = false;
  std::size_t skip_ends_ = 0;
  // When false, attachments' Base64 goes through the parser too and reaches the decoder by way of
  // text().
  const bool direct_;
  XML_Index fed_ = 0;  // bytes given to the parser
  XML_Index data_tag_end_ = -1;  // where the parser saw the last <data> tag of an attachment end
  bool in_data_ = false;  // the text fed next starts inside that element's character data
  // From which byte the parser counts on, how many bytes of the file it never saw before.
  std::vector<std::pair<XML_Index, std::uint64_t>> skips_;
};

// How many bytes at the end of the text start a UTF-8 sequence that the next piece ends.
std::size_t unfinished_tail(std::string_view text) {
  // A three-byte character cut after its second byte is found at the second step: the lead byte
  // asks for 3, only 2 are there, so 2 are held back. Three continuation bytes in a row end the
  // search with 0, since no character still lacking a byte ends that way.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

// For problems that lie in the notebook itself. They are kept apart because import stores them
// with the finished step and gives them again when a later run skips the file. A failed write goes
// to the report alone.
void Notebook::warn_of_content(filing::Report& report, std::string warning) {
  content_warnings_.push_back(warning);
  report.warnings.push_back(std::move(warning));
}

// Reserves the names that earlier runs gave to notes in this folder. It must run before read;
// otherwise a new note could take the name of an older one that comes later in the file. Each name
// maps to its note's key, so that its owner still gets it.
void Notebook::take_names(const state::SourceState& state) {
  for (const auto& [key, item] : state.items) {
    auto path = vpath::parse(item.path);
    if (!path || path->is_root()) continue;
    const auto parent = vpath::parent(*path);
    if (!parent || *parent != folder_) continue;
    std::string stem(path->name());
    if (stem.ends_with(".md")) stem.resize(stem.size() - 3);
    taken_[vpath::fold(stem)] = key;
  }
}

Status Notebook::read(filing::archive::Archive& archive, std::string_view entry, state::SourceState& state, filing::Report& report) {
  return archive.stream(entry, [&](filing::archive::Reader& reader) { return read(reader, state, report); });
}

Status Notebook::read(filing::archive::Reader& reader, state::SourceState& state, filing::Report& report, bool direct_data) {
  constexpr std::size_t kPiece = 256 * 1024;
  // The file's start, long enough to tell a byte-order mark, which goes.
  std::string carry;
  bool last = false;
  // A read may return fewer than three bytes, so it repeats until a byte-order mark could be
  // recognized or the file ends.
  while (carry.size() < 3 && !last) {
    carry.resize(carry.size() + kPiece);
    auto got = reader.read(carry.data() + carry.size() - kPiece, kPiece);
    if (!got) return fail(got.error());
    carry.resize(carry.size() - kPiece + *got);
    last = *got == 0;
  }
  const std::size_t bom = std::string_view(carry).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  carry.erase(0, bom);
  Events events(*this, state, report, direct_data, bom);
  if (!events.ready()) return fail(Error::from_errno(ENOMEM));
  std::string repaired;
  for (;;) {
    // A character cut at the end of the piece waits for the rest of it.
    const auto held = last ? 0 : unfinished_tail(carry);
    // At the end of the file nothing is held back, so a character cut there goes into the repair
    // below.
    std::string_view piece = std::string_view(carry).substr(0, carry.size() - held);
    // Expat stops at malformed UTF-8, so a bad piece is repaired first. `repaired` stands outside
    // the loop because `piece` then points into it.
    if (!unicode::is_valid_utf8(piece)) {
      repaired = unicode::valid_utf8(piece);
      piece = repaired;
    }
    if (auto fed = events.feed(piece, last); !fed) return fed;
    // The last round may have had an empty piece; it is still needed, as it tells the parser that
    // the document is over.
    if (last) return {};
    // The held bytes move to the front and the next read goes behind them, so the cut character is
    // whole in the next piece.
    carry.erase(0, carry.size() - held);
    carry.resize(held + kPiece);
    auto got = reader.read(carry.data() + held, kPiece);
    if (!got) return fail(got.error());
    carry.resize(held + *got);
    last = *got == 0;
  }
}

// Gives a note its document path and attachment folder. Its key is made of notebook, title and
// creation time; a second note with all three equal gets "2" added, a third "3", in reading order.
// The same notes in the same order therefore find their earlier files again on the next run.
Result<Place> Notebook::place(const Note& note, state::SourceState& state) {
  const std::string title = note.title.empty() ? "Untitled note" : note.title;
  const std::string base = fmt::format("{}\x1f{}\x1f{}", name_, title, note.created ? std::to_string(*note.created) : "");
  std::string key = base;
  for (std::uint64_t n = 2; used_keys_.contains(key); ++n) key = fmt::format("{}\x1f{}", base, n);
  const auto free = [&](const std::string& stem) {
    const auto it = taken_.find(vpath::fold(stem));
    return it == taken_.end() || it->second == key;
  };
  std::optional<std::string> stem;
  // A name from an earlier run is kept even if the title alone would give another now, as long as
  // it lies in this folder and no other note holds it.
  if (const auto it = state.items.find(key); it != state.items.end())
    if (auto path = vpath::parse(it->second.path); path && !path->is_root())
      if (const auto parent = vpath::parent(*path); parent && *parent == folder_) {
        std::string earlier(path->name());
        if (earlier.ends_with(".md")) earlier.resize(earlier.size() - 3);
        if (free(earlier)) stem = earlier;
      }
  if (!stem) {
    const auto safe = naming::sanitize(title, 120);
    stem = safe;
    // Notes that share a title become "Trip", "Trip (2)", "Trip (3)". The comparison uses folded
    // names, so "trip" collides with "Trip" as well.
    for (std::uint64_t n = 2; !free(*stem); ++n) stem = fmt::format("{} ({})", safe, n);
  }
  auto document = vpath::join(folder_, *stem + ".md");
  if (!document) return fail(document.error());
  auto files = vpath::join(folder_, *stem + " files");
  if (!files) return fail(files.error());
  Place place{std::move(*document), std::move(*files), {}};
  // Only now is the key spent: a placing that fails gives it back.
  used_keys_.insert(key);
  taken_[vpath::fold(*stem)] = key;
  state::ItemState item{place.document.str(), std::nullopt};
  // Recording only a real difference keeps changed_ false when every note stays in place, and
  // import then has no reason of its own to rewrite the state.
  if (const auto it = state.items.find(key); it == state.items.end() || it->second != item) {
    if (auto recorded = state.record(drive_, source_, key, std::move(item)); !recorded) return fail(recorded.error());
    changed_ = true;
  }
  std::error_code ec;
  // A folder with the note's bare name, without " files", may hold attachments from an earlier
  // layout. Errors of the check count as no such folder.
  if (auto older = vpath::join(folder_, *stem); older && fs::is_directory(drive_.os_path(*older), ec))
    if (auto moved = move_older_files(*stem, place); !moved) return fail(moved.error());
  return place;
}

// Moves the attachments of an earlier layout into the note's present folder. It relies on running
// before save_note replaces the document, because the list and the old links are read from that
// text.
Status Notebook::move_older_files(const std::string& stem, const Place& place) {
  if (!drive_.is_open()) return fail(error::Closed{});
  auto old_folder = vpath::join(folder_, stem);
  if (!old_folder) return {};
  std::string text;
  if (auto read = files::read_whole(drive_.os_path(place.document)); read && *read) text = std::move(**read);
  const auto parsed = frontmatter::parse(text);
  if (parsed) {
    const auto listed = parsed->fields.find("attachments");
    if (listed != parsed->fields.end() && listed->second.is_array())
      for (const auto& value : listed->second) {
        if (!value.is_string()) continue;
        const auto& name = value.get_ref<const std::string&>();
        auto from = vpath::join(*old_folder, name);
        auto to = vpath::join(place.files, name);
        if (!from || !to) continue;
        // A file moves only if the note both lists it and links to it in the old folder. Anything
        // else in a folder that happens to have this name stays where it is.
        if (text.find("](" + encode(stem) + "/" + encode(name) + ")") == std::string::npos) continue;
        std::error_code ec;
        // A file already at the new place is never overwritten; the old one then stays.
        if (!fs::is_regular_file(drive_.os_path(*from), ec) || fs::exists(drive_.os_path(*to), ec)) continue;
        if (auto moved = filing::move_file(drive_, *from, *to); !moved) return moved;
      }
  }
  (void)files::remove_beneath(drive_.root(), drive_.os_path(*old_folder), /*folder=*/true);  // only when empty
  return {};
}

// Writes one attachment and returns the name its links must use. A failure becomes a warning and
// an empty result, so the rest of the note is still imported.
std::optional<NoteFile> Notebook::save_resource(Note& note, std::string_view data, std::string_view file_name,
                                                std::string_view mime, std::string_view hash,
                                                state::SourceState& state, filing::Report& report) {
  const auto warn = [&](const Error& error) {
    report.warnings.push_back(fmt::format("{} \u203a {}: {}", name_, note.title, error.message()));
    return std::nullopt;
  };
  // The first attachment settles the note's place, since the folder is named after the note. place
  // works with the title and creation time read up to this point.
  if (!note.place) {
    auto placed = place(note, state);
    if (!placed) return warn(placed.error());
    note.place = std::move(*placed);
  }
  auto& where = *note.place;
  const filing::Mtime mtime = note.updated ? note.updated : note.created;
  std::string name(file_name);
  if (name.empty()) {
    std::string ext;
    // Without a file name, the end of the MIME type becomes the extension, letters and digits only
    // and at most 8: image/png as the first file gives "attachment-1.png", image/svg+xml gives
    // "svgxml". A type without a slash gives no extension.
    const auto slash = mime.rfind('/');
    for (const char c : mime.substr(slash == std::string_view::npos ? mime.size() : slash + 1))
      if (ext.size() < 8 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) ext += c;
    name = ext.empty() ? fmt::format("attachment-{}", note.files.size() + 1)
                       : fmt::format("attachment-{}.{}", note.files.size() + 1, ext);
  }
  name = naming::sanitize(name, 150);
  const auto dot = name.rfind('.');
  // A dot at the very start doesn't count as the beginning of an extension, so ".profile" is
  // numbered as ".profile (2)".
  const bool split = dot != std::string::npos && dot > 0;
  const auto stem = split ? name.substr(0, dot) : name;
  const auto ext = split ? name.substr(dot) : std::string();
  std::string chosen = name;
  // Two different files called scan.pdf become "scan.pdf" and "scan (2).pdf". The name is spent
  // before the write, so one that fails doesn't free it.
  for (std::uint64_t n = 2; where.used.contains(vpath::fold(chosen)); ++n) chosen = fmt::format("{} ({}){}", stem, n, ext);
  where.used.insert(vpath::fold(chosen));
  auto path = vpath::join(where.files, chosen);
  if (!path) return warn(path.error());
  if (auto put = filing::doc::put_file(drive_, *path, data, mtime, report); !put) return warn(put.error());
  return NoteFile{std::string(hash), chosen, std::string(mime)};
}

void Notebook::save_note(Note& note, state::SourceState& state, filing::Report& report) {
  // Notes without a saved attachment get their place here. If that fails, the note is left out
  // with a warning and the import goes on.
  if (!note.place) {
    auto placed = place(note, state);
    if (!placed) {
      report.warnings.push_back(fmt::format("{}: {}", name_, placed.error().message()));
      return;
    }
    note.place = std::move(*placed);
  }
  // Weights are compared as strings and then titles; tasks equal in both keep the order of the
  // file.
  std::ranges::stable_sort(note.tasks, [](const Task& a, const Task& b) {
    return std::tie(a.sort_weight, a.title) < std::tie(b.sort_weight, b.title);
  });
  bool complete = true;
  // Only the folder's name is passed, because the document stands next to it and its links are
  // relative.
  auto body = note_text(patterns_, note.content, note.files, note.place->files.name(), note.tasks, complete);
  if (!complete) warn_of_content(report, fmt::format("{} \u203a {}: this note is too complex to convert fully", name_, note.title));
  std::vector<std::string> names;
  for (const auto& file : note.files) names.push_back(file.name);
  filing::doc::Doc document;
  document.front = {{"service", "Evernote"},
                    {"notebook", name_},
                    {"created", note.created ? utc_text(*note.created) : std::string()},
                    {"updated", note.updated ? utc_text(*note.updated) : std::string()},
                    {"tags", note.tags},
                    {"author", note.author},
                    {"source_url", note.source_url},
                    {"attachments", names}};
  document.title = note.title.empty() ? "Untitled note" : note.title;
  document.body = std::move(body);
  const filing::Mtime mtime = note.updated ? note.updated : note.created;
  if (auto put = filing::doc::put_text(drive_, note.place->document, document.render(), mtime, report); !put)
    report.warnings.push_back(fmt::format("{}: {}", name_, put.error().message()));
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  auto files = picked.matching([](std::string_view name) { return name.ends_with(".enex"); });
  // Entries that takeout::hidden picks out are no notebooks and go before the check for an empty
  // list, so an archive with nothing else is refused.
  std::erase_if(files, [](const std::string& name) { return takeout::hidden(name); });
  if (files.empty())
    return fail(error::Import{
        "this doesn't look like an Evernote export: pick the .enex file the Evernote desktop app saved"});
  std::ranges::sort(files);
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "evernote", account);
  if (!folder) return fail(folder.error());
  const auto source = fmt::format("evernote {} {}", target.vault, account);
  auto state = state::SourceState::load(drive, source);
  if (!state) return fail(state.error());
  auto patterns = Patterns::make();
  if (!patterns) return fail(patterns.error());
  // A notebook file read before, whose notes and files stand as that run left them, is
  // passed over unread, with the warnings its content gave then.
  auto passed = steps::Steps::load(drive, source + " steps");
  if (!passed) return fail(passed.error());

  filing::Report report;
  std::optional<Error> first_error;
  bool any_read = false, changed = false;
  for (const auto& file : files) {
    const auto last_name = filing::archive::file_name(file);
    // The five characters cut off are ".enex", which the search above guarantees. A file called
    // just ".enex" becomes "Notebook".
    auto name = std::string(unicode::trim(last_name.substr(0, last_name.size() - 5)));
    if (name.empty()) name = "Notebook";
    auto notebook_folder = vpath::join(*folder, naming::sanitize(name, 120));
    if (!notebook_folder) return fail(notebook_folder.error());
    const std::vector<std::string> entries{file};
    const auto step = "notebook " + file;
    if (passed->skip(picked, step, entries, report)) {
      any_read = true;
      continue;
    }
    filing::Watch watch(report);
    Notebook notebook(drive, std::move(*notebook_folder), name, *patterns, source);
    // Uses the state as the notebooks before this one left it, so their names in the same folder
    // are reserved too.
    notebook.take_names(*state);
    auto read = notebook.read(picked, file, *state, report);
    // Asked even when the reading failed, because notes before the damaged spot have already been
    // placed and recorded.
    changed = changed || notebook.changed_state();
    if (read) {
      any_read = true;
      // Only a notebook read to its end counts as done, so one that failed partway is read again
      // next time.
      if (auto kept = passed->done(picked, step, entries, watch, report, {}, notebook.content_warnings()); !kept)
        return fail(kept.error());
      continue;
    }
    // A damaged notebook becomes a warning and the others are still read. Its error is kept in
    // case none of them succeeds.
    report.warnings.push_back(fmt::format("{}: {}", last_name, read.error().message()));
    if (!first_error) first_error = read.error();
  }
  // A state nothing was recorded in stays as it is, modification time included.
  std::error_code ec;
  // A journal on disk also calls for a save, even if this run recorded nothing new.
  if (changed || fs::exists(state::journal_file(drive.root(), source), ec))
    if (auto saved = state->save(drive, source); !saved) return fail(saved.error());
  if (auto saved = passed->save(); !saved) return fail(saved.error());
  // Comes after both saves, so what was recorded before the failure is kept. One notebook that was
  // read or passed over is enough for the import to succeed.
  if (first_error && !any_read) return fail(*first_error);
  return report;
}

}  // namespace pemrik_core::ingest::evernote
