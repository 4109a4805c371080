#include "pemrik_core/tally/count.hpp"

#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/tally/amounts.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pemrik_core::tally {
namespace {

using namespace std::chrono;
using Entry = walk::CandidateTree::Entry;
using Headers = std::map<std::string, nlohmann::json>;

constexpr std::size_t kMostRead = 16 * 1024 * 1024;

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

// A file as a count reads it: its header block and its text, where the count needs them, and
// the folder descriptor it is read below, held while the file is counted.
struct FileInput {
  std::optional<walk::CandidateTree::HeldFolder> held;
  std::optional<Headers> headers;
  std::optional<std::string> text;
};

// False for a file passed over entirely: no text where one is needed, or no header block
// where a header groups.
bool read_input(const Drive& drive, const Plan& plan, Entry& entry, FileInput& input) {
  const disk::WalkItem& file = entry.item;
  // A plain text file with no kept text is its own text: one read gives its front matter and
  // its text, through one descriptor opened below its listed folder.
  std::optional<std::string> own_bytes;
  std::optional<extract::FileKind> kind;
  if (entry.by_name && plan.wants_text()) {
    own_bytes = read_by_name(entry, kMostRead);
    if (!own_bytes) return false;
    kind = extract::classify_name(entry.name);
  }
  // Anything else is read by its disk path, below the descriptor its folder was listed
  // through.
  if (!own_bytes) {
    entry.resolve_real();
    input.held.emplace(drive.root(), entry);
  }
  if (entry.text_in_place && plan.wants_text() && !own_bytes) {
    auto read = disk::read_start(drive.disk(), file.real, kMostRead);
    if (!read) return false;
    own_bytes = std::move(*read);
  }
  if (plan.wants_headers()) {
    input.headers = own_bytes ? walk::headers_of_start(*own_bytes) : walk::file_headers(drive.disk(), file.real);
    if (plan.by == GroupBy::Kind::Field && !input.headers) return false;
  }
  if (plan.wants_text()) {
    input.text = read_text(drive, file, std::move(own_bytes), kind);
    if (!input.text) return false;
  }
  return true;
}

// The file's time as the listing read it, else asked of the file.
std::optional<search::LocalTime> modified_of(const Plan& plan, const Entry& entry) {
  const disk::WalkItem& file = entry.item;
  if (plan.listed_metadata) return local_time(file.metadata.modified_seconds);
  const auto found = entry.by_name ? disk::Metadata::in(entry.folder_descriptor->get(), entry.name.c_str())
                                   : disk::Metadata::of(file.real);
  return found ? local_time(found->modified_seconds) : std::nullopt;
}

// The file counted as one item, when it holds a line matching the pattern (if any).
void count_whole(const Plan& plan, const TallyOptions& options, std::size_t folder_depth, const Entry& entry,
                 const FileInput& input, std::string_view whole, FileTally& out) {
  using K = GroupBy::Kind;
  bool* too_costly = &out.too_costly;
  if (plan.pattern) {
    bool any = false;
    const auto check = [&](std::string_view line) {
      any = plan.pattern->find(line, 0, too_costly).has_value();
      return !any;
    };
    if (plan.literal) {
      lines_holding(*plan.pattern, whole, too_costly, check);
    } else {
      for (auto line : lines_of(whole))
        if (!check(line)) break;
    }
    if (!any) return;
  }
  const auto amount = plan.sum ? last_amount(*plan.sum, whole, too_costly) : std::nullopt;
  std::vector<GroupKey> keys;
  if (plan.by == K::Field) {
    keys = field_keys(input.headers ? &*input.headers : nullptr, options.by->field);
  } else if (plan.by == K::Folder) {
    keys = folder_key(entry.item.path.names(), folder_depth);
  } else if (plan.by && options.by->by_date()) {
    if (const auto file_date = modified_of(plan, entry)) keys = {date_key(*plan.by, *file_date)};
  }
  out.items.push_back(FileTally::Item{amount, std::move(keys)});
}

// The search reads a text as its lines hold it: where that is the body's own lines (no NUL,
// which ends a search, no mark of an encoding at its start, and no carriage return at a
// line's end, which a pattern beyond plain words could see), each line it finds is counted
// unless it is a day heading. False where the body is not read so.
bool count_searched_lines(const Plan& plan, const Entry& entry, const FileInput& input, std::string_view body,
                          FileTally& out) {
  const auto& matcher = plan.lines_matcher;
  if (!matcher || std::memchr(body.data(), 0, body.size()) != nullptr || body.starts_with("\xEF\xBB\xBF") ||
      !(matcher->words_are_pattern() || body.find('\r') == std::string_view::npos))
    return false;
  // Only a line starting "## " may be a heading; the dater is made for the first one.
  std::optional<search::LineDater> dater;
  const auto end = search::search_text(*matcher, body, 0, [&](const search::FoundLine& line) {
    if (line.bytes.starts_with("## ") && !dater)
      dater.emplace(entry.item.path.names(), input.headers ? &*input.headers : nullptr, modified_of(plan, entry));
    if (!dater || !dater->heading(line.bytes)) ++out.lines;
    return true;
  });
  if (end == search::LineSearchEnd::TooCostly) out.too_costly = true;
  return true;
}

// The group keys of a line that passed.
std::vector<GroupKey> line_keys(const Plan& plan, const TallyOptions& options, std::size_t folder_depth,
                                const Entry& entry, const FileInput& input, const std::optional<std::string>& sender,
                                const search::When& when, const std::string& path_text, std::string_view line,
                                bool* too_costly) {
  using K = GroupBy::Kind;
  const auto by = plan.by;
  if (by == K::Field) return field_keys(input.headers ? &*input.headers : nullptr, options.by->field);
  if (by == K::Sender) return {GroupKey{unicode::lower(*sender), *sender}};
  if (by && options.by->by_date()) {
    if (when.at && (by != K::Hour || when.timed)) return {date_key(*by, *when.at)};
    return {};
  }
  if (by == K::Folder) return folder_key(entry.item.path.names(), folder_depth);
  if (by == K::Match) return match_key(*plan.pattern, line, too_costly);
  if (by == K::Entry) return {entry_key(path_text, when, line)};
  return {};
}

// Each line of the body that passes counted as one item.
void count_lines(const Plan& plan, const TallyOptions& options, std::size_t folder_depth, const Entry& entry,
                 const FileInput& input, std::string_view whole, FileTally& out) {
  using K = GroupBy::Kind;
  bool* too_costly = &out.too_costly;
  std::string_view body = whole;
  std::optional<frontmatter::Document> document = frontmatter::parse(whole);
  if (document && whole.ends_with(document->body)) body = whole.substr(whole.size() - document->body.size());
  if (count_searched_lines(plan, entry, input, body, out)) return;
  search::LineDater dater(entry.item.path.names(), input.headers ? &*input.headers : nullptr, modified_of(plan, entry));
  const std::string path_text = entry.item.path.str();
  const auto count_line = [&](std::string_view line) {
    if (dater.heading(line)) return true;
    std::optional<std::string> sender;
    if (plan.by == K::Sender) {
      sender = sender_of(line);
      if (!sender || (plan.pattern && !plan.pattern->find(line, 0, too_costly))) return true;
    } else if (plan.pattern) {
      if (!plan.pattern->find(line, 0, too_costly)) return true;
    } else if (!line.starts_with("- ")) {
      return true;
    }
    const search::When when = dater.when(line);
    if (options.filter.has_span()) {
      if (!when.at || !options.filter.day_ok(year_month_day{floor<days>(*when.at)})) return true;
    }
    const auto amount = plan.sum ? last_amount(*plan.sum, line, too_costly) : std::nullopt;
    out.items.push_back(FileTally::Item{
        amount, line_keys(plan, options, folder_depth, entry, input, sender, when, path_text, line, too_costly)});
    return true;
  };
  if (plan.literal && !plan.dated) {
    lines_holding(*plan.pattern, body, too_costly, count_line);
  } else {
    for (auto line : lines_of(body)) count_line(line);
  }
}

}  // namespace

FileTally count_file(const Drive& drive, const Plan& plan, const TallyOptions& options, std::size_t folder_depth,
                     Entry& entry) {
  FileTally out;
  FileInput input;
  if (!read_input(drive, plan, entry, input)) return out;
  out.looked = true;
  const std::string_view whole = input.text ? std::string_view(*input.text) : std::string_view{};
  if (plan.unit == Unit::Files)
    count_whole(plan, options, folder_depth, entry, input, whole, out);
  else
    count_lines(plan, options, folder_depth, entry, input, whole, out);
  return out;
}

}  // namespace pemrik_core::tally
