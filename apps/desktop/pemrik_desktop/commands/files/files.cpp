/*
 * Fills the files area of the command table by passing one `Bodies` object to the `add_` function
 * of each group in turn. A new group needs both its include and its call here; without the call
 * its commands never reach the table through this function.
 */
#include "pemrik_desktop/commands/files/files.hpp"

#include "pemrik_desktop/commands/files/albums.hpp"
#include "pemrik_desktop/commands/files/browse.hpp"
#include "pemrik_desktop/commands/files/changes.hpp"
#include "pemrik_desktop/commands/files/clipboard.hpp"
#include "pemrik_desktop/commands/files/cloud_copy.hpp"
#include "pemrik_desktop/commands/files/cloud_devices.hpp"
#include "pemrik_desktop/commands/files/drive.hpp"
#include "pemrik_desktop/commands/files/faces.hpp"
#include "pemrik_desktop/commands/files/lock.hpp"
#include "pemrik_desktop/commands/files/opening.hpp"
#include "pemrik_desktop/commands/files/outside.hpp"
#include "pemrik_desktop/commands/files/previews.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop/commands/files/storage.hpp"
#include "pemrik_desktop/commands/files/storage_export.hpp"

namespace pemrik_desktop {

// Only the table is passed on: command bodies are given the `Desktop` when they are called, so
// registering them needs no open drive.
void add_files_commands(Bodies& bodies) {
  add_album_commands(bodies);
  add_browse_commands(bodies);
  add_change_commands(bodies);
  add_clipboard_commands(bodies);
  add_cloud_copy_commands(bodies);
  add_cloud_device_commands(bodies);
  add_drive_commands(bodies);
  add_face_commands(bodies);
  add_lock_commands(bodies);
  add_opening_commands(bodies);
  add_outside_commands(bodies);
  add_preview_commands(bodies);
  add_reading_commands(bodies);
  add_storage_commands(bodies);
  add_storage_export_commands(bodies);
}

}  // namespace pemrik_desktop
