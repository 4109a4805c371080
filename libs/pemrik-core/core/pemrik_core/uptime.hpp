// The time since the computer started, which never goes back and does not advance in sleep
// the same way wall time does: what idle rules and time budgets are measured with (the model
// slots drop an unused model after two minutes). Tests replace the clock to skip ahead.
#pragma once

#include <chrono>
#include <functional>

namespace pemrik_core::uptime {

using Clock = std::function<std::chrono::nanoseconds()>;

// CLOCK_MONOTONIC, unless a test put its own clock in.
std::chrono::nanoseconds now();
// Replaces the clock for the whole process; an empty one puts the system's back.
void set_clock(Clock clock);

}  // namespace pemrik_core::uptime
