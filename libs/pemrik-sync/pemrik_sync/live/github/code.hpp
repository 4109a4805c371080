// A connected GitHub account's repositories as a live folder of its vault,
// "/{vault}/github/{account}/code": owners, their repositories, and each repository's files
// on its default branch, listed, read and searched through GitHub's REST API and never
// copied. The live mount provider makes one per GitHub connection with "code".
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/live/github/tree.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/live/source.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pemrik_sync::live {
class LiveProvider;
}

namespace pemrik_sync::live::github {

using Clock = std::chrono::steady_clock;

// Repository lists and trees are asked again once this old.
inline constexpr std::chrono::seconds kFresh{300};
// The most trees one mount keeps; the least recently used goes first.
inline constexpr std::size_t kMostTrees = 32;
// The most code searches one mount sends in any minute.
inline constexpr std::size_t kSearchesPerMinute = 9;

// What one mount shares between its operations.
class CodeInner {
public:
  CodeInner(Endpoints endpoints, std::string account, std::shared_ptr<const pemrik_secrets::SecretStore> secrets);

  const std::string& account() const { return account_; }

  // The client, made once from the stored token.
  pemrik_core::Result<std::shared_ptr<const pemrik_sync::github::GitHub>> client() const;
  pemrik_core::Result<std::shared_ptr<const std::vector<Repo>>> repos(std::stop_token stop) const;
  Result<std::shared_ptr<const Tree>> tree(const Repo& repo, std::stop_token stop) const;
  Result<Kind> entry(const Repo& repo, const Tree& tree, const Names& rest, std::stop_token stop) const;
  // Whether a search may go out now; records it when yes.
  bool may_search() const;

  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(const Names& folder, std::stop_token stop) const;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const Names& path, std::stop_token stop) const;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const Names& path, std::stop_token stop) const;
  // The hits, flagged as possibly incomplete also when the search was held back or refused.
  pemrik_core::Result<pemrik_core::live::LiveFound> search(const pemrik_core::live::LiveQuery& query,
                                                           std::stop_token stop) const;

  // The monotonic clock; tests move it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
  // The shared client with this operation's stop.
  pemrik_core::Result<pemrik_sync::github::GitHub> session(std::stop_token stop) const;

  Endpoints endpoints_;
  std::string account_;
  std::shared_ptr<const pemrik_secrets::SecretStore> secrets_;

  mutable std::mutex github_lock_;
  mutable std::shared_ptr<const pemrik_sync::github::GitHub> github_;
  mutable std::mutex repo_lock_;
  mutable std::optional<std::pair<Clock::time_point, std::shared_ptr<const std::vector<Repo>>>> repo_list_;
  struct Stored {
    Clock::time_point at;
    std::uint64_t used = 0;
    std::shared_ptr<const Tree> tree;
  };
  mutable std::mutex tree_lock_;
  mutable std::map<std::string, Stored> tree_cache_;
  mutable std::uint64_t tree_uses_ = 0;
  mutable std::mutex search_lock_;
  mutable std::deque<Clock::time_point> search_times_;
};

class Code final : public pemrik_core::live::LiveSource {
public:
  explicit Code(std::shared_ptr<CodeInner> inner) : inner_(std::move(inner)) {}

  std::string name() const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(const Names& folder) const override;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const Names& path) const override;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const Names& path) const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveHit>> search(
      const pemrik_core::live::LiveQuery& query) const override;
  pemrik_core::Result<pemrik_core::live::LiveFound> search_found(
      const pemrik_core::live::LiveQuery& query) const override;
  std::optional<Names> real_names(const Names& path) const override { return path; }
  bool cacheable() const override { return true; }
  bool cache_lists() const override { return true; }

  const std::shared_ptr<CodeInner>& inner() const { return inner_; }

private:
  std::shared_ptr<CodeInner> inner_;
};

// The GitHub JSON of one path of a repository on its default branch.
Result<nlohmann::json> contents(const pemrik_sync::github::GitHub& client, const Repo& repo, const Names& rest);
// One file's text: the notice for a known size past 1 MiB (nothing downloaded), else the
// raw bytes as text or the binary notice.
Result<std::string> file_text(const pemrik_sync::github::GitHub& client, const std::string& owner,
                              const std::string& name, const Names& rest, std::optional<std::uint64_t> size,
                              std::optional<std::string> branch);

// The code mount of a connection that lists "code"; none otherwise, or when its folder
// can't be named.
std::vector<pemrik_core::live::Mount> mounts(const LiveProvider& provider,
                                             const pemrik_core::config::Connection& connection);

}  // namespace pemrik_sync::live::github
