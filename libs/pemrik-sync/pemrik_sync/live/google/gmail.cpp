/*
 * Answers path requests on a mailbox by the depth of the path: no names for the root, then year,
 * month, message folder and "message.md". The Gmail methods hand their work to block_on, which
 * runs a free function with a stop token. That function opens a client session and asks GmailInner
 * for probes, month rows or messages. Results of newest_of and search_of are remembered in the
 * inner object under their month, so a later stat or read of those paths can resolve without
 * asking Gmail. Errors from resolve arrive already translated; those of the other inner calls go
 * through live_error here.
 */
#include "pemrik_sync/live/google/gmail.hpp"

#include "pemrik_sync/live/runtime.hpp"

#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace pemrik_sync::live::google {

namespace {

namespace core = pemrik_core;
using core::live::LiveDoc;
using core::live::LiveEntry;
using core::live::LiveHit;
using core::live::LiveItem;
using core::live::LiveQuery;
using core::live::Names;
using pemrik_sync::google::Google;
using namespace std::chrono;

constexpr std::string_view kService = "Gmail";
constexpr std::string_view kMessageFile = "message.md";
// The Gmail API base's host is not the web pages' host.
constexpr std::string_view kWebHost = "mail.google.com";
// Upper bound for one newest list; newest_of asks for twice its count, so at most 100 ids.
constexpr std::size_t kMostNewest = 50;
constexpr std::size_t kMostIds = 100;
// Gmail keeps no mail before this year.
constexpr std::int32_t kFirstYear = 2004;

std::unexpected<core::Error> not_found(const Names& path) {
  return core::fail(core::error::NotFound{core::live::joined(path)});
}

// An entry left at its defaults stands for a folder; files are made with LiveEntry::file. Year and
// month folders carry no modified time, message folders carry the message's date.
LiveEntry folder_named(std::string name, std::optional<std::string> modified = std::nullopt) {
  LiveEntry entry;
  entry.name = std::move(name);
  entry.modified = std::move(modified);
  return entry;
}

// The size is taken from the same text that read_of returns, so the listed size and the read size
// agree.
LiveEntry note_entry() { return LiveEntry::file(std::string(kNoteName), note_text().size()); }

// Today's date in the machine's local time zone. tm_year counts from 1900 and tm_mon from 0, so
// 124 and 2 become March 2024.
year_month_day today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year(local.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
         std::chrono::day(static_cast<unsigned>(local.tm_mday));
}

// Does not refuse a bad month: the resulting date fails ok(), which list_of and stat_of test
// before they use it.
year_month_day first_of(std::int32_t year, std::uint32_t month) {
  return std::chrono::year(year) / std::chrono::month(month) / 1d;
}

// Runs from 1 January up to 1 January of the next year. The year is also the window's key, which
// is what probe gives back when the window holds mail.
Window year_window(std::int32_t year) {
  return Window{year, std::chrono::year(year) / January / 1d, std::chrono::year(year + 1) / January / 1d};
}

// Goes through sys_days so that the step crosses month and year ends: 2024-03-01 shifted by -1 is
// 2024-02-29.
year_month_day shifted(year_month_day day, int by) { return year_month_day(sys_days(day) + days(by)); }

// The folders a newest list or a search looks into: the widened window and the exact test.
struct Scope {
  // Unset for the root, where no date limits the query.
  std::optional<std::string> window;
  std::optional<std::int32_t> year;
  std::optional<std::uint32_t> month;

