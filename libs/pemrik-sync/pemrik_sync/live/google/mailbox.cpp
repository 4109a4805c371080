/*
 * Fetches ids, metadata and whole messages from the Gmail API and keeps what path lookups need in
 * memory. Queries start at ids; each_placed turns ids into placed messages, and month gathers
 * those into a folder's rows. Both month and remember fill the month cache, which resolve reads
 * before it asks Gmail. copied collects what the vault already holds, so that callers can leave it
 * out. Labels, months and fingerprints each have their own lock, and no lock is held during a
 * request to Gmail.
 */
#include "pemrik_sync/live/google/mailbox.hpp"
#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/gmail/state.hpp"
#include "pemrik_sync/live/runtime.hpp"

#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace pemrik_sync::live::google {

namespace {

namespace core = pemrik_core;
using pemrik_sync::google::Google;
using namespace std::chrono;

// The exact test behind the widened queries: neighbouring days that Gmail returns are dropped by
// it.
bool in_month(const year_month_day& day, std::int32_t year, std::uint32_t month) {
  return static_cast<int>(day.year()) == year && static_cast<unsigned>(day.month()) == month;
}

}  // namespace

std::string note_text() {
  return fmt::format(
      "This month has more than {0} emails: only the newest {0} are listed here. grep finds any of them (it asks "
      "Gmail's search), and each email's path reads it.\n",
      kMonthMost);
}

// Tests the two marks that need a message's metadata; Gmail ids are compared earlier, on the bare
// id lists. A message without a fingerprint can match by its Message-ID alone.
bool Copied::has(const Placed& placed) const {
  return message_ids.contains(placed.message_id) || (placed.fingerprint && prints.contains(*placed.fingerprint));
}

GmailInner::GmailInner(core::Drive drive, std::string vault, std::shared_ptr<const Account> account)
    : drive_(std::move(drive)), vault_(std::move(vault)), account_(std::move(account)) {}

// In the Gmail API "me" stands for the signed-in user, so the address does not name the account.
std::string GmailInner::mailbox() const { return account_->endpoints().gmail_api + "/gmail/v1/users/me"; }

// Follows page tokens until `most` ids are there or Gmail has no further page, so fewer may come
// back. A `most` of 0 still asks for a page of one and returns an empty list.
Result<std::vector<std::string>> GmailInner::ids(const Google& client, std::string_view query, std::size_t most) const {
  // 500 is the largest page Gmail gives. With `most` at 1001 and full pages, three requests bring
  // 1500 ids, which are cut to 1001.
  const std::size_t page = most == 0 ? 1 : std::min<std::size_t>(most, 500);
  const std::string mailbox = this->mailbox();
  std::vector<std::string> out;
  std::optional<std::string> token;
  std::set<std::string> tokens;
  while (true) {
    auto listed = pemrik_sync::gmail::list_page(client, mailbox, query, token, std::to_string(page));
    if (!listed) return fail(listed.error());
    for (auto& id : listed->ids) out.push_back(std::move(id));
    if (out.size() >= most) {
      out.resize(most);
      return out;
    }
    if (!listed->next) return out;
    // A token seen before would repeat the same pages without end, so it is an error.
    if (!tokens.insert(*listed->next).second) return fail(pemrik_sync::google::paging_loop());
    token = std::move(listed->next);
  }
}

// Asks for four headers instead of the body; the parameter is repeated because each one names a
// single header. An empty optional is no error: the message could not be placed, and each_placed
// skips it.
Result<std::optional<Placed>> GmailInner::meta(const Google& client, std::string_view id) const {
  auto address = pemrik_sync::gmail::message_address(mailbox(), id);
  if (!address) return fail(address.error());
  auto reply = pemrik_sync::gmail::get_reply(client, *address,
                                             {{"format", "metadata"},
                                              {"metadataHeaders", "From"},
                                              {"metadataHeaders", "Subject"},
                                              {"metadataHeaders", "Date"},
                                              {"metadataHeaders", "Message-ID"}});
  if (!reply) return fail(reply.error());
  return place_metadata(*reply, id);
}

