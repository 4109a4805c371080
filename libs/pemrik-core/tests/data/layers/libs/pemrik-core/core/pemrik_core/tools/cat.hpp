#pragma once

#include "pemrik_core/walk/traverse.hpp"
