#include "pemrik_desktop/commands/files/files.hpp"

#include "pemrik_desktop/commands/files/drive.hpp"
#include "pemrik_desktop/commands/files/lock.hpp"
#include "pemrik_desktop/commands/files/outside.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"

namespace pemrik_desktop {

void add_files_commands(Bodies& bodies) {
  add_drive_commands(bodies);
  add_lock_commands(bodies);
  add_outside_commands(bodies);
  add_reading_commands(bodies);
}

}  // namespace pemrik_desktop
