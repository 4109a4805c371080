// Gmail is not mounted yet. Its source (make_gmail) renders messages with the mail filer's
// view, and the desktop's MCP mode, which mounts every live source, may hold no importer
// code; the mount waits until that view is reachable from there.
#include "pemrik_sync/live/google/account.hpp"

namespace pemrik_sync::live::google {

std::shared_ptr<const pemrik_core::live::LiveSource> gmail_source(const pemrik_core::Drive&, std::string,
                                                                  std::shared_ptr<const Account>) {
  return nullptr;
}

}  // namespace pemrik_sync::live::google
