// Removing local copies of mail that Gmail still holds, once Gmail is read live: the day a
// filed copy stands for, the question whether Gmail still has a message, and the removal of
// copies filed before a day. The Gmail run (its recent window), `clear_copies` and the switch
// of a connection to Gmail live call these.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/state.hpp"
#include "pemrik_sync/google/google.hpp"

#include "pemrik_core/drive.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pemrik_sync::gmail {

// How one filed copy is looked up in Gmail: by its Gmail id, or by its Message-ID header
// (without the angle brackets).
struct Check {
  struct Id {
    std::string id;
  };
  struct MessageId {
    std::string value;
  };
  std::variant<Id, MessageId> by;
  bool operator==(const Check& other) const;
};
using Checks = std::vector<std::pair<std::string, Check>>;  // filed path, check

struct InGmail {
  std::set<std::string> held;       // Gmail holds the message outside Spam and Trash
  std::set<std::string> not_found;  // Gmail has no message of the id asked about
};

// The day a filed message folder stands for: ".../{year}/{month}/{dd...}".
std::optional<std::chrono::year_month_day> filed_day_of(std::string_view path);

// The check of one filed copy (Message-ID, path): by id when the state's paths know the path,
// else by a Message-ID in angle brackets that a search can carry whole; none otherwise.
std::optional<Check> check_for(std::string_view key, std::string_view path,
                               const std::map<std::string, std::string>& ids_by_path);

// Asks Gmail about each copy, at most 10 at once; the first failure ends it. A lookup by id
// counts only an answer about that very id; a Message-ID hit counts only when the message
// found carries the same Message-ID.
Result<InGmail> in_gmail(const google::Google& client, std::string_view mailbox, const Checks& checks);

// Removes the copies filed before the day whose messages Gmail still holds; gives how many.
Result<std::size_t> remove_copies_before(const google::Google& client, const pemrik_core::Drive& drive,
                                         std::string_view vault, std::string_view account,
                                         std::chrono::year_month_day before);

// The removal ending a run with a recent window: changes and saves the state, removes
// copies, and gives the count with at most one line for the report's info.
struct WindowRemoval {
  std::size_t removed = 0;
  std::optional<std::string> info;
};
Result<WindowRemoval> remove_outside_window(const google::Google& client, const pemrik_core::Drive& drive,
                                            std::string_view vault, std::string_view account, GmailState& state,
                                            std::chrono::year_month_day start, std::uint32_t recent_days);

// Gmail live with no recent days: every copy Gmail still holds goes. `progress` gets the
// number of copies to consider, once, when there are some.
Status clear_copies(const google::Google& client, const pemrik_core::Drive& drive, std::string_view vault,
                    std::string_view account, const std::function<void(std::uint64_t)>& progress);

// The listing query of `clear_copies`: "-in:drafts", and " after:" two days before the
// earliest filed day of the paths when one gives a day.
std::string clearing_query(const std::vector<std::string>& paths);

}  // namespace pemrik_sync::gmail
