// The part "issues": every issue and pull request the account wrote, found through GitHub's
// issue search (split by creation year when one search would cap at 1000), one document each
// by kind, owner and repository; after a complete run only what changed since is searched.
#include "pemrik_sync/github/documents.hpp"
#include "pemrik_sync/github/session.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <set>

namespace pemrik_sync::github {
namespace {

using nlohmann::json;
using pemrik_core::VPath;
namespace doc = pemrik_core::filing::doc;
namespace vpath = pemrik_core::vpath;
using namespace std::chrono;

// A total of exactly 1000 still counts as a complete answer; only a larger one is split by year or
// warned about.
constexpr std::uint64_t kSearchCap = 1000;

// The qualifier goes into the search query; the label is both the folder name under the account
// and the wording of the progress messages.
struct Kind {
  std::string_view qualifier;
  std::string_view label;
};
constexpr Kind kKinds[] = {{"is:issue", "issues"}, {"is:pr", "pull requests"}};

// Accepts only the ten-character form that day_text writes. "2024-02-30" has the right shape but
// fails the calendar check, so it gives nothing, as does any longer timestamp.
std::optional<year_month_day> read_day(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // from_chars stops at the first character that isn't a digit, so the end pointer must be
  // compared too: "20x4" would otherwise read as the year 20.
  if (std::from_chars(text.data(), text.data() + 4, y).ptr != text.data() + 4) return std::nullopt;
  if (std::from_chars(text.data() + 5, text.data() + 7, m).ptr != text.data() + 7) return std::nullopt;
  if (std::from_chars(text.data() + 8, text.data() + 10, d).ptr != text.data() + 10) return std::nullopt;
  const year_month_day day{year{y}, month{m}, std::chrono::day{d}};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::string day_text(year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Gives 0 for an item with no number, or with a negative or non-integer one, so callers need no
// error path.
std::uint64_t number_of(const json& item) {
  if (!item.is_object() || !item.contains("number")) return 0;
  const auto& number = item["number"];
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  if (number.is_number_integer() && number.get<std::int64_t>() >= 0) return number.get<std::uint64_t>();
  return 0;
}

// "{kind folder}/{owner}/{repository}/{number} {title}.md" inside the account folder.
Result<VPath> new_place(const VPath& folder, std::string_view label, const json& item) {
  auto place = vpath::join(folder, label);
  if (!place) return fail(error::Drive{place.error()});
  const std::string repo = repo_of(item);
  // Each piece between slashes becomes one nested folder: "ann/tools" gives "ann" and then "tools"
  // inside it. Splitting comes before sanitizing, so the slash acts as a separator and is not
  // treated as part of a name. Text without a slash makes a single folder.
  std::size_t start = 0;
  while (true) {
    const auto slash = repo.find('/', start);
    const std::string piece = repo.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    auto next = vpath::join(*place, pemrik_core::naming::sanitize(piece, 150));
    if (!next) return fail(error::Drive{next.error()});
    place = std::move(next);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  auto document = pemrik_core::filing::md_path(*place, fmt::format("{} {}", number_of(item), text(item, "/title")));
  if (!document) return fail(error::Drive{document.error()});
  return std::move(*document);
}

}  // namespace

// Returns the items together with the total GitHub reports, which can be larger than the number of
// items. search() compares that total with the cap; without a usable "total_count" the number of
// items received stands in for it.
Result<std::pair<std::vector<json>, std::uint64_t>> Session::search_once(const std::string& query) {
  auto found = github_.pages(github_.base + "/search/issues",
                             {{"q", query}, {"sort", "updated"}, {"order", "desc"}, {"per_page", "100"}}, kJson,
                             "items");
  if (!found) return fail(found.error());
  std::uint64_t total = found->first.size();
  const json& first = found->second;
  if (first.is_object() && first.contains("total_count") && first["total_count"].is_number_unsigned()) {
    total = first["total_count"].get<std::uint64_t>();
  }
  return std::pair{std::move(found->first), total};
}

// Runs the query once and returns that answer if it fits under the cap. Otherwise a full search is
// repeated once per creation year, from the account's first year to the current one, and the
// results are joined; an incremental search keeps the capped list and adds a warning.
Result<std::vector<json>> Session::search(const std::string& query, bool full, Report& report) {
  auto first = search_once(query);
  if (!first) return fail(first.error());
  if (first->second <= kSearchCap) return std::move(first->first);
  if (!full) {
    report.warnings.push_back(
        fmt::format("GitHub only lists the first {} of {} for “{}”", kSearchCap, first->second, query));
    return std::move(first->first);
  }
  auto user = github_.json(github_.base + "/user");
  if (!user) return fail(user.error());
  // The starting year when the account's creation date can't be read.
  int from = 2008;
  const std::string created = text(*user, "/created_at");
  if (created.size() >= 4) {
    std::string_view digits(created.data(), 4);
    if (digits.front() == '+') digits.remove_prefix(1);
    int read_year = 0;
    const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), read_year);
    if (problem == std::errc() && end == digits.data() + digits.size()) from = read_year;
  }
  const int last = static_cast<int>(year_month_day{floor<days>(clock())}.year());
  std::vector<json> items;
  // One set serves all the years, so an item that turns up in two yearly searches is kept once.
  std::set<std::string> seen;
  for (int y = from; y <= last; ++y) {
    const std::string sliced = fmt::format("{} created:{}", query, y);
    auto found = search_once(sliced);
    // A failure in one year fails the whole search, so a partial list is never taken for a
    // complete one.
    if (!found) return fail(found.error());
    if (found->second > kSearchCap) {
      report.warnings.push_back(
          fmt::format("GitHub only lists the first {} of {} for “{}” in {}", kSearchCap, found->second, query, y));
    }
    for (auto& item : found->first) {
      if (keep_new(item, seen)) items.push_back(std::move(item));
    }
  }
  return items;
}

// Searches each kind, writes a document for every new or changed item and remembers its path and
// version under its node id. Only a run that gets through both kinds moves the checked date
// forward; after an early return the next run searches from the old date again.
Result<Report> Session::issues() {
  // Taken before the searches, so an item updated while the run is going still falls inside the
  // next run's range, even when the run passes midnight.
  const auto today = year_month_day{floor<days>(clock())};
  std::optional<year_month_day> since;
  if (state_.issues_checked) {
    // Goes back one day for overlap: a check on 2024-03-10 searches from 2024-03-09. A stored date
    // that can't be read leaves this empty, which means a full search.
    if (const auto checked = read_day(*state_.issues_checked)) since = year_month_day{sys_days(*checked) - days(1)};
  }
  const std::string source = fmt::format("github {} {} issues", vault_, account_);
  auto record = pemrik_core::state::SourceState::load(*drive_, source);
  if (!record) return fail(error::Drive{record.error()});
  Report report;
  for (const auto& kind : kKinds) {
    say(fmt::format("Searching your {}", kind.label), 0, 0);
    std::string query = fmt::format("author:{} {}", account_, kind.qualifier);
    if (since) query += " updated:>=" + day_text(*since);
    auto items = search(query, !since, report);
    if (!items) return fail(items.error());
    const std::uint64_t count = items->size();
    std::set<std::string> seen;
    std::uint64_t c = 0;
    for (const auto& item : *items) {
      ++c;
      const std::string key = text(item, "/node_id");
      // The node id is the record's key, so an item without one can't be tracked and is skipped.
      if (key.empty() || !keep_new(item, seen)) continue;
      const std::string updated = text(item, "/updated_at");
      std::optional<VPath> place;
      // A known item keeps its recorded path even if its title has changed since; new_place is
      // asked only for items not yet in the record.
      if (const auto known = record->items.find(key); known != record->items.end()) {
        auto parsed = vpath::parse(known->second.path);
        if (!parsed) return fail(error::Drive{parsed.error()});
        // The one-day overlap brings back items already saved. They are skipped only if the
        // version matches and the file is still there, so a deleted document is written again.
        if (known->second.version && *known->second.version == updated && file_at(*drive_, *parsed)) {
          ++report.unchanged;
          continue;
        }
        place = std::move(*parsed);
      } else {
        auto made = new_place(folder_, kind.label, item);
        if (!made) return fail(made.error());
        place = std::move(*made);
      }
      if (auto written = doc::put_text(*drive_, *place, issue_doc(item).render(), std::nullopt, report); !written) {
        return fail(error::Drive{written.error()});
      }
      // Recorded after the document is written, so a failed write is not remembered as done.
      if (auto kept = record->record(*drive_, source, key, {place->str(), updated}); !kept) {
        return fail(error::Drive{kept.error()});
      }
      // The counter includes skipped items, but skipped ones never get here, so a message appears
      // only when the 50th, 100th and so on is actually written.
      if (c % 50 == 0) say(fmt::format("Saving your {}", kind.label), c, count);
    }
  }
  if (auto saved = record->save(*drive_, source); !saved) return fail(error::Drive{saved.error()});
  // Set last, once the record is saved. An earlier date here would hide items that a failed run
  // had not yet filed.
  state_.issues_checked = day_text(today);
  return report;
}

}  // namespace pemrik_sync::github
