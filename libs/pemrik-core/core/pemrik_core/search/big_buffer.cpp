/*
 * Asks the kernel to fault in a big buffer's pages ahead of writing; without `MADV_POPULATE_WRITE`
 * it compiles to nothing.
 */
#include "pemrik_core/search/big_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pemrik_core::search {

void ready_pages(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  if (size < kBigBuffer) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end down, leaving out partly covered pages: with 4096-byte pages, 5000
  // becomes 8192.
  const std::uintptr_t begin = (from + page - 1) & ~(page - 1);
  const std::uintptr_t end = (from + size) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace pemrik_core::search
