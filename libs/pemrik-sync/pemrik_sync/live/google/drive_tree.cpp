/*
 * Keeps the Drive folder tree as it is discovered, mapping listed names to Drive items and folder
 * ids to their parents. A listing asks Drive for a folder's children, gives them distinct names
 * and stores them; item resolves a path by way of its parent's listing, which may in turn resolve
 * that parent, up to the top or "Shared with me". The root id, items, folders and listings are
 * each guarded by a lock, and none of these is held while a request runs.
 */
#include "pemrik_sync/live/google/drive_tree.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/gdrive/kinds.hpp"
#include "pemrik_sync/google/pages.hpp"
#include "pemrik_sync/live/runtime.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace pemrik_sync::live::google {

namespace {

namespace core = pemrik_core;
using core::live::LiveEntry;
using nlohmann::json;

std::unexpected<core::Error> not_found(const Names& path) {
  return core::fail(core::error::NotFound{core::live::joined(path)});
}

// A listing made later than now counts as young, so a clock set back doesn't expire it. Part
// seconds are dropped before the comparison.
bool young(Clock::time_point made, Clock::time_point now) {
  return now < made || std::chrono::duration_cast<std::chrono::seconds>(now - made) < kListingFresh;
}

Names plus(const Names& folder, const std::string& name) {
  Names out = folder;
  out.push_back(name);
  return out;
}

LiveEntry folder_entry(std::string name, std::optional<std::string> modified = std::nullopt) {
  LiveEntry entry;
  entry.name = std::move(name);
  entry.modified = std::move(modified);
  return entry;
}

bool is_shared(const Names& folder) { return folder.size() == 1 && folder[0] == kShared; }

}  // namespace

// Each step mixes in the seed so far, so the order of the names matters as well as the names
// themselves.
std::size_t NamesHash::operator()(const Names& names) const noexcept {
  std::size_t seed = names.size();
  for (const auto& name : names) seed ^= std::hash<std::string>{}(name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

DriveInner::DriveInner(std::shared_ptr<const Account> account) : account_(std::move(account)) {}

Result<std::string> DriveInner::root_id(const Google& client) const {
  {
    // The lock is let go before the request, so two threads may both ask; each then stores the
    // answer it got.
    std::lock_guard hold(root_lock_);
    if (root_folder_id_) return *root_folder_id_;
  }
  auto answer = client.get_json(gdrive::api_base(client) + "/files/root", {{"fields", "id"}});
  // A failure isn't remembered, so the next call asks again.
  if (!answer) return fail(answer.error());
  // Drive takes the word root as an alias for the root folder's id, so it serves when the answer
  // has no usable id.
  std::string id = "root";
  if (answer->is_object() && answer->contains("id") && (*answer)["id"].is_string()) id = (*answer)["id"];
  std::lock_guard hold(root_lock_);
  root_folder_id_ = id;
  return id;
}

Result<json> DriveInner::files(const Google& client, std::string_view query, std::size_t limit) const {
  // A limit of 5000 asks for pages of 1000 and follows the tokens; a limit of 20 asks for one page
  // of 20.
  const std::string page_size = std::to_string(std::clamp<std::size_t>(limit, 1, 1000));
  const std::string fields = fmt::format("nextPageToken,files({})", kFileFields);
  json out = json::array();
  std::optional<std::string> token;
  std::set<std::string> tokens;
  while (true) {
    pemrik_sync::google::Query pairs{
        {"q", std::string(query)}, {"fields", fields}, {"pageSize", page_size}, {"spaces", "drive"}};
    if (token) pairs.emplace_back("pageToken", *token);
    auto answer = client.get_json(gdrive::api_base(client) + "/files", pairs);
    // A failure on a later page fails the whole call; the files gathered before it are not
    // returned.
    if (!answer) return fail(answer.error());
    if (!pemrik_sync::google::is_page(*answer, "files")) return fail(pemrik_sync::answer::unreadable("Google"));
    if (const auto files = answer->find("files"); files != answer->end()) {
      for (auto& file : *files) out.push_back(std::move(file));
    }
    // Checked before the next token, so no further page is asked for once there are enough files,
    // and the surplus is cut off.
    if (out.size() >= limit) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(limit), out.end());
      return out;
    }
    const auto next = answer->is_object() ? answer->find("nextPageToken") : answer->end();
    if (next == answer->end() || !next->is_string()) return out;
    // A token met before would lead round the same pages for ever.
    if (!tokens.insert(next->get<std::string>()).second) return fail(pemrik_sync::google::paging_loop());
    token = next->get<std::string>();
  }
}

