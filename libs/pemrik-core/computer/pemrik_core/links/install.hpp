// Puts the linked folders and browsers in place for the whole process: the drive's link rules
// (which links may be added, which one a name means), the mounts of the saved links and the
// whole-computer index behind the drive tools' reach into linked folders.
// `pemrik-desktop` calls it first thing in both of its modes, and so do the test drivers.
#pragma once

namespace pemrik_core::links {

void install();

}  // namespace pemrik_core::links
