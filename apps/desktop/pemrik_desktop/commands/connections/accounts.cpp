/*
 * Answers the commands that manage connected accounts, each through a syncer built for that one
 * call. The details command gathers folders, pause flag and last problem account by account, then
 * counts the files of the copied accounts in parallel. Syncing, changing the live parts, moving
 * and disconnecting hold the shared `work` lock, so they run one after another. Both ways of
 * disconnecting finish with the same check on whether the LinkedIn window should sign out.
 */
#include "pemrik_desktop/commands/connections/accounts.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/background.hpp"
#include "pemrik_desktop/commands/connections/connection_data.hpp"
#include "pemrik_desktop/commands/connections/connection_records.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/sync_outcome.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/walk/walk.hpp"

#include "pemrik_sync/syncer.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

// Combines the drive with the app's shared secrets and the endpoints from the hooks, so replacing
// the hooks' endpoints redirects every command here that talks to a service.
pemrik_sync::Syncer engine(Desktop& desktop, const pemrik_core::Drive& drive) {
  return pemrik_sync::Syncer::with_endpoints(drive, *desktop.state().secrets, desktop.hooks().endpoints);
}

void log(const pemrik_core::Drive& drive, std::string tool, std::string detail) {
  // The change is made; a log that can't be written doesn't undo it.
  (void)pemrik_core::activity::record(drive, pemrik_core::activity::Event::owner(std::move(tool), std::move(detail), {}));
}

// Counts the regular files below the folder and their bytes; a folder that isn't there counts
// nothing.
void count_files(const pemrik_core::Drive& drive, const pemrik_core::VPath& folder, AccountState& account) {
  auto stored = pemrik_core::disk::resolve(drive.disk(), folder);
  if (!stored) return;
  for (const auto& item : pemrik_core::walk::walk(drive, pemrik_core::Access::owner(), *stored)) {
    if (item.metadata.type != pemrik_core::disk::Metadata::Type::File) continue;
    // Adds to the totals instead of setting them, so one call per folder sums up the account:
    // folders with 3 and 2 files raise the count by 5.
    ++account.files;
    account.bytes += item.metadata.size;
  }
}

Answer all_connection_details(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto syncer = engine(desktop, *drive);
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  // Entry `i` belongs to `settings->connection[i]` from here to the end. The vector isn't resized
  // again, so the parallel walks below can each write to their own entry without a lock.
  std::vector<AccountState> accounts(settings->connection.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    AccountState& account = accounts[i];
    account.key = settings->connection[i].key();
    auto folders = syncer.account_folders(account.key);
    // One account whose folders or pause flag can't be read fails the whole answer, so the screen
    // doesn't get a list with accounts left out. A folder that can't be resolved for counting is
    // milder: it just adds nothing.
    if (!folders) return Answer::error(err(folders.error()));
    account.folders = std::move(*folders);
    auto paused = syncer.is_paused(account.key);
    if (!paused) return Answer::error(err(paused.error()));
    account.paused = *paused;
    account.problem = SyncOutcome::problem(*drive, account.key);
  }
  // The accounts' folders are counted at once: the walks only read.
  (void)pemrik_core::parallel::for_each_at_once(
      accounts.size(), 8, [&](std::size_t i, unsigned, const std::atomic<bool>&) -> pemrik_core::Status {
        const auto& provider = settings->connection[i].provider;
        // A live source's folders are its mount: nothing of them lies in the drive.
        if (provider == "notion" || provider == "slack") return {};
        for (const auto& folder : accounts[i].folders) count_files(*drive, folder, accounts[i]);
        return {};
      });
  // Built by index after the walks, so the accounts come out in the settings' order whichever walk
  // ended first.
  auto list = nlohmann::ordered_json::array();
  for (const auto& account : accounts) list.push_back(pemrik_desktop::connection_details(account));
  return json_answer(list);
}

Answer sync_now(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // `sync_accounts` is called with the lock held, as `first_sync` does too, so a sync asked for
  // here and the first sync of a new account don't overlap.
  auto work = desktop.state().work.lock();
  auto lines = sync_accounts(desktop, *drive, args.maybe<std::string>("account"));
  if (!lines) return Answer::error(lines.error());
  return json_answer(*lines);
}

