#include "pemrik_core/search/thread_heap.hpp"

#include <cstdlib>
#include <vector>

namespace pemrik_core::search {

void widen_thread_heap(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A checked build's allocator has heaps of its own and would hold the blocks in quarantine.
  (void)bytes;
#else
  // Just below the size from which a block gets a mapping of its own, so each comes from the heap.
  constexpr std::size_t kStep = std::size_t{120} << 10;
  std::vector<void*> blocks;
  blocks.reserve(bytes / kStep + 1);
  for (std::size_t made = 0; made < bytes; made += kStep) {
    void* block = std::malloc(kStep);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  // Freed from the first, so they join one another and the heap shrinks once, at the last.
  for (void* block : blocks) std::free(block);
#endif
}

}  // namespace pemrik_core::search
