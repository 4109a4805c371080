#include "pemrik_desktop/commands/connections/whatsapp.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/whatsapp.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_sync/syncer.hpp"

#include <vector>

namespace pemrik_desktop {
namespace {

Answer whatsapp_status(Desktop&, const Arguments&) { return Answer::value(whatsapp::to_json(whatsapp::status())); }

Answer connect_whatsapp(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const std::string vault = args.get<std::string>("vault");
  auto syncer = pemrik_sync::Syncer::with_endpoints(*drive, *desktop.state().secrets, pemrik_sync::Endpoints::defaults());
  auto connection = syncer.connect_whatsapp(vault, args.get<std::vector<std::string>>("services"));
  if (!connection) return Answer::error(err(connection.error()));
  std::vector<pemrik_core::VPath> paths;
  if (auto path = pemrik_core::vpath::join(pemrik_core::VPath(), vault)) paths.push_back(*path);
  (void)pemrik_core::activity::record(
      *drive, pemrik_core::activity::Event::owner("connect", "Connected WhatsApp on this computer", paths));
  // The first sync of the new account, as the background loop runs it.
  auto work = desktop.state().work.lock();
  const std::string key = connection->key();
  const Hooks& hooks = desktop.hooks();
  auto paused = hooks.is_paused(*drive, key);
  if (!paused) return Answer::error(paused.error());
  if (*paused) return Answer::value(json_string(""));
  AccountOutcome outcome = hooks.sync_account(desktop, *drive, key, std::nullopt, desktop.stopping());
  if (outcome.remember) hooks.remember(*drive, key, outcome.ok, outcome.line);
  (void)desktop.app().emit("sync-done", json_string(outcome.line));
  return Answer::value(json_string(outcome.line));
}

}  // namespace

void add_whatsapp_commands(Bodies& bodies) {
  bodies.add("whatsapp_status", {whatsapp_status});
  bodies.add("connect_whatsapp", {connect_whatsapp, true});
}

}  // namespace pemrik_desktop
