// What an AI app may see, read and search in the drive, built from its `[[client]]` entry,
// and the edits of vaults and apps' rights that the desktop's AI access and vault screens
// make. Every reading tool of the MCP server, the Ask agent and the desktop asks these
// checks before it shows anything; storage modes enter every check.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::access {

// One AI app's rights: allowed and denied drive paths in their settings order.
struct AppRights {
  std::string id;
  std::string name;
  std::vector<VPath> allow;
  std::vector<VPath> deny;
  bool operator==(const AppRights&) const = default;
};

// Either the owner's access (the whole drive, whatever the storage modes) or an app's rights.
class Access {
public:
  static Access owner() { return Access(); }
  static Access of_app(AppRights rights) { return Access(std::move(rights)); }
  // The rights of the app whose id is `id`, from the settings.
  static Result<Access> for_client(const config::Config& settings, std::string_view id);

  bool is_owner() const { return !app_; }
  // The app's rights; null for the owner.
  const AppRights* app() const { return app_ ? &*app_ : nullptr; }

  // May the app learn that the path exists (list it, walk through it)?
  bool can_see_in(const Drive& drive, const VPath& path) const;
  // May it read the file or folder at the path?
  bool can_read_in(const Drive& drive, const VPath& path) const;
  // May a search look at the path?
  bool can_search_in(const Drive& drive, const VPath& path, bool include_archive) const;
  // Should a search walking the drive go into the folder?
  bool can_search_below(const Drive& drive, const VPath& folder, bool include_archive) const;
  // The sentence telling the app what it can see.
  std::string describe() const;

  // The prefix tests alone, without storage modes: under an allowed path (NFC names), on the
  // way to one, under a denied path (folded names, so both spellings of a name are covered).
  bool allowed_at(const VPath& path) const;
  bool on_way_to_allowed(const VPath& path) const;
  bool denied_at(const VPath& path) const;

  bool operator==(const Access&) const = default;

private:
  Access() = default;
  explicit Access(AppRights rights) : app_(std::move(rights)) {}
  std::optional<AppRights> app_;
};

// Puts the app's rights aside (it then sees nothing); a second revocation keeps the first.
Status revoke_app(config::Config& settings, std::string_view id);
// Drops the put-aside rights of an app.
void forget_revoked(config::ClientDef& client);
// Creates a vault with its icon, description and mark; gives its id. Saves the settings.
Result<std::string> create_vault(const Drive& drive, std::string_view name, std::string_view icon,
                                 std::string_view description, bool isolated);
// Changes a vault's name, icon, description and mark in the settings value.
Status update_vault(config::Config& settings, std::string_view id, std::string_view name, std::string_view icon,
                    std::string_view description, bool isolated);

}  // namespace pemrik_core::access

namespace pemrik_core {
using access::Access;
}
