#include "pemrik_sync/account_step.hpp"

#include <fmt/format.h>

namespace pemrik_sync {

StepOutcome sync_step(const Syncer& syncer, std::string_view name, const ProgressSink& progress,
                      std::stop_token stop) {
  auto report = syncer.sync_account_with(name, SyncOptions{}, progress, stop);
  if (report) return StepOutcome{report->clean(), report->summary(), false};
  if (report.error().is<error::Stopped>()) return StepOutcome{false, fmt::format("{}: paused", name), true};
  return StepOutcome{false, fmt::format("{}: {}", name, report.error().message()), false};
}

}  // namespace pemrik_sync
