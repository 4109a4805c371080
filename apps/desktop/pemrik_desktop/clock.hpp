// The clock every timed wait of the desktop reads: the background loop's pauses, the pause
// watcher's half seconds, the WhatsApp polls. The app runs on the steady clock; the tests
// drive a manual one, so no test sleeps through real minutes.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace pemrik_desktop {

class Clock {
public:
  using Time = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Time now() const = 0;
  // Waits until the time comes: true then, false as soon as a stop is requested. The caller
  // counts as waiting for its worker pool meanwhile.
  virtual bool sleep_until(Time time, std::stop_token stop) = 0;

  bool sleep_for(Duration duration, std::stop_token stop) { return sleep_until(now() + duration, std::move(stop)); }

  // The calendar time in whole seconds since 1970 (UTC), for times kept outside the program
  // such as a pairing code's expiry; the computer's own unless a test moves it.
  virtual std::int64_t unix_seconds() const;
};

// The steady clock of the computer.
class SteadyClock final : public Clock {
public:
  Time now() const override;
  bool sleep_until(Time time, std::stop_token stop) override;
};

// The one steady clock of the process.
Clock& steady_clock();

}  // namespace pemrik_desktop
