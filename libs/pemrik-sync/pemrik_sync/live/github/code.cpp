/*
 * Shows the code of an account's GitHub repositories as folders: owner, repository, then the paths
 * of its default branch. The first two names of a path pick a repository from a cached list, and
 * the rest is looked up in that repository's cached tree, with the contents API asked where the
 * tree isn't enough. CodeInner does this work and keeps the caches, the client and the search
 * times behind separate locks, none of which is held while GitHub is asked. Code is the waiting
 * front: it passes its calls through block_on, which supplies the stop token.
 */
#include "pemrik_sync/live/github/code.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/provider.hpp"
#include "pemrik_sync/live/runtime.hpp"
#include "pemrik_sync/live_http.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ranges>

namespace pemrik_sync::live::github {

namespace {

namespace core = pemrik_core;
using core::live::LiveDoc;
using core::live::LiveEntry;
using core::live::LiveHit;
using core::live::LiveQuery;
using GitHubClient = pemrik_sync::github::GitHub;

constexpr std::string_view kService = "GitHub";

std::unexpected<core::Error> not_found(const Names& path) {
  return core::fail(core::error::NotFound{core::live::joined(path)});
}
std::unexpected<core::Error> is_a_folder(const Names& path) {
  return core::fail(core::error::IsAFolder{core::live::joined(path)});
}
std::unexpected<core::Error> not_a_folder(const Names& path) {
  return core::fail(core::error::NotAFolder{core::live::joined(path)});
}
std::unexpected<core::Error> live_failure(const Error& error) { return core::fail(live_error(error)); }

bool fresh(Clock::time_point stored, Clock::time_point now) {
  // A time the clock places in the future counts as fresh.
  return now < stored || std::chrono::duration_cast<std::chrono::seconds>(now - stored) < kFresh;
}

// Setting nothing but the name is how this code describes a folder; files are made with
// LiveEntry::file.
LiveEntry folder_named(std::string name) {
  LiveEntry entry;
  entry.name = std::move(name);
  return entry;
}

// The path must have at least two names, or the start lies past the end; callers deal with shorter
// paths first. Owner, repository, "src", "a.cpp" gives "src", "a.cpp".
Names rest_of(const Names& path) { return Names(path.begin() + 2, path.end()); }

// Keeps the parts of the API path apart, so api_url gets each name by itself: "repos", owner,
// repository, "contents", "src", "a.cpp".
std::vector<std::string> segments(const Repo& repo, std::string_view what, const Names& rest) {
  std::vector<std::string> out{"repos", repo.owner, repo.name, std::string(what)};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// Reads no secret and asks nothing of GitHub; the first call that needs the client does that.
CodeInner::CodeInner(Endpoints endpoints, std::string account, std::shared_ptr<const pemrik_secrets::SecretStore> secrets)
    : endpoints_(std::move(endpoints)), account_(std::move(account)), secrets_(std::move(secrets)) {}

core::Result<std::shared_ptr<const GitHubClient>> CodeInner::client() const {
  // Held while the token is read, so calls arriving together make one client. A failure stores
  // nothing, and the next call tries again.
  std::lock_guard hold(github_lock_);
  if (github_) return github_;
  auto token = secrets_->get(pemrik_secrets::secret_key("github", account_));
  if (!token) return live_failure(token.error());
  // An account without a stored token is told the same as one whose sign-in ran out.
  if (!*token) return live_failure(error::Expired{std::string(kService)});
  auto made = GitHubClient::make(http(), endpoints_.github_api, std::move(**token));
  // Has to be set before the client is shared, since from then on it is const.
  made.wait_on_limits = false;
  github_ = std::make_shared<const GitHubClient>(std::move(made));
  return github_;
}

// Gives the call its own copy of the client, so its stop token can be set without touching the
// shared one or other calls.
core::Result<GitHubClient> CodeInner::session(std::stop_token stop) const {
  auto shared = client();
  if (!shared) return std::unexpected(shared.error());
  GitHubClient copy = **shared;
  copy.stop = std::move(stop);
  return copy;
}

core::Result<std::shared_ptr<const std::vector<Repo>>> CodeInner::repos(std::stop_token stop) const {
  {
    // The lock covers just the look into the cache. Two calls that both find it stale each ask
    // GitHub, and the later one's list stays.
    std::lock_guard hold(repo_lock_);
    if (repo_list_ && fresh(repo_list_->first, now())) return repo_list_->second;
  }
  auto github = session(std::move(stop));
  if (!github) return std::unexpected(github.error());
  auto items = github->pages(github->base + "/user/repos",
                             {{"affiliation", "owner,collaborator,organization_member"},
                              {"per_page", "100"},
                              {"sort", "full_name"}},
                             pemrik_sync::github::kJson);
  if (!items) return live_failure(items.error());
  // The list is const and shared, so a caller goes on using the one it holds after a newer one
  // takes its place.
  auto list = std::make_shared<const std::vector<Repo>>(repos_of(items->first));
  std::lock_guard hold(repo_lock_);
  repo_list_.emplace(now(), list);
  return list;
}

Result<std::shared_ptr<const Tree>> CodeInner::tree(const Repo& repo, std::stop_token stop) const {
  const std::string key = repo.owner + "/" + repo.name;
  {
    std::lock_guard hold(tree_lock_);
    if (auto found = tree_cache_.find(key); found != tree_cache_.end() && fresh(found->second.at, now())) {
      // `used` takes a running count rather than a time: the tree with the lowest number is the
      // one left unused the longest.
      found->second.used = ++tree_uses_;
      return found->second.tree;
    }
  }
  auto github = session(std::move(stop));
  if (!github) return fail(error::Service{github.error().message()});
  auto url = api_url(github->base, {"repos", repo.owner, repo.name, "git", "trees", repo.default_branch});
  if (!url) return fail(url.error());
  std::shared_ptr<const Tree> made;
  // Asks for the whole tree in one answer. GitHub may cut a large one short, which list checks
  // through `truncated`.
  auto answer = github->get_json(*url, {{"recursive", "1"}});
  if (!answer) {
    const auto* refused = answer.error().get_if<error::Service>();
    // GitHub refuses the tree of a repository without commits, with a message such as "Git
    // Repository is empty". That and a missing tree are stored as an empty tree; other errors are
    // returned and not cached.
    const bool empty = answer.error().is<error::Missing>() ||
                       (refused != nullptr && refused->message.find("empty") != std::string::npos);
    if (!empty) return fail(answer.error());
    made = std::make_shared<const Tree>();
  } else {
    // A tree answer without its list of entries is not an empty tree.
    const auto entries = answer->is_object() ? answer->find("tree") : answer->end();
    if (!answer->is_object() || entries == answer->end() || !entries->is_array())
      return fail(pemrik_sync::answer::unreadable("GitHub"));
    made = std::make_shared<const Tree>(tree_of(*answer));
  }
  std::lock_guard hold(tree_lock_);
  tree_cache_[key] = Stored{now(), ++tree_uses_, made};
  // The new tree has the highest count, so an older one goes first. A caller still holding the
  // erased tree keeps it through its shared pointer.
  while (tree_cache_.size() > kMostTrees) {
    auto oldest = std::ranges::min_element(tree_cache_, {}, [](const auto& kv) { return kv.second.used; });
    tree_cache_.erase(oldest);
  }
  return made;
}

// Tells whether a path is a file, a folder or nothing, first from the tree and then from GitHub.
// The tree can be cut short or somewhat old, so a path it lacks is asked for before it counts as
// absent. A missing path is a result here, not an error, and stat and read turn it into not found.
Result<Kind> CodeInner::entry(const Repo& repo, const Tree& tree, const Names& rest, std::stop_token stop) const {
  if (auto file = tree.files.find(rest); file != tree.files.end()) return Kind{Kind::Of::File, file->second};
  // The repository's own folder is one even with nothing in it (no commits yet).
  if (rest.empty() || tree.folders.contains(rest)) return Kind{Kind::Of::Folder, std::nullopt};
  auto github = session(std::move(stop));
  if (!github) return fail(error::Service{github.error().message()});
  auto answer = contents(*github, repo, rest);
  if (!answer) {
    if (answer.error().is<error::Missing>()) return Kind{};
    return fail(answer.error());
  }
  return kind_of(*answer);
}

// Keeps the times of the searches let through in the last minute, oldest first, and refuses once
// there are kSearchesPerMinute of them. With searches at 0 and 10 seconds, one at 61 seconds drops
// the first and still counts the second. Checking and recording happen under one lock, so two
// calls can't take the same last place. A search that fails later has still used its place.
bool CodeInner::may_search() const {
  std::lock_guard hold(search_lock_);
  const auto at = now();
  while (!search_times_.empty()) {
    const auto oldest = search_times_.front();
    // The first test keeps a time that lies in the future, after the clock was set back; it goes
    // on counting until the clock has passed it.
    if (oldest < at && at - oldest > std::chrono::seconds(60)) {
      search_times_.pop_front();
      continue;
    }
    break;
  }
  if (search_times_.size() >= kSearchesPerMinute) return false;
  search_times_.push_back(at);
  return true;
}

core::Result<std::vector<LiveEntry>> CodeInner::list(const Names& folder, std::stop_token stop) const {
  auto repos = this->repos(stop);
  if (!repos) return std::unexpected(repos.error());
  if (folder.empty()) {
    std::vector<std::string> owners;
    for (const auto& repo : **repos) owners.push_back(repo.owner);
    // std::unique drops just neighbouring repeats, so the sort has to come first: owners b, a, b
    // become a, b.
    std::ranges::sort(owners);
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    std::vector<LiveEntry> out;
    for (auto& owner : owners) out.push_back(folder_named(std::move(owner)));
    return out;
  }
  if (folder.size() == 1) {
    std::vector<LiveEntry> out;
    for (const auto& repo : **repos) {
      if (core::unicode::ascii_iequal(repo.owner, folder[0])) out.push_back(folder_named(repo.name));
    }
    // Owners exist here through their repositories, so one without any is not found rather than an
    // empty folder.
    if (out.empty()) return not_found(folder);
    return out;
  }
  auto repo = find(**repos, folder[0], folder[1]);
  if (!repo) return not_found(folder);
  auto tree = this->tree(*repo, stop);
  if (!tree) return live_failure(tree.error());
  const Names rest = rest_of(folder);
  // Checked before the folders, so a path that names a file is told as such and not as missing.
  if ((*tree)->files.contains(rest)) return not_a_folder(folder);
  // A complete tree answers by itself, without another request. One that was cut short may lack
  // entries, so the folder is then read from GitHub.
  if (!(*tree)->truncated) {
    auto found = (*tree)->folders.find(rest);
    // A repository without commits lists as an empty folder.
    if (found == (*tree)->folders.end() && rest.empty()) return std::vector<LiveEntry>{};
    if (found == (*tree)->folders.end()) return not_found(folder);
    return found->second;
  }
  auto github = session(std::move(stop));
  if (!github) return std::unexpected(github.error());
  auto answer = contents(*github, *repo, rest);
  if (!answer) {
    if (answer.error().is<error::Missing>()) return not_found(folder);
    return live_failure(answer.error());
  }
  // The contents API answers with an array for a folder and an object for a file.
  if (!answer->is_array()) return not_a_folder(folder);
  std::vector<LiveEntry> out;
  for (const auto& item : *answer) {
    if (auto entry = folder_entry(item)) out.push_back(std::move(*entry));
  }
  return out;
}

// Works by depth: the root, an owner and a repository are folders settled from the repository
// list, and just deeper paths need the tree.
core::Result<LiveEntry> CodeInner::stat(const Names& path, std::stop_token stop) const {
  if (path.empty()) return folder_named("");
  if (path.size() == 1) {
    auto owners = list({}, stop);
    if (!owners) return std::unexpected(owners.error());
    for (auto& owner : *owners) {
      // Owners match without regard to ASCII case, and the entry returned carries GitHub's
      // spelling, not the caller's.
      if (core::unicode::ascii_iequal(owner.name, path[0])) return std::move(owner);
    }
    return not_found(path);
  }
  auto repos = this->repos(stop);
  if (!repos) return std::unexpected(repos.error());
  auto repo = find(**repos, path[0], path[1]);
  if (!repo) return not_found(path);
  if (path.size() == 2) return folder_named(repo->name);
  auto tree = this->tree(*repo, stop);
  if (!tree) return live_failure(tree.error());
  auto kind = entry(*repo, **tree, rest_of(path), std::move(stop));
  if (!kind) return live_failure(kind.error());
  switch (kind->of) {
    case Kind::Of::Folder:
      return folder_named(path.back());
    case Kind::Of::File:
      return LiveEntry::file(path.back(), kind->size);
    case Kind::Of::Nothing:
      break;
  }
  return not_found(path);
}

core::Result<LiveDoc> CodeInner::read(const Names& path, std::stop_token stop) const {
  // The root and the owner level are folders by their depth, so this is answered without looking
  // whether the owner exists.
  if (path.size() < 2) return is_a_folder(path);
  auto repos = this->repos(stop);
  if (!repos) return std::unexpected(repos.error());
  auto repo = find(**repos, path[0], path[1]);
  if (!repo) return not_found(path);
  auto tree = this->tree(*repo, stop);
  if (!tree) return live_failure(tree.error());
  const Names rest = rest_of(path);
  // For the repository itself `rest` is empty, which entry reports as a folder. For a file, the
  // size it brings lets file_text refuse a too large one before the download.
  auto kind = entry(*repo, **tree, rest, stop);
  if (!kind) return live_failure(kind.error());
  if (kind->of == Kind::Of::Folder) return is_a_folder(path);
  if (kind->of == Kind::Of::Nothing) return not_found(path);
  auto github = session(std::move(stop));
  if (!github) return std::unexpected(github.error());
  auto text = file_text(*github, repo->owner, repo->name, rest, kind->size, repo->default_branch);
  if (!text) {
    // The path can vanish between the lookup and the download, above all when the tree came from
    // the cache.
    if (text.error().is<error::Missing>()) return not_found(path);
    return live_failure(text.error());
  }
  LiveDoc doc;
  // GitHub's size is preferred over the length of the text. This has to come before the next line,
  // which moves the text away.
  doc.size = kind->size.value_or(text->size());
  doc.text = std::move(*text);
  doc.media_type = "text/plain";
  doc.link = fmt::format("{}/{}/{}/blob/{}/{}", web(github->base), repo->owner, repo->name, repo->default_branch,
                         core::live::joined(rest));
  return doc;
}

core::Result<core::live::LiveFound> CodeInner::search(const LiveQuery& query, std::stop_token stop) const {
  // Held back, there may well be hits: the answer says it may be incomplete.
  const core::live::LiveFound unknown{{}, true};
  // Asked before anything is sent, so a search that is held back costs no request.
  if (!may_search()) return unknown;
  auto github = session(stop);
  if (!github) return std::unexpected(github.error());
  auto repos = this->repos(stop);
  static const std::vector<Repo> kNone;
  // A repository list that can't be read doesn't stop the search; the query text is then built
  // without known repositories.
  const std::vector<Repo>& known = repos ? **repos : kNone;
  const std::string text = search_text(query.terms, query.within, account_, known);
  // A limit of 0 is raised to 1, and a page is at most 100, the most GitHub gives: a limit of 250
  // asks for 100.
  const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
  const std::uint64_t page = std::min<std::uint64_t>(limit, 100);
  auto answer = github->get_json(github->base + "/search/code", {{"q", text}, {"per_page", std::to_string(page)}});
  // A refused search (a query GitHub can't run, its rate limit, a server error) is told, not
  // taken for no hits.
  if (!answer) return live_failure(answer.error());
  struct Item {
    std::string owner;
    std::string name;
    Names rest;
    Names path;
  };
  // An answer without its list of items is not "no hits".
  const auto items = answer->is_object() ? answer->find("items") : answer->end();
  if (!answer->is_object() || items == answer->end() || !items->is_array())
    return live_failure(pemrik_sync::answer::unreadable("GitHub"));
  std::vector<Item> kept;
  for (const auto& item : *items) {
    // Counts the hits kept, so items dropped below don't use up the limit.
    if (kept.size() >= limit) break;
    const auto full = pemrik_sync::github::text(item, "/repository/full_name");
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) continue;
    // The full name is split at its first slash into owner and repository; items without one can't
    // be placed and are skipped.
    const auto slash = full.find('/');
    if (full.empty() || slash == std::string::npos) continue;
    Item found{full.substr(0, slash), full.substr(slash + 1), {}, {}};
    const std::string file = item["path"].get<std::string>();
    std::size_t start = 0;
    // Splits the file's path at its slashes: "src/a.cpp" gives "src" and "a.cpp". The last piece
    // has no slash after it, so it is added before the loop ends.
    while (true) {
      const auto next = file.find('/', start);
      found.rest.push_back(file.substr(start, next == std::string::npos ? std::string::npos : next - start));
      if (next == std::string::npos) break;
      start = next + 1;
    }
    found.path = {found.owner, found.name};
    found.path.insert(found.path.end(), found.rest.begin(), found.rest.end());
    // Keeps the hits beneath the folder searched, whatever the query text made GitHub return.
    // Within owner o, repository r and "src", o/r/src/a.cpp stays and o/r/docs/b.md goes.
    if (found.path.size() < query.within.size() ||
        !std::ranges::equal(query.within, found.path | std::views::take(query.within.size())))
      continue;
    kept.push_back(std::move(found));
  }
  core::live::LiveFound found;
  std::vector<LiveHit>& hits = found.hits;
  // Held by the downloads themselves: one still running when this returns keeps its client.
  auto client = std::make_shared<const GitHubClient>(std::move(*github));
  in_order<Item, LiveHit>(
      std::move(kept), 4,
      [client](const Item& item) {
        // Neither size nor branch is passed: GitHub serves the default branch without a ref. If
        // the text can't be fetched the hit stays, with its path and no text.
        auto text = file_text(*client, item.owner, item.name, item.rest, std::nullopt, std::nullopt);
        return LiveHit{item.path, text ? std::optional<std::string>(std::move(*text)) : std::nullopt};
      },
      [&hits](LiveHit&& hit) {
        hits.push_back(std::move(hit));
        return true;
      });
  found.at_limit = hits.size() >= query.limit;
  return found;
}

// Reads the same branch as the tree does. The answer is an array for a folder and an object for a
// file, which callers have to tell apart.
Result<nlohmann::json> contents(const GitHubClient& client, const Repo& repo, const Names& rest) {
  auto url = api_url(client.base, segments(repo, "contents", rest));
  if (!url) return fail(url.error());
  return client.get_json(*url, {{"ref", repo.default_branch}});
}

Result<std::string> file_text(const GitHubClient& client, const std::string& owner, const std::string& name,
                              const Names& rest, std::optional<std::uint64_t> size, std::optional<std::string> branch) {
  // A known size over the limit is refused before anything is downloaded; an unknown one goes on
  // to the request.
  if (size && *size > kLargestDownload) return too_large(*size);
  // segments reads just the owner and the name, so the other members of this Repo are fillers.
  auto url = api_url(client.base, segments(Repo{owner, name, {}, false}, "contents", rest));
  if (!url) return fail(url.error());
  pemrik_sync::github::Query query;
  if (branch) query.emplace_back("ref", *branch);
  auto fetched = client.fetch(*url, query, pemrik_sync::github::kRaw);
  if (!fetched) return fail(fetched.error());
  // A fetch that succeeds without a body gives empty text, not an error.
  if (!*fetched) return std::string();
  return text_of((*fetched)->bytes);
}

std::string Code::name() const { return fmt::format("github code {}", inner_->account()); }

core::Result<std::vector<LiveEntry>> Code::list(const Names& folder) const {
  // The shared pointer and the arguments are captured by value, here and in the calls below, so
  // the work doesn't depend on this object or the caller's arguments staying alive.
  return block_on(kService, [inner = inner_, folder](std::stop_token stop) { return inner->list(folder, stop); });
}

core::Result<LiveDoc> Code::read(const Names& path) const {
  return block_on(kService, [inner = inner_, path](std::stop_token stop) { return inner->read(path, stop); });
}

core::Result<LiveEntry> Code::stat(const Names& path) const {
  return block_on(kService, [inner = inner_, path](std::stop_token stop) { return inner->stat(path, stop); });
}

// Gives the hits alone. A caller that must know whether the result may be incomplete needs
// search_found, which keeps that flag.
core::Result<std::vector<LiveHit>> Code::search(const LiveQuery& query) const {
  auto found = search_found(query);
  if (!found) return std::unexpected(found.error());
  return std::move(found->hits);
}

core::Result<core::live::LiveFound> Code::search_found(const LiveQuery& query) const {
  return block_on(kService, [inner = inner_, query](std::stop_token stop) { return inner->search(query, stop); });
}

// Gives one mount at vault, "github", account, "code", or none when the connection doesn't have
// the "code" service.
std::vector<core::live::Mount> mounts(const LiveProvider& provider, const core::config::Connection& connection) {
  if (std::ranges::find(connection.services, "code") == connection.services.end()) return {};
  auto at = core::vpath::join(core::VPath(), connection.vault);
  // Each step runs just when the one before worked, so a name that can't be part of a path leads
  // to no mount rather than an error.
  if (at) at = core::vpath::join(*at, "github");
  if (at) at = core::vpath::join(*at, core::naming::sanitize(connection.account, 150));
  if (at) at = core::vpath::join(*at, "code");
  if (!at) return {};
  // Takes the account as it is, not the sanitized folder name, because the stored token is looked
  // up by it.
  auto inner = std::make_shared<CodeInner>(provider.endpoints(), connection.account, provider.secrets());
  return {core::live::Mount{std::move(*at), std::make_shared<Code>(std::move(inner))}};
}

}  // namespace pemrik_sync::live::github
