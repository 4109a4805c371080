// A connected Google account's Drive as a live folder tree: My Drive's folders and files,
// then "Shared with me", matched name by name to Drive items, with the names of one folder
// kept apart by numbers. Listings, details and the lookups of reading and search ask Drive
// through the account's client; what they learn is kept in memory for the mount's life.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gdrive/state.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/live/google/account.hpp"
#include "pemrik_sync/live/google/drive_items.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/live/source.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pemrik_sync::live::google {

using Clock = std::chrono::steady_clock;
using pemrik_sync::google::Google;

// A folder's listing serves path lookups this long.
inline constexpr std::chrono::seconds kListingFresh{300};
// The most children one folder shows.
inline constexpr std::size_t kMostChildren = 5000;

struct NamesHash {
  std::size_t operator()(const Names& names) const noexcept;
};

class DriveInner {
public:
  explicit DriveInner(std::shared_ptr<const Account> account);

  const std::string& account() const { return account_->account(); }
  // The account's shared client with this operation's stop.
  pemrik_core::Result<Google> session(std::stop_token stop) const { return account_->session(std::move(stop)); }

  // My Drive's root folder id, asked once.
  Result<std::string> root_id(const Google& client) const;
  // The file objects matching the query, at most `limit` of them, page after page.
  Result<nlohmann::json> files(const Google& client, std::string_view query, std::size_t limit) const;
  // A folder's listed names in display order; `fresh` asks Drive even when a young listing
  // is kept.
  pemrik_core::Result<std::vector<std::string>> listing(const Google& client, const Names& folder,
                                                        bool fresh) const;
  // The item at a path, matched name by name without regard to letter case or normalisation.
  pemrik_core::Result<Item> item(const Google& client, const Names& path) const;
  // The item kept under a folder path exactly as listed and one of its listed names.
  std::optional<Item> kept(const Names& folder, const std::string& name) const;

  // Folder ids learned by listings and searches, and their names and parents.
  std::optional<gdrive::FolderInfo> folder(const std::string& id) const;
  void learn_folder(const std::string& id, gdrive::FolderInfo info) const;
  // Runs `look` over the known folders under their lock.
  template <typename Look> auto with_folders(Look&& look) const {
    std::lock_guard hold(folders_lock_);
    return look(std::as_const(folders_));
  }

  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(const Names& folder,
                                                                      std::stop_token stop) const;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const Names& path, std::stop_token stop) const;

  // The monotonic clock; tests move it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
  std::shared_ptr<const Account> account_;

  mutable std::mutex root_lock_;
  mutable std::optional<std::string> root_folder_id_;
  mutable std::mutex items_lock_;
  mutable std::unordered_map<Names, Item, NamesHash> items_;
  mutable std::mutex listings_lock_;
  mutable std::unordered_map<Names, std::pair<Clock::time_point, std::vector<std::string>>, NamesHash> listings_;
  mutable std::mutex folders_lock_;
  mutable std::map<std::string, gdrive::FolderInfo> folders_;
};

}  // namespace pemrik_sync::live::google
