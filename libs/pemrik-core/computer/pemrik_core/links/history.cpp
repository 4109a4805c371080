#include "pemrik_core/links/history.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <limits>
#include <set>

namespace pemrik_core::links::browser {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kChromiumEpoch = 11'644'473'600;  // seconds from 1601-01-01 to 1970-01-01
// Firefox keeps microseconds since 1970; its embedded and framed visits (types 4 and 8) are
// parts of pages, not pages the user went to, and its own history leaves them out too.
constexpr std::string_view kFirefoxVisits = "v.visit_type NOT IN (4, 8)";
// The years the calendar of local times covers.
constexpr std::int64_t kMostYear = 32'767;

std::int64_t saturating_micros(std::int64_t seconds, std::int64_t epoch) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t shifted = 0;
  if (__builtin_add_overflow(seconds, epoch, &shifted)) return seconds > 0 ? kMax : kMin;
  std::int64_t out = 0;
  if (__builtin_mul_overflow(shifted, std::int64_t{1'000'000}, &out)) return shifted > 0 ? kMax : kMin;
  return out;
}

template <typename T>
std::optional<T> number(std::string_view text, bool sign_allowed) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  else if (!sign_allowed && !text.empty() && text.front() == '-') return std::nullopt;
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Local midnight on the first of a month.
std::optional<std::int64_t> local_midnight(std::int64_t year, unsigned month) {
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                         std::chrono::day(1)};
  return calendar::from_local(date, 0, 0, 0);
}

// The part of an address after "://" up to its path, without a user part and without a
// lower-case "www." label.
std::string host_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

bool internal_page(std::string_view url) {
  static constexpr std::string_view kSchemes[] = {"chrome://", "chrome-extension://", "chrome-native://",
                                                  "chrome-search://", "about:", "edge://", "brave://",
                                                  "moz-extension://", "place:"};
  for (const auto scheme : kSchemes) {
    if (url.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == scheme[i];
    }
    if (same) return true;
  }
  return false;
}

Error raw(std::string_view message) { return error::Live{std::string(message)}; }

std::string text_of(const Error& error) { return error.message(); }

}  // namespace

std::string label(std::string_view browser) { return browser_name(browser); }

Error no_access(const Profile& profile) {
  // This system has no privacy setting that would let it in: the folder's permissions decide.
  return error::Live{fmt::format("Pemrik isn't allowed to read {}'s profile at {}", label(profile.browser),
                                 unicode::valid_utf8(profile.folder.native()))};
}

Error unreadable(const Profile& profile, std::string_view message) {
  if (message.find("ermission") != std::string_view::npos || message.find("not permitted") != std::string_view::npos)
    return no_access(profile);
  return error::Live{fmt::format("couldn't read {}'s history: {}", label(profile.browser), message)};
}

bool is_firefox(const Profile& profile) { return profile.browser == "firefox"; }

fs::path history_file(const Profile& profile) { return profile.folder / (is_firefox(profile) ? "places.sqlite" : "History"); }

Result<std::optional<History>> History::open(const Profile& profile) {
  const fs::path file = history_file(profile);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::optional<History>();
  auto copy = TempCopy::of(file, profile.browser);
  if (!copy) return fail(unreadable(profile, text_of(copy.error())));
  auto db = sqlite::Database::open_copy(copy->path(), raw);
  if (!db) return fail(unreadable(profile, text_of(db.error())));
  return std::optional<History>(History(std::move(*copy), std::move(*db), is_firefox(profile)));
}

Result<std::vector<std::int64_t>> History::visit_times() const {
  const std::string sql = firefox_ ? fmt::format("SELECT v.visit_date / 1000000 FROM moz_historyvisits v WHERE {}", kFirefoxVisits)
                                   : fmt::format("SELECT visit_time / 1000000 - {} FROM visits", kChromiumEpoch);
  auto statement = db_.prepare(sql);
  if (!statement) return fail(statement.error());
  std::vector<std::int64_t> out;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto time = statement->integer(0);
    if (!time) return fail(time.error());
    out.push_back(*time);
  }
  return out;
}

