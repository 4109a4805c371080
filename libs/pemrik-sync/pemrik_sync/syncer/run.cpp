// The account sync run: a name's connections, each handed to its provider's step, paused
// ones skipped, finished ones stamped; and the pause flags of connections.
#include "pemrik_sync/syncer.hpp"

#include "pemrik_sync/resolve.hpp"
#include "pemrik_sync/settings_change.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/calendar.hpp"

#include <ctime>

namespace pemrik_sync {

using pemrik_core::config::Config;
using pemrik_core::config::Connection;

// Only pointers to the drive and the secret store are kept, so both must outlive the Syncer. The
// endpoints and the HTTP client are its own.
Syncer::Syncer(const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets, Endpoints endpoints,
               pemrik_core::net::Client http)
    : endpoints_(std::move(endpoints)), drive_(&drive), http_(std::move(http)), secrets_(&secrets) {}

// Builds the HTTP client itself and hands it to the constructor; the caller still has to keep
// drive and secrets alive.
Syncer Syncer::with_endpoints(const pemrik_core::Drive& drive, const pemrik_secrets::SecretStore& secrets,
                              Endpoints endpoints) {
  pemrik_core::net::Settings settings;
  settings.limits.connect = std::chrono::seconds(20);
  settings.limits.between_reads = std::chrono::seconds(120);
  settings.limits.overall = std::chrono::milliseconds(0);
  settings.user_agent = "Pemrik/0.1.0";
  return Syncer(drive, secrets, std::move(endpoints), pemrik_core::net::Client(std::move(settings)));
}

// Reads the settings on each call, so a change made since the last call is seen.
Result<Connection> Syncer::connection(std::string_view name) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  return resolve_one(*settings, name);
}

// A name may stand for several connections, which run one after another. If it stands for one,
// that step's error is returned; if for more, the error is recorded under the provider and the
// next connection still runs.
Result<AccountReport> Syncer::sync_account_with(std::string_view name, SyncOptions options,
                                                const ProgressSink& progress, std::stop_token stop) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  auto connections = resolve(*settings, name);
  if (!connections) return fail(connections.error());
  AccountReport report;
  // front() relies on a successful resolve holding at least one connection.
  report.account = connections->front().account;
  // Counts the paused connections too: with two, one of them paused, a failure of the other is put
  // in the report and not returned.
  const bool one = connections->size() == 1;
  for (const auto& connection : *connections) {
    if (stop.stop_requested()) return fail(error::Stopped{});
    const std::string key = connection.key();
    // Read just before each step, so a pause set while an earlier connection was syncing still
    // counts.
    auto paused = is_paused(key);
    if (!paused) return fail(paused.error());
    if (*paused) continue;
    Status step;
    const auto& provider = connection.provider;
    if (provider == "google") {
      step = sync_google(*settings, connection, options, progress, report, stop);
    } else if (provider == "github") {
      step = sync_github(connection, progress, report, stop);
    } else if (provider == "spotify") {
      step = sync_spotify(*settings, connection, progress, report, stop);
    } else if (provider == "telegram") {
      step = sync_telegram(*settings, connection, options, progress, report, stop);
    } else if (provider == "whatsapp") {
      step = sync_whatsapp(*settings, connection, progress, report);
    } else if (provider == "linkedin") {
      step = fail(error::Service{"LinkedIn syncs in the Pemrik app, while it's open"});
    } else {
      continue;  // read live only (Slack, Notion): nothing to copy
    }
    // A stopped run writes nothing more: no outcome, no stamp.
    if (stop.stop_requested() || (!step && step.error().is<error::Stopped>())) return fail(error::Stopped{});
    if (step) {
      // The step may have ended early because of a pause, and a run cut short must not be stamped
      // as finished. If the flag can't be read, the connection counts as not paused and is
      // stamped.
      if (is_paused(key).value_or(false)) continue;
      if (auto stamped = mark_synced(connection); !stamped) return fail(stamped.error());
      continue;
    }
    if (one) return fail(step.error());
    report.set(provider, ServiceOutcome::from_result(fail(step.error())));
  }
  return report;
}

// An account disconnected during the run gets no stamp, and that is not an error. It is looked for
// once before the edit, to avoid a needless write, and again inside it, as it may go in between.
Status Syncer::mark_synced(const Connection& connection) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (!settings->connection_for(connection.provider, connection.account)) return {};
  const std::string now = pemrik_core::calendar::rfc3339_local(static_cast<std::int64_t>(std::time(nullptr)));
  return change_settings(drive(), [&](Config& fresh) -> Status {
    if (auto* entry = fresh.connection_for_mut(connection.provider, connection.account)) entry->last_sync = now;
    return {};
  });
}

// The flag is kept by provider and account, so the name is resolved first and an unknown one is an
// error, not "not paused".
Result<bool> Syncer::is_paused(std::string_view name) const {
  auto found = connection(name);
  if (!found) return fail(found.error());
  return state::load_flag(drive(), state::pause_key(found->provider, found->account));
}

// Needs the connection to be in the saved settings already, which is why remember() calls it only
// after its edit.
Status Syncer::set_paused(std::string_view name, bool paused) const {
  auto found = connection(name);
  if (!found) return fail(found.error());
  return state::save_flag(drive(), state::pause_key(found->provider, found->account), paused);
}

// set_live turns down a part that fails this test. Of Google's five parts gmail and drive pass,
// and of GitHub's five only code.
bool can_read_live(std::string_view part) {
  return part == "gmail" || part == "drive" || part == "pages" || part == "messages" || part == "code";
}

}  // namespace pemrik_sync
