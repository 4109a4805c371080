/*
 * Returns 1 through a C-linkage symbol that the first-use tests call.
 */
#include "sample.hpp"

extern "C" int sample_unloadable() { return 1; }
