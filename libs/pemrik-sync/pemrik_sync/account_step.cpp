/*
 * Runs one name through the syncer and reduces the result to a line and two flags, telling a stop
 * apart from other failures.
 */
#include "pemrik_sync/account_step.hpp"

#include <fmt/format.h>

namespace pemrik_sync {

StepOutcome sync_step(const Syncer& syncer, std::string_view name, const ProgressSink& progress,
                      std::stop_token stop) {
  return step_outcome(name, syncer.sync_account_with(name, SyncOptions{}, progress, stop));
}

StepOutcome step_outcome(std::string_view name, const Result<AccountReport>& report) {
  // A finished run can still be not ok: its report's clean() decides.
  if (report) return StepOutcome{report->clean(), report->summary(), false};
  if (report.error().is<error::Stopped>()) return StepOutcome{false, fmt::format("{}: paused", name), true};
  return StepOutcome{false, fmt::format("{}: {}", name, report.error().message()), false};
}

}  // namespace pemrik_sync
