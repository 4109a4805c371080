/*
 * Derives the thread count from the processors in the affinity mask, staying at one if that call
 * fails.
 */
#include "pemrik_core/walk/traverse.hpp"

#include <sched.h>

namespace pemrik_core::walk {

unsigned working_threads(std::uint64_t files) {
  unsigned cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  // Zero files still give 1; 16 processors and 5 files give 5.
  return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>({cpus, 12, files})));
}

}  // namespace pemrik_core::walk
