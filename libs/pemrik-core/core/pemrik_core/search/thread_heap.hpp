// Room in a thread's heap for a search that keeps many lines. glibc makes a thread's heap
// usable a few pages at a time, one `mprotect` per growth while the memory map's lock is
// held for writing, so a dozen threads keeping hundreds of thousands of small lines spend
// much of their time waiting on that lock.
#pragma once

#include <cstddef>

namespace pemrik_core::search {

// Makes room in the calling thread's heap for about `bytes` more of small blocks in a few
// large steps, then gives the pages back: the heap stays usable that far, so its later
// growth needs no call to the system, and no memory is kept.
void widen_thread_heap(std::size_t bytes);

}  // namespace pemrik_core::search
