// Tests may include testing headers, the imports and their fixtures by a relative path.
#include "../fixture.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
