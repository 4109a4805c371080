#include "pemrik_desktop/app_state.hpp"

#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/secrets.hpp"

#include "pemrik_lock/lock.hpp"
#include "pemrik_mcp/web/access.hpp"

namespace pemrik_desktop {

WebState::WebState() = default;
WebState::~WebState() = default;
WebState::WebState(WebState&&) noexcept = default;
WebState& WebState::operator=(WebState&&) noexcept = default;

AppState::AppState(std::filesystem::path folder, std::shared_ptr<const pemrik_sync::secrets::SecretStore> store)
    : root(std::move(folder)), secrets(store ? std::move(store) : std::make_shared<pemrik_desktop::secrets::Secrets>()) {}

std::expected<pemrik_core::Drive, std::string> AppState::drive() const {
  if (auto attached = pemrik_lock::ensure_unlocked(root, *secrets); !attached)
    return std::unexpected(err(attached.error()));
  auto opened = pemrik_core::Drive::open(root);
  if (!opened) return std::unexpected(err(opened.error()));
  return std::move(*opened);
}

void remember_pick(AppState& state, std::string_view path) { state.picked.lock()->emplace(path); }

}  // namespace pemrik_desktop
