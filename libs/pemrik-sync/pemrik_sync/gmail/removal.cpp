/*
 * Removes filed copies of emails only after asking Gmail about them, and keeps the saved map of
 * message ids to paths in step. The three removals share one path: list the copies filed before a
 * day, turn them into `Checks`, let `in_gmail` run the lookups on several threads, and pass the
 * paths found held to `mbox::remove_before`. What that reports as removed is then forgotten in the
 * state and the state is saved. A failed lookup makes `in_gmail` give no result at all, so no
 * removal rests on half an answer.
 */
#include "pemrik_sync/gmail/removal.hpp"
#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/parallel.hpp"
#include "pemrik_sync/services.hpp"

#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/live/cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace pemrik_sync::gmail {
namespace {

namespace mbox = pemrik_core::ingest::mbox;
using std::chrono::year_month_day;

// The limit given to `run_bounded`, and so also the largest number of threads `in_gmail` starts.
constexpr std::size_t kLookupsAtOnce = 10;
// How many copies missing from the listing one `clear_copies` call asks about singly; those beyond
// it are left alone in that call.
constexpr std::size_t kClearLookups = 100;

// A decimal number, one leading "+" allowed (and "-" when signed), nothing else.
std::optional<long> decimal(std::string_view text, bool is_signed) {
  bool negative = false;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (is_signed && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Nine digits are at most 999,999,999, which fits even a 32-bit `long`, so the conversion cannot
  // overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first other character, so the end is compared to refuse "12a". It
  // also reads a minus sign itself, so "+-5" arrives as -5 and is refused by the last test.
  if (fault != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return negative ? -value : value;
}

// Held is the one answer that lets a copy go. NotFound comes only from a lookup by id and means
// the id itself is of no more use. Neither covers trash, spam and a search that proves nothing;
// both the copy and its id then stay.
enum class Seen { Held, NotFound, Neither };

bool blank_or_quoting(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '"' || c == '\'' ||
         c == '(' || c == ')';
}

// Takes off one pair of angle brackets, so a header value `<a@b>` compares equal to the bare `a@b`
// that `check_for` stores.
std::string without_brackets(std::string_view value) {
  if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// Asks by id when one is known, otherwise by a search for the Message-ID. A message that is gone
// is an answer; other errors are failures, which end the whole run in `in_gmail`.
Result<Seen> look_up(const google::Google& client, std::string_view mailbox, const Check& check) {
  if (const auto* by_id = std::get_if<Check::Id>(&check.by)) {
    auto reply = get_minimal(client, mailbox, by_id->id);
    if (!reply) {
      if (reply.error().is<error::NotFound>()) return Seen::NotFound;
      return fail(reply.error());
    }
    // An answer about another message (or none) says nothing about this copy.
    if (string_member(*reply, "id") != by_id->id) {
      return fail(error::Api{fmt::format("Gmail answered about another message than {}", by_id->id)});
    }
    // The id matched above, so the reply is known to be an object. A message without "labelIds" is
    // in neither trash nor spam and counts as held.
    const auto labels = reply->find("labelIds");
    if (labels != reply->end() && labels->is_array()) {
      for (const auto& label : *labels) {
        if (label == "TRASH" || label == "SPAM") return Seen::Neither;
      }
    }
    return Seen::Held;
  }
  const auto& value = std::get<Check::MessageId>(check.by).value;
  auto page = list_page(client, mailbox, "rfc822msgid:" + value, std::nullopt, "1");
  if (!page) return fail(page.error());
  if (page->ids.empty()) return Seen::Neither;
  // A search hit counts only when the message found carries this very Message-ID.
  auto found = get_message_id(client, mailbox, page->ids.front());
  if (!found) {
    // The message went away between the search and this request. That is no proof of a held copy,
    // but no reason to fail the run either.
    if (found.error().is<error::NotFound>()) return Seen::Neither;
    return fail(found.error());
  }
  if (!*found || without_brackets(**found) != value) return Seen::Neither;
  return Seen::Held;
}

// Turns the state's id-to-path map round. When two ids share a path, the one met last stays.
std::map<std::string, std::string> ids_by_path(const GmailState& state) {
  std::map<std::string, std::string> out;
  for (const auto& [id, path] : state.paths) out[path] = id;
  return out;
}

// The set holds paths, not ids, so every id filed under such a path is dropped. The file itself is
// not touched.
void drop_not_found(GmailState& state, const std::set<std::string>& not_found) {
  std::erase_if(state.paths, [&](const auto& entry) { return not_found.contains(entry.second); });
}

}  // namespace

bool Check::operator==(const Check& other) const {
  // Compared first because `std::get` throws on the alternative that is not held. An id and a
  // Message-ID with the same text are therefore different checks.
  if (by.index() != other.by.index()) return false;
  if (const auto* id = std::get_if<Id>(&by)) return id->id == std::get<Id>(other.by).id;
  return std::get<MessageId>(by).value == std::get<MessageId>(other.by).value;
}

// Reads the day from the last three pieces of the path: year, month and the first two characters
// of the file name. "mail/2024/03/05 Hello.eml" gives 2024-03-05; a path with fewer pieces gives
// nothing.
std::optional<year_month_day> filed_day_of(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 3) return std::nullopt;
  const std::string_view name = pieces[pieces.size() - 1];
  if (name.size() < 2) return std::nullopt;
  const auto day = decimal(name.substr(0, 2), false);
  const auto month = decimal(pieces[pieces.size() - 2], false);
  const auto year = decimal(pieces[pieces.size() - 3], true);
  // The ranges are tested before the casts because the calendar types cannot hold every larger
  // number. A zero month or day, or 30 February, passes here and is caught by `ok()`.
  if (!day || !month || !year || *month > 12 || *day > 31 || *year < -32767 || *year > 32767) return std::nullopt;
  const year_month_day date{std::chrono::year(static_cast<int>(*year)),
                            std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Check> check_for(std::string_view key, std::string_view path,
                               const std::map<std::string, std::string>& ids) {
  // A known id is preferred: it names one message exactly, while a Message-ID needs a search and a
  // second request to confirm the hit. A copy that gets no check cannot appear among the held
  // ones.
  if (auto found = ids.find(std::string(path)); found != ids.end()) return Check{Check::Id{found->second}};
  if (key.size() < 2 || key.front() != '<' || key.back() != '>') return std::nullopt;
  const std::string_view inner = key.substr(1, key.size() - 2);
  // A value a search would read as several words or operators ("x OR from:bank") is not asked.
  if (std::any_of(inner.begin(), inner.end(), blank_or_quoting)) return std::nullopt;
  return Check{Check::MessageId{std::string(inner)}};
}

Result<InGmail> in_gmail(const google::Google& client, std::string_view mailbox, const Checks& checks) {
  InGmail out;
  if (checks.empty()) return out;
  // Stops this run's own requests without touching the caller's client. `run_bounded` joins its
  // threads before it returns, so the workers do not outlive this object or the references they
  // capture.
  LinkedClient linked(client);
  std::optional<Error> failure;
  run_bounded<Result<Seen>>(
      checks.size(), kLookupsAtOnce, [&](std::size_t i) { return look_up(linked.client(), mailbox, checks[i].second); },
      [&](std::size_t i, Result<Seen>&& seen) {
        if (!seen) {
          // Written without a lock, because `run_bounded` calls this handler on the calling thread
          // only. False then ends the lookups still in flight.
          failure = seen.error();
          return false;
        }
        // Results arrive in the order they complete, so the index, not the arrival, tells which
        // path an answer belongs to.
        if (*seen == Seen::Held) out.held.insert(checks[i].first);
        if (*seen == Seen::NotFound) out.not_found.insert(checks[i].first);
        return true;
      },
      [&] { linked.stop(); });
  if (failure) return fail(*failure);
  return out;
}

Result<std::size_t> remove_copies_before(const google::Google& client, const pemrik_core::Drive& drive,
                                         std::string_view vault, std::string_view account, year_month_day before) {
  const std::string key = state_key(vault, account);
  auto state = load_gmail_state(drive, key);
  if (!state) return fail(state.error());
  auto filed = mbox::filed_before(drive, "gmail", vault, account, before);
  if (!filed) return fail(error::Drive{filed.error()});
  const auto ids = ids_by_path(*state);
  Checks checks;
  for (const auto& [item, path] : *filed) {
    // Copies with neither a known id nor a usable Message-ID are passed over and so are not
    // offered for removal.
    if (auto check = check_for(item, path, ids)) checks.emplace_back(path, std::move(*check));
  }
  auto seen = in_gmail(client, mailbox(client), checks);
  if (!seen) return fail(seen.error());
  auto removed = mbox::remove_before(drive, "gmail", vault, account, before, seen->held);
  if (!removed) return fail(error::Drive{removed.error()});
  // Uses what was reported as removed rather than what was asked for, so the ids of copies still
  // on the drive are kept.
  state->forget(*removed);
  if (auto saved = save_gmail_state(drive, key, *state); !saved) return fail(saved.error());
  return removed->size();
}

// Works on the caller's `state` in place, and asks only about copies whose id it knows; there is
// no search by Message-ID here as in `remove_copies_before`.
Result<WindowRemoval> remove_outside_window(const google::Google& client, const pemrik_core::Drive& drive,
                                            std::string_view vault, std::string_view account, GmailState& state,
                                            year_month_day start, std::uint32_t recent_days) {
  WindowRemoval out;
  const auto ids = ids_by_path(state);
  auto filed = mbox::filed_before(drive, "gmail", vault, account, start);
  if (!filed) return fail(error::Drive{filed.error()});
  Checks checks;
  for (const auto& [item, path] : *filed) {
    if (auto found = ids.find(path); found != ids.end()) checks.emplace_back(path, Check{Check::Id{found->second}});
  }
  auto seen = in_gmail(client, mailbox(client), checks);
  if (!seen) {
    // A lost sign-in or a requested stop concerns the whole run and is passed up. Any other
    // failure only postpones the removal: the caller gets a success with nothing removed and the
    // cause in `info`.
    if (seen.error().is_sign_in_gone() || seen.error().is<error::Stopped>()) return fail(seen.error());
    out.info =
        fmt::format("older copies kept for now: couldn't check Gmail still has them ({})", seen.error().message());
    return out;
  }
  drop_not_found(state, seen->not_found);
  auto removed = mbox::remove_before(drive, "gmail", vault, account, start, seen->held);
  if (!removed) return fail(error::Drive{removed.error()});
  state.forget(*removed);
  // Dropped ids change the state even when no file was removed, so either one calls for a save.
  if (!removed->empty() || !seen->not_found.empty()) {
    if (auto saved = save_gmail_state(drive, state_key(vault, account), state); !saved) return fail(saved.error());
  }
  out.removed = removed->size();
  if (out.removed > 0) {
    out.info = fmt::format("{} email{} older than {} days removed from the copy (read from Gmail instead)", out.removed,
                           out.removed == 1 ? "" : "s", recent_days);
  }
  return out;
}

// Builds the search whose listing covers the given copies. Paths without a readable day are
// ignored; if none has one, the search has no lower date and lists everything but drafts.
std::string clearing_query(const std::vector<std::string>& paths) {
  std::optional<year_month_day> earliest;
  for (const auto& path : paths) {
    const auto day = filed_day_of(path);
    if (day && (!earliest || *day < *earliest)) earliest = day;
  }
  std::string query = "-in:drafts";
  if (earliest) {
    // Two days earlier, so a message that Gmail dates slightly before its filed day is still
    // listed. Going through `sys_days` carries over months: 2024-03-01 becomes `after:2024/02/28`.
    const year_month_day from{std::chrono::sys_days(*earliest) - std::chrono::days(2)};
    query += fmt::format(" after:{:04}/{:02}/{:02}", static_cast<int>(from.year()), static_cast<unsigned>(from.month()),
                         static_cast<unsigned>(from.day()));
  }
  return query;
}

Status clear_copies(const google::Google& client, const pemrik_core::Drive& drive, std::string_view vault,
                    std::string_view account, const std::function<void(std::uint64_t)>& progress) {
  const std::string key = state_key(vault, account);
  const std::string base = mailbox(client);
  auto state = load_gmail_state(drive, key);
  if (!state) return fail(state.error());
  // Saved before any request to Gmail, so the setting holds even when a later step fails.
  if (!state->recent_only) {
    state->recent_only = true;
    if (auto saved = save_gmail_state(drive, key, *state); !saved) return saved;
  }
  if (state->paths.empty()) return {};
  // Taken once for both the listing and the removal, so the two agree even if midnight passes
  // while Gmail is asked.
  const auto day = services::window_start(0);
  auto filed = mbox::filed_before(drive, "gmail", vault, account, day);
  if (!filed) return fail(error::Drive{filed.error()});
  const auto ids = ids_by_path(*state);
  std::vector<std::pair<std::string, std::string>> candidates;  // path, id
  std::vector<std::string> paths;
  for (const auto& [item, path] : *filed) {
    if (auto found = ids.find(path); found != ids.end()) {
      candidates.emplace_back(path, found->second);
      paths.push_back(path);
    }
  }
  if (candidates.empty()) return {};
  progress(candidates.size());
  const std::string query = clearing_query(paths);
  std::set<std::string> listed;
  std::optional<std::string> token;
  std::set<std::string> tokens;
  do {
    auto page = list_page(client, base, query, token);
    if (!page) return fail(page.error());
    listed.insert(page->ids.begin(), page->ids.end());
    // A token met before would lead round the same pages for ever; what is listed so far is
    // not the whole mailbox, so nothing is cleared on it.
    if (page->next && !tokens.insert(*page->next).second) return fail(google::paging_loop());
    token = page->next;
  } while (token);
  std::set<std::string> held;
  Checks checks;
  // A listed id counts as held without a request of its own. With 500 candidates and 380 listed,
  // 100 of the other 120 are looked up and 20 are in neither set, so this call neither offers them
  // for removal nor drops their ids.
  for (const auto& [path, id] : candidates) {
    if (listed.contains(id)) {
      held.insert(path);
    } else if (checks.size() < kClearLookups) {
      checks.emplace_back(path, Check{Check::Id{id}});
    }
  }
  auto seen = in_gmail(client, base, checks);
  // Returning here leaves the copies in place, those the listing already showed included.
  if (!seen) return fail(seen.error());
  held.insert(seen->held.begin(), seen->held.end());
  drop_not_found(*state, seen->not_found);
  auto removed = mbox::remove_before(drive, "gmail", vault, account, day, held);
  if (!removed) return fail(error::Drive{removed.error()});
  state->forget(*removed);
  if (auto saved = save_gmail_state(drive, key, *state); !saved) return saved;
  // The cache is cleared only when copies really went, and after the state without them has been
  // saved.
  if (!removed->empty()) pemrik_core::live::clear_cache();
  return {};
}

}  // namespace pemrik_sync::gmail
