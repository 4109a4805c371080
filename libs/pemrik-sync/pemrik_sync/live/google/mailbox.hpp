// What every operation of the live Gmail source shares: the mailbox's requests (message ids
// of a search, one message's headers or whole text, the label names), the month cache that
// turns folder names back into messages, and what the Gmail sync and the mail import have
// already copied into the vault. The live Gmail source's operations (gmail.hpp) use it.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/headers.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/live/google/account.hpp"
#include "pemrik_sync/live/google/place.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/email_view.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::live::google {

// The most messages a month folder lists; a note file tells of the rest.
inline constexpr std::size_t kMonthMost = 500;
// Requests of one operation in flight at once.
inline constexpr std::size_t kAtOnce = 10;
inline constexpr std::string_view kNoteName = "More emails in Gmail.md";

// The note file's text.
std::string note_text();

// What is already in the vault as a copy, read afresh from the two states each time.
struct Copied {
  std::set<std::string> gmail_ids;    // filed by the Gmail sync
  std::set<std::string> message_ids;  // every key of the mail import's state
  std::set<std::string> prints;       // fingerprints of its "hash:" items

  bool has(const Placed& placed) const;
};

// A window of days to ask Gmail about: its key, its first day and the day after its last.
struct Window {
  std::int32_t key = 0;
  std::chrono::year_month_day first;
  std::chrono::year_month_day end;
};

// One month's message folders, newest 500 at most, and whether Gmail holds more.
struct MonthRows {
  std::vector<std::pair<std::string, Meta>> rows;
  bool more = false;
};

class GmailInner : public std::enable_shared_from_this<GmailInner> {
public:
  GmailInner(pemrik_core::Drive drive, std::string vault, std::shared_ptr<const Account> account);

  const Account& account() const { return *account_; }
  const pemrik_core::Drive& drive() const { return drive_; }

  // "{Gmail API}/gmail/v1/users/me".
  std::string mailbox() const;

  // The ids Gmail finds for the search text, newest first, `most` at most.
  Result<std::vector<std::string>> ids(const pemrik_sync::google::Google& client, std::string_view query,
                                       std::size_t most) const;
  // The message's headers placed; none for a message not to show.
  Result<std::optional<Placed>> meta(const pemrik_sync::google::Google& client, std::string_view id) const;
  // Each message of the ids placed, in the ids' order, at most 10 asked at once: messages
  // gone from Gmail or not to show are skipped; `take` answering false stops. The first
  // other failure ends it.
  Status each_placed(const pemrik_sync::google::Google& client, std::vector<std::string> ids,
                     const std::function<bool(Placed&&)>& take) const;
  // The label names, asked once per source.
  Result<std::shared_ptr<const pemrik_sync::gmail::LabelNames>> labels(const pemrik_sync::google::Google& client) const;
  // The whole message as the mail writer renders it, and Gmail's internal date.
  Result<std::pair<pemrik_core::filing::email::EmailView, std::optional<std::int64_t>>> full(
      const pemrik_sync::google::Google& client, std::string_view id) const;

  // The keys of the windows that hold at least one message, in ascending order.
  Result<std::vector<std::int32_t>> probe(const pemrik_sync::google::Google& client,
                                          const std::vector<Window>& windows) const;
  // A month's folders (none when it holds no message), merged into the month cache.
  Result<std::optional<MonthRows>> month(const pemrik_sync::google::Google& client, std::int32_t year,
                                         std::uint32_t month) const;

  Copied copied() const;
  void remember(std::int32_t year, std::uint32_t month, const Placed& placed) const;
  // The message of a folder: from the month cache by its exact name, else asked of Gmail by
  // the id the name ends with and accepted when its month and name match.
  pemrik_core::Result<Meta> resolve(const pemrik_sync::google::Google& client, std::string_view year,
                                    std::string_view month, std::string_view name) const;

private:
  pemrik_core::Drive drive_;
  std::string vault_;
  std::shared_ptr<const Account> account_;

  using MonthKey = std::pair<std::int32_t, std::uint32_t>;
  mutable std::mutex months_lock_;
  mutable std::map<MonthKey, std::map<std::string, Meta>> months_;
  mutable std::mutex labels_lock_;
  mutable std::shared_ptr<const pemrik_sync::gmail::LabelNames> labels_;
  mutable std::mutex prints_lock_;
  mutable std::map<std::string, std::optional<std::string>> fingerprints_;
};

}  // namespace pemrik_sync::live::google
