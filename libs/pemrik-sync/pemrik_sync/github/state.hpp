// What a GitHub account's sync remembers between runs: each repository's document, README
// ETag and fingerprint, each gist's folder and files, and when issues and gists were last
// searched. Kept as one strict JSON state per vault and account; the sync session loads and
// saves it, the fuzz target reads it.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::github {

struct RepoInfo {
  std::string pushed_at;
  std::optional<std::string> readme_etag;
  std::optional<std::string> readme_hash;
  std::string path;
  std::string name;
  bool operator==(const RepoInfo&) const = default;
};

struct GistInfo {
  std::string folder;
  std::string updated_at;
  // GitHub's file name to the name it was given in the gist's folder (read also from the
  // older form, which held its whole drive path).
  std::map<std::string, std::string> files;
  bool operator==(const GistInfo&) const = default;
};

struct GitHubState {
  std::map<std::string, RepoInfo> repos;  // by `repo_id`
  std::optional<std::string> issues_checked;
  std::optional<std::string> gists_checked;
  std::map<std::string, GistInfo> gists;
  bool operator==(const GitHubState&) const = default;
};

// "sync github {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);

// The state of a text, or the reader's reason ("missing field `pushed_at`", ...).
std::expected<GitHubState, std::string> read_state(std::string_view text);
// Compact JSON, every field written, map keys in byte order.
std::string write_state(const GitHubState& state);

// The stored state; the empty one when nothing is stored, a damaged one an error.
Result<GitHubState> load_state(const pemrik_core::Drive& drive, std::string_view key);
Status save_state(const pemrik_core::Drive& drive, std::string_view key, const GitHubState& state);

}  // namespace pemrik_sync::github
