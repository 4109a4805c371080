#include "pemrik_desktop/setup.hpp"

#include "pemrik_desktop/background.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/persona.hpp"

#include <cstdio>

namespace pemrik_desktop {

void run_setup(Desktop& desktop) {
  // No drive yet, or a locked one: the about-me file waits for the drive.
  if (auto drive = desktop.state().drive()) {
    if (auto ensured = pemrik_core::persona::ensure(*drive); !ensured)
      std::fprintf(stderr, "persona: %s\n", err(ensured.error()).c_str());
  }
  desktop.pool().submit([&desktop] { start_web_access(desktop); });
  (void)desktop.app().set_title("main", "Pemrik");
  desktop.pool().submit([&desktop] { desktop.hooks().ask_for_speech(desktop); });
  desktop.pool().submit([&desktop] { run_background_loop(desktop); });
}

void start_web_access(Desktop& desktop) {
  bool enabled = false;
  {
    auto drive = desktop.state().drive();
    if (!drive) return;
    auto settings = drive->config();
    if (!settings) return;
    enabled = settings->web && settings->web->enabled;
  }
  // Its outcome is kept in the web state, where the web status reads it.
  if (enabled) (void)desktop.hooks().open_web(desktop);
}

}  // namespace pemrik_desktop