Result<std::vector<Visit>> History::visits(std::int64_t start, std::int64_t end) const {
  const std::string sql =
      firefox_ ? fmt::format("SELECT v.visit_date / 1000000, p.url, COALESCE(p.title, '') FROM moz_historyvisits v JOIN "
                             "moz_places p ON p.id = v.place_id WHERE {} AND v.visit_date >= ? AND v.visit_date < ? "
                             "ORDER BY v.visit_date",
                             kFirefoxVisits)
               : fmt::format("SELECT v.visit_time / 1000000 - {}, u.url, COALESCE(u.title, '') FROM visits v JOIN "
                             "urls u ON u.id = v.url WHERE v.visit_time >= ? AND v.visit_time < ? ORDER BY v.visit_time",
                             kChromiumEpoch);
  auto statement = db_.prepare(sql);
  if (!statement) return fail(statement.error());
  const std::int64_t epoch = firefox_ ? 0 : kChromiumEpoch;
  statement->bind(1, saturating_micros(start, epoch));
  statement->bind(2, saturating_micros(end, epoch));
  std::vector<Visit> out;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto time = statement->integer(0);
    if (!time) return fail(time.error());
    auto url = statement->text(1);
    if (!url) return fail(url.error());
    auto title = statement->text(2);
    if (!title) return fail(title.error());
    out.push_back(Visit{*time, std::move(*url), std::move(*title)});
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> month_range(std::string_view key) {
  const auto dash = key.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto year = number<std::int32_t>(key.substr(0, dash), true);
  const auto month = number<std::uint32_t>(key.substr(dash + 1), false);
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  const std::int64_t next_year = *month == 12 ? std::int64_t{*year} + 1 : *year;
  if (*year < -kMostYear || next_year > kMostYear) return std::nullopt;
  const auto start = local_midnight(*year, *month);
  const auto end = local_midnight(next_year, *month == 12 ? 1u : *month + 1);
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

std::optional<std::string> month_of(std::int64_t time) {
  const auto at = calendar::local_time(time);
  if (!at) return std::nullopt;
  return fmt::format("{:04}-{:02}", at->year, at->month);
}

Result<std::optional<std::string>> month_doc(const Profile& profile, const History& history, std::string_view key) {
  const auto range = month_range(key);
  if (!range) return std::optional<std::string>();
  auto visits = history.visits(range->first, range->second);
  if (!visits) return fail(unreadable(profile, text_of(visits.error())));
  if (visits->empty()) return std::optional<std::string>();
  std::set<std::pair<std::int64_t, std::string>> written;
  std::string body;
  std::string heading;
  std::uint64_t entries = 0;
  for (const auto& visit : *visits) {
    const std::string url(unicode::trim(visit.url));
    if (internal_page(url)) continue;
    if (!written.emplace(visit.time / 60, visit.url).second) continue;
    const auto at = calendar::local_time(visit.time);
    if (!at) continue;
    const std::string day =
        fmt::format("{} {} {}", calendar::weekday_name(at->weekday), at->day, calendar::month_name(at->month));
    if (day != heading) {
      if (!heading.empty()) body += '\n';
      body += "## " + day + "\n\n";
      heading = day;
    }
    const std::string title = filing::doc::one_line(visit.title);
    std::string item = filing::doc::link(title.empty() ? url : title, url);
    if (!title.empty())
      if (const std::string host = host_of(url); !host.empty()) item += " \u00b7 " + host;
    body += fmt::format("- {:02}:{:02} \u00b7 {}\n", at->hour, at->minute, item);
    ++entries;
  }
  const auto first = calendar::local_time(range->first);
  const std::string month_text =
      first ? fmt::format("{} {}", calendar::month_name(first->month), first->year) : std::string(key);
  filing::doc::Doc doc;
  doc.front = {{"service", label(profile.browser)}, {"month", std::string(key)}, {"entries", entries}};
  doc.title = "Browsing history \u2014 " + month_text;
  doc.body = std::move(body);
  return std::optional(doc.render());
}

}  // namespace pemrik_core::links::browser
