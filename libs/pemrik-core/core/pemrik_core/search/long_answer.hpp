// Help for answers of very many lines (every matching line of a common word): their work is
// split into pieces for several threads, and their large buffers have their pages made ready
// in one call before they are filled rather than one fault at a time.
#pragma once

#include <cstddef>
#include <functional>

namespace pemrik_core::search {

// Fewer lines than this are worked on by the calling thread alone.
inline constexpr std::size_t kLinesAlone = 16384;

// How many pieces the work on `lines` lines is split into: one below `kLinesAlone`, then more
// (at most eight) as the lines grow.
std::size_t pieces_for(std::size_t lines);

// Runs `work` for every piece below `pieces`, each on a thread of its own, and returns when
// all are done. Where threads cannot be started, every piece is worked again on the calling
// thread, so `work` must give the same outcome when it runs a second time.
void run_pieces(std::size_t pieces, const std::function<void(std::size_t piece)>& work);

// Below this, a buffer is left to fault its pages in as it is written.
inline constexpr std::size_t kBigBuffer = std::size_t{4} << 20;

// Makes the whole pages inside [data, data + size) ready for writing when the range is at
// least `kBigBuffer`. Only a head start: where the kernel does not do it, nothing changes.
void ready_pages(void* data, std::size_t size);

}  // namespace pemrik_core::search
