/*
 * Answers what the WhatsApp folder holds and stores the folder the user picked. Both commands go
 * through the drive's settings: one writes the folder there, the other reads the settings afresh
 * and leaves the looking to whatsapp::status.
 */
#include "pemrik_desktop/commands/connections/whatsapp.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/commands/connections/whatsapp_status.hpp"

#include <filesystem>
#include <system_error>

namespace pemrik_desktop {
namespace {

Answer whatsapp_status(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  return Answer::value(whatsapp::to_json(whatsapp::status(*settings)));
}

// The folder comes from the folder dialog, as every folder of this computer a command reads;
// the step asks for its status again afterwards.
Answer set_whatsapp_folder(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& folder = args.get<std::string>("folder");
  // Compared as the exact string the dialog left in the picked set, so a path typed by the window
  // is refused.
  if (!desktop.state().picked.lock()->contains(folder))
    return Answer::error("Choose the folder with the Choose folder\u2026 button.");
  std::error_code failed;
  // With an error code the check doesn't throw: a folder that is gone or can't be reached counts
  // as no folder, and the settings stay unchanged.
  if (!std::filesystem::is_directory(folder, failed)) return Answer::error("That isn't a folder.");
  auto edited = drive->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    settings.whatsapp = pemrik_core::config::WhatsAppSettings{folder};
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

}  // namespace

void add_whatsapp_commands(Bodies& bodies) {
  bodies.add("whatsapp_status", {whatsapp_status, true});
  bodies.add("set_whatsapp_folder", {set_whatsapp_folder, true});
}

}  // namespace pemrik_desktop
