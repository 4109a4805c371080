#include "pemrik_core/tally/tally.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/tally/amounts.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/traverse.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/reading.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <cmath>
#include <ctime>
#include <unordered_map>

namespace pemrik_core::tally {
namespace {

using namespace std::chrono;

constexpr std::size_t kMostRead = 16 * 1024 * 1024;

const Expression& fixed(std::string_view pattern) {
  auto compiled = Expression::compile_fixed(pattern, false);
  if (!compiled) std::abort();  // a fixed pattern of the program
  return *new Expression(std::move(*compiled));
}

const Expression& sender_pattern() {
  static const Expression& e = fixed("^(?:- (?:\\d{1,2}:\\d{2} \u00B7 )?)?\\*\\*([^*\\n]{1,80}?)\\*\\*(?::| \u00B7 )");
  return e;
}
const Expression& address_pattern() {
  static const Expression& e = fixed("^(.*?)\\s*<([^<>\\s]+@[^<>\\s]+)>\\s*$");
  return e;
}

std::unexpected<Error> refuse(std::string sentence) { return fail(error::Pattern{std::move(sentence)}); }

std::string_view group_text(std::string_view s, const Found& f) {
  const auto [start, end] = f.group.value_or(std::pair{f.start, f.end});
  return s.substr(start, end - start);
}

bool has_upper(std::string_view s) {
  for (char32_t c : unicode::code_points(s))
    if (u_isUUppercase(static_cast<UChar32>(c))) return true;
  return false;
}

std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    auto end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    auto line = s.substr(start, end - start);
    if (line.ends_with('\r') && end < s.size()) line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// The text of a file, or nothing when it has none: the file itself when it is text, else its
// kept extracted text. Bytes of a plain text file already read from its start are used as
// they are.
std::optional<std::string> read_text(const Drive& drive, const disk::WalkItem& item,
                                     std::optional<std::string>&& own_bytes = std::nullopt,
                                     std::optional<extract::FileKind> known_kind = std::nullopt) {
  if (!own_bytes) {
    const auto target = walk::text_target_with(drive, item.path, item.real, false);
    if (!target) return std::nullopt;
    auto read = disk::read_start(drive.disk(), target->file, kMostRead);
    if (!read) return std::nullopt;
    own_bytes = std::move(*read);
  }
  std::string& bytes = *own_bytes;
  const auto kind = known_kind ? *known_kind : extract::classify(item.real);
  if ((kind == extract::FileKind::PlainText || kind == extract::FileKind::Unknown) && extract::is_binary(bytes))
    return std::nullopt;
  return extract::decode_text(std::move(bytes));
}

// The start of a plain text file left by its name below its listed folder's descriptor
// (`CandidateTree::in_place_by_name`), opened there following no link, as the text search
// opens it; nothing when it cannot be opened or read.
std::optional<std::string> read_by_name(const walk::CandidateTree::Entry& entry, std::uint64_t limit) {
  auto opened = files::open_name_at(entry.folder_descriptor->get(), entry.name,
                                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  if (!entry.short_reads_end) {
    auto read = files::read_opened(opened->get(), limit);
    return read ? std::optional<std::string>(std::move(*read)) : std::nullopt;
  }
  // On this folder's file system a read ends short only at a file's end. Most files fit the
  // thread's buffer, whose room is not filled in first.
  thread_local std::string buffer;
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled >= buffer.size())
      buffer.resize_and_overwrite(
          static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::size_t>(2 * filled, 65'536))),
          [](char*, std::size_t room) { return room; });
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit)) - filled;
    const ssize_t got = ::read(opened->get(), buffer.data() + filled, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < room) break;
  }
  std::string out(buffer.data(), filled);
  // A buffer grown for a large file is given back after it.
  if (buffer.size() > (1u << 20)) std::string().swap(buffer);
  return out;
}

// The lines of `text` as `lines_of` gives them that may match a pattern of plain text: the
// pattern is looked for in pieces of whole lines of about 64 KiB (so its work limits hold
// per piece, as in the text search), and only the line where it is found is handed over,
// to be checked on its own. `on_line` answers false to stop.
template <class OnLine>
void lines_holding(const Expression& pattern, std::string_view text, bool* too_costly, OnLine&& on_line) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t piece_end = text.size();
    if (text.size() - pos > kPiece) {
      const auto nl = text.find('\n', pos + kPiece);
      piece_end = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    const auto found = pattern.find(text.substr(0, piece_end), pos, too_costly);
    if (!found || found->start >= piece_end) {
      pos = piece_end;
      continue;
    }
    // The line holding the match's first byte (a line feed ends the line before it).
    const std::size_t at = found->start;
    const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const auto nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    if (!on_line(line)) return;
    pos = end + 1;
  }
}

