#include "pemrik_desktop/ask_access.hpp"

#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_desktop {

std::expected<pemrik_core::access::Access, std::string> ask_access(const pemrik_core::drive::Drive& drive,
                                                                   const std::vector<std::string>& vaults) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(settings.error().message());
  std::vector<std::string> candidates = vaults;
  if (std::ranges::find(candidates, "persona") == candidates.end()) candidates.emplace_back("persona");
  pemrik_core::access::AppRights rights{"pemrik-ask", "Ask in Pemrik", {}, {}};
  for (const auto& id : candidates) {
    if (std::ranges::none_of(settings->vault, [&](const auto& vault) { return vault.id == id; })) continue;
    auto path = pemrik_core::vpath::join(pemrik_core::VPath(), id);
    if (!path) return std::unexpected(path.error().message());
    if (std::ranges::find(rights.allow, *path) == rights.allow.end()) rights.allow.push_back(*path);
  }
  if (rights.allow.empty()) return std::unexpected(std::string("choose at least one vault to search"));
  return pemrik_core::access::Access::of_app(std::move(rights));
}

}  // namespace pemrik_desktop
