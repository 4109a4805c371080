// The per-account step of the desktop's sync task: one name's run turned into the one line
// and the flag the desktop remembers and shows for it. The LinkedIn window's own sync stays
// with the desktop, which holds the window.
#pragma once

#include "pemrik_sync/report.hpp"
#include "pemrik_sync/syncer.hpp"

#include <stop_token>
#include <string>
#include <string_view>

namespace pemrik_sync {

struct StepOutcome {
  bool ok = false;       // every part went fine
  std::string line;      // the summary, or "{name}: {error}"
  bool stopped = false;  // the run was stopped from outside: "{name}: paused", not remembered
};

// The outcome of one name's finished run.
StepOutcome step_outcome(std::string_view name, const Result<AccountReport>& report);

// Runs the name with every run's options (no message cap, 200,000,000 bytes, 6 fetches).
StepOutcome sync_step(const Syncer& syncer, std::string_view name, const ProgressSink& progress,
                      std::stop_token stop = {});

}  // namespace pemrik_sync