using Headers = std::map<std::string, nlohmann::json>;

// The live mounts whose items a count or recall cannot read in full: those below the folder
// that the app may search, and the one holding the folder, leaving out linked folders read in
// place (their files were counted).
std::vector<VPath> live_places(const Drive& drive, const Access& access, const VPath& folder, bool include_archive) {
  const auto settings = drive.config();
  const auto linked = [&](const VPath& mount) { return settings && in_place::folder_link(*settings, mount); };
  std::vector<VPath> places;
  for (const auto& mount : live::mounts_below(drive, folder))
    if (access.can_search_in(drive, mount.at, include_archive) && !linked(mount.at)) places.push_back(mount.at);
  if (auto holder = live::mount_of(drive, folder);
      holder && access.can_search_in(drive, folder, include_archive) && !linked(holder->first.at))
    places.push_back(holder->first.at);
  return places;
}

struct Bucket {
  std::string label;
  std::uint64_t count = 0;
  double amount = 0;
  bool has_amount = false;
  std::optional<VPath> example;
  std::optional<std::pair<std::int64_t, std::int32_t>> latest;
};

struct Buckets {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, Bucket>> list;  // in the order keys were met
};

double cents(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

Result<GroupBy> GroupBy::parse(std::string_view word) {
  const std::string w = unicode::lower(unicode::trim(word));
  using K = Kind;
  static const std::array<std::pair<std::string_view, K>, 25> table = {{
      {"sender", K::Sender},   {"speaker", K::Sender}, {"author_of_message", K::Sender},
      {"year", K::Year},       {"years", K::Year},     {"month", K::Month},
      {"months", K::Month},    {"day", K::Day},        {"date", K::Day},
      {"days", K::Day},        {"weekday", K::Weekday}, {"day_of_week", K::Weekday},
      {"hour", K::Hour},       {"time", K::Hour},      {"hour_of_day", K::Hour},
      {"folder", K::Folder},   {"item", K::Folder},    {"service", K::Folder},
      {"account", K::Folder},  {"match", K::Match},    {"capture", K::Match},
      {"entry", K::Entry},     {"entries", K::Entry},  {"line", K::Entry},
      {"each", K::Entry},
  }};
  if (w.empty()) return refuse("say what to group by, e.g. \"from\" or \"month\"");
  for (const auto& [name, kind] : table)
    if (name == w) return GroupBy{kind, {}};
  const auto chars = unicode::code_points(w);
  const bool word_like = std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return c == '-' || c == '_' || unicode::is_alphanumeric(c);
  });
  if (!word_like) return refuse("can't group by " + error::quote(w));
  return GroupBy{Kind::Field, w};
}

bool GroupBy::by_date() const {
  return kind == Kind::Year || kind == Kind::Month || kind == Kind::Day || kind == Kind::Weekday || kind == Kind::Hour;
}

std::string GroupBy::name() const {
  switch (kind) {
    case Kind::Sender: return "sender";
    case Kind::Year: return "year";
    case Kind::Month: return "month";
    case Kind::Day: return "day";
    case Kind::Weekday: return "weekday";
    case Kind::Hour: return "hour";
    case Kind::Folder: return "folder";
    case Kind::Match: return "match";
    case Kind::Entry: return "entry";
    case Kind::Field: return field;
  }
  return field;
}

Result<Unit> parse_unit(std::string_view word) {
  const std::string w = unicode::lower(unicode::trim(word));
  if (w == "file" || w == "files" || w == "emails" || w == "documents") return Unit::Files;
  if (w == "line" || w == "lines" || w == "entries" || w == "messages") return Unit::Lines;
  return refuse("count is \"files\" or \"lines\", not " + error::quote(w));
}

