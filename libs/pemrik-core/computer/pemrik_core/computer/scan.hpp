// The scan of every folder link: each entry's change stamp compared with its row in the
// folder index, new and changed documents' texts extracted into the text store, photos handed
// to photo and face indexing, and each folder's time of last scan recorded; and the prune,
// which forgets everything kept about files no longer shown. The desktop starts a scan on a
// worker thread; switching the mode and editing its exclusions prune under the writer lock.
#pragma once

#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <functional>

namespace pemrik_core::computer {

inline constexpr std::string_view kSettingsChanged = "Folder settings changed. Scan again to continue.";

// Does nothing while another scan or a settings change holds the writer lock; a lock broken
// by a failed task is the folder-index error.
Status scan(const Drive& drive);
// The body of `scan`, publishing `progress` as it goes.
Status scan_inner(const Drive& drive, Progress& progress);
// Forgets the index rows, stored texts and linked photo and face rows of whatever the folder
// links no longer show. Creates no index.
Status prune(const Drive& drive);

// Whether recordings can be transcribed; tests put their own answer in, an empty function
// puts the recogniser's back.
void set_speech_check(std::function<bool()> check);
bool speech_allowed();

}  // namespace pemrik_core::computer
