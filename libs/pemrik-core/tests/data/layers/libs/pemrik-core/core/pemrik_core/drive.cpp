#include "drive.hpp"

#include <vector>
