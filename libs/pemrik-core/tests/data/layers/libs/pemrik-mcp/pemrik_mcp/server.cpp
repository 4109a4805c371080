#include "pemrik_core/walk/traverse.hpp"
