// The large buffers of one answer (every matching line of a common word, and its rendered
// text): their pages are made ready in one call before they are filled, rather than one
// fault at a time as each page is first written.
#pragma once

#include <cstddef>

namespace pemrik_core::search {

// Below this, a buffer is left to fault its pages in as it is written.
inline constexpr std::size_t kBigBuffer = std::size_t{4} << 20;

// Makes the whole pages inside [data, data + size) ready for writing when the range is at
// least `kBigBuffer`. Only a head start: where the kernel does not do it, nothing changes.
void ready_pages(void* data, std::size_t size);

}  // namespace pemrik_core::search
