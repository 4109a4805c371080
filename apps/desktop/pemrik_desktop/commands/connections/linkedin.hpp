// The LinkedIn commands of the Connections screen and the connect wizard: open the LinkedIn
// window to sign in, ask who is signed in, connect the signed-in member, open the data
// archive page, close the window. Their work is in linkedin/ (the window and the sync).
#pragma once

#include "pemrik_desktop/bodies.hpp"

namespace pemrik_desktop {

void add_linkedin_commands(Bodies& bodies);

}  // namespace pemrik_desktop