// Fetches several messages at once but hands them to `take` in the order of the ids, one by one,
// until it returns false. Deleted and unplaceable messages are skipped. On any other error `take`
// may already have received earlier messages, so callers discard what they gathered.
Status GmailInner::each_placed(const Google& client, std::vector<std::string> ids,
                               const std::function<bool(Placed&&)>& take) const {
  using Answer = Result<std::optional<Placed>>;
  auto shared = std::make_shared<const Google>(client);
  auto self = shared_from_this();
  std::optional<Error> failure;
  in_order<std::string, Answer>(
      std::move(ids), kAtOnce, [shared, self](const std::string& id) { return self->meta(*shared, id); },
      [&](Answer&& answer) {
        if (!answer) {
          if (answer.error().is<error::NotFound>()) return true;
          failure = std::move(answer.error());
          return false;
        }
        return !*answer || take(std::move(**answer));
      });
  if (failure) return fail(std::move(*failure));
  return {};
}

// Kept after the first success. A failure is not stored, so the next call asks again.
Result<std::shared_ptr<const pemrik_sync::gmail::LabelNames>> GmailInner::labels(const Google& client) const {
  {
    std::lock_guard hold(labels_lock_);
    if (labels_) return labels_;
  }
  // Asked without the lock: two first fetches may both ask, and the last one stored stays.
  auto names = pemrik_sync::gmail::labels(client, mailbox());
  if (!names) return fail(names.error());
  auto shared = std::make_shared<const pemrik_sync::gmail::LabelNames>(std::move(*names));
  std::lock_guard hold(labels_lock_);
  labels_ = shared;
  return shared;
}

// Needs the label names first, since the raw message is given extra headers from Gmail's own data
// before it is rendered. The second value is Gmail's internal date, empty when it is missing or no
// whole number.
Result<std::pair<core::filing::email::EmailView, std::optional<std::int64_t>>> GmailInner::full(
    const Google& client, std::string_view id) const {
  auto names = labels(client);
  if (!names) return fail(names.error());
  auto raw = pemrik_sync::gmail::get_raw(client, mailbox(), id);
  if (!raw) return fail(raw.error());
  std::optional<std::int64_t> internal;
  if (raw->internalDate) internal = whole_number(*raw->internalDate);
  auto bytes = pemrik_sync::gmail::with_gmail_headers(*raw, **names);
  if (!bytes) return fail(bytes.error());
  auto view = core::filing::email::view_email(*bytes);
  if (!view) return fail(error::Drive{view.error()});
  return std::pair{std::move(*view), internal};
}

// Gives the keys of the windows that hold at least one message; one id per window is enough to
// tell. A failed window ends the probe, so a missing key means no mail and not a failed request.
Result<std::vector<std::int32_t>> GmailInner::probe(const Google& client, const std::vector<Window>& windows) const {
  using Answer = Result<bool>;
  auto shared = std::make_shared<const Google>(client);
  auto self = shared_from_this();
  std::vector<std::int32_t> found;
  std::optional<Error> failure;
  in_order<Window, Answer>(
      windows, kAtOnce,
      [shared, self](const Window& window) -> Answer {
        auto listed = self->ids(*shared, between(window.first, window.end), 1);
        if (!listed) return fail(listed.error());
        return !listed->empty();
      },
      [&, at = std::size_t{0}](Answer&& answer) mutable {
        const auto& window = windows[at++];
        if (!answer) {
          failure = std::move(answer.error());
          return false;
        }
        if (*answer) found.push_back(window.key);
        return true;
      });
  if (failure) return fail(std::move(*failure));
  // Callers may pass windows in any order: years asked as 2024, 2023 come back as 2023, 2024.
  std::ranges::sort(found);
  return found;
}

