// The Google step of a sync run: one Google client for the account, shared by its parts,
// which run one after another in the connection's order; the pause flag is read before each.
#include "pemrik_sync/syncer.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/state.hpp"

namespace pemrik_sync {
namespace {

// Ties a part's name in the settings to its runner. The runner is a pointer to a member, not a
// function, so the table can be constexpr and is applied to the GoogleParts fetched during the
// run.
struct PartRow {
  std::string_view name;
  std::string_view display;
  std::function<Result<pemrik_core::filing::Report>(const services::GooglePart&)> services::GoogleParts::* run;
};

constexpr PartRow kParts[] = {
    {"gmail", "Gmail", &services::GoogleParts::gmail},
    {"drive", "Google Drive", &services::GoogleParts::drive},
    {"calendar", "Google Calendar", &services::GoogleParts::calendar},
    {"contacts", "Google Contacts", &services::GoogleParts::contacts},
    {"youtube", "YouTube", &services::GoogleParts::youtube},
};

}  // namespace

using pemrik_core::config::Config;
using pemrik_core::config::Connection;

// A part's ordinary failure goes into the report and the next part still runs: if drive fails
// among gmail, drive and contacts, contacts is synced and the step succeeds. A lost sign-in or a
// stop ends the step with an error.
Status Syncer::sync_google(const Config& settings, const Connection& connection, SyncOptions options,
                           const ProgressSink& progress, AccountReport& report, std::stop_token stop) const {
  auto made = google::account_client(settings, endpoints(), secrets(), connection.account, http(), stop);
  if (!made) return fail(made.error());
  const google::Google& client = *made;
  // A start day given for this run wins over the connection's own.
  if (!options.since && connection.since) options.since = parse_day(*connection.since);
  const bool gmail_live = std::find(connection.live.begin(), connection.live.end(), "gmail") != connection.live.end();
  const std::uint32_t recent_days = connection.recent_days.value_or(0);
  const auto parts = services::google_parts();
  const services::GooglePart part{client, drive(), connection.vault, connection.account, options, progress,
                                  gmail_live, recent_days};
  for (const auto& name : connection.services) {
    // Gmail is let through even when live, because its copies may still have to be cleared or a
    // recent window kept.
    if (name != "gmail" && connection.is_live(name)) continue;
    if (stop.stop_requested()) return fail(error::Stopped{});
    // A pause ends the step as a success; sync_account_with reads the flag again and then leaves
    // out the stamp.
    if (state::paused(drive(), "google", connection.account)) return {};
    Result<pemrik_core::filing::Report> result;
    bool cleared = false;
    // Live Gmail with no recent window keeps no copies, so they are cleared instead of synced.
    // With recent_days at 30 the ordinary Gmail runner is called and gets the 30 through part.
    if (name == "gmail" && gmail_live && recent_days == 0) {
      if (!parts.clear_copies) {
        result = fail(services::not_built("Gmail"));
      } else if (auto done = parts.clear_copies(part); done) {
        cleared = true;
      } else {
        result = fail(done.error());
      }
    } else {
      const auto row = std::find_if(std::begin(kParts), std::end(kParts), [&](const auto& r) { return r.name == name; });
      if (row == std::end(kParts)) continue;  // not a Google part
      const auto& run = parts.*(row->run);
      result = run ? run(part) : Result<pemrik_core::filing::Report>(fail(services::not_built(row->display)));
    }
    // A stop that came while the part ran drops its result before it reaches the report.
    if (stop.stop_requested()) return fail(error::Stopped{});
    if (!result && (result.error().is_sign_in_gone() || result.error().is<error::Stopped>())) {
      return fail(result.error());
    }
    // Clearing copies is not a sync, so a successful one records no outcome; a failed one is
    // reported below.
    if (cleared) continue;
    report.set(name, ServiceOutcome::from_result(result));
  }
  return {};
}

}  // namespace pemrik_sync
