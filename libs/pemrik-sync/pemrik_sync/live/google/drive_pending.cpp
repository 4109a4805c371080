// The Google Drive source isn't built into this program yet: its part is not mounted.
#include "pemrik_sync/live/google/account.hpp"

namespace pemrik_sync::live::google {

std::shared_ptr<const pemrik_core::live::LiveSource> drive_source(std::shared_ptr<const Account>) { return nullptr; }

}  // namespace pemrik_sync::live::google