// An empty optional means an impossible month or one where Gmail lists nothing; a value with no
// rows means that everything listed was filtered out.
Result<std::optional<MonthRows>> GmailInner::month(const Google& client, std::int32_t year, std::uint32_t month) const {
  const year_month_day first = std::chrono::year(year) / std::chrono::month(month) / 1d;
  const auto next = month_end(year, month);
  if (!first.ok() || !next) return std::optional<MonthRows>{};
  // One day wider on each side: the header's day and Gmail's UTC day may differ by one.
  auto listed = ids(client, between(sys_days(first) - days(1), sys_days(*next) + days(1)), kMonthMost + 1);
  if (!listed) return fail(listed.error());
  if (listed->empty()) return std::optional<MonthRows>{};
  MonthRows out;
  // One id more than the limit was asked for, and its presence alone shows that there is more; it
  // is then cut off.
  out.more = listed->size() > kMonthMost;
  if (out.more) listed->resize(kMonthMost);
  const Copied copies = copied();
  std::erase_if(*listed, [&](const std::string& id) { return copies.gmail_ids.contains(id); });

  // The map sorts the rows by name, and of two messages with the same name the later one stays.
  std::map<std::string, Meta> rows;
  auto done = each_placed(client, std::move(*listed), [&](Placed&& placed) {
    if (in_month(placed.day, year, month) && !copies.has(placed)) rows.insert_or_assign(placed.name, placed.meta);
    return true;
  });
  if (!done) return fail(done.error());
  {
    // Taken after the fetches are done. Rows are merged into the cached month, so messages
    // remembered from a search stay even when this listing does not reach them.
    std::lock_guard hold(months_lock_);
    auto& cached = months_[{year, month}];
    for (const auto& [name, meta] : rows) cached.insert_or_assign(name, meta);
  }
  out.rows.assign(rows.begin(), rows.end());
  return std::optional<MonthRows>(std::move(out));
}

// Built anew on each call from two records: the sync's state gives Gmail ids, the import's state
// gives item keys and fingerprints. A state that does not load adds nothing and raises no error.
Copied GmailInner::copied() const {
  Copied out;
  const std::string& account = account_->account();
  if (auto state = pemrik_sync::gmail::load_gmail_state(drive_, pemrik_sync::gmail::state_key(vault_, account))) {
    for (const auto& [id, path] : state->paths) out.gmail_ids.insert(id);
  }
  auto imported = core::state::SourceState::load(drive_, fmt::format("gmail {} {}", vault_, account));
  if (!imported) return out;
  {
    std::lock_guard hold(prints_lock_);
    for (const auto& [key, item] : imported->items) {
      if (key.size() < 5 || !key.starts_with("hash:")) continue;
      auto known = fingerprints_.find(item.path);
      // The fingerprint of a filed mail is computed once per path and kept, an empty result
      // included, so later calls do not compute it again.
      if (known == fingerprints_.end())
        known = fingerprints_.emplace(item.path, core::filing::email::fingerprint_of(drive_, item.path)).first;
      if (known->second) out.prints.insert(*known->second);
    }
  }
  for (const auto& [key, item] : imported->items) out.message_ids.insert(key);
  return out;
}

void GmailInner::remember(std::int32_t year, std::uint32_t month, const Placed& placed) const {
  std::lock_guard hold(months_lock_);
  months_[{year, month}].insert_or_assign(placed.name, placed.meta);
}

// Looks for the exact name in the cached month, then falls back to the id contained in the name. A
// cached answer does not prove that Gmail still has the message. Errors leave here already
// translated, so callers pass them on unchanged.
core::Result<Meta> GmailInner::resolve(const Google& client, std::string_view year, std::string_view month,
                                       std::string_view name) const {
  const auto missing = [&] { return core::fail(core::error::NotFound{fmt::format("{}/{}/{}", year, month, name)}); };
  const auto key = parse_month(year, month);
  if (!key) return missing();
  {
    std::lock_guard hold(months_lock_);
    if (auto cached = months_.find(*key); cached != months_.end()) {
      if (auto found = cached->second.find(std::string(name)); found != cached->second.end()) return found->second;
    }
  }
  const auto id = live_id(name);
  if (!id) return missing();
  auto placed = meta(client, *id);
  if (!placed) {
    if (placed.error().is<error::NotFound>()) return missing();
    return core::fail(live_error(placed.error()));
  }
  // The id alone is not enough: without this test a message could be reached under any month.
  if (!*placed || !in_month((*placed)->day, key->first, key->second)) return missing();
  // The rest of the name must match too, apart from letter case and Unicode composition, so a
  // right id inside a wrong name is NotFound.
  if (core::unicode::lower(core::vpath::nfc((*placed)->name)) != core::unicode::lower(core::vpath::nfc(name)))
    return missing();
  // Kept under Gmail's own spelling: a name spelled otherwise is asked of Gmail each time.
  remember(key->first, key->second, **placed);
  return (*placed)->meta;
}

}  // namespace pemrik_sync::live::google
