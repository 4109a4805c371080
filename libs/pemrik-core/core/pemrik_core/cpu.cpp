/*
 * Keeps the answer in a function-local static, which C++ initialises once even across threads.
 */
#include "pemrik_core/cpu.hpp"

namespace pemrik_core::cpu {

bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace pemrik_core::cpu
