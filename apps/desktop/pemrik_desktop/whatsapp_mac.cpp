/*
 * Wraps the core's WhatsApp reader in two lambdas and installs them as the sync engine's seam.
 * Each lambda turns a core failure into the engine's own error result.
 */
#include "pemrik_desktop/whatsapp_mac.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/whatsapp_mac.hpp"
#include "pemrik_core/ingest/whatsapp_mac_sync.hpp"
#include "pemrik_sync/services.hpp"

namespace pemrik_desktop {

void install_whatsapp_mac() {
  namespace whatsapp_mac = pemrik_core::ingest::whatsapp_mac;
  pemrik_sync::services::WhatsApp seam;
  seam.look = [](const std::filesystem::path& folder) -> pemrik_sync::Result<bool> {
    auto found = whatsapp_mac::look(folder);
    if (!found) return pemrik_sync::fail(found.error());
    // A successful look may still come back empty; that is answered as false, not as a failure.
    return found->has_value();
  };
  seam.sync = [](const pemrik_core::Drive& drive, std::string_view vault, std::string_view account,
                 const std::vector<std::string>& parts, const std::filesystem::path& folder,
                 const std::function<void(std::uint64_t, std::uint64_t)>& counter)
      -> pemrik_sync::Result<pemrik_core::filing::Report> {
    auto synced = whatsapp_mac::sync(drive, vault, account, parts, folder, counter);
    if (!synced) return pemrik_sync::fail(synced.error());
    // The engine gets the report alone out of the sync's result.
    return std::move(synced->report);
  };
  pemrik_sync::services::install(std::move(seam));
}

}  // namespace pemrik_desktop
