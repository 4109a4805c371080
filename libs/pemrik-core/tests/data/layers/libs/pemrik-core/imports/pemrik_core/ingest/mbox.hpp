#pragma once

#include "pemrik_core/links/install.hpp"