GroupKey normalize(std::string_view input) {
  const std::string_view trimmed = unicode::trim(input);
  // Only a text holding "<" can hold an address; most names are looked at for each line.
  if (trimmed.find('<') == std::string_view::npos) return GroupKey{unicode::lower(trimmed), std::string(trimmed)};
  if (auto found = address_pattern().find(trimmed); found && found->group) {
    // Group 2 is the address: take it from the text after the last "<".
    const auto open = trimmed.rfind('<');
    const auto close = trimmed.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      return GroupKey{unicode::lower(trimmed.substr(open + 1, close - open - 1)), std::string(trimmed)};
  }
  return GroupKey{unicode::lower(trimmed), std::string(trimmed)};
}

std::optional<std::string> sender_of(std::string_view line) {
  const auto found = sender_pattern().find(line);
  if (!found || !found->group) return std::nullopt;
  const auto name = unicode::trim(group_text(line, *found));
  if (name.empty() || name.ends_with(':')) return std::nullopt;
  return std::string(name);
}

std::vector<GroupKey> field_keys(const std::map<std::string, nlohmann::json>* headers, std::string_view name) {
  std::vector<GroupKey> keys;
  if (!headers) return keys;
  const auto found = headers->find(std::string(name));
  if (found == headers->end()) return keys;
  for (const auto& value : walk::header_values(found->second)) keys.push_back(normalize(value));
  std::stable_sort(keys.begin(), keys.end(),
                   [](const GroupKey& a, const GroupKey& b) { return std::tie(a.key, a.label) < std::tie(b.key, b.label); });
  keys.erase(std::unique(keys.begin(), keys.end(), [](const GroupKey& a, const GroupKey& b) { return a.key == b.key; }),
             keys.end());
  return keys;
}

std::vector<GroupKey> folder_key(const std::vector<std::string>& names, std::size_t index) {
  if (index >= names.size()) return {};
  return {GroupKey{unicode::lower(vpath::nfc(names[index])), names[index]}};
}

GroupKey date_key(GroupBy::Kind grouping, search::LocalTime at) {
  static constexpr std::array<std::string_view, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                            "Friday", "Saturday", "Sunday"};
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{at - day};
  const int y = static_cast<int>(ymd.year());
  const unsigned m = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  switch (grouping) {
    case GroupBy::Kind::Year: {
      auto k = fmt::format("{:04}", y);
      return {k, k};
    }
    case GroupBy::Kind::Month: {
      auto k = fmt::format("{:04}-{:02}", y, m);
      return {k, k};
    }
    case GroupBy::Kind::Weekday: {
      const unsigned wd = weekday{day}.iso_encoding() - 1;
      return {std::to_string(wd), std::string(kDays[wd])};
    }
    case GroupBy::Kind::Hour: {
      const auto h = time.hours().count();
      return {fmt::format("{:02}", h), fmt::format("{:02}:00\u2013{:02}:59", h, h)};
    }
    default: {
      auto k = fmt::format("{:04}-{:02}-{:02}", y, m, d);
      return {k, k};
    }
  }
}

std::optional<search::LocalTime> local_time(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return search::LocalTime{seconds{unix_seconds + tm.tm_gmtoff}};
}

namespace {

// What counting one file gave: whether it was read, its items (one for a file counted as a
// whole) and whether the pattern needed too much work.
struct FileTally {
  struct Item {
    std::optional<double> amount;
    std::vector<GroupKey> keys;
  };
  std::vector<Item> items;
  // Lines counted with no amount and no key (a count of the lines matching a pattern), kept
  // as a number.
  std::uint64_t lines = 0;
  bool looked = false;
  bool too_costly = false;
};

}  // namespace

