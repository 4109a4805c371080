// Moving a connected account's data to another vault and disconnecting it with or without
// its data, for the move and disconnect commands (which hold `work`). A move checks every
// folder before it changes anything, pauses the account while it works and puts folders,
// settings and sync records back when a folder can't be moved; a disconnect that deletes
// the data moves the account's folders to the Trash and marks them removed.
#pragma once

#include "pemrik_core/drive.hpp"

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_desktop {

// Nothing on success, else the sentence for the user.
std::expected<void, std::string> move_connection_data(const pemrik_core::Drive& drive,
                                                      const pemrik_secrets::SecretStore& secrets,
                                                      const pemrik_sync::Endpoints& endpoints, std::string_view key,
                                                      std::string_view vault);

std::expected<void, std::string> disconnect_connection_data(const pemrik_core::Drive& drive,
                                                            const pemrik_secrets::SecretStore& secrets,
                                                            const pemrik_sync::Endpoints& endpoints,
                                                            std::string_view key, bool delete_data);

}  // namespace pemrik_desktop
