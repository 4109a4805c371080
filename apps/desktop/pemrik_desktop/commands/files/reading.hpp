// The whole-computer commands of the files screens: the mode's status, switching it on or off
// (with photo search), its exclusion patterns and a scan; the folder scan these commands and the
// background loop start on the pool; and the photo catch-up that follows a scan when photo
// search is switched on, which tells the window its outcome as "photos-done".
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/drive.hpp"

#include <expected>
#include <string>

namespace pemrik_desktop {

class Desktop;

void add_reading_commands(Bodies& bodies);

// Starts one scan of the drive's folder links on the pool and returns at once. The scan's
// outcome is dropped: its errors are in the published progress, and a scan asked for while
// another runs ends at once.
void start_folder_scan(Desktop& desktop, const pemrik_core::Drive& drive);

// Turns the mode on and starts the first scan through the desktop's hook. With `photos`,
// photo search is switched on in the settings first and the scan is followed by the photo
// catch-up; when that switch can't be saved, nothing is started (the mode stays on).
std::expected<void, std::string> read_whole_computer(Desktop& desktop, const pemrik_core::Drive& drive, bool photos);

// Brings the photo-search index up to date on the pool and sends "photos-done" with
// {"message","ok"}; returns at once.
void catch_up_photos(Desktop& desktop, const pemrik_core::Drive& drive);
// One folder scan on the pool (its outcome dropped), then `catch_up_photos`; returns at once.
void scan_then_catch_up_photos(Desktop& desktop, const pemrik_core::Drive& drive);

}  // namespace pemrik_desktop
