/*
 * Fetches the text of Drive items and turns search results into paths of the tree. Both read and
 * search open a session, find items through DriveInner and end in text_of, which picks export,
 * download or a one-line description. A search also needs path_of, because Drive answers with ids
 * and parents while callers work with listed names. Folders and listings learned on the way stay
 * in the shared DriveInner.
 */
#include "pemrik_sync/live/google/drive_read.hpp"

#include "pemrik_sync/gdrive/kinds.hpp"
#include "pemrik_sync/live/runtime.hpp"

#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <set>

namespace pemrik_sync::live::google {

namespace {

namespace core = pemrik_core;
namespace extract = pemrik_core::extract;
using core::live::LiveDoc;
using core::live::LiveFound;
using core::live::LiveHit;
using core::live::LiveQuery;
using nlohmann::json;

constexpr std::string_view kDocument = "application/vnd.google-apps.document";
constexpr std::string_view kPresentation = "application/vnd.google-apps.presentation";
constexpr std::string_view kSpreadsheet = "application/vnd.google-apps.spreadsheet";
constexpr std::string_view kDrawing = "application/vnd.google-apps.drawing";

// Only a network error carries the flag; other failures count as not too large and are passed on.
bool too_large(const Error& failure) {
  const auto* network = failure.get_if<error::Network>();
  return network != nullptr && network->too_large;
}

// The id must pass id_segment before it becomes part of the address; if it doesn't, the error
// comes back with no request made.
Result<std::string> file_address(const Google& client, const Item& item, std::string_view tail = "") {
  auto id = pemrik_sync::google::id_segment(item.id, "the Drive item");
  if (!id) return fail(id.error());
  return fmt::format("{}/files/{}{}", gdrive::api_base(client), *id, tail);
}

Result<std::string> exported(const Google& client, const Item& item, std::string_view type, Fetch fetch) {
  auto address = file_address(client, item, "/export");
  if (!address) return fail(address.error());
  // Unlike downloaded, an export over its limit is an ordinary failure even for a read; it is
  // never turned into a description.
  return client.get_bytes(*address, {{"mimeType", std::string(type)}},
                          fetch == Fetch::Hit ? kLargestHit : pemrik_sync::google::kDefaultBodyLimit);
}

// The stored file's bytes, at most `limit` of them when read and at most a hit's when searched.
// Past the limit a read is described (none here); a hit fails.
Result<std::optional<std::string>> downloaded(const Google& client, const Item& item, std::uint64_t limit,
                                              Fetch fetch) {
  auto address = file_address(client, item);
  if (!address) return fail(address.error());
  auto bytes = client.get_bytes(*address, {{"alt", "media"}}, fetch == Fetch::Hit ? kLargestHit : limit);
  if (!bytes) {
    // The empty optional inside a successful result tells text_of to give the description. A hit
    // takes the failure below instead, and search then keeps it without text.
    if (fetch == Fetch::Read && too_large(bytes.error())) return std::optional<std::string>();
    return fail(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

// Matches the virtual folder at the top only; a folder with the same name deeper in the tree is an
// ordinary one.
bool is_shared(const Names& folder) { return folder.size() == 1 && folder[0] == kShared; }

// Only the first parent counts, so a file that lists several gets one path.
std::optional<std::string> first_parent(const json& file) {
  if (!file.is_object()) return std::nullopt;
  const auto parents = file.find("parents");
  if (parents == file.end() || !parents->is_array() || parents->empty() || !(*parents)[0].is_string())
    return std::nullopt;
  return (*parents)[0].get<std::string>();
}

}  // namespace

Result<ItemText> text_of(const Google& client, const Item& item, std::string_view name, Fetch fetch) {
  const ItemText described{describe(item.mime, item.size), "text/plain"};
  // Google's own types are told by MIME type before the name is looked at, since they are exported
  // and have no stored bytes to download.
  if (item.mime == kDocument || item.mime == kPresentation || item.mime == kSpreadsheet) {
    const bool sheet = item.mime == kSpreadsheet;
    auto body = exported(client, item, sheet ? "text/csv" : "text/plain", fetch);
    if (!body) return fail(body.error());
    return ItemText{core::unicode::valid_utf8(*body), sheet ? "text/csv" : "text/plain"};
  }
  if (item.mime == kDrawing) {
    auto body = exported(client, item, "application/pdf", fetch);
    if (!body) return fail(body.error());
    auto text = extract::extract(*body, extract::FileKind::Pdf);
    // A drawing whose PDF yields no text gives empty text, not an error, so the read still
    // succeeds.
    return ItemText{text ? std::move(*text) : std::string(), "text/plain"};
  }
  const auto kind = extract::classify_name(name);
  if (kind == extract::FileKind::PlainText) {
    // A size known to be over the limit saves the download: 10,485,760 bytes are still fetched,
    // 10,485,761 are described. An item without a size goes on and is stopped by the download's
    // own limit.
    if (item.size && *item.size > kLargestText) return described;
    auto body = downloaded(client, item, kLargestText, fetch);
    if (!body) return fail(body.error());
    if (!*body) return described;
    return ItemText{core::unicode::valid_utf8(**body), "text/plain"};
  }
  if (extract::is_document(kind)) {
    // This limit is above a hit's. A 20 MB document passes here, and a read downloads it, but as a
    // search hit its download stops at kLargestHit and fails.
    if (item.size && *item.size > kLargestDocument) return described;
    auto body = downloaded(client, item, kLargestDocument, fetch);
    if (!body) return fail(body.error());
    if (!*body) return described;
    auto text = extract::extract(**body, kind);
    // Bytes that arrived but couldn't be extracted still give a successful read, with the
    // extractor's sentence as the text.
    if (!text) return ItemText{fmt::format("({} \u2014 open it in Drive)", text.error().sentence), "text/plain"};
    return ItemText{std::move(*text), "text/plain"};
  }
  return described;
}

core::Result<LiveDoc> read(const DriveInner& drive, const Names& path, std::stop_token stop) {
  auto client = drive.session(std::move(stop));
  if (!client) return std::unexpected(client.error());
  // The top and "Shared with me" are folders, not items Drive could name.
  if (path.empty() || is_shared(path)) return core::fail(core::error::IsAFolder{core::live::joined(path)});
  auto item = drive.item(*client, path);
  if (!item) return std::unexpected(item.error());
  if (item->is_folder()) return core::fail(core::error::IsAFolder{core::live::joined(path)});
  auto text = text_of(*client, *item, path.back(), Fetch::Read);
  if (!text) {
    // The failure is restated with the tree path the caller used, as the item may have gone from
    // Drive since its folder was listed.
    if (text.error().is<error::NotFound>()) return core::fail(core::error::NotFound{core::live::joined(path)});
    return core::fail(live_error(text.error()));
  }
  LiveDoc doc;
  // Must come before the text is moved out below, because an item without a size from Drive, such
  // as an export, may take the length of its text.
  doc.size = item->size.value_or(text->text.size());
  doc.text = std::move(text->text);
  doc.modified = item->modified;
  doc.media_type = std::move(text->media_type);
  doc.link = item->link;
  return doc;
}

// Works in three steps: learn the missing ancestors from Drive, walk the known folders upwards to
// collect their ids, then go back down and find each id in its parent's listing. The names must
// come from listings because those number duplicates and make names safe; a folder's raw name
// might not lead back to it.
std::optional<Names> path_of(const DriveInner& drive, const Google& client, const json& file) {
  const std::optional<std::string> parent = first_parent(file);
  std::optional<std::string> root;
  if (auto id = drive.root_id(client)) root = *id;

  // Learn the ancestors Drive hasn't shown yet.
  std::optional<std::string> at = parent;
  // Known folders use up steps too, so the limit holds for the whole climb and also ends a loop of
  // parents.
  for (std::size_t step = 0; step < kMostAncestors && at && at != root; ++step) {
    if (auto known = drive.folder(*at)) {
      at = known->parent;
      continue;
    }
    auto id = pemrik_sync::google::id_segment(*at, "the Drive folder");
    if (!id) break;
    auto answer = client.get_json(fmt::format("{}/files/{}", gdrive::api_base(client), *id),
                                  {{"fields", "id,name,parents"}});
    // A folder Drive won't show ends the climb without failing; the walk below uses what was
    // learned so far.
    if (!answer) break;
    gdrive::FolderInfo info;
    if (answer->is_object() && answer->contains("name") && (*answer)["name"].is_string()) info.name = (*answer)["name"];
    if (const json::json_pointer first("/parents/0"); answer->is_object() && answer->contains(first) &&
                                                      answer->at(first).is_string())
      info.parent = answer->at(first).get<std::string>();
    drive.learn_folder(*at, info);
    at = info.parent;
  }

  // The chain of folders from the parent up.
  struct Chain {
    std::vector<std::string> ids;
    bool rooted = false;
    bool too_deep = false;
  };
  const Chain chain = drive.with_folders([&](const std::map<std::string, gdrive::FolderInfo>& folders) {
    Chain out;
    std::optional<std::string> id = parent;
    while (true) {
      // The root itself is not added to ids, since the tree's top is the empty path.
      if (id && id == root) {
        out.rooted = true;
        break;
      }
      if (!id) break;
      const auto found = folders.find(*id);
      // An unknown folder ends the chain unrooted. For a shared file whose parent can't be seen,
      // ids stays empty and the path becomes "Shared with me" and the file's name.
      if (found == folders.end()) break;
      // Gives up once 64 folders are collected and yet another is known above them, which also
      // ends a cycle such as A in B in A.
      if (out.ids.size() >= kMostAncestors) {
        out.too_deep = true;
        break;
      }
      out.ids.push_back(*id);
      id = found->second.parent;
    }
    return out;
  });
  if (chain.too_deep) return std::nullopt;

  Names path;
  if (!chain.rooted) path.emplace_back(kShared);
  // Collected from the file upwards but named from the top down, since each listing needs the path
  // built so far.
  std::vector<std::string> ids(chain.ids.rbegin(), chain.ids.rend());
  ids.push_back(item_of(file).id);
  for (const auto& id : ids) {
    // The listing also fills the items that kept reads below, so it has to come first. A recent
    // one is reused, so hits in the same folder needn't list it again.
    auto names = drive.listing(client, path, false);
    if (!names) return std::nullopt;
    std::optional<std::string> listed;
    for (const auto& name : *names) {
      if (auto kept = drive.kept(path, name); kept && kept->id == id) {
        listed = name;
        break;
      }
    }
    if (!listed) return std::nullopt;
    path.push_back(std::move(*listed));
  }
  return path;
}

core::Result<LiveFound> search(const DriveInner& drive, const LiveQuery& query, std::stop_token stop) {
  auto session = drive.session(std::move(stop));
  if (!session) return std::unexpected(session.error());
  const Google& client = *session;
  const std::string q = search_query(query.terms);
  const std::uint64_t n = std::max<std::uint64_t>(query.limit, 1);
  // Asks for twice the hits wanted, leaving room for those dropped below: a limit of 10 asks for
  // 20, a limit of 80 for 100.
  const std::size_t fetch = static_cast<std::size_t>(std::min<std::uint64_t>(2 * n, 100));

  auto whole = drive.files(client, q, fetch);
  if (!whole) return core::fail(live_error(whole.error()));
  json candidates = json::array();
  // "Shared with me" has no Drive id to put in a parents query, so it relies on the whole search
  // and the path check below.
  if (!query.within.empty() && !is_shared(query.within)) {
    auto folder = drive.item(client, query.within);
    if (!folder) return std::unexpected(folder.error());
    // Matches only the folder's direct children; deeper ones come from the whole search. These go
    // first among the candidates, so they are taken before the hits run out.
    auto direct = drive.files(client, fmt::format("{} and '{}' in parents", q, folder->id), fetch);
    if (!direct) return core::fail(live_error(direct.error()));
    for (auto& file : *direct) candidates.push_back(std::move(file));
  }
  for (auto& file : *whole) candidates.push_back(std::move(file));

  struct Kept {
    Names path;
    Item item;
  };
  std::vector<Kept> kept;
  std::set<std::string> taken;
  for (const auto& file : candidates) {
    if (kept.size() >= n) break;
    Item item = item_of(file);
    if (item.is_folder()) continue;
    // A file can be in both answers; the first one counts, and the second is skipped before
    // path_of does its work again.
    if (!taken.insert(item.id).second) continue;
    auto path = path_of(drive, client, file);
    if (!path) continue;
    // The length is compared first because std::equal would read past the end of a path shorter
    // than within.
    if (path->size() < query.within.size() || !std::equal(query.within.begin(), query.within.end(), path->begin()))
      continue;
    kept.push_back(Kept{std::move(*path), std::move(item)});
  }

  LiveFound found;
  // Held by the readings themselves, so one still running keeps its client.
  auto shared = std::make_shared<const Google>(client);
  in_order<Kept, LiveHit>(
      std::move(kept), kHitsAtOnce,
      [shared](const Kept& hit) {
        auto text = text_of(*shared, hit.item, hit.path.back(), Fetch::Hit);
        // A hit whose text couldn't be fetched stays in the result by its path, with no text.
        return LiveHit{hit.path, text ? std::optional<std::string>(std::move(text->text)) : std::nullopt};
      },
      [&found](LiveHit&& hit) {
        found.hits.push_back(std::move(hit));
        return true;
      });
  found.at_limit = found.hits.size() >= query.limit;
  return found;
}

}  // namespace pemrik_sync::live::google
