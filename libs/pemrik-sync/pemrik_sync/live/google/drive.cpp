/*
 * Hands the live source's operations to block_on, giving it the service name and a lambda that
 * passes the stop token on to the shared DriveInner or to the free functions read and search.
 * GoogleDrive holds nothing but the pointer to that state, so what one operation learns about the
 * tree is there for the next.
 */
#include "pemrik_sync/live/google/drive.hpp"

#include "pemrik_sync/live/google/account.hpp"
#include "pemrik_sync/live/google/drive_read.hpp"
#include "pemrik_sync/live/runtime.hpp"

#include <fmt/format.h>

namespace pemrik_sync::live::google {

namespace {

namespace core = pemrik_core;
using core::live::LiveDoc;
using core::live::LiveEntry;
using core::live::LiveFound;
using core::live::LiveHit;
using core::live::LiveQuery;

constexpr std::string_view kService = "Google Drive";

}  // namespace

std::string GoogleDrive::name() const { return fmt::format("drive {}", inner_->account()); }

core::Result<std::vector<LiveEntry>> GoogleDrive::list(const Names& folder) const {
  // The lambda owns copies of the pointer and the path, so it needs neither this object nor the
  // caller's argument to stay alive.
  return block_on(kService, [inner = inner_, folder](std::stop_token stop) { return inner->list(folder, stop); });
}

core::Result<LiveDoc> GoogleDrive::read(const Names& path) const {
  return block_on(kService,
                  [inner = inner_, path](std::stop_token stop) { return google::read(*inner, path, stop); });
}

core::Result<LiveEntry> GoogleDrive::stat(const Names& path) const {
  return block_on(kService, [inner = inner_, path](std::stop_token stop) { return inner->stat(path, stop); });
}

core::Result<std::vector<LiveHit>> GoogleDrive::search(const LiveQuery& query) const {
  auto found = search_found(query);
  if (!found) return std::unexpected(found.error());
  // at_limit is dropped here; a caller that must know whether the hits reached the limit uses
  // search_found.
  return std::move(found->hits);
}

core::Result<LiveFound> GoogleDrive::search_found(const LiveQuery& query) const {
  return block_on(kService,
                  [inner = inner_, query](std::stop_token stop) { return google::search(*inner, query, stop); });
}

std::shared_ptr<const core::live::LiveSource> drive_source(std::shared_ptr<const Account> account) {
  return std::make_shared<GoogleDrive>(std::make_shared<DriveInner>(std::move(account)));
}

}  // namespace pemrik_sync::live::google