// With fresh set, this folder is asked of Drive again, but the folders above it may still come
// from recent listings. The names returned are the keys under which items are kept.
core::Result<std::vector<std::string>> DriveInner::listing(const Google& client, const Names& folder,
                                                           bool fresh) const {
  if (!fresh) {
    std::lock_guard hold(listings_lock_);
    if (auto found = listings_.find(folder); found != listings_.end() && young(found->second.first, now()))
      return found->second.second;
  }
  std::string query;
  if (folder.empty()) {
    auto root = root_id(client);
    if (!root) return core::fail(live_error(root.error()));
    query = fmt::format("'{}' in parents and trashed = false", *root);
  } else if (is_shared(folder)) {
    query = "sharedWithMe = true and trashed = false";
  } else {
    // item lists the parent folder, which may come back here for the folder above it. Each round
    // shortens the path by one name, so it ends.
    auto at = item(client, folder);
    if (!at) return std::unexpected(at.error());
    if (!at->is_folder()) return core::fail(core::error::NotAFolder{core::live::joined(folder)});
    query = fmt::format("'{}' in parents and trashed = false", at->id);
  }
  auto found = files(client, query, kMostChildren);
  if (!found) {
    if (found.error().is<error::NotFound>()) return not_found(folder);
    return core::fail(live_error(found.error()));
  }
  // The id recorded as the parent of subfolders found here. It stays none under "Shared with me",
  // so path_of sees such a folder as not reaching the root.
  std::optional<std::string> parent;
  if (folder.empty()) {
    if (auto root = root_id(client)) parent = *root;
  } else if (!is_shared(folder)) {
    if (auto at = kept(Names(folder.begin(), folder.end() - 1), folder.back())) parent = at->id;
  }

  struct Named {
    std::string base;
    std::string lowered;
    std::optional<std::string> id;
    // Points into found, which must stay unchanged until the items have been built from it.
    const json* file;
  };
  std::vector<Named> named;
  for (const auto& file : *found) {
    auto base = drive_name(file);
    // Items without a name to show, such as Google types that can't be fetched, are left out of
    // the tree.
    if (!base) continue;
    std::optional<std::string> id;
    if (file.contains("id") && file["id"].is_string()) id = file["id"].get<std::string>();
    std::string lowered = core::unicode::lower(*base);
    named.push_back(Named{std::move(*base), std::move(lowered), std::move(id), &file});
  }
  // Makes the numbering independent of the order Drive answers in. Of two files named Notes with
  // ids a1 and b2, a1 keeps the plain name and b2 gets the numbered one.
  std::ranges::stable_sort(named, [](const Named& a, const Named& b) {
    if (a.lowered != b.lowered) return a.lowered < b.lowered;
    return a.id < b.id;  // no id sorts first
  });

  std::vector<std::string> names;
  {
    // Items and folders are stored under both locks together, and before the listing is published
    // below, so whoever finds the listing also finds its items.
    std::scoped_lock hold(items_lock_, folders_lock_);
    std::unordered_set<std::string> taken;
    for (const auto& one : named) {
      std::string listed = one.base;
      // Numbers are put on the base name, not on the last try, so they don't pile up. Names are
      // compared folded because item looks them up that way; two that fold alike would make one
      // unreachable.
      for (std::uint64_t n = 2; taken.contains(core::vpath::fold(listed)); ++n) listed = numbered_file(one.base, n);
      taken.insert(core::vpath::fold(listed));
      Item it = item_of(*one.file);
      if (it.is_folder()) {
        const auto name = one.file->find("name");
        folders_[it.id] = gdrive::FolderInfo{
            name != one.file->end() && name->is_string() ? name->get<std::string>() : std::string(), parent};
      }
      // Adds or overwrites but doesn't remove names that have left the folder, so take names from
      // a listing before looking items up.
      items_[plus(folder, listed)] = std::move(it);
      names.push_back(std::move(listed));
    }
  }
  std::lock_guard hold(listings_lock_);
  listings_[folder] = {now(), names};
  return names;
}

