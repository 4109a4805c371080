#include "pemrik_core/walk/traverse.hpp"

#include <pemrik_core/drive.hpp>
