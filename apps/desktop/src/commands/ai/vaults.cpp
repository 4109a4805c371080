#include "pemrik_desktop/commands/ai/vaults.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/config/config.hpp"

namespace pemrik_desktop {
namespace {

Answer vault_details(AppState& state) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  return Answer::value(pemrik_core::config::vaults_json(settings->vault));
}

Answer create_vault(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto id = pemrik_core::access::create_vault(*drive, args.get<std::string>("name"), args.get<std::string>("icon"),
                                              args.get<std::string>("description"), args.get<bool>("isolated"));
  if (!id) return Answer::error(err(id.error()));
  return Answer::value(json_string(*id));
}

Answer update_vault(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto changed = drive->edit_config([&](pemrik_core::config::Config& settings) {
    return pemrik_core::access::update_vault(settings, args.get<std::string>("id"), args.get<std::string>("name"),
                                             args.get<std::string>("icon"), args.get<std::string>("description"),
                                             args.get<bool>("isolated"));
  });
  if (!changed) return Answer::error(err(changed.error()));
  return Answer::null();
}

}  // namespace

void add_vault_commands(Bodies& bodies) {
  bodies.add("vault_details", {[](Desktop& desktop, const Arguments&) { return vault_details(desktop.state()); }});
  bodies.add("create_vault", {[](Desktop& desktop, const Arguments& args) { return create_vault(desktop.state(), args); }});
  bodies.add("update_vault", {[](Desktop& desktop, const Arguments& args) { return update_vault(desktop.state(), args); }});
}

}  // namespace pemrik_desktop
