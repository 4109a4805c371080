#pragma once

#include "pemrik_core/drive.hpp"