  // An unset year or month lets every day pass. The window is wider than the folder, so this test
  // has to follow it: for 2024 the window opens on 2023-12-31, and a message placed on that day is
  // refused here.
  bool holds(const year_month_day& day) const {
    if (year && static_cast<int>(day.year()) != *year) return false;
    if (month && static_cast<unsigned>(day.month()) != *month) return false;
    return true;
  }
};

// Nothing is returned when the names are no year or month, which callers report as NotFound; an
// empty path gives a scope without limits. Names after the second are not looked at.
std::optional<Scope> scope_of(const Names& path) {
  Scope scope;
  if (path.empty()) return scope;
  const auto year = parse_year(path[0]);
  if (!year) return std::nullopt;
  scope.year = year;
  if (path.size() == 1) {
    scope.window = between(std::chrono::year(*year - 1) / December / 31d, std::chrono::year(*year + 1) / January / 2d);
    return scope;
  }
  const auto month = parse_month(path[0], path[1]);
  if (!month) return std::nullopt;
  scope.month = month->second;
  const auto end = month_end(month->first, month->second);
  if (!end) return std::nullopt;
  scope.window = between(shifted(first_of(month->first, month->second), -1), shifted(*end, 1));
  return scope;
}

// Must spell year and month as list_of does, four and two digits, so that a path from a search or
// newest list can be listed and read: "2024", "03", the message's name, "message.md".
Names message_path(const Placed& placed) {
  return {fmt::format("{:04}", static_cast<int>(placed.day.year())),
          fmt::format("{:02}", static_cast<unsigned>(placed.day.month())), placed.name, std::string(kMessageFile)};
}

// Files the message under the year and month of its own placed day, the same key resolve looks up
// from the path.
void remember_placed(const GmailInner& inner, const Placed& placed) {
  inner.remember(static_cast<int>(placed.day.year()), static_cast<unsigned>(placed.day.month()), placed);
}

core::Result<std::vector<LiveEntry>> list_of(const GmailInner& inner, const Names& path, std::stop_token stop) {
  auto client = inner.account().session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  if (path.empty()) {
    const int now = static_cast<int>(today().year());
    std::vector<Window> windows;
    // One window per year, from the current one back to 2004: 21 windows in 2024. probe sorts the
    // keys it returns, so the folders come out oldest first.
    for (int year = now; year >= kFirstYear; --year) windows.push_back(year_window(year));
    auto years = inner.probe(*client, windows);
    if (!years) return core::fail(live_error(years.error()));
    std::vector<LiveEntry> out;
    for (const auto year : *years) out.push_back(folder_named(fmt::format("{:04}", year)));
    return out;
  }
  if (path.size() == 1) {
    const auto year = parse_year(path[0]);
    if (!year) return not_found(path);
    const auto now = today();
    std::vector<Window> windows;
    for (std::uint32_t month = 1; month <= 12; ++month) {
      const auto first = first_of(*year, month);
      const auto end = month_end(*year, month);
      // Months that have not begun are not asked about: on 15 March 2024, April to December are
      // skipped. A future year leaves no windows at all and ends as NotFound below.
      if (!first.ok() || !end || first > now) continue;
      windows.push_back(Window{static_cast<std::int32_t>(month), first, *end});
    }
    auto months = inner.probe(*client, windows);
    if (!months) return core::fail(live_error(months.error()));
    if (months->empty()) return not_found(path);
    std::vector<LiveEntry> out;
    for (const auto month : *months) out.push_back(folder_named(fmt::format("{:02}", month)));
    return out;
  }
  if (path.size() == 2) {
    const auto key = parse_month(path[0], path[1]);
    if (!key) return not_found(path);
    auto rows = inner.month(*client, key->first, key->second);
    if (!rows) {
      if (rows.error().is<error::NotFound>()) return not_found(path);
      return core::fail(live_error(rows.error()));
    }
    // An absent value means Gmail listed nothing for the month. A month whose mail was all
    // filtered out as already filed still has a value, and lists as an empty folder.
    if (!*rows) return not_found(path);
    std::vector<LiveEntry> out;
    for (const auto& [name, meta] : (*rows)->rows) out.push_back(folder_named(name, meta.date));
    if ((*rows)->more) out.push_back(note_entry());
    return out;
  }
  if (path.size() == 3) {
    if (path[2] == kNoteName) return core::fail(core::error::NotAFolder{core::live::joined(path)});
    // resolve checks that the message exists and belongs to this month, and supplies the size and
    // date of the one file in its folder.
    auto meta = inner.resolve(*client, path[0], path[1], path[2]);
    if (!meta) return std::unexpected(meta.error());
    return std::vector<LiveEntry>{LiveEntry::file(std::string(kMessageFile), meta->size, meta->date)};
  }
  // Decided from the path's shape alone, without asking whether the message exists.
  if (path.size() == 4 && path[3] == kMessageFile) return core::fail(core::error::NotAFolder{core::live::joined(path)});
  return not_found(path);
}

// Follows the same path depths as list_of but asks for less: a year or month needs a probe of one
// window, and the root needs no request to Gmail.
core::Result<LiveEntry> stat_of(const GmailInner& inner, const Names& path, std::stop_token stop) {
  auto client = inner.account().session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  if (path.empty()) return folder_named("");
  if (path.size() == 1) {
    const auto year = parse_year(path[0]);
    if (!year) return not_found(path);
    auto found = inner.probe(*client, {year_window(*year)});
    if (!found) return core::fail(live_error(found.error()));
    if (found->empty()) return not_found(path);
    return folder_named(path[0]);
  }
  if (path.size() == 2) {
    const auto key = parse_month(path[0], path[1]);
    if (!key) return not_found(path);
    const auto first = first_of(key->first, key->second);
    const auto end = month_end(key->first, key->second);
    if (!first.ok() || !end) return not_found(path);
    // The key is 0 because just one window is asked; what counts is whether anything comes back.
    auto found = inner.probe(*client, {Window{0, first, *end}});
    if (!found) return core::fail(live_error(found.error()));
    if (found->empty()) return not_found(path);
    return folder_named(path[1]);
  }
  if (path.size() == 3 && path[2] == kNoteName) {
    if (!parse_month(path[0], path[1])) return not_found(path);
    return note_entry();
  }
  if (path.size() == 3) {
    auto meta = inner.resolve(*client, path[0], path[1], path[2]);
    if (!meta) return std::unexpected(meta.error());
    return folder_named(path[2], meta->date);
  }
  if (path.size() == 4 && path[3] == kMessageFile) {
    auto meta = inner.resolve(*client, path[0], path[1], path[2]);
    if (!meta) return std::unexpected(meta.error());
    return LiveEntry::file(std::string(kMessageFile), meta->size, meta->date);
  }
  return not_found(path);
}

core::Result<LiveDoc> read_of(const GmailInner& inner, const Names& path, std::stop_token stop) {
  // Comes before the session is opened, so the note can be read without a client.
  if (path.size() == 3 && path[2] == kNoteName && parse_month(path[0], path[1])) {
    LiveDoc note;
    note.text = note_text();
    note.size = note.text.size();
    return note;
  }
  auto client = inner.account().session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  if (path.size() < 4) return core::fail(core::error::IsAFolder{core::live::joined(path)});
  if (path.size() > 4 || path[3] != kMessageFile) return not_found(path);
  auto meta = inner.resolve(*client, path[0], path[1], path[2]);
  if (!meta) return std::unexpected(meta.error());
  // resolve may have answered from memory, so the message can be gone from Gmail by now; that case
  // becomes NotFound for the path.
  auto message = inner.full(*client, meta->id);
  if (!message) {
    if (message.error().is<error::NotFound>()) return not_found(path);
    return core::fail(live_error(message.error()));
  }
  auto& view = message->first;
  LiveDoc doc;
  // The size must be read before the text is moved out on the next line.
  doc.size = view.text.size();
  doc.text = std::move(view.text);
  doc.modified = meta->date;
  doc.media_type = "text/markdown";
  doc.link = web_link(inner.account().account(), meta->id);
  // Values are kept as JSON text, so a string keeps its quotation marks.
  for (const auto& [name, value] : view.fields) doc.fields.emplace(name, value.dump());
  return doc;
}

// Gets ids first, then metadata, and stops as soon as enough messages qualify. A wanted count of 0
// is raised to 1 and anything above 50 is cut to 50. Message folders have no newest list and give
// an empty one.
core::Result<std::vector<LiveItem>> newest_of(const GmailInner& inner, const Names& path, std::size_t wanted,
                                              std::stop_token stop) {
  auto client = inner.account().session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  if (path.size() >= 3) return std::vector<LiveItem>{};
  const auto scope = scope_of(path);
  if (!scope) return not_found(path);
  const std::size_t count = std::clamp<std::size_t>(wanted, 1, kMostNewest);
  // Twice the count is asked because filed mail and mail outside the folder drop out afterwards;
  // the list may still end up shorter than wanted. With no window the query just leaves drafts
  // out.
  auto listed = inner.ids(*client, scope->window.value_or("-in:drafts"), 2 * count);
  if (!listed) return core::fail(live_error(listed.error()));
  const Copied copies = inner.copied();
  // Dropping filed ids here saves a metadata request for each. Copies known by Message-ID or
  // fingerprint can be told apart only once the metadata is there, in the test below.
  std::erase_if(*listed, [&](const std::string& id) { return copies.gmail_ids.contains(id); });

  std::vector<LiveItem> out;
  auto done = inner.each_placed(*client, std::move(*listed), [&](Placed&& placed) {
    // Returning true without adding anything skips the message and goes on to the next.
    if (copies.has(placed) || !scope->holds(placed.day)) return true;
    remember_placed(inner, placed);
    out.push_back(
        LiveItem{message_path(placed), LiveEntry::file(std::string(kMessageFile), placed.meta.size, placed.meta.date)});
    return out.size() < count;
  });
  if (!done) return core::fail(live_error(done.error()));
  return out;
}

// Turns the terms into a Gmail query narrowed by date, fetches each match in full and returns its
// rendered text. Below a message folder the search is held to that one message.
core::Result<std::vector<LiveHit>> search_of(const GmailInner& inner, const LiveQuery& query, std::stop_token stop) {
  auto client = inner.account().session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  const Names& within = query.within;
  std::string text = gmail_terms(query.terms);
  // Cut to two names because a scope knows just year and month. With three names or more both are
  // therefore set, which the dereferences below rely on.
  const auto scope = scope_of(Names(within.begin(), within.begin() + std::min<std::size_t>(within.size(), 2)));
  if (!scope) return not_found(within);
  std::optional<std::string> only;
  if (within.size() >= 3) {
    auto meta = inner.resolve(*client, within[0], within[1], within[2]);
    if (!meta) return std::unexpected(meta.error());
    const std::string& name = within[2];
    std::optional<std::int64_t> day;
    // Takes the first two bytes as the day, unless the third is a UTF-8 continuation byte (0x80 to
    // 0xBF), where the cut would split a character.
    if (name.size() >= 2 && ((name.size() == 2) || (static_cast<unsigned char>(name[2]) & 0xC0) != 0x80))
      day = whole_number(name.substr(0, 2));
    const auto first = first_of(*scope->year, *scope->month);
    const year_month_day date{first.year(), first.month(), std::chrono::day(static_cast<unsigned>(day.value_or(0)))};
    // A missing number, day 0 or a day the month lacks, such as 31 April, is refused before any
    // date arithmetic.
    if (!day || *day < 1 || !date.ok()) return not_found(within);
    // Narrows the query to the days around the message, so that it is not crowded out of the
    // limited id list: a message of 7 March is sought from 6 to 9 March. The id filter below then
    // keeps that message alone.
    text += " " + between(shifted(date, -1), shifted(date, 2));
    only = meta->id;
  } else if (scope->window) {
    text += " " + *scope->window;
  }
  // Added once, and not again when the terms or the window have already brought it in.
  if (text.find("-in:drafts") == std::string::npos) text += " -in:drafts";

  // A limit of 0 counts as 1. Twice the count is asked to make up for dropped messages, up to 100
  // ids: a limit of 20 asks for 40, a limit of 80 for 100.
  const std::size_t count = std::max<std::uint64_t>(query.limit, 1);
  auto listed = inner.ids(*client, text, std::min<std::size_t>(2 * count, kMostIds));
  if (!listed) return core::fail(live_error(listed.error()));
  if (only) std::erase_if(*listed, [&](const std::string& id) { return id != *only; });
  const Copied copies = inner.copied();
  std::erase_if(*listed, [&](const std::string& id) { return copies.gmail_ids.contains(id); });

  using Answer = Result<std::pair<std::string, std::pair<core::filing::email::EmailView, std::optional<std::int64_t>>>>;
  // The fetching lambda shares ownership of the client and the inner object instead of referring
  // to locals. The session's client is moved from here and must not be used after this.
  auto shared = std::make_shared<const Google>(std::move(*client));
  auto self = inner.shared_from_this();
  std::vector<LiveHit> out;
  std::optional<Error> failure;
  in_order<std::string, Answer>(
      std::move(*listed), kAtOnce,
      [shared, self](const std::string& id) -> Answer {
        auto message = self->full(*shared, id);
        if (!message) return fail(message.error());
        return std::pair{id, std::move(*message)};
      },
      [&](Answer&& answer) {
        if (!answer) {
          // A message deleted between the id listing and the fetch is passed over; any other error
          // ends the search and discards the hits so far.
          if (answer.error().is<error::NotFound>()) return true;
          failure = std::move(answer.error());
          return false;
        }
        auto& [id, message] = *answer;
        auto& view = message.first;
        // The text's size is taken here, before the text is moved into the hit. Messages that
        // cannot be placed, are already filed or fall outside the exact folder are skipped.
        auto placed = place(view, id, message.second, view.text.size());
        if (!placed || copies.has(*placed) || !scope->holds(placed->day)) return true;
        remember_placed(inner, *placed);
        out.push_back(LiveHit{message_path(*placed), std::move(view.text)});
        return out.size() < count;
      });
  if (failure) return core::fail(live_error(*failure));
  return out;
}

}  // namespace

