#include "pemrik_desktop/hooks.hpp"

#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop/desktop.hpp"

namespace pemrik_desktop {
namespace {

std::expected<void, std::string> web_access_not_here(Desktop& desktop) {
  const std::string sentence = not_in_this_build(Area::Ai);
  desktop.state().web_state.lock()->last_error = sentence;
  return std::unexpected(sentence);
}

}  // namespace

Hooks::Hooks()
    : start_folder_scan(pemrik_desktop::start_folder_scan),
      sync_cloud([](Desktop&, const pemrik_core::Drive&) -> std::optional<std::string> { return std::nullopt; }),
      is_paused([](const pemrik_core::Drive&, std::string_view) -> std::expected<bool, std::string> { return false; }),
      sync_account([](Desktop&, const pemrik_core::Drive&, std::string_view account,
                      const std::optional<pemrik_core::config::Connection>&, std::stop_token) {
        return AccountOutcome{false, std::string(account) + ": " + not_in_this_build(Area::Connections)};
      }),
      remember([](const pemrik_core::Drive&, std::string_view, bool, std::string_view) {}),
      // No app is started in the background on this system.
      start_whatsapp_hidden([] { return false; }),
      whatsapp_stamp([](const std::filesystem::path&) { return std::string(); }),
      open_web(web_access_not_here),
      // Only an installed app bundle may ask for the permission, and there is none here.
      speech_status([] { return SpeechStatus{}; }),
      ask_for_speech([](Desktop&) {}) {}

}  // namespace pemrik_desktop
