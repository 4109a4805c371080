#include "pemrik_first_use/resolve.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

[[noreturn]] void stop(const char* detail) {
  std::fprintf(stderr, "pemrik: couldn't load a library: %s\n", detail ? detail : "unknown error");
  std::fflush(stderr);
  ::_exit(127);
}

}  // namespace

void* pemrik_first_use_resolve(const char* load, const char* names, const std::uint32_t* offsets, void** slots,
                               void** handle, std::uint32_t index) {
  // One lock for every stubbed library: first calls are few, and a thread that loses the
  // race finds the slot filled.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (void* known = __atomic_load_n(&slots[index], __ATOMIC_ACQUIRE)) return known;
  if (!*handle) {
    // Global, as if linked at start: libraries opened later (a library's own plug-ins) see
    // its functions.
    *handle = ::dlopen(load, RTLD_NOW | RTLD_GLOBAL);
    if (!*handle) stop(::dlerror());
  }
  ::dlerror();
  void* address = ::dlsym(*handle, names + offsets[index]);
  if (!address) stop(::dlerror());
  __atomic_store_n(&slots[index], address, __ATOMIC_RELEASE);
  return address;
}
