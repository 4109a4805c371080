// The Gmail source isn't built into this program yet: its part is not mounted.
#include "pemrik_sync/live/google/account.hpp"

namespace pemrik_sync::live::google {

std::shared_ptr<const pemrik_core::live::LiveSource> gmail_source(const pemrik_core::Drive&, std::string,
                                                                  std::shared_ptr<const Account>) {
  return nullptr;
}

}  // namespace pemrik_sync::live::google
