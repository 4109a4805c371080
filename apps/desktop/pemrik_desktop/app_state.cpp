#include "pemrik_desktop/app_state.hpp"

#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/cached_secrets.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_lock/lock.hpp"
#include "pemrik_mcp/web/access.hpp"

namespace pemrik_desktop {

WebState::WebState() = default;
WebState::~WebState() = default;
WebState::WebState(WebState&&) noexcept = default;
WebState& WebState::operator=(WebState&&) noexcept = default;

AppState::AppState(std::filesystem::path folder, std::shared_ptr<const pemrik_secrets::SecretStore> store)
    : root(std::move(folder)), secrets(store ? std::move(store) : std::make_shared<pemrik_desktop::secrets::Secrets>()) {}

namespace {

std::expected<pemrik_core::Drive, std::string> open_drive(const AppState& state,
                                                          std::optional<pemrik_core::files::HeldRoot>* held) {
  if (auto attached = pemrik_lock::ensure_unlocked(state.root, *state.secrets); !attached)
    return std::unexpected(err(attached.error()));
  // Held only now: before an encrypted image is attached, the folder is the empty one beneath it.
  if (held) held->emplace(state.root);
  auto opened = pemrik_core::Drive::open(state.root);
  if (!opened) return std::unexpected(err(opened.error()));
  return std::move(*opened);
}

}  // namespace

std::expected<pemrik_core::Drive, std::string> AppState::drive() const { return open_drive(*this, nullptr); }

std::expected<pemrik_core::Drive, std::string> AppState::drive(std::optional<pemrik_core::files::HeldRoot>& held) const {
  return open_drive(*this, &held);
}

void remember_pick(AppState& state, std::string_view path) { state.picked.lock()->emplace(path); }

}  // namespace pemrik_desktop