// "Shared with me" isn't among the names of the top listing, so callers deal with that path before
// coming here.
core::Result<Item> DriveInner::item(const Google& client, const Names& path) const {
  if (path.empty()) return core::fail(core::error::IsAFolder{""});
  const Names parent(path.begin(), path.end() - 1);
  auto names = listing(client, parent, false);
  if (!names) return std::unexpected(names.error());
  const std::string wanted = core::vpath::fold(path.back());
  const auto match = std::ranges::find_if(*names, [&](const std::string& n) { return core::vpath::fold(n) == wanted; });
  if (match == names->end()) return not_found(path);
  // Looks the item up by its listed spelling, since the path asked for may match only after
  // folding.
  auto found = kept(parent, *match);
  if (!found) return not_found(path);
  return std::move(*found);
}

// Gives a copy made under the lock, so the caller can use it while another listing overwrites the
// entry.
std::optional<Item> DriveInner::kept(const Names& folder, const std::string& name) const {
  std::lock_guard hold(items_lock_);
  const auto found = items_.find(plus(folder, name));
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::optional<gdrive::FolderInfo> DriveInner::folder(const std::string& id) const {
  std::lock_guard hold(folders_lock_);
  const auto found = folders_.find(id);
  if (found == folders_.end()) return std::nullopt;
  return found->second;
}

void DriveInner::learn_folder(const std::string& id, gdrive::FolderInfo info) const {
  std::lock_guard hold(folders_lock_);
  folders_[id] = std::move(info);
}

core::Result<std::vector<LiveEntry>> DriveInner::list(const Names& folder, std::stop_token stop) const {
  auto client = session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  // Asks Drive anew, where item and stat accept a recent listing.
  auto names = listing(*client, folder, true);
  if (!names) return std::unexpected(names.error());
  std::vector<LiveEntry> out;
  {
    std::lock_guard hold(items_lock_);
    for (const auto& name : *names) {
      const auto found = items_.find(plus(folder, name));
      if (found == items_.end()) continue;
      const Item& it = found->second;
      if (it.is_folder()) out.push_back(folder_entry(name, it.modified));
      else out.push_back(LiveEntry::file(name, it.size, it.modified));
    }
  }
  // Added to the answer only, not to the stored listing, and only at the top.
  if (folder.empty()) out.push_back(folder_entry(std::string(kShared)));
  return out;
}

core::Result<LiveEntry> DriveInner::stat(const Names& path, std::stop_token stop) const {
  // The top and "Shared with me" are answered before a session is opened, so they need no
  // connection.
  if (path.empty()) return folder_entry("");
  if (is_shared(path)) return folder_entry(std::string(kShared));
  auto client = session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  auto found = item(*client, path);
  if (!found) return std::unexpected(found.error());
  LiveEntry entry;
  // The name is given back as the caller spelled it, which may differ from the listed one.
  entry.name = path.back();
  entry.is_file = !found->is_folder();
  entry.size = found->size;
  entry.modified = found->modified;
  return entry;
}

}  // namespace pemrik_sync::live::google
