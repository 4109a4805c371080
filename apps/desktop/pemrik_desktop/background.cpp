#include "pemrik_desktop/background.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_sync/syncer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace pemrik_desktop {
namespace {

using pemrik_core::config::Connection;

std::string key_of(const Connection& connection) { return connection.provider + ":" + connection.account; }

// The connection of the key's provider and account in the settings as they are now.
std::optional<Connection> connection_now(const pemrik_core::Drive& drive, std::string_view provider, std::string_view account) {
  auto settings = drive.config();
  if (!settings) return std::nullopt;
  const Connection* found = settings->connection_for_mut(provider, account);
  if (!found) return std::nullopt;
  return *found;
}

void announce(Desktop& desktop, const std::string& line) { (void)desktop.app().emit("sync-done", json_string(line)); }

// Starts the WhatsApp app hidden and, when it was started, waits until its message stores
// have changed and then held still for three polls in a row, or 30 polls.
void refresh_whatsapp(Desktop& desktop, const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return;
  const auto folder = pemrik_sync::whatsapp_folder(*settings);
  if (!folder) return;
  const auto& container = *folder;
  const auto& hooks = desktop.hooks();
  const std::string before = hooks.whatsapp_stamp(container);
  bool started = false;
  try {
    started = hooks.start_whatsapp_hidden();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pemrik: starting WhatsApp failed: %s\n", e.what());
  }
  if (!started) return;
  std::string last = before;
  int unchanged = 0;
  for (int poll = 0; poll < kWhatsAppPolls; ++poll) {
    if (!desktop.clock().sleep_for(kWhatsAppPollEvery, desktop.stopping())) return;
    std::string now = hooks.whatsapp_stamp(container);
    unchanged = now == last ? unchanged + 1 : 0;
    last = std::move(now);
    if (last != before && unchanged > 2) return;
  }
}

AccountOutcome sync_one(Desktop& desktop, const pemrik_core::Drive& drive, const std::string& key,
                        const std::optional<Connection>& linkedin, std::stop_token stop) {
  try {
    return desktop.hooks().sync_account(desktop, drive, key, linkedin, std::move(stop));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pemrik: syncing %s failed: %s\n", key.c_str(), e.what());
    return {false, key + ": " + e.what()};
  }
}

struct Raced {
  AccountOutcome outcome;
  bool paused = false;
  bool stopped = false;  // the desktop is going away
};

// Runs the account's sync on the pool while the account's pause flag is read every half
// second; a pause seen first abandons the sync (its stop is requested and its outcome dropped).
Raced sync_unless_paused(Desktop& desktop, const pemrik_core::Drive& drive, const std::string& key) {
  struct Shared {
    std::mutex mutex;
    std::optional<AccountOutcome> outcome;
    std::stop_source finished;
    std::stop_source abandon;
  };
  auto shared = std::make_shared<Shared>();
  desktop.pool().submit([&desktop, drive, key, shared] {
    auto outcome = sync_one(desktop, drive, key, std::nullopt, shared->abandon.get_token());
    {
      std::lock_guard lock(shared->mutex);
      shared->outcome = std::move(outcome);
    }
    shared->finished.request_stop();
  });
  std::stop_callback on_stopping(desktop.stopping(), [shared] { shared->finished.request_stop(); });
  while (desktop.clock().sleep_for(kPauseCheckEvery, shared->finished.get_token())) {
    auto paused = desktop.hooks().is_paused(drive, key);
    if (paused && *paused) {
      shared->abandon.request_stop();
      return {{false, key + ": paused"}, true, false};
    }
  }
  std::lock_guard lock(shared->mutex);
  if (shared->outcome) return {*shared->outcome, false, false};
  shared->abandon.request_stop();
  return {{}, false, true};
}

}  // namespace

void run_background_loop(Desktop& desktop) {
  if (!desktop.clock().sleep_for(kFirstCycleAfter, desktop.stopping())) return;
  do {
    try {
      run_cycle(desktop);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pemrik: a background cycle failed: %s\n", e.what());
    }
  } while (desktop.clock().sleep_for(kBetweenCycles, desktop.stopping()));
}

void run_cycle(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return;
  auto work = desktop.state().work.lock();
  desktop.hooks().start_folder_scan(desktop, *drive);
  // Every line was announced as it came.
  (void)sync_accounts(desktop, *drive);
}

std::expected<std::vector<std::string>, std::string> sync_accounts(Desktop& desktop, const pemrik_core::Drive& drive,
                                                                   std::optional<std::string> key) {
  const bool given = key.has_value();
  std::vector<std::string> keys;
  if (key) {
    keys.push_back(std::move(*key));
  } else {
    auto settings = drive.config();
    if (!settings) return std::unexpected(err(settings.error()));
    for (const auto& connection : settings->connection)
      // Read live, never copied: nothing to sync.
      if (connection.provider != "notion" && connection.provider != "slack") keys.push_back(key_of(connection));
  }
  const auto& hooks = desktop.hooks();
  std::vector<std::string> lines;
  for (const auto& key : keys) {
    if (key.starts_with("notion:") || key.starts_with("slack:")) continue;
    if (desktop.stopping().stop_requested()) return lines;
    auto paused = hooks.is_paused(drive, key);
    if (!paused) {
      // A key the caller named is the whole step; one account of many is that account's line.
      if (given) return std::unexpected(paused.error());
      lines.push_back(key + " — " + paused.error());
      announce(desktop, lines.back());
      continue;
    }
    if (*paused) continue;

    // A given key may be a bare account name, which the engine resolves.
    const auto colon = key.find(':');
    const std::string_view provider = colon == std::string::npos ? std::string_view() : std::string_view(key).substr(0, colon);
    const std::string_view account = colon == std::string::npos ? std::string_view(key) : std::string_view(key).substr(colon + 1);
    std::optional<Connection> linkedin;
    if (provider == "linkedin") linkedin = connection_now(drive, "linkedin", account);
    if (provider == "whatsapp") {
      auto whatsapp = connection_now(drive, "whatsapp", account);
      if (whatsapp && std::ranges::find(whatsapp->services, "background") != whatsapp->services.end())
        refresh_whatsapp(desktop, drive);
    }

    // Google and Spotify syncs, and a LinkedIn one with its connection, always run to their end.
    Raced step;
    if (provider == "google" || provider == "spotify" || linkedin)
      step.outcome = sync_one(desktop, drive, key, linkedin, desktop.stopping());
    else
      step = sync_unless_paused(desktop, drive, key);
    if (step.stopped) return lines;
    if (!step.paused && step.outcome.remember) hooks.remember(drive, key, step.outcome.ok, step.outcome.line);
    announce(desktop, step.outcome.line);
    lines.push_back(std::move(step.outcome.line));
  }
  if (auto failed = hooks.sync_cloud(desktop, drive)) {
    lines.push_back("Cloud copy: " + *failed);
    announce(desktop, lines.back());
  }
  return lines;
}

}  // namespace pemrik_desktop
