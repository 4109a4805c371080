// The live Google Drive folder of one Google connection, "/{vault}/drive/{account}": the
// source the drive tools and the MCP server reach, each operation run as one live operation
// on the calling thread over the shared Drive state. The Google mounts of a connection make
// one when its Drive is read live.
#pragma once

#include "pemrik_sync/live/google/drive_tree.hpp"

#include "pemrik_core/live/source.hpp"

#include <memory>
#include <string>

namespace pemrik_sync::live::google {

class GoogleDrive final : public pemrik_core::live::LiveSource {
public:
  explicit GoogleDrive(std::shared_ptr<DriveInner> inner) : inner_(std::move(inner)) {}

  std::string name() const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(const Names& folder) const override;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const Names& path) const override;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const Names& path) const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveHit>> search(
      const pemrik_core::live::LiveQuery& query) const override;
  pemrik_core::Result<pemrik_core::live::LiveFound> search_found(
      const pemrik_core::live::LiveQuery& query) const override;

  const std::shared_ptr<DriveInner>& inner() const { return inner_; }

private:
  std::shared_ptr<DriveInner> inner_;
};

}  // namespace pemrik_sync::live::google
