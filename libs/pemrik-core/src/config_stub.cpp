#include "pemrik_core/config.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/tools/glob.hpp"

namespace pemrik_core::config {
namespace { std::unexpected<Error> todo() { return fail(error::Config{"not available yet"}); } }
bool Connection::is_live(std::string_view) const { return false; }
Result<VPath> Link::mount_path() const { return todo(); }
// Success here means only that nothing was checked, whatever the fields hold.
Status SlackApp::validate() const { return {}; }
Status TelegramApp::validate() const { return {}; }
// Value-initialized, so it holds just what Config's own member initializers give.
Config Config::defaults() { return {}; }
Result<Config> Config::parse(std::string_view) { return todo(); }
Result<std::string> Config::to_toml() const { return todo(); }
Status Config::validate() const { return {}; }
Result<VaultDef> Config::add_vault(std::string_view) { return todo(); }
Result<VaultDef> Config::remove_vault(std::string_view) { return todo(); }
const VaultDef* Config::vault_for(std::string_view) const { return nullptr; }
VaultDef* Config::vault_for(std::string_view) { return nullptr; }
Connection* Config::connection_for_mut(std::string_view, std::string_view) { return nullptr; }
// No value at all, which a caller can tell from a present but empty list.
std::optional<std::span<const std::string_view>> services_for(std::string_view) { return std::nullopt; }
std::optional<GoogleApp> built_in_google_app() { return std::nullopt; }
std::optional<TelegramApp> built_in_telegram_app() { return std::nullopt; }
}  // namespace pemrik_core::config
