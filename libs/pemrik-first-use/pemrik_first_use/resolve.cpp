#include "pemrik_first_use/load.hpp"
#include "pemrik_first_use/resolve.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

[[noreturn]] void stop(const char* detail) {
  std::fprintf(stderr, "pemrik: couldn't load a library: %s\n", detail ? detail : "unknown error");
  std::fflush(stderr);
  ::_exit(127);
}

// One lock for every stubbed library: first calls are few, and a thread that loses the race
// finds the slot filled.
std::mutex& opening() {
  static std::mutex mutex;
  return mutex;
}

struct Stubbed {
  std::string_view name;
  const char* load;
  void** handle;
};

// Filled before main by the stubs' registrations, read only after.
std::vector<Stubbed>& stubbed() {
  static std::vector<Stubbed> libraries;
  return libraries;
}

const Stubbed* find(std::string_view name) {
  for (const auto& library : stubbed())
    if (library.name == name) return &library;
  return nullptr;
}

// Opens the library into its handle under the lock; the loader's words when it can't.
const char* open_locked(const char* load, void** handle) {
  if (*handle) return nullptr;
  // Global, as if linked at start: libraries opened later (a library's own plug-ins) see its
  // functions.
  void* opened = ::dlopen(load, RTLD_NOW | RTLD_GLOBAL);
  if (!opened) {
    const char* why = ::dlerror();
    return why ? why : "unknown error";
  }
  __atomic_store_n(handle, opened, __ATOMIC_RELEASE);
  return nullptr;
}

}  // namespace

void pemrik_first_use_register(const char* name, const char* load, void** handle) {
  stubbed().push_back({name, load, handle});
}

void* pemrik_first_use_resolve(const char* load, const char* names, const std::uint32_t* offsets, void** slots,
                               void** handle, std::uint32_t index) {
  std::lock_guard lock(opening());
  if (void* known = __atomic_load_n(&slots[index], __ATOMIC_ACQUIRE)) return known;
  if (const char* why = open_locked(load, handle)) stop(why);
  ::dlerror();
  void* address = ::dlsym(*handle, names + offsets[index]);
  if (!address) stop(::dlerror());
  __atomic_store_n(&slots[index], address, __ATOMIC_RELEASE);
  return address;
}

// Under AddressSanitizer the leak check scans each thread's dynamic TLS from the ranges
// recorded by its __tls_get_addr hook, and those records go stale for threads of libraries
// opened later, as these are (libvips' modules, WebKit's threads): the check then crashed at
// exit ("Tracer caught signal 11"). glibc allocates dynamic TLS with malloc and points to it
// from the thread's static TLS, so the check still reaches it without the hook. Every
// program that opens a library here gets this; ASAN_OPTIONS given at run time still apply.
#if defined(__SANITIZE_ADDRESS__)
#define PEMRIK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEMRIK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef PEMRIK_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace pemrik_first_use {

std::expected<void, Error> load(std::string_view name) {
  const Stubbed* library = find(name);
  if (!library || __atomic_load_n(library->handle, __ATOMIC_ACQUIRE)) return {};
  std::lock_guard lock(opening());
  if (const char* why = open_locked(library->load, library->handle))
    return std::unexpected(Error{std::string(kCannotLoad) + why});
  return {};
}

std::optional<std::string> file_name(std::string_view name) {
  const Stubbed* library = find(name);
  if (!library) return std::nullopt;
  return std::string(library->load);
}

}  // namespace pemrik_first_use