Answer pause_connection(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& key = args.get<std::string>("account");
  const bool paused = args.get<bool>("paused");
  // This handler doesn't take the `work` lock, so a pause or resume is stored without waiting for
  // a running sync.
  if (auto set = engine(desktop, *drive).set_paused(key, paused); !set) return Answer::error(err(set.error()));
  log(*drive, "sync", std::string(paused ? "Paused" : "Resumed") + " sync for " + key);
  return Answer::null();
}

Answer set_live(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto work = desktop.state().work.lock();
  // Stays empty when `recentDays` isn't given, which keeps "not given" apart from a given 0.
  std::optional<std::uint32_t> days;
  if (auto given = args.maybe<std::uint64_t>("recentDays")) days = static_cast<std::uint32_t>(*given);
  auto changed = engine(desktop, *drive)
                     .set_live(args.get<std::string>("account"), args.get<std::vector<std::string>>("live"), days,
                               args.get<bool>("removeCopy"));
  if (!changed) return Answer::error(err(changed.error()));
  return Answer::null();
}

Answer move_connection(Desktop& desktop, const Arguments& args) {
  // Locked before the drive is fetched, so the drive used is the one that is current once a
  // running sync has finished.
  auto work = desktop.state().work.lock();
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto moved = move_connection_data(*drive, *desktop.state().secrets, desktop.hooks().endpoints,
                                    args.get<std::string>("account"), args.get<std::string>("vault"));
  if (!moved) return Answer::error(moved.error());
  return Answer::null();
}

// The LinkedIn window signs out once no LinkedIn account is connected any more.
std::optional<std::string> sign_out_last_linkedin(Desktop& desktop, const pemrik_core::Drive& drive, std::string_view key) {
  // Keys start with the provider: `linkedin:demo` goes on, `github:demo` returns here. The result
  // is an error text, so none means that all went well, whether or not the window was signed out.
  if (!key.starts_with("linkedin:")) return std::nullopt;
  // Callers must disconnect the account first. Read any earlier, the settings would still list it,
  // and the last LinkedIn account would never count as gone.
  auto settings = drive.config();
  if (!settings) return err(settings.error());
  if (std::ranges::none_of(settings->connection, [](const auto& left) { return left.provider == "linkedin"; }))
    desktop.hooks().linkedin_sign_out(desktop);
  return std::nullopt;
}

Answer disconnect_connection(Desktop& desktop, const Arguments& args) {
  auto work = desktop.state().work.lock();
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& key = args.get<std::string>("account");
  auto gone = disconnect_connection_data(*drive, *desktop.state().secrets, desktop.hooks().endpoints, key,
                                         args.get<bool>("deleteData"));
  if (!gone) return Answer::error(gone.error());
  // The account is already disconnected at this point; an error from here means only that the
  // settings couldn't be read for the LinkedIn check.
  if (auto failed = sign_out_last_linkedin(desktop, *drive, key)) return Answer::error(*failed);
  return Answer::null();
}

// Offers no choice about the copied data and writes the log record itself, where
// `disconnect_connection` passes `deleteData` on to `disconnect_connection_data`.
Answer disconnect_account(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto work = desktop.state().work.lock();
  const auto& key = args.get<std::string>("account");
  if (auto gone = engine(desktop, *drive).disconnect(key); !gone) return Answer::error(err(gone.error()));
  log(*drive, "disconnect", "Disconnected " + key);
  if (auto failed = sign_out_last_linkedin(desktop, *drive, key)) return Answer::error(*failed);
  return Answer::null();
}

}  // namespace

void add_connected_account_commands(Bodies& bodies) {
  bodies.add("connection_details", {all_connection_details, true});
  bodies.add("sync_now", {sync_now, true});
  bodies.add("pause_connection", {pause_connection, true});
  bodies.add("set_live", {set_live, true});
  bodies.add("move_connection", {move_connection, true});
  bodies.add("disconnect_connection", {disconnect_connection, true});
  bodies.add("disconnect_account", {disconnect_account, true});
}

}  // namespace pemrik_desktop
