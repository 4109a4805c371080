// What runs once when the window mode starts: the setup step makes sure of the about-me file,
// starts web access when the settings ask for it, titles the window, starts the watch for
// recordings that wait for speech recognition, and starts the background loop. It never fails
// the start.
#pragma once

namespace pemrik_desktop {

class Desktop;

// Returns once its tasks are started; waits only for opening the drive.
void run_setup(Desktop& desktop);

// Starts web access when the drive's settings have it on; ends quietly when the drive or its
// settings can't be read.
void start_web_access(Desktop& desktop);

}  // namespace pemrik_desktop
