// What the Gmail copy of one account and vault keeps between runs: the history point, the
// messages dealt with and to try again, and where each filed copy lives. The Gmail run, the
// removal of copies now read live and the live Gmail source read and change it.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::gmail {

// A message id and the drive path of its filed copy, or none when it was dealt with unfiled.
using Filing = std::pair<std::string, std::optional<std::string>>;

struct GmailState {
  std::optional<std::string> history_id;
  std::set<std::string> fetched;
  std::set<std::string> retry;
  std::map<std::string, std::string> paths;  // message id → filed drive path
  bool recent_only = false;

  // Takes in the filer's answers: a path becomes the id's entry; every id joins `fetched`.
  void note_filed(const std::vector<Filing>& results);
  // The ids whose copy is at one of the removed paths leave `paths` and `fetched`.
  void forget(const std::vector<std::string>& removed);

  bool operator==(const GmailState&) const = default;
};

// "sync gmail {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);

// Reading refuses a member of the wrong type; absent members take their empty value.
void from_json(const nlohmann::json& in, GmailState& state);
// The compact JSON text, members in the fixed order history_id, fetched, retry, paths,
// recent_only, as the state file holds it.
std::string to_text(const GmailState& state);

// The state stored under the key (empty when none), or the damaged-state sentence.
Result<GmailState> load_gmail_state(const pemrik_core::Drive& drive, std::string_view key);
Status save_gmail_state(const pemrik_core::Drive& drive, std::string_view key, const GmailState& state);

}  // namespace pemrik_sync::gmail