Result<TallyResult> tally(const Drive& drive, const Access& access, const TallyOptions& options) {
  using K = GroupBy::Kind;
  const std::optional<K> by = options.by ? std::optional<K>(options.by->kind) : std::nullopt;
  Unit unit = Unit::Files;
  if (by == K::Sender || by == K::Match || by == K::Entry)
    unit = Unit::Lines;
  else if (options.count)
    unit = *options.count;

  const auto pattern_text = options.pattern && !options.pattern->empty() ? options.pattern : std::nullopt;
  const auto sum_text = options.sum && !options.sum->empty() ? options.sum : std::nullopt;
  if (by == K::Match && !pattern_text)
    return refuse("grouping by match needs a pattern with a group to capture, e.g. \"\u2014 ([^\u00B7(]+)\" for artists");

  std::optional<Expression> pattern;
  if (pattern_text) {
    const bool ignore = options.case_sensitive ? !*options.case_sensitive : !has_upper(*pattern_text);
    auto compiled = Expression::compile(*pattern_text, options.regex, ignore);
    if (!compiled) return std::unexpected(compiled.error());
    pattern = std::move(*compiled);
  }
  std::optional<Expression> sum;
  if (sum_text) {
    auto compiled = Expression::compile(*sum_text, true, true);
    if (!compiled) return std::unexpected(compiled.error());
    sum = std::move(*compiled);
  }
  std::optional<glob::Glob> glob;
  if (options.glob) {
    auto compiled = glob::compile(*options.glob);
    if (!compiled) return std::unexpected(compiled.error());
    glob = std::move(*compiled);
  }

  TallyResult result;
  result.folder = disk::resolve(drive.disk(), options.path).value_or(options.path);
  result.unit = unit;
  result.by_date = options.by && options.by->by_date();
  if (options.by) result.by = options.by->name();

  // A count of the lines matching a pattern, with nothing added up and nothing grouped, looks
  // for the lines as the text search's count does: the search's line matcher, with the same
  // case as the pattern here, over the file's text.
  std::optional<search::LineMatcher> lines_matcher;
  if (unit == Unit::Lines && pattern && !by && !sum && !options.filter.has_span()) {
    const bool ignore = options.case_sensitive ? !*options.case_sensitive : !has_upper(*pattern_text);
    if (auto matcher = search::line_matcher(*pattern_text, options.regex, !ignore)) lines_matcher = std::move(*matcher);
  }
  // That count needs a file's time only to tell whether a matching line starting "## " is a
  // day heading, so its walk reads no file's metadata and such a file's time is asked then.
  const bool listed_metadata = !lines_matcher;

  // In walk order, folders read and files counted on the working threads; each file's
  // items are added on this thread in that order. Every folder and file is opened below one
  // descriptor of the drive's folder, held for the call as the text search holds it.
  files::HeldRoot held_root(drive.root());
  auto tree = walk::candidate_tree(drive, access, options.path, glob ? &*glob : nullptr, options.filter,
                                   options.include_archive, listed_metadata, true);
  // Plain text files are read by their names below their folders, as the text search reads
  // them, their disk paths made only where they are needed.
  if (tree) tree->in_place_by_name = true;
  if (!tree) {
    // A folder that exists only inside a live mount the app can see counts nothing.
    const auto inside = live::live_path(drive, options.path);
    if (!tree.error().is<error::NotFound>() || !inside || !access.can_see_in(drive, options.path))
      return std::unexpected(tree.error());
  }
  result.not_in_full = live_places(drive, access, result.folder, options.include_archive);

  Buckets buckets;
  double total = 0;
  bool has_total = false;
  const std::size_t folder_depth = result.folder.depth();

  auto add_item = [&](std::optional<double> amount, const std::vector<GroupKey>& keys, const disk::WalkItem& file) {
    ++result.counted;
    if (amount) {
      total += *amount;
      has_total = true;
    }
    if (by && keys.empty()) ++result.without_key;
    const auto when = std::pair{file.metadata.modified_seconds, file.metadata.modified_nanos};
    for (const auto& key : keys) {
      auto [at, fresh] = buckets.index.try_emplace(key.key, buckets.list.size());
      if (fresh) {
        Bucket made;
        made.label = key.label;
        buckets.list.emplace_back(key.key, std::move(made));
      }
      Bucket& bucket = buckets.list[at->second].second;
      ++bucket.count;
      if (amount) {
        bucket.amount += *amount;
        bucket.has_amount = true;
      }
      if (!bucket.latest || when >= *bucket.latest) {
        bucket.example = file.path;
        bucket.latest = when;
      }
    }
  };

  // Where no line's date is asked for, a pattern of plain text is looked for in the whole
  // text and only the lines holding it are read.
  const bool dated = options.filter.has_span() || (by && options.by->by_date()) || by == K::Entry;
  const bool literal = pattern && !options.regex;
  // What one file gives, worked out on a working thread.
  const auto count_file = [&](walk::CandidateTree::Entry& entry) {
    const disk::WalkItem& file = entry.item;
    FileTally out;
    bool* too_costly = &out.too_costly;
    const bool wants_headers = unit == Unit::Lines || by == K::Field;
    const bool wants_text = unit == Unit::Lines || pattern || sum;
    // A plain text file with no kept text is its own text: one read gives its front matter
    // and its text, through one descriptor opened below its listed folder.
    std::optional<std::string> own_bytes;
    std::optional<extract::FileKind> kind;
    if (entry.by_name && wants_text) {
      own_bytes = read_by_name(entry, kMostRead);
      if (!own_bytes) return out;
      kind = extract::classify_name(entry.name);
    }
    // Anything else is read by its disk path, below the descriptor its folder was listed
    // through.
    std::optional<walk::CandidateTree::HeldFolder> held;
    if (!own_bytes) {
      entry.resolve_real();
      held.emplace(drive.root(), entry);
    }
    if (entry.text_in_place && wants_text && !own_bytes) {
      auto read = disk::read_start(drive.disk(), file.real, kMostRead);
      if (!read) return out;
      own_bytes = std::move(*read);
    }
    std::optional<Headers> headers;
    if (wants_headers) {
      headers = own_bytes ? walk::headers_of_start(*own_bytes) : walk::file_headers(drive.disk(), file.real);
      if (by == K::Field && !headers) return out;
    }
    std::optional<std::string> body_text;
    if (wants_text) {
      body_text = read_text(drive, file, std::move(own_bytes), kind);
      if (!body_text) return out;
    }
    // The file's time as the listing read it, else asked of the file when first needed.
    const auto modified = [&]() -> std::optional<search::LocalTime> {
      if (listed_metadata) return local_time(file.metadata.modified_seconds);
      const auto found = entry.by_name ? disk::Metadata::in(entry.folder_descriptor->get(), entry.name.c_str())
                                       : disk::Metadata::of(file.real);
      return found ? local_time(found->modified_seconds) : std::nullopt;
    };
    out.looked = true;
    const std::string_view whole = body_text ? std::string_view(*body_text) : std::string_view{};

    if (unit == Unit::Files) {
      if (pattern) {
        bool any = false;
        const auto check = [&](std::string_view line) {
          any = pattern->find(line, 0, too_costly).has_value();
          return !any;
        };
        if (literal) {
          lines_holding(*pattern, whole, too_costly, check);
        } else {
          for (auto line : lines_of(whole))
            if (!check(line)) break;
        }
        if (!any) return out;
      }
      const auto amount = sum ? last_amount(*sum, whole, too_costly) : std::nullopt;
      std::vector<GroupKey> keys;
      if (by == K::Field) {
        keys = field_keys(headers ? &*headers : nullptr, options.by->field);
      } else if (by == K::Folder) {
        keys = folder_key(file.path.names(), folder_depth);
      } else if (by && options.by->by_date()) {
        if (const auto file_date = modified()) keys = {date_key(*by, *file_date)};
      }
      out.items.push_back(FileTally::Item{amount, std::move(keys)});
      return out;
    }

    std::string_view body = whole;
    std::optional<frontmatter::Document> document = frontmatter::parse(whole);
    if (document && whole.ends_with(document->body)) body = whole.substr(whole.size() - document->body.size());
    // The search reads a text as its lines hold it: where that is the body's own lines (no NUL,
    // which ends a search, no mark of an encoding at its start, and no carriage return at a
    // line's end, which a pattern beyond plain words could see), each line it finds is counted
    // unless it is a day heading.
    if (lines_matcher && std::memchr(body.data(), 0, body.size()) == nullptr && !body.starts_with("\xEF\xBB\xBF") &&
        (lines_matcher->words_are_pattern() || body.find('\r') == std::string_view::npos)) {
      // Only a line starting "## " may be a heading; the dater is made for the first one.
      std::optional<search::LineDater> dater;
      const auto end = search::search_text(*lines_matcher, body, 0, [&](const search::FoundLine& line) {
        if (line.bytes.starts_with("## ") && !dater) dater.emplace(file.path.names(), headers ? &*headers : nullptr, modified());
        if (!dater || !dater->heading(line.bytes)) ++out.lines;
        return true;
      });
      if (end == search::LineSearchEnd::TooCostly) out.too_costly = true;
      return out;
    }
    search::LineDater dater(file.path.names(), headers ? &*headers : nullptr, modified());
    const std::string path_text = file.path.str();
    const auto count_line = [&](std::string_view line) {
      if (dater.heading(line)) return true;
      std::optional<std::string> sender;
      if (by == K::Sender) {
        sender = sender_of(line);
        if (!sender || (pattern && !pattern->find(line, 0, too_costly))) return true;
      } else if (pattern) {
        if (!pattern->find(line, 0, too_costly)) return true;
      } else if (!line.starts_with("- ")) {
        return true;
      }
      const search::When when = dater.when(line);
      if (options.filter.has_span()) {
        if (!when.at || !options.filter.day_ok(year_month_day{floor<days>(*when.at)})) return true;
      }
      const auto amount = sum ? last_amount(*sum, line, too_costly) : std::nullopt;
      std::vector<GroupKey> keys;
      if (by == K::Field) {
        keys = field_keys(headers ? &*headers : nullptr, options.by->field);
      } else if (by == K::Sender) {
        keys = {GroupKey{unicode::lower(*sender), *sender}};
      } else if (by && options.by->by_date()) {
        if (when.at && (by != K::Hour || when.timed)) keys = {date_key(*by, *when.at)};
      } else if (by == K::Folder) {
        keys = folder_key(file.path.names(), folder_depth);
      } else if (by == K::Match) {
        if (auto found = pattern->find(line, 0, too_costly)) {
          auto captured = unicode::trim(group_text(line, *found));
          captured = unicode::trim(trim_chars(captured, "*_"));
          if (!captured.empty()) keys = {normalize(captured)};
        }
      } else if (by == K::Entry) {
        std::string_view rest = unicode::trim(line);
        while (rest.starts_with("- ")) rest.remove_prefix(2);
        std::string label;
        if (when.at) label = fmt::format("{} ", date_key(K::Day, *when.at).key);
        label += rest;
        keys = {GroupKey{path_text + "\x1f" + label, label}};
      }
      out.items.push_back(FileTally::Item{amount, std::move(keys)});
      return true;
    };
    if (literal && !dated) {
      lines_holding(*pattern, body, too_costly, count_line);
    } else {
      for (auto line : lines_of(body)) count_line(line);
    }
    return out;
  };

  // A pattern that needs more work than the limits allow ends the count with the search's
  // sentence rather than giving a count that silently leaves lines out.
  bool too_costly = false;
  walk::TraversalEnd end;
  if (tree) {
    walk::Traversal<walk::CandidateTree::Entry, FileTally> traversal(
        walk::working_threads(), count_file, [&](walk::CandidateTree::Entry& entry, FileTally& counted) {
          if (counted.looked) ++result.files_looked_at;
          for (const auto& item : counted.items) add_item(item.amount, item.keys, entry.item);
          result.counted += counted.lines;
          if (!counted.items.empty() || counted.lines > 0) ++result.files_counted;
          too_costly = counted.too_costly;
          return !too_costly;
        });
    end = traversal.run(*tree);
  }

  if (too_costly) return refuse(std::string(search::kTooCostly));
  // Folders read in place whose documents were not all read yet.
  if (end.not_read_yet > 0)
    for (auto& folder : in_place::folders_around(drive, access, result.folder, options.include_archive))
      result.not_in_full.push_back(std::move(folder));
  std::sort(result.not_in_full.begin(), result.not_in_full.end());
  result.not_in_full.erase(std::unique(result.not_in_full.begin(), result.not_in_full.end()), result.not_in_full.end());
  const std::uint64_t limit = std::clamp<std::uint64_t>(options.limit, 1, 500);
  result.distinct = buckets.list.size();
  auto& list = buckets.list;
  if (result.by_date) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
  } else {
    const bool by_amount = sum.has_value();
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      if (by_amount && a.second.amount != b.second.amount) return a.second.amount > b.second.amount;
      if (a.second.count != b.second.count) return a.second.count > b.second.count;
      return a.second.label < b.second.label;
    });
    if (list.size() > limit) list.resize(limit);
  }
  for (auto& [key, bucket] : list)
    result.groups.push_back(Group{bucket.has_amount ? std::optional<double>(cents(bucket.amount)) : std::nullopt,
                                  std::move(bucket.label), std::move(bucket.example), bucket.count});
  if (has_total) result.total = cents(total);
  return result;
}

}  // namespace pemrik_core::tally