// The account is encoded because an address holds characters such as "@", which becomes "%40" in
// the query part.
std::string web_link(std::string_view account, std::string_view id) {
  return fmt::format("https://{}/mail/?authuser={}#all/{}", kWebHost, core::net::form_encode(account), id);
}

std::string Gmail::name() const { return fmt::format("gmail {}", inner_->account().account()); }

// The lambda owns copies of the inner pointer and the path, as in the methods below, so it refers
// to nothing of the caller's.
core::Result<std::vector<LiveEntry>> Gmail::list(const Names& folder) const {
  return block_on(kService, [inner = inner_, folder](std::stop_token stop) { return list_of(*inner, folder, stop); });
}

core::Result<LiveEntry> Gmail::stat(const Names& path) const {
  return block_on(kService, [inner = inner_, path](std::stop_token stop) { return stat_of(*inner, path, stop); });
}

core::Result<LiveDoc> Gmail::read(const Names& path) const {
  return block_on(kService, [inner = inner_, path](std::stop_token stop) { return read_of(*inner, path, stop); });
}

core::Result<std::vector<LiveHit>> Gmail::search(const LiveQuery& query) const {
  return block_on(kService, [inner = inner_, query](std::stop_token stop) { return search_of(*inner, query, stop); });
}

core::Result<core::live::LiveFound> Gmail::search_found(const LiveQuery& query) const {
  auto hits = search(query);
  if (!hits) return std::unexpected(hits.error());
  core::live::LiveFound found;
  found.at_limit = hits->size() >= query.limit;
  found.hits = std::move(*hits);
  return found;
}

// The optional is filled even on failure: an error travels inside the result, not as an empty
// optional.
std::optional<core::Result<std::vector<LiveItem>>> Gmail::newest(const Names& folder, std::size_t count) const {
  return block_on(kService, [inner = inner_, folder, count](std::stop_token stop) {
    return newest_of(*inner, folder, count, stop);
  });
}

// GmailInner has to be created as a shared object, because its fetches and search_of call
// shared_from_this.
std::shared_ptr<const core::live::LiveSource> make_gmail(const core::Drive& drive, std::string vault,
                                                         std::shared_ptr<const Account> account) {
  return std::make_shared<Gmail>(std::make_shared<GmailInner>(drive, std::move(vault), std::move(account)));
}

// gmail_pending.cpp defines this same function with a null result, so a program can link just one
// of the two.
std::shared_ptr<const core::live::LiveSource> gmail_source(const core::Drive& drive, std::string vault,
                                                           std::shared_ptr<const Account> account) {
  return make_gmail(drive, std::move(vault), std::move(account));
}

}  // namespace pemrik_sync::live::google
