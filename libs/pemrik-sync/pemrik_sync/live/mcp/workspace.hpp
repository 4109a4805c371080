// What a workspace read live through its hosted MCP server shares (Notion's, Slack's): the
// account and its MCP session, the live source's name "{service} {account}", answers kept
// by the live cache but never its lists (the servers can't list everything at once), and
// the explanation file at the top of its folder. Each service's source derives from it.
#pragma once

#include "pemrik_sync/live/mcp/calls.hpp"

#include "pemrik_core/live/source.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pemrik_sync::live::mcp {

// The explanation file's name, at the top of the workspace's folder.
inline constexpr std::string_view kAboutName = "About this folder.md";

class WorkspaceSource : public pemrik_core::live::LiveSource {
public:
  std::string name() const override;
  bool cacheable() const override { return true; }
  bool cache_lists() const override { return false; }

protected:
  // `service` is a literal ("notion", "slack").
  WorkspaceSource(std::string_view service, std::string account, std::shared_ptr<Mcp> mcp)
      : service_(service), account_(std::move(account)), mcp_(std::move(mcp)) {}

  std::string_view service_;
  std::string account_;
  std::shared_ptr<Mcp> mcp_;
  mutable std::mutex lock_;  // held only to look up or change what the source remembers
};

}  // namespace pemrik_sync::live::mcp
