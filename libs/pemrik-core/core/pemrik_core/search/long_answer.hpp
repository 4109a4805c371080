// Help for answers of very many lines (every matching line of a common word): their work is
// split into pieces for several threads.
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

}  // namespace pemrik_core::search
