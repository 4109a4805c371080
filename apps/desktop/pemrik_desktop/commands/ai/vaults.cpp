/*
 * Answers the vault commands by handing their arguments to the drive and turning each failure into
 * an error answer. Every handler fetches the drive first and stops with its error when there is
 * none. Deleting is the long path: under the `work` lock it checks that the vault may go,
 * disconnects the accounts that belong to it, and only then deletes it. Adding and deleting a
 * vault also write to the activity log here.
 */
#include "pemrik_desktop/commands/ai/vaults.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_sync/syncer.hpp"

#include <algorithm>

namespace pemrik_desktop {
namespace {

Answer vault_details(AppState& state) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  return Answer::value(pemrik_core::config::vaults_json(settings->vault));
}

// Takes the whole description of a vault, where `add_vault` takes just a name. Both answer with
// the new id as a JSON string, the value that `update_vault` and `delete_vault` expect as `id`.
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

void log(const pemrik_core::Drive& drive, std::string tool, std::string detail, std::vector<pemrik_core::VPath> paths = {}) {
  // The change is made; a log that can't be written doesn't undo it.
  (void)pemrik_core::activity::record(drive, pemrik_core::activity::Event::owner(std::move(tool), std::move(detail), paths));
}

Answer add_vault(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto vault = drive->add_vault(args.get<std::string>("name"));
  if (!vault) return Answer::error(err(vault.error()));
  std::vector<pemrik_core::VPath> paths;
  // The record points at the folder named by the vault's id, not by its name. An id that can't be
  // joined to a path only leaves the record without one.
  if (auto path = pemrik_core::vpath::join(pemrik_core::VPath(), vault->id)) paths.push_back(*path);
  log(*drive, "add_vault", "Created vault " + vault->name, paths);
  return Answer::value(json_string(vault->id));
}

// The refusals the drive would give only after the accounts are gone, given first, so a
// vault that stays keeps its accounts too.
std::optional<std::string> kept_vault(const pemrik_core::config::Config& settings, std::string_view id) {
  if (id == "persona") return "invalid settings: Persona always stays: it's who you are, for Ask and your AI apps";
  // With `work` as the one vault, deleting `work` is refused here; an id that matches no vault
  // passes this check and is left to the drive's own `delete_vault`.
  if (settings.vault.size() == 1 && settings.vault.front().id == id) return "invalid settings: a drive keeps at least one vault";
  return std::nullopt;
}

Answer delete_vault(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& id = args.get<std::string>("id");
  // No background sync writes into the vault while it goes.
  auto work = state.work.lock();
  // Read once the lock is held, so the accounts looped over below are those left by whatever held
  // it before.
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  if (auto refused = kept_vault(*settings, id)) return Answer::error(*refused);
  auto syncer = pemrik_sync::Syncer::with_endpoints(*drive, *state.secrets, pemrik_sync::Endpoints{});
  for (const auto& connection : settings->connection) {
    if (connection.vault != id) continue;
    // The same form the syncer takes for an account: provider `github` and account `demo` give
    // `github:demo`.
    const auto key = connection.provider + ":" + connection.account;
    // A failure ends the command with the vault still in place. Accounts disconnected earlier in
    // the loop stay disconnected, and each has its own log record by then.
    if (auto gone = syncer.disconnect(key); !gone) return Answer::error(err(gone.error()));
    log(*drive, "disconnect", "Disconnected " + key);
  }
  auto deleted = drive->delete_vault(id);
  if (!deleted) return Answer::error(err(deleted.error()));
  log(*drive, "delete_vault", "Deleted vault " + id);
  return Answer::null();
}

}  // namespace

void add_vault_commands(Bodies& bodies) {
  bodies.add("vault_details", {[](Desktop& desktop, const Arguments&) { return vault_details(desktop.state()); }});
  bodies.add("create_vault", {[](Desktop& desktop, const Arguments& args) { return create_vault(desktop.state(), args); }});
  bodies.add("add_vault", {[](Desktop& desktop, const Arguments& args) { return add_vault(desktop.state(), args); }});
  bodies.add("delete_vault", {[](Desktop& desktop, const Arguments& args) { return delete_vault(desktop.state(), args); }});
  bodies.add("update_vault", {[](Desktop& desktop, const Arguments& args) { return update_vault(desktop.state(), args); }});
}

}  // namespace pemrik_desktop
