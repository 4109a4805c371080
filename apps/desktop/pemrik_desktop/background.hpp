// The background loop that keeps the drive current without the user doing anything: 30
// seconds after start, and then 900 seconds after each cycle ended, it holds the `work` lock
// for one cycle: it starts the folder scan, syncs every account that is not paused and runs
// one cloud-copy pass, announcing each result line to the window as "sync-done".
#pragma once

#include "pemrik_core/drive.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_desktop {

class Desktop;

inline constexpr std::chrono::seconds kFirstCycleAfter{30};
inline constexpr std::chrono::seconds kBetweenCycles{900};
// How often a running sync's account is checked for a pause.
inline constexpr std::chrono::milliseconds kPauseCheckEvery{500};
// The WhatsApp app's data is watched once a second, at most this many times.
inline constexpr std::chrono::seconds kWhatsAppPollEvery{1};
inline constexpr int kWhatsAppPolls = 30;

// Runs until the desktop stops.
void run_background_loop(Desktop& desktop);

// One cycle: opens the drive (a drive that doesn't open skips the cycle) and holds `work`
// while it scans and syncs.
void run_cycle(Desktop& desktop);

// Syncs the one account of the key, or every connection of the settings in order, then runs
// the cloud pass; each line is announced as it comes. Accounts read live (Notion, Slack) are
// never synced. Without a key, an account whose pause flag can't be read gets a line of its
// own and the rest still run. The lines, or the sentence that ended the step early (the
// settings unreadable, the given key's pause flag unreadable or naming no one account).
// Callers hold `work`.
std::expected<std::vector<std::string>, std::string> sync_accounts(Desktop& desktop, const pemrik_core::Drive& drive,
                                                                   std::optional<std::string> key = std::nullopt);

}  // namespace pemrik_desktop
