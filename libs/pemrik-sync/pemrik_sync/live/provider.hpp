// The one mount provider of the program: it turns a drive's linked folders and its connected
// accounts into the live folders the drive tools and the MCP server read. The desktop makes
// it at start, in both of its modes, over its secret store and the service addresses.
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/live/mounts.hpp"

#include <memory>
#include <vector>

namespace pemrik_sync::live {

class LiveProvider final : public pemrik_core::live::MountProvider {
public:
  LiveProvider(std::shared_ptr<const pemrik_secrets::SecretStore> secrets, Endpoints endpoints);

  // The links' mounts first, in the settings' order, then each connection's in its stored
  // order. Settings that can't be read give none at all; no request is made.
  std::vector<pemrik_core::live::Mount> mounts(const pemrik_core::Drive& drive) const override;

  const std::shared_ptr<const pemrik_secrets::SecretStore>& secrets() const { return secrets_; }
  const Endpoints& endpoints() const { return endpoints_; }

private:
  std::shared_ptr<const pemrik_secrets::SecretStore> secrets_;
  Endpoints endpoints_;
};

}  // namespace pemrik_sync::live
