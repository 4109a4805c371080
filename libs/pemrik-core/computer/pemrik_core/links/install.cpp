#include "pemrik_core/links/install.hpp"

#include "pemrik_core/computer/listed.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/links/mounts.hpp"
#include "pemrik_core/live/mounts.hpp"

namespace pemrik_core::links {

void install() {
  drive::set_link_rules({
      [](const Drive& drive, const config::Config& settings, const config::Link& link) {
        return checked(drive, settings, link);
      },
      [](const config::Config& settings, std::string_view vault, std::string_view name, bool browser) {
        return position(settings, vault, name, browser);
      },
  });
  live::set_link_mounts([](const Drive& drive, const config::Config& settings) { return mounts(drive, settings); });
  computer::install_index();
}

}  // namespace pemrik_core::links
