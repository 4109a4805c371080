// The record lists of the Connections screen's commands, with their fixed keys: a source of
// the catalogue with the accounts found in the drive, a synced account with its state, and a
// linked folder or browser. Also the accounts already connected to a live service, with the
// workspace each one's sign-in belongs to, which the live connect names a new account by.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_desktop {

// The catalogue row's own keys, then `accounts`: (vault id, folder name) pairs, and
// `importable`: whether a pick of its kind can be brought in (the screen shows a row without
// an importer as coming soon).
nlohmann::ordered_json connector_view(const pemrik_core::connectors::Connector& row,
                                      const std::vector<std::pair<std::string, std::string>>& accounts);

// {key, paused, files, bytes, folders, problem}; `problem` is written as null when there is none.
struct AccountState {
  std::string key;
  bool paused = false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<pemrik_core::VPath> folders;
  std::optional<std::string> problem;
};
nlohmann::ordered_json connection_details(const AccountState& account);

// {path, kind, target}: a browser's target is its display name ("Browser" for a word this
// program doesn't know).
nlohmann::ordered_json link_info(const pemrik_core::config::Link& link);

// The (account, workspace) pairs of the service's connections ("notion" or "slack"), in the
// settings' order; `workspace_of` reads the saved sign-in of a secret-store key
// ("{service}:{account in lower case}") and gives none when there is none or it can't be read.
std::vector<std::pair<std::string, std::optional<std::string>>> live_accounts(
    const pemrik_core::config::Config& settings, std::string_view service,
    const std::function<std::optional<std::string>(std::string_view key)>& workspace_of);

}  // namespace pemrik_desktop
