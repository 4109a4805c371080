#include "pemrik_desktop/app_state.hpp"

#include "pemrik_desktop/drive_check.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_mcp/web/access.hpp"


namespace pemrik_desktop {

WebState::WebState() = default;
WebState::~WebState() = default;
WebState::WebState(WebState&&) noexcept = default;
WebState& WebState::operator=(WebState&&) noexcept = default;

AppState::AppState(std::filesystem::path folder) : root(std::move(folder)) {}

std::expected<pemrik_core::Drive, std::string> AppState::drive() const {
  if (auto attached = ensure_unlocked(root); !attached) return std::unexpected(attached.error().sentence);
  auto opened = pemrik_core::Drive::open(root);
  if (!opened) return std::unexpected(err(opened.error()));
  return std::move(*opened);
}

}  // namespace pemrik_desktop
