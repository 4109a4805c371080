// Face search and named people for the People section of Settings and the person finder:
// the switch and its status, finding the faces of a picture, naming, renaming and
// forgetting people, the searches for one person (logged), and the catch-up that indexes
// faces after the switch is turned on.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/drive.hpp"

namespace pemrik_desktop {

class Desktop;

// Starts the face catch-up of the drive on the pool and returns at once; its only outputs
// are "faces-progress" events.
void catch_up_faces(Desktop& desktop, const pemrik_core::Drive& drive);

void add_face_commands(Bodies& bodies);

}  // namespace pemrik_desktop
