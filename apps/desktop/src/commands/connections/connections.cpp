#include "pemrik_desktop/commands/connections/connections.hpp"

namespace pemrik_desktop {

// Each group of the area is added here once it has bodies.
void add_connections_commands(Bodies&) {}

}  // namespace pemrik_desktop
