#include "pemrik_core/search/long_answer.hpp"

#include "pemrik_core/parallel.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace pemrik_core::search {

std::size_t pieces_for(std::size_t lines) {
  if (lines < kLinesAlone) return 1;
  return std::min<std::size_t>(parallel::threads(1, 8), lines / (kLinesAlone / 2));
}

void run_pieces(std::size_t pieces, const std::function<void(std::size_t piece)>& work) {
  try {
    parallel::run(static_cast<unsigned>(pieces), [&](unsigned piece) { work(piece); });
  } catch (const std::system_error&) {
    // The threads started were joined before this; the pieces are all worked here.
    for (std::size_t piece = 0; piece < pieces; ++piece) work(piece);
  }
}

void ready_pages(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  if (size < kBigBuffer) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (from + page - 1) & ~(page - 1);
  const std::uintptr_t end = (from + size) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace pemrik_core::search
